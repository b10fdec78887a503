// The editor in jalv.gtk3, as a user meets it: a JACK server with the dummy backend and a display
// of the test's own, clicks and keys through xdotool on the
// plugin's window, and the state saved through jalv's own "Save" dialog. A sine on the inputs
// keeps the networks moving.
#include <gtest/gtest.h>

#include "tests/support/Deadline.h"
#include "tests/support/JackServer.h"
#include "tests/support/Process.h"
#include "tests/support/XServer.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace test_support;
namespace fs = std::filesystem;

namespace {

constexpr int GenomeBytes = 144;

void pause_ms(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

struct SavedState {
    float slotPort = 0;
    int slot = -1;
    std::vector<std::vector<int>> genomes; // four
};

// Counts differing bytes of two genomes.
int differences(const std::vector<int>& a, const std::vector<int>& b) {
    int d = 0;
    for (int k = 0; k < GenomeBytes; k++)
        d += a[size_t(k)] != b[size_t(k)];
    return d;
}

class JalvSession : public ::testing::Test {
protected:
    void SetUp() override {
#if defined(__SANITIZE_ADDRESS__)
        GTEST_SKIP() << "jalv cannot load a plugin built with the sanitizers; the suil host test "
                        "runs the same editor under them";
#endif
        char dir[] = "/tmp/dendrel-jalv-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        tmp = dir;
        xvfb = std::make_unique<XServer>(1280, 1024);
        display = xvfb->Display();
        jack = std::make_unique<JackServer>();

        env = {"DISPLAY=" + display, "JACK_DEFAULT_SERVER=" + jack->Name(), "HOME=" + tmp,
               "LV2_PATH=" DENDREL_LV2_PATH, "JACK_NO_AUDIO_RESERVATION=1"};
        sine = Background({"jack_simple_client"}, "sine.log");
        jalv = Background(
            {"jalv.gtk3", "-x", "--jack-name", "dendrel-test", "urn:dendrel:lv2:dendrel"},
            "jalv.log", tmp);

        x = XOpenDisplay(display.c_str());
        ASSERT_NE(x, nullptr);
        // The editor's own window: an FLTK window inside jalv's.
        deadline::Until([&] {
            const std::string id =
                Run("xdotool search --onlyvisible --class '^dendrel$' 2>/dev/null");
            if (!id.empty())
                editor = Window(std::stoul(id));
            return editor != 0;
        });
        ASSERT_NE(editor, 0u) << "no editor window; jalv said:\n" << Log("jalv.log");
        Window child;
        XTranslateCoordinates(x, editor, DefaultRootWindow(x), 0, 0, &editorX, &editorY, &child);
        // The sine's ports may appear after the editor does.
        for (int k = 1; k <= 8; k++) {
            const std::string connect = "jack_connect jack_simple_client:output" +
                                        std::to_string(2 - k % 2) + " dendrel-test:in_" +
                                        std::to_string(k) + " >/dev/null 2>&1 && echo ok";
            ASSERT_TRUE(deadline::Until([&] { return Run(connect) == "ok\n"; }))
                << "no sine on in_" << k << ":\n"
                << Log("sine.log");
        }
        pause_ms(500);
    }

    void TearDown() override {
        if (x)
            XCloseDisplay(x);
        for (auto* p : {jalv.get(), sine.get()})
            if (p)
                p->Stop();
        jack.reset();
        xvfb.reset();
        if (!tmp.empty())
            fs::remove_all(tmp);
    }

    // A program beside the test, with the session's environment, its output in a log.
    std::unique_ptr<Process> Background(const std::vector<std::string>& argv,
                                        const std::string& log, const std::string& cwd = "") {
        Launch how;
        how.Env = env;
        how.Log = tmp + "/" + log;
        how.Cwd = cwd;
        how.OwnGroup = true;
        return std::make_unique<Process>(argv, how);
    }
    std::string Run(const std::string& command) {
        return ShellOutput(command, env);
    }
    std::string Log(const std::string& name) {
        std::ifstream f(tmp + "/" + name);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }

    // A click at (px, py) in the editor's window.
    void Click(int px, int py) {
        Run("xdotool mousemove " + std::to_string(editorX + px) + " " +
            std::to_string(editorY + py) + " click 1");
        pause_ms(400);
    }
    void ClickView(int n) {
        Click(4 + (n % 2) * 164 + 80, 4 + (n / 2) * 164 + 80);
    }

    // The pixels of the four views.
    std::vector<unsigned long> Views() {
        XImage* image = XGetImage(x, editor, 0, 0, 332, 332, AllPlanes, ZPixmap);
        std::vector<unsigned long> pixels;
        if (!image)
            return pixels;
        for (int py = 0; py < image->height; py++)
            for (int px = 0; px < image->width; px++)
                pixels.push_back(XGetPixel(image, px, py));
        XDestroyImage(image);
        return pixels;
    }

    // Saves through jalv's "Save" dialog: Ctrl+S over jalv's menu bar (keys over the editor go
    // to the editor), a folder name typed into the dialog, which opens in the home folder, then
    // its "Save" button. Empty genomes when the saved state never appeared whole.
    SavedState Save(const std::string& name) {
        const std::string folder = tmp + "/" + name;
        Run("xdotool mousemove " + std::to_string(editorX + 150) + " " +
            std::to_string(editorY - 12) + " key ctrl+s");
        std::string dialog;
        const auto find_dialog = [&] {
            dialog = Run("xdotool search --onlyvisible --name 'Save State' 2>/dev/null");
            return !dialog.empty();
        };
        if (!deadline::Until(find_dialog)) {
            ADD_FAILURE() << "jalv opened no save dialog";
            return {};
        }
        dialog = dialog.substr(0, dialog.find('\n'));
        pause_ms(500);
        Window child;
        int dx = 0, dy = 0;
        XWindowAttributes a{};
        XGetWindowAttributes(x, Window(std::stoul(dialog)), &a);
        XTranslateCoordinates(x, Window(std::stoul(dialog)), DefaultRootWindow(x), 0, 0, &dx, &dy,
                              &child);
        Run("xdotool mousemove " + std::to_string(dx + a.width / 2) + " " +
            std::to_string(dy + a.height / 2) + " type --delay 10 '" + name + "'");
        pause_ms(300);
        Run("xdotool mousemove " + std::to_string(dx + a.width - 50) + " " +
            std::to_string(dy + a.height - 24) + " click 1");
        SavedState s;
        const std::string file = folder + "/state.ttl";
        // Until jalv has written the whole state and closed its dialog.
        std::string ttl;
        deadline::Until(
            [&] {
                std::ifstream f(file);
                std::stringstream text;
                text << f.rdbuf();
                ttl = text.str();
                const size_t patch = ttl.find("#patch> \"\"\"");
                return patch != std::string::npos &&
                       ttl.find("\"\"\"", patch + 11) != std::string::npos && !find_dialog();
            },
            30);
        const size_t slot = ttl.find("lv2:symbol \"slot\"");
        const size_t value = ttl.find("pset:value ", slot);
        if (slot != std::string::npos && value != std::string::npos)
            s.slotPort = std::stof(ttl.substr(value + 11));
        const std::string open = "#patch> \"\"\"";
        const size_t patch = ttl.find(open);
        if (patch != std::string::npos) {
            std::istringstream numbers(ttl.substr(patch + open.size()));
            int version = 0;
            numbers >> version >> s.slot;
            s.genomes.assign(4, std::vector<int>(GenomeBytes));
            for (auto& g : s.genomes)
                for (int& b : g)
                    numbers >> b;
        }
        return s;
    }

    // Saves until the state shows what the clicks before should have done: the editor's clicks
    // reach the plugin through jalv's threads, in their own time. A few saves at most.
    template <class Shows> SavedState SaveUntil(const std::string& name, Shows shows) {
        SavedState s;
        for (int attempt = 1; attempt <= 5; attempt++) {
            s = Save(name + "-" + std::to_string(attempt));
            if (s.genomes.size() == 4 && shows(s))
                return s;
        }
        ADD_FAILURE() << "five saves, none shows it";
        return s;
    }

    std::string tmp, display;
    std::vector<std::string> env;
    std::unique_ptr<XServer> xvfb;
    std::unique_ptr<JackServer> jack;
    std::unique_ptr<Process> sine, jalv;
    Display* x = nullptr;
    Window editor = 0;
    int editorX = 0, editorY = 0;
};

TEST_F(JalvSession, ViewsMoveWhileAudioRunsAndClicksSelectBreedAndRandomise) {
    EXPECT_NE(Log("jalv.log").find("UI:           urn:dendrel:lv2:dendrel#ui"), std::string::npos)
        << Log("jalv.log");
    const auto first = Views();
    ASSERT_FALSE(first.empty());
    EXPECT_TRUE(deadline::Until([&] { return Views() != first; }))
        << "the views stood still while audio ran";

    ClickView(2);
    Click(4 + 222 + 25, 338 + 14); // "@"
    const auto bredFrom3 = [](const SavedState& s) {
        bool bred = s.slot == 2;
        for (int n : {0, 1, 3})
            bred = bred && differences(s.genomes[size_t(n)], s.genomes[2]) <= 20;
        return bred;
    };
    const SavedState bred = SaveUntil("bred", bredFrom3);
    ASSERT_EQ(bred.genomes.size(), 4u);
    EXPECT_EQ(bred.slotPort, 3.0f);
    EXPECT_EQ(bred.slot, 2);
    for (int n : {0, 1, 3})
        EXPECT_LE(differences(bred.genomes[size_t(n)], bred.genomes[2]), 20)
            << "slot " << n + 1 << " is not bred from slot 3";

    Click(4 + 276 + 26, 338 + 14); // "E"
    const auto randomised = [&](const SavedState& s) {
        bool all = true;
        for (size_t n = 0; n < 4; n++)
            all = all && differences(s.genomes[n], bred.genomes[n]) > 100;
        return all;
    };
    const SavedState fresh = SaveUntil("fresh", randomised);
    ASSERT_EQ(fresh.genomes.size(), 4u);
    for (size_t n = 0; n < 4; n++)
        EXPECT_GT(differences(fresh.genomes[n], bred.genomes[n]), 100)
            << "slot " << n + 1 << " kept its genome through \"E\"";
    EXPECT_TRUE(jalv->Running()) << Log("jalv.log");
}

} // namespace
