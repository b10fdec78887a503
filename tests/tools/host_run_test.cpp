// ombrix-host run on a real display: the editor appears, a click on its "X" closes it, and the
// state loaded at the start comes back out of --save-state.
#include "ToolProcess.h"
#include "WavData.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>

using namespace tooltest;

namespace {

// The state as the module writes it: four lines, every number followed by one space.
std::string CanonicalState(int slot) {
    std::ostringstream s;
    s << "1 " << slot << " ";
    for (int i = 0; i < 576; i++)
        s << (i * 53 + 7) % 256 << (i % 144 == 143 ? " \n" : " ");
    return s.str();
}

// The same numbers laid out as a hand-edited file might be.
std::string UntidyState(int slot) {
    std::ostringstream s;
    s << "1\n\t" << slot << "\n";
    for (int i = 0; i < 576; i++)
        s << (i * 53 + 7) % 256 << (i % 7 == 0 ? "\n" : "  \t");
    return s.str();
}

std::vector<long> Numbers(const std::string& text) {
    std::istringstream in(text);
    std::vector<long> v;
    for (long n; in >> n;)
        v.push_back(n);
    return v;
}

// Waits for the host's editor, then clicks its "X" (at 2, 2, sized 18 x 16). The events go to
// that window itself, so other windows on the same display cannot take the click.
void ClickHide(pid_t pid) {
    const Outcome found = RunProgram({"timeout", "20", "xdotool", "search", "--sync",
                                      "--onlyvisible", "--pid", std::to_string(pid)});
    ASSERT_EQ(found.Status, 0) << "no editor window appeared: " << found.Err;
    const std::string window = found.Out.substr(0, found.Out.find('\n'));
    RunProgram({"xdotool", "windowraise", window});
    RunProgram({"xdotool", "mousemove", "--window", window, "10", "9"});
    const Outcome click = RunProgram({"xdotool", "click", "--window", window, "1"});
    ASSERT_EQ(click.Status, 0) << click.Err;
}

// The editor's window of the host, once it is shown.
std::string EditorWindow(pid_t pid) {
    const Outcome found = RunProgram({"timeout", "20", "xdotool", "search", "--sync",
                                      "--onlyvisible", "--pid", std::to_string(pid)});
    EXPECT_EQ(found.Status, 0) << "no editor window appeared: " << found.Err;
    return found.Out.substr(0, found.Out.find('\n'));
}

// Real input through the X server, in order: the pointer moves into the editor first, so the
// keys go to it too.
void ClickIn(const std::string& window, int x, int y) {
    RunProgram({"xdotool", "mousemove", "--window", window, std::to_string(x), std::to_string(y),
                "click", "1"});
}
void Keys(const std::string& keys) {
    RunProgram({"xdotool", "key", keys});
}

// One session of run with a fixed seed: what the user does in the editor, then its "X".
std::string Session(const std::vector<std::string>& args, void (*act)(const std::string& window)) {
    std::vector<std::string> all{"run", DENDREL_SO, "--device", "none"};
    all.insert(all.end(), args.begin(), args.end());
    HostProcess host(all);
    const std::string window = EditorWindow(host.Pid());
    RunProgram({"xdotool", "windowraise", window});
    act(window);
    ClickIn(window, 10, 9);
    const Outcome r = host.Finish();
    EXPECT_EQ(r.Status, 0) << r.Err;
    return r.Err;
}

} // namespace

TEST(HostRun, CtrlZAfterARandomiseSavesTheStateBeforeItAndTheHistoryBesideItRedoesIt) {
    TempDir dir;
    auto nothing = [](const std::string&) {};
    auto randomise = [](const std::string& w) { ClickIn(w, 177, 235); };
    auto randomiseAndUndo = [](const std::string& w) {
        ClickIn(w, 177, 235);
        Keys("ctrl+z");
    };
    auto redo = [](const std::string& w) {
        RunProgram({"xdotool", "mousemove", "--window", w, "100", "100"});
        Keys("ctrl+shift+z");
    };
    Session({"--seed", "7", "--save-state", dir / "start.txt"}, nothing);
    Session({"--seed", "7", "--save-state", dir / "randomised.txt"}, randomise);
    Session({"--seed", "7", "--save-state", dir / "undone.txt"}, randomiseAndUndo);
    ASSERT_NE(ReadFile(dir / "randomised.txt"), ReadFile(dir / "start.txt"));
    EXPECT_EQ(ReadFile(dir / "undone.txt"), ReadFile(dir / "start.txt"));

    // Reopened with its history, the undone session still redoes the randomise.
    Session({"--state", dir / "undone.txt", "--seed", "8", "--save-state", dir / "redone.txt"},
            redo);
    EXPECT_EQ(ReadFile(dir / "redone.txt"), ReadFile(dir / "randomised.txt"));
    EXPECT_EQ(ReadFile(dir / "redone.txt.history"), ReadFile(dir / "randomised.txt.history"));

    // A damaged history is told and the state loads all the same.
    WriteFile(dir / "undone.txt.history", "not a history");
    const std::string err =
        Session({"--state", dir / "undone.txt", "--save-state", dir / "again.txt"}, nothing);
    EXPECT_NE(err.find("undone.txt.history is no history of edits"), std::string::npos) << err;
    EXPECT_EQ(ReadFile(dir / "again.txt"), ReadFile(dir / "start.txt"));
}

