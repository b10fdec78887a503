// ombrix-host run played live, with no sound card: a JACK server of the test's own with the
// dummy backend, a JACK client of the test listening to what run plays, and an X server of the
// test's own that can be taken away. What run plays must be what render computes from the same
// state, seed and inputs, through the same monitor filter; however a session ends, its whole
// state must be on disk.
#include "JackCapture.h"
#include "JackServer.h"
#include "ToolProcess.h"
#include "WavData.h"
#include "XServer.h"

#include "MonitorFilter.h"
#include "core/NetworkScreen.h"
#include "core/PlatformRandom.h"
#include "dendrel/dendrel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <sstream>
#include <sys/resource.h>
#include <thread>

using namespace tooltest;

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The state run --screen off saves when the user changed nothing: the networks the seed draws.
std::string SeededState(unsigned seed) {
    HostInfo host{};
    host.BlockSize = 256;
    dendrel module;
    module.Initialise(&host);
    std::srand(seed);
    module.Clear();
    std::ostringstream s;
    module.StreamOut(s);
    return s.str();
}

// The same with screening, as run starts by default: the seed's draws screened on silence, at
// blocks of 256 (six evaluations each) at 44100 Hz.
std::string ScreenedSeededState(unsigned seed) {
    dendrelCore core;
    NetworkScreen screen(44100.0 / 256 * 6);
    screen.SetSilence();
    std::srand(seed);
    PlatformRandom random;
    ScreenResult result;
    screen.Randomise(random, core, result);
    core.ApplyScreened(result);
    std::ostringstream patch;
    WritePatch(patch, core.GetPatch());
    HostInfo host{};
    host.BlockSize = 256;
    dendrel module;
    module.Initialise(&host);
    std::istringstream in(patch.str());
    module.StreamIn(in);
    std::ostringstream s;
    module.StreamOut(s);
    return s.str();
}

// A display and a home of the test's own for every program it starts.
class LiveTest : public testing::Test {
protected:
    void SetUp() override {
        setenv("DISPLAY", m_X.Display().c_str(), 1);
        setenv("HOME", m_Home.Path().c_str(), 1);
        setenv("XDG_STATE_HOME", (m_Home / "state").c_str(), 1);
    }
    XServer m_X;
    TempDir m_Home;
};

std::string WaitForWindow(pid_t pid) {
    const Outcome found = RunProgram({"timeout", "30", "xdotool", "search", "--sync",
                                      "--onlyvisible", "--pid", std::to_string(pid)});
    EXPECT_EQ(found.Status, 0) << "no editor window appeared: " << found.Err;
    return found.Out.substr(0, found.Out.find('\n'));
}

// The editor's "X" (at 2, 2, sized 18 x 16), clicked in that window itself.
void ClickHide(const std::string& window) {
    RunProgram({"xdotool", "mousemove", "--window", window, "10", "9"});
    const Outcome click = RunProgram({"xdotool", "click", "--window", window, "1"});
    EXPECT_EQ(click.Status, 0) << click.Err;
}

// The number after a word of run's report, e.g. Figure(out, "underruns ") for
// "underruns 0 in ...", or -1 when the report has none.
long Figure(const std::string& out, const std::string& before) {
    const size_t at = out.find(before);
    if (at == std::string::npos)
        return -1;
    const size_t digits = at + before.size();
    if (digits >= out.size() || !std::isdigit(static_cast<unsigned char>(out[digits])))
        return -1;
    return std::stol(out.substr(digits));
}

std::string SavedPath(const std::string& out) {
    const std::string word = "saved state to ";
    const size_t at = out.find(word);
    if (at == std::string::npos)
        return "";
    const size_t start = at + word.size();
    return out.substr(start, out.find('\n', start) - start);
}

std::vector<float> Channel(const WavData& w, int channel) {
    std::vector<float> v(static_cast<size_t>(w.Frames()));
    for (long n = 0; n < w.Frames(); n++)
        v[static_cast<size_t>(n)] = w.At(n, channel);
    return v;
}

