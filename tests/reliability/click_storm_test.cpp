// The standalone program and "ombrix-host run" under a storm of random clicks and drags that the
// X server delivers (XTest events, as from a real pointer), then closed with the editor's "X"
// button: the program must still be running after the storm, end by itself when closed, with the
// exit status it documents, and (for "ombrix-host run") save a complete state. Built with the
// sanitizers, the programs are checked by them throughout; STORM_WRAPPER runs them under valgrind.
//
// Between segments of the storm the window is dragged by its drag bar to a new place, and the
// test waits until the window system shows it there: the program has then handled every event
// before, so the storm never outruns a slow (instrumented) program.
#include "tests/support/ChildProcess.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

constexpr int Width = 214, Height = 244;
constexpr int Segments = 30, ActionsPerSegment = 100;
// Every wait ends as soon as its condition holds; the deadline only tells a program that hangs
// from a slow one, so it lies far beyond the slowest normal time. Under memcheck a program runs
// tens of times slower, and closing "ombrix-host run" after a storm first meets the screened
// randomises and breeds still waiting behind the clicks: that took up to 19.5 s on a loaded
// machine, against seconds without the wrapper.
constexpr int WaitSeconds = std::string_view(STORM_WRAPPER).empty() ? 20 : 180;

std::string Shell(const std::string& command) {
    return child_process::Output(command);
}

struct Point {
    int x, y;
};

class StormBase : public testing::Test {
protected:
    void SetUp() override {
        char dir[] = "/tmp/dendrel-storm-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        m_Dir = dir;
        m_Display = XOpenDisplay(nullptr);
        ASSERT_NE(m_Display, nullptr);
        int event, error, major, minor;
        ASSERT_TRUE(XTestQueryExtension(m_Display, &event, &error, &major, &minor));
        m_ScreenW = DisplayWidth(m_Display, DefaultScreen(m_Display));
        m_ScreenH = DisplayHeight(m_Display, DefaultScreen(m_Display));
        ASSERT_GE(m_ScreenW, Width);
        ASSERT_GE(m_ScreenH, Height);
    }
    void TearDown() override {
        if (m_Pid > 0 && Exited(0) == -1) {
            kill(m_Pid, SIGKILL);
            waitpid(m_Pid, nullptr, 0);
        }
        std::filesystem::remove_all(m_Dir);
        if (m_Display)
            XCloseDisplay(m_Display);
    }

    // The program, under the wrapper if one is set, with its output kept in files.
    void Start(std::vector<std::string> argv) {
        std::vector<std::string> wrapper;
        std::istringstream w(STORM_WRAPPER);
        for (std::string word; w >> word;)
            wrapper.push_back(word);
        argv.insert(argv.begin(), wrapper.begin(), wrapper.end());
        const std::string out = m_Dir + "/out", err = m_Dir + "/err";
        m_Pid = fork();
        ASSERT_GE(m_Pid, 0);
        if (m_Pid == 0) {
            freopen(out.c_str(), "w", stdout);
            freopen(err.c_str(), "w", stderr);
            std::vector<char*> args;
            for (std::string& a : argv)
                args.push_back(a.data());
            args.push_back(nullptr);
            execvp(args[0], args.data());
            _exit(127);
        }
        const std::string id = Shell("timeout " + std::to_string(WaitSeconds) +
                                     " xdotool search --sync --onlyvisible --pid " +
                                     std::to_string(m_Pid) + " 2>/dev/null | head -n 1");
        ASSERT_FALSE(id.empty()) << "no window appeared\n" << Errors();
        m_Window = std::stoul(id);
        ASSERT_TRUE(WaitUntilAt(Position())) << Errors();
    }

    Point Position() {
        int x = -1, y = -1;
        Window child;
        XTranslateCoordinates(m_Display, m_Window, DefaultRootWindow(m_Display), 0, 0, &x, &y,
                              &child);
        return {x, y};
    }

    // `nudge`, when given, is called every second that the window is not there yet: a slow
    // program may fold the last motion of a drag away, and a new one makes it follow again.
    bool WaitUntilAt(Point want, const std::function<void()>& nudge = {}) {
        for (int i = 0; i < WaitSeconds * 20; i++) {
            const Point p = Position();
            if (p.x == want.x && p.y == want.y) {
                m_At = p;
                return true;
            }
            if (Exited(0) != -1)
                return false;
            if (nudge && i % 20 == 19)
                nudge();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        const Point p = Position();
        ADD_FAILURE() << "the window is at " << p.x << ", " << p.y << ", not at " << want.x << ", "
                      << want.y;
        return false;
    }

    int Pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(m_Rng); }