TEST(HostRun, ClosingTheEditorSavesTheStateThatWasLoaded) {
    TempDir dir;
    WriteFile(dir / "in.txt", UntidyState(2));
    WriteFile(dir / "saved.txt", "previous");
    HostProcess host({"run", DENDREL_SO, "--device", "none", "--state", dir / "in.txt",
                      "--save-state", dir / "saved.txt"});
    ClickHide(host.Pid());
    const Outcome r = host.Finish();
    EXPECT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(r.Err, "");
    const std::string last = "saved state to " + dir / "saved.txt" + "\n";
    EXPECT_EQ(r.Out.substr(r.Out.size() - std::min(r.Out.size(), last.size())), last);
    EXPECT_EQ(ReadFile(dir / "saved.txt"), CanonicalState(2));
    // The module keeps a history of edits: it goes beside the state.
    EXPECT_EQ(dir.Files(), (std::vector<std::string>{"in.txt", "saved.txt", "saved.txt.history"}));
}

TEST(HostRun, RecordsItsOutputsPacedToTheSampleRate) {
    TempDir dir;
    WriteFile(dir / "in.txt", CanonicalState(1));
    const auto start = std::chrono::steady_clock::now();
    HostProcess host({"run", DENDREL_SO, "--device", "none", "--state", dir / "in.txt", "--record",
                      dir / "rec.wav", "--block-size", "128", "--rate", "22050"});
    ClickHide(host.Pid());
    const Outcome r = host.Finish();
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_EQ(r.Status, 0) << r.Err;
    const WavData w = ReadWav(dir / "rec.wav");
    EXPECT_EQ(w.Channels, 8);
    EXPECT_EQ(w.Rate, 22050);
    EXPECT_GT(w.Frames(), 0);
    EXPECT_EQ(w.Frames() % 128, 0);
    // Paced: never more audio than the time the run took, give or take a block.
    EXPECT_LE(w.Frames(), static_cast<long>(elapsed * 22050) + 128) << elapsed << " s";
    bool sound = false;
    for (float v : w.Samples)
        sound = sound || v != 0.0f;
    EXPECT_TRUE(sound) << "the loaded networks should drive the outputs";
}

TEST(HostRun, WithoutAStateTheEditorsRandomNetworksAreSaved) {
    TempDir dir;
    HostProcess host({"run", DENDREL_SO, "--device", "none", "--save-state", dir / "saved.txt"});
    // The window goes by the module's name, title and class, not by the editors' common label.
    const std::string window = EditorWindow(host.Pid());
    EXPECT_EQ(RunProgram({"xdotool", "getwindowname", window}).Out, "dendrel\n");
    const Outcome byClass = RunProgram({"xdotool", "search", "--class", "^dendrel$"});
    EXPECT_NE(byClass.Out.find(window + "\n"), std::string::npos) << byClass.Out;
    ClickHide(host.Pid());
    const Outcome r = host.Finish();
    ASSERT_EQ(r.Status, 0) << r.Err;
    const std::vector<long> n = Numbers(ReadFile(dir / "saved.txt"));
    ASSERT_EQ(n.size(), 578u);
    EXPECT_EQ(n[0], 1);
    EXPECT_EQ(n[1], 0);
}

struct RunBadCase {
    const char* What;
    std::vector<std::string> Args; // after the module
    const char* Module;
    const char* Message;
};

TEST(HostRun, BadInputOnADisplayFailsBeforeAnyWindowAndSavesNothing) {
    TempDir dir;
    WriteFile(dir / "garbage.txt", "1 2 3 x\n");
    WriteFile(dir / "saved.txt", "previous");
    const RunBadCase cases[] = {
        {"malformed state", {"--state", dir / "garbage.txt"}, DENDREL_SO, "is not a state that"},
        {"module without an editor", {}, ECHO_SO, "has no editor"},
        // Nothing asks for the icon: only the editor is missed.
        {"module without an editor or an icon", {}, ECHO_NO_ICON_SO, "has no editor"},
    };
    for (const RunBadCase& c : cases) {
        SCOPED_TRACE(c.What);
        std::vector<std::string> args{"run",  c.Module,       "--device",
                                      "none", "--save-state", dir / "saved.txt"};
        args.insert(args.end(), c.Args.begin(), c.Args.end());
        HostProcess host(args);
        const Outcome r = host.Finish();
        EXPECT_EQ(r.Status, 1);
        EXPECT_NE(r.Err.find(c.Message), std::string::npos) << r.Err;
        EXPECT_EQ(ReadFile(dir / "saved.txt"), "previous");
        EXPECT_EQ(dir.Files(), (std::vector<std::string>{"garbage.txt", "saved.txt"}));
    }
}