// Where heard, taken from that position of all (-1 when nowhere): both must be the same floats.
long Find(const std::vector<float>& all, const std::vector<float>& heard) {
    for (size_t at = 0; at + heard.size() <= all.size(); at++)
        if (std::equal(heard.begin(), heard.end(), all.begin() + static_cast<long>(at)))
            return static_cast<long>(at);
    return -1;
}

TEST_F(LiveTest, PlaysWhatRenderMakesOfTheSameStateSeedAndInputsThroughTheMonitorFilter) {
    JackServer jack;
    TempDir dir;
    // run loops a file input; render gets the same file repeated for longer than run lasts.
    std::vector<float> loop;
    for (int n = 0; n < 4801; n++)
        loop.push_back(static_cast<float>(n % 1200) / 600.0f - 1.0f);
    WriteWav(dir / "loop.wav", 48000, 1, loop);
    std::vector<float> repeated;
    for (int k = 0; k < 600; k++)
        repeated.insert(repeated.end(), loop.begin(), loop.end());
    WriteWav(dir / "repeated.wav", 48000, 1, repeated);
    const std::vector<std::string> inputs{"--in",      "1=sine:220", "--in",
                                          "2=noise:5", "--in",       "5=saw:3"};
    std::vector<std::string> args{"run",      DENDREL_SO, "--device",     "jack",
                                  "--seed",   "11",       "--gain",       "0",
                                  "--screen", "off",      "--save-state", dir / "s.txt"};
    args.insert(args.end(), inputs.begin(), inputs.end());
    args.insert(args.end(), {"--in", "6=" + dir / "loop.wav"});
    const auto start = Clock::now();
    HostProcess host(args);
    ASSERT_TRUE(WaitForJackPort("dendrel:out 2", 30)) << host.Finish(1).Err;
    JackCapture capture(2, 4 * 48000);
    capture.Connect("dendrel:out 1", 1);
    capture.Connect("dendrel:out 2", 2);
    capture.Record();
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    capture.Stop();
    kill(host.Pid(), SIGTERM);
    const Outcome r = host.Finish();
    const double elapsed = SecondsSince(start);
    ASSERT_EQ(r.Status, 128 + SIGTERM) << r.Err;
    EXPECT_EQ(Figure(r.Out, "underruns "), 0) << r.Out;
    EXPECT_EQ(ReadFile(dir / "s.txt"), SeededState(11));

    std::vector<std::string> render{
        "render", DENDREL_SO,   "--state",   dir / "s.txt",
        "--rate", "48000",      "--seconds", std::to_string(static_cast<int>(elapsed) + 5),
        "--out",  dir / "r.wav"};
    render.insert(render.end(), inputs.begin(), inputs.end());
    render.insert(render.end(), {"--in", "6=" + dir / "repeated.wav"});
    const Outcome rendered = RunHost(render);
    ASSERT_EQ(rendered.Status, 0) << rendered.Err;
    const WavData w = ReadWav(dir / "r.wav");
    // The first periods recorded may predate the connections.
    const size_t settle = 1024;
    long at = -2;
    for (int c = 1; c <= 2; c++) {
        SCOPED_TRACE("out " + std::to_string(c));
        std::vector<float> heard = capture.Samples(c);
        ASSERT_GT(heard.size(), settle + 24000);
        heard.erase(heard.begin(), heard.begin() + settle);
        std::vector<float> expected = Channel(w, c - 1);
        host::MonitorFilter filter(48000, host::GainFactor(0));
        filter.Process(expected.data(), expected.data(), static_cast<int>(expected.size()));
        const long found = Find(expected, heard);
        EXPECT_GE(found, 0) << "what was heard is nowhere in the rendered outputs";
        if (at != -2) {
            EXPECT_EQ(found, at) << "both outputs heard at the same moment";
        }
        at = found;
        bool moving = false;
        for (float v : heard)
            moving = moving || v != heard[0];
        EXPECT_TRUE(moving) << "the networks should be heard";
    }
}