    // A point of the panel (below the drag bar and its "X"), or near the window when wider.
    Point InPanel() { return {m_At.x + Pick(2, Width - 3), m_At.y + Pick(20, Height - 3)}; }
    Point NearWindow() {
        return {std::clamp(m_At.x + Pick(-20, Width + 20), 0, m_ScreenW - 1),
                std::clamp(m_At.y + Pick(20, Height + 20), 0, m_ScreenH - 1)};
    }

    // Events go out one by one with a pause, as a hand gives them: FLTK folds pointer motion
    // that it has not handled yet into the next event.
    void MoveTo(Point p) {
        XTestFakeMotionEvent(m_Display, -1, p.x, p.y, CurrentTime);
        Pause();
    }
    void Button(bool down) {
        XTestFakeButtonEvent(m_Display, 1, down, CurrentTime);
        Pause();
    }
    void Pause() {
        XFlush(m_Display);
        std::this_thread::sleep_for(std::chrono::microseconds(300));
    }

    // One segment of random clicks and drags, then a drag of the window by its bar to a new
    // place. The button is released only once the window is there, which shows that the program
    // has handled every event before.
    bool Segment() {
        for (int a = 0; a < ActionsPerSegment; a++) {
            MoveTo(InPanel());
            Button(true);
            if (Pick(0, 3) > 0) {
                m_Clicks++;
            } else {
                for (int k = Pick(1, 4); k > 0; k--)
                    MoveTo(NearWindow());
                m_Drags++;
            }
            Button(false);
        }
        const Point grip{Pick(25, Width - 5), Pick(3, 16)};
        const Point to{Pick(0, m_ScreenW - Width), Pick(0, m_ScreenH - Height)};
        MoveTo({m_At.x + grip.x, m_At.y + grip.y});
        Button(true);
        MoveTo({(m_At.x + to.x) / 2 + grip.x, (m_At.y + to.y) / 2 + grip.y});
        const Point end{to.x + grip.x, to.y + grip.y};
        MoveTo(end);
        XSync(m_Display, False);
        m_Drags++;
        const bool moved = WaitUntilAt(to, [&] {
            MoveTo({end.x + 1, end.y});
            MoveTo(end);
            XSync(m_Display, False);
        });
        Button(false);
        XSync(m_Display, False);
        return moved;
    }

    // Waits for the end; -1 while still running after the timeout.
    int Exited(int seconds) {
        const int status = child_process::WaitForExit(m_Pid, seconds);
        if (status >= 0)
            m_Pid = -1;
        return status;
    }

    std::string Errors() {
        std::ifstream f(m_Dir + "/err");
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }

    // The storm, then the "X" button; the exit status.
    int StormAndClose() {
        for (int s = 0; s < Segments; s++) {
            if (!Segment()) {
                ADD_FAILURE() << "the program ended or stopped answering in segment " << s;
                return -1;
            }
        }
        EXPECT_EQ(Exited(0), -1) << "the program ended before its editor was closed";
        MoveTo({m_At.x + 10, m_At.y + 10});
        Button(true);
        Button(false);
        XSync(m_Display, False);
        const int status = Exited(WaitSeconds);
        std::printf("%d clicks and %d drags\n", m_Clicks, m_Drags);
        return status;
    }

    std::string m_Dir;
    pid_t m_Pid = -1;
    Display* m_Display = nullptr;
    Window m_Window = 0;
    Point m_At{0, 0};
    int m_ScreenW = 0, m_ScreenH = 0;
    int m_Clicks = 0, m_Drags = 0;
    std::mt19937 m_Rng{4242};
};

// One suite name for each way the programs run: plain (or sanitized), or under memcheck.
class STORM_SUITE : public StormBase {};

TEST_F(STORM_SUITE, the_standalone_program_survives_thousands_of_clicks_and_drags_and_exits_0) {
    Start({DENDREL_PROGRAM_PATH});
    if (HasFatalFailure())
        return;
    EXPECT_EQ(StormAndClose(), 0) << Errors();
    EXPECT_EQ(Errors(), "");
}

TEST_F(STORM_SUITE,
       ombrix_host_run_survives_thousands_of_clicks_and_drags_and_saves_a_whole_state) {
    const std::string state = m_Dir + "/state";
    Start({OMBRIX_HOST, "run", DENDREL_SO, "--device", "none", "--save-state", state});
    if (HasFatalFailure())
        return;
    EXPECT_EQ(StormAndClose(), 0) << Errors();
    // Random networks may drive a neuron out of squash's range: the host's count of those, one
    // line per slot, is all that may appear.
    std::istringstream lines(Errors());
    for (std::string line; std::getline(lines, line);)
        EXPECT_NE(line.find(" outside the module's range"), std::string::npos) << line;
    std::ifstream saved(state);
    std::vector<long> numbers;
    for (long n; saved >> n;)
        numbers.push_back(n);
    ASSERT_EQ(numbers.size(), 578u);
    EXPECT_GE(numbers[1], 0);
    EXPECT_LE(numbers[1], 3);
}

} // namespace