TEST_F(LiveTest, TheRingNeverUnderrunsAtPeriodsOf256FramesOnALoadedMachine) {
    const char* env = std::getenv("DENDREL_LIVE_SECONDS");
    const double seconds = env ? std::atof(env) : 30.0;
    JackServer jack(48000, 256);
    TempDir dir;
    HostProcess host({"run", DENDREL_SO, "--device", "jack", "--seed", "3", "--in", "1=sine:110",
                      "--in", "2=noise", "--save-state", dir / "s.txt"});
    ASSERT_TRUE(WaitForJackPort("dendrel:out 1", 30)) << host.Finish(1).Err;
    WaitForWindow(host.Pid());
    // Half the cores kept busy on top of whatever else the machine runs (the rest of the suite
    // in parallel). With every core busy no thread of normal priority keeps a deadline: that
    // is what real-time scheduling is for, which a toolkit's thread does not get.
    std::atomic<bool> busy{true};
    std::vector<std::thread> load;
    for (unsigned k = 0; k < std::max(2u, std::thread::hardware_concurrency() / 2); k++)
        load.emplace_back([&busy] {
            volatile double x = 1;
            while (busy.load(std::memory_order_relaxed))
                x = x * 1.0000001 + 1e-9;
        });
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    busy = false;
    for (std::thread& t : load)
        t.join();
    kill(host.Pid(), SIGTERM);
    const Outcome r = host.Finish();
    ASSERT_EQ(r.Status, 128 + SIGTERM) << r.Err;
    const long underruns = Figure(r.Out, "underruns ");
    std::cout << "under load for " << seconds << " s: " << r.Out;
    RecordProperty("underruns", std::to_string(underruns));
    EXPECT_EQ(underruns, 0) << r.Out;
    EXPECT_GE(Figure(r.Out, " s ("), static_cast<long>(seconds * 48000 / 256 * 0.9)) << r.Out;
}

struct WayOut {
    const char* What;
    enum Act { CloseButton, Signal, KillDisplay, FailRecording, StopJack } How;
    int Sig;
    bool SaveStateOption;
    int Status;
    const char* Message; // on standard error
};

TEST_F(LiveTest, EveryWayOutOfASessionLeavesItsWholeStateAndSaysWhere) {
    const WayOut cases[] = {
        {"the editor's X", WayOut::CloseButton, 0, true, 0, ""},
        {"SIGINT", WayOut::Signal, SIGINT, true, 130, "interrupted by SIGINT"},
        {"SIGTERM", WayOut::Signal, SIGTERM, true, 143, "interrupted by SIGTERM"},
        {"SIGHUP", WayOut::Signal, SIGHUP, true, 129, "interrupted by SIGHUP"},
        {"SIGTERM, no --save-state", WayOut::Signal, SIGTERM, false, 143, "interrupted by SIGTERM"},
        {"the editor's X, no --save-state", WayOut::CloseButton, 0, false, 0, ""},
        {"the X server gone", WayOut::KillDisplay, 0, true, 4,
         "lost the connection to the display"},
        {"the X server gone, no --save-state", WayOut::KillDisplay, 0, false, 4,
         "lost the connection to the display"},
        {"the recording fails", WayOut::FailRecording, 0, true, 1, "File too large"},
        {"the JACK server quits", WayOut::StopJack, 0, true, 3, "the JACK server"},
    };
    const std::string expected = SeededState(29);
    for (const WayOut& c : cases) {
        SCOPED_TRACE(c.What);
        std::unique_ptr<XServer> x;
        if (c.How == WayOut::KillDisplay) {
            x = std::make_unique<XServer>();
            setenv("DISPLAY", x->Display().c_str(), 1);
        } else {
            setenv("DISPLAY", m_X.Display().c_str(), 1);
        }
        std::unique_ptr<JackServer> jack;
        if (c.How == WayOut::StopJack)
            jack = std::make_unique<JackServer>();
        TempDir dir;
        setenv("XDG_STATE_HOME", (dir / "state").c_str(), 1);
        std::vector<std::string> args{"run",      DENDREL_SO, "--seed",
                                      "29",       "--device", jack ? "jack" : "none",
                                      "--screen", "off"};
        if (c.SaveStateOption)
            args.insert(args.end(), {"--save-state", dir / "s.txt"});
        if (c.How == WayOut::FailRecording)
            args.insert(args.end(), {"--record", dir / "rec.wav"});
        // A file size limit that the recording soon passes and the state never does.
        rlimit before{};
        getrlimit(RLIMIT_FSIZE, &before);
        if (c.How == WayOut::FailRecording) {
            rlimit small = before;
            small.rlim_cur = 512 * 1024;
            setrlimit(RLIMIT_FSIZE, &small);
        }
        HostProcess host(args);
        setrlimit(RLIMIT_FSIZE, &before);
        if (c.How != WayOut::FailRecording) {
            const std::string window = WaitForWindow(host.Pid());
            switch (c.How) {
            case WayOut::CloseButton:
                ClickHide(window);
                break;
            case WayOut::Signal:
                kill(host.Pid(), c.Sig);
                break;
            case WayOut::KillDisplay:
                x->Kill();
                break;
            case WayOut::StopJack:
                jack->Stop();
                break;
            default:
                break;
            }
        }
        const Outcome r = host.Finish();
        EXPECT_EQ(r.Status, c.Status) << r.Err;
        EXPECT_NE(r.Err.find(c.Message), std::string::npos) << r.Err;
        const std::string saved = SavedPath(r.Out);
        if (c.SaveStateOption)
            EXPECT_EQ(saved, dir / "s.txt") << r.Out;
        else
            EXPECT_EQ(saved.rfind(dir / "state/ombrix-host/dendrel/dendrel-", 0), 0u) << r.Out;
        EXPECT_EQ(ReadFile(saved), expected);
        // Nothing half-written left beside it.
        for (const std::string& f : dir.Files())
            EXPECT_NE(f[0], '.') << f;
    }
}

// Once the client is active its heard outputs are connected to the server's playback ports.
bool WaitUntilPlaying(double seconds) {
    const auto start = Clock::now();
    do {
        const Outcome lsp = RunProgram({"jack_lsp", "-c", "dendrel:out 1"});
        if (lsp.Out.find("system:playback_1") != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    } while (SecondsSince(start) < seconds);
    return false;
}

// A server that stops answering (here stopped with SIGSTOP) would hold the session forever in
// its deactivation: the state is written first, and the session ends without the device after
// a deadline, saying so.
TEST_F(LiveTest, AHungJackServerHoldsNoWayOutAndLosesNoState) {
    const WayOut cases[] = {
        {"SIGTERM", WayOut::Signal, SIGTERM, true, 143, "interrupted by SIGTERM"},
        {"the editor's X", WayOut::CloseButton, 0, true, 3, ""},
        {"the X server gone, no --save-state", WayOut::KillDisplay, 0, false, 4,
         "lost the connection to the display"},
    };
    const std::string expected = SeededState(31);
    for (const WayOut& c : cases) {
        SCOPED_TRACE(c.What);
        std::unique_ptr<XServer> x;
        if (c.How == WayOut::KillDisplay) {
            x = std::make_unique<XServer>();
            setenv("DISPLAY", x->Display().c_str(), 1);
        } else {
            setenv("DISPLAY", m_X.Display().c_str(), 1);
        }
        JackServer jack;
        TempDir dir;
        setenv("XDG_STATE_HOME", (dir / "state").c_str(), 1);
        std::vector<std::string> args{"run",      DENDREL_SO, "--seed",   "31",
                                      "--device", "jack",     "--screen", "off"};
        if (c.SaveStateOption)
            args.insert(args.end(), {"--save-state", dir / "s.txt"});
        HostProcess host(args);
        const std::string window = WaitForWindow(host.Pid());
        ASSERT_TRUE(WaitUntilPlaying(30)) << host.Finish(1).Err;
        jack.Freeze();
        switch (c.How) {
        case WayOut::CloseButton:
            ClickHide(window);
            break;
        case WayOut::Signal:
            kill(host.Pid(), c.Sig);
            break;
        default:
            x->Kill();
            break;
        }
        // The deadline is generous; waiting longer still only tells a hang from a late end.
        const Outcome r = host.Finish(120);
        jack.Thaw();
        EXPECT_EQ(r.Status, c.Status) << r.Err;
        EXPECT_NE(r.Err.find(c.Message), std::string::npos) << r.Err;
        EXPECT_NE(r.Err.find("the audio device did not stop within"), std::string::npos) << r.Err;
        const std::string saved = SavedPath(r.Out);
        if (c.SaveStateOption)
            EXPECT_EQ(saved, dir / "s.txt") << r.Out;
        else
            EXPECT_EQ(saved.rfind(dir / "state/ombrix-host/dendrel/dendrel-", 0), 0u) << r.Out;
        EXPECT_EQ(ReadFile(saved), expected);
    }
}

TEST_F(LiveTest, FreshSessionsDrawFreshNetworksAndPrintTheSeedThatRedrawsThem) {
    std::vector<std::string> states;
    for (int i = 0; i < 2; i++) {
        TempDir dir;
        HostProcess host({"run", DENDREL_SO, "--device", "none", "--save-state", dir / "s.txt"});
        WaitForWindow(host.Pid());
        kill(host.Pid(), SIGTERM);
        const Outcome r = host.Finish();
        ASSERT_EQ(r.Status, 128 + SIGTERM) << r.Err;
        const long seed = Figure(r.Out, "seed ");
        ASSERT_GE(seed, 0) << r.Out;
        states.push_back(ReadFile(dir / "s.txt"));
        EXPECT_EQ(states.back(), ScreenedSeededState(static_cast<unsigned>(seed)));
    }
    EXPECT_NE(states[0], states[1]);
}

TEST_F(LiveTest, CaptureChannelsArePortsOfTheirOwnFedFromTheServersCapture) {
    JackServer jack;
    TempDir dir;
    HostProcess host({"run", DENDREL_SO, "--device", "jack", "--in", "3=capture:2", "--in",
                      "1=capture:1", "--save-state", dir / "s.txt"});
    ASSERT_TRUE(WaitForJackPort("dendrel:in 2", 30)) << host.Finish(1).Err;
    EXPECT_FALSE(WaitForJackPort("dendrel:in 3", 0.1));
    WaitForWindow(host.Pid());
    // Connected once the client is active, a moment after its window shows.
    Outcome lsp;
    for (int i = 0; i < 100 && lsp.Out.find("system:capture_2") == std::string::npos; i++) {
        lsp = RunProgram({"jack_lsp", "-c", "dendrel:in 2"});
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_NE(lsp.Out.find("system:capture_2"), std::string::npos) << lsp.Out;
    kill(host.Pid(), SIGTERM);
    const Outcome r = host.Finish();
    EXPECT_EQ(r.Status, 128 + SIGTERM) << r.Err;
    EXPECT_EQ(Figure(r.Out, "underruns "), 0) << r.Out;
}

// The device run plays on without --device is the one `devices` marks as the default, by the
// name that list gives it, and that name chooses it again. With no sound card (the suite's
// machines) that is the JACK server.
TEST_F(LiveTest, TheDefaultDeviceIsTheOneTheListMarksAndItsNameChoosesIt) {
    JackServer jack;
    const Outcome list = RunHost({"devices"});
    ASSERT_EQ(list.Status, 0) << list.Err;
    std::istringstream lines(list.Out);
    std::string marked, line;
    int defaults = 0;
    while (std::getline(lines, line))
        if (line.find(", default)") != std::string::npos) {
            defaults++;
            // "jack  the JACK server ..." or "3  NAME  (ALSA, ...)".
            const size_t name = line.find("  ") + 2;
            marked = line.rfind("jack", 0) == 0 ? "jack"
                                                : line.substr(name, line.find("  (", name) - name);
        }
    ASSERT_EQ(defaults, 1) << list.Out;
    // Without a device of PortAudio's, the list says so and why.
    if (list.Out.find("\n0  ") == std::string::npos &&
        list.Out.find("\n1  ") == std::string::npos) {
        EXPECT_NE(list.Out.find("\nno audio device found: "), std::string::npos) << list.Out;
    }
    std::string heard;
    for (const std::vector<std::string>& device :
         {std::vector<std::string>{}, std::vector<std::string>{"--device", marked}}) {
        SCOPED_TRACE(device.empty() ? "no --device" : "--device " + marked);
        TempDir dir;
        std::vector<std::string> args{"run", DENDREL_SO, "--save-state", dir / "s.txt"};
        args.insert(args.end(), device.begin(), device.end());
        HostProcess host(args);
        WaitForWindow(host.Pid());
        kill(host.Pid(), SIGTERM);
        const Outcome r = host.Finish();
        EXPECT_EQ(r.Status, 128 + SIGTERM) << r.Err;
        const size_t at = r.Out.find("playing on ");
        ASSERT_NE(at, std::string::npos) << r.Out;
        const std::string playing = r.Out.substr(at, r.Out.find(", output", at) - at);
        const std::string expected =
            marked == "jack" ? "playing on JACK server " + jack.Name() + " as client dendrel"
                             : "playing on " + marked;
        EXPECT_EQ(playing, expected);
        EXPECT_TRUE(heard.empty() || playing == heard) << heard;
        heard = playing;
    }
}

struct LiveMistake {
    const char* What;
    std::vector<std::string> Args; // after run and the module
    int Status;
    const char* Message;
};

// Each mistake is one line and happens before any window opens, so nothing is left behind.
TEST_F(LiveTest, MistakesInTheLiveOptionsAreOneLineBeforeAnyWindow) {
    setenv("JACK_DEFAULT_SERVER", "dendrel-test-no-such-server", 1);
    const LiveMistake cases[] = {
        {"listen without a comma", {"--listen", "3"}, 2, "--listen wants two outputs, A,B"},
        {"listen beyond the outputs", {"--listen", "1,9"}, 2, "output 9 of --listen is outside"},
        {"gain out of range", {"--gain", "60"}, 2, "--gain must be from -120 to 40 dB"},
        {"seed too large", {"--seed", "4294967296"}, 2, "--seed must be from 0 to 4294967295"},
        {"ahead of nothing", {"--ahead", "0"}, 2, "--ahead must be from 1 to 2000 ms"},
        {"capture channel 0", {"--in", "1=capture:0"}, 2, "the capture channel of capture:0"},
        {"input beyond the module's", {"--in", "9=sine:1"}, 2, "input 9 of --in is outside"},
        {"an unknown device",
         {"--device", "no such card"},
         2,
         "no audio device is called no such card"},
        {"a device number beyond the list", {"--device", "99"}, 2, "there is no audio device 99"},
        {"JACK without a server",
         {"--device", "jack"},
         1,
         "no JACK server dendrel-test-no-such-server is running"},
        {"capture on the silent device",
         {"--device", "none", "--in", "1=capture:1"},
         1,
         "has no capture channel 1"},
    };
    for (const LiveMistake& c : cases) {
        SCOPED_TRACE(c.What);
        TempDir dir;
        std::vector<std::string> args{"run", DENDREL_SO, "--save-state", dir / "s.txt"};
        args.insert(args.end(), c.Args.begin(), c.Args.end());
        const Outcome r = RunHost(args, {"DISPLAY"});
        EXPECT_EQ(r.Status, c.Status) << r.Err;
        EXPECT_NE(r.Err.find(c.Message), std::string::npos) << r.Err;
        EXPECT_EQ(std::count(r.Err.begin(), r.Err.end(), '\n'), 1) << r.Err;
        EXPECT_EQ(r.Out, "");
        EXPECT_TRUE(dir.Files().empty());
    }
}

} // namespace
