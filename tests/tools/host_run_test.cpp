// ombrix-host run on a real display: the editor appears, a click on its "X" closes it, and the
// state loaded at the start comes back out of --save-state.
#include "ToolProcess.h"
#include "WavData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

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

namespace {

// The live state a history of format 2 was saved with: its slot, rate and genomes, laid out as
// the state's numbers after the version (slot, then the 576 genome numbers), the rate apart.
struct LiveOfHistory {
    bool Present = false;
    int Rate = 0;
    std::vector<long> SlotAndGenomes;
};

LiveOfHistory LiveOf(const std::string& history) {
    const size_t step = 1 + 4 + 576;
    LiveOfHistory live;
    if (history.size() < 9 + step || history.compare(0, 4, "DNDH") != 0 || history[4] != 2)
        return live;
    live.Present = true;
    live.SlotAndGenomes.push_back(static_cast<unsigned char>(history[9]));
    uint32_t rate = 0;
    for (int k = 0; k < 4; k++)
        rate |= uint32_t(static_cast<unsigned char>(history[10 + k])) << (8 * k);
    live.Rate = int32_t(rate);
    for (size_t k = 0; k < 576; k++)
        live.SlotAndGenomes.push_back(static_cast<unsigned char>(history[14 + k]));
    return live;
}

// Whether the history beside statePath was saved with that very state.
bool Belongs(const std::string& statePath) {
    const std::vector<long> n = Numbers(ReadFile(statePath));
    const LiveOfHistory live = LiveOf(ReadFile(statePath + ".history"));
    return live.Present && n.size() == 578 &&
           std::vector<long>(n.begin() + 1, n.end()) == live.SlotAndGenomes;
}

void Nothing(const std::string&) {}
void Randomise(const std::string& w) {
    ClickIn(w, 177, 235);
}

} // namespace

TEST(HostRun, AHistoryThatIsNoneOfThisStatesIsOneLineAndTheSessionGoesOn) {
    TempDir dir;
    // Unscreened networks of these seeds play inside the module's range, so the notes checked
    // below are all run says.
    Session({"--seed", "5", "--screen", "off", "--save-state", dir / "mine.txt"}, Randomise);
    Session({"--seed", "6", "--screen", "off", "--save-state", dir / "other.txt"}, Randomise);
    const std::string state = ReadFile(dir / "mine.txt");
    struct Case {
        const char* What;
        void (*Make)(const std::string& history, const std::string& otherHistory);
        const char* Note;
    };
    const Case cases[] = {
        {"another state's history",
         [](const std::string& h, const std::string& other) { WriteFile(h, ReadFile(other)); },
         "is no history of edits of this state"},
        {"a directory", [](const std::string& h, const std::string&) { mkdir(h.c_str(), 0700); },
         "is not a regular file"},
        {"a FIFO without a writer",
         [](const std::string& h, const std::string&) { mkfifo(h.c_str(), 0600); },
         "is not a regular file"},
        {"over the size limit",
         [](const std::string& h, const std::string&) {
             WriteFile(h, "DNDH");
             truncate(h.c_str(), 17 * 1024 * 1024);
         },
         "is larger than 16 MiB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        const std::string history = dir / "mine.txt.history";
        RunProgram({"rm", "-rf", history});
        c.Make(history, dir / "other.txt.history");
        const std::string err =
            Session({"--state", dir / "mine.txt", "--save-state", dir / "out.txt"}, Nothing);
        EXPECT_NE(
            err.find("note: " + history + " " + c.Note + "; undo starts from the loaded state\n"),
            std::string::npos)
            << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_EQ(ReadFile(dir / "out.txt"), state);
        EXPECT_TRUE(Belongs(dir / "out.txt"));
    }
    // Carried on with the FIFO still there: the state is kept, and the history is not written
    // into the FIFO, which would wait for a reader.
    const std::string fifo = dir / "mine.txt.history";
    RunProgram({"rm", "-rf", fifo});
    mkfifo(fifo.c_str(), 0600);
    HostProcess host({"run", DENDREL_SO, "--device", "none", "--session", dir / "mine.txt"});
    ClickHide(host.Pid());
    const Outcome r = host.Finish();
    EXPECT_EQ(r.Status, 1);
    EXPECT_NE(r.Err.find("not keeping the history in " + fifo + ": it is not a regular file"),
              std::string::npos)
        << r.Err;
    EXPECT_EQ(ReadFile(dir / "mine.txt"), state);
}

TEST(HostRun, AHistoryThatCannotBeWrittenLeavesNoOlderOneBesideTheNewState) {
    TempDir dir;
    Session({"--seed", "5", "--save-state", dir / "mine.txt"}, Randomise);
    // A limit the state stays under and a history of eight randomises passes.
    rlimit before{};
    getrlimit(RLIMIT_FSIZE, &before);
    rlimit small = before;
    small.rlim_cur = 4096;
    setrlimit(RLIMIT_FSIZE, &small);
    HostProcess host({"run", DENDREL_SO, "--device", "none", "--state", dir / "mine.txt",
                      "--save-state", dir / "mine.txt"});
    setrlimit(RLIMIT_FSIZE, &before);
    const std::string window = EditorWindow(host.Pid());
    RunProgram({"xdotool", "windowraise", window});
    for (int k = 0; k < 8; k++)
        Randomise(window);
    ClickIn(window, 10, 9);
    const Outcome r = host.Finish();
    EXPECT_EQ(r.Status, 1) << r.Err;
    EXPECT_NE(r.Err.find("mine.txt.history: File too large"), std::string::npos) << r.Err;
    EXPECT_NE(ReadFile(dir / "mine.txt"), "");
    // Either the history of this state or none: never the session's before.
    EXPECT_EQ(dir.Files(), (std::vector<std::string>{"mine.txt"}));
}

TEST(HostRun, SessionCarriesOnWithTheStateTheHistoryAndTheMutationRate) {
    TempDir dir;
    auto setRate = [](const std::string& w) {
        Randomise(w);
        ClickIn(w, 40, 235); // about halfway along M
    };
    auto undo = [](const std::string& w) {
        RunProgram({"xdotool", "mousemove", "--window", w, "100", "100"});
        Keys("ctrl+z");
    };
    Session({"--seed", "9", "--save-state", dir / "start.txt"}, Nothing);
    // A first session: nothing to load yet.
    Session({"--seed", "9", "--session", dir / "mine.txt"}, setRate);
    const LiveOfHistory first = LiveOf(ReadFile(dir / "mine.txt.history"));
    ASSERT_TRUE(first.Present);
    EXPECT_GT(first.Rate, 30);
    EXPECT_LT(first.Rate, 70);
    // Carried on: undo reaches the randomise of the session before, and M is where it was left.
    Session({"--seed", "10", "--session", dir / "mine.txt"}, undo);
    EXPECT_EQ(ReadFile(dir / "mine.txt"), ReadFile(dir / "start.txt"));
    EXPECT_TRUE(Belongs(dir / "mine.txt"));
    // The rate came back with the history, and undo took it to the one before the drag.
    const LiveOfHistory undone = LiveOf(ReadFile(dir / "mine.txt.history"));
    const LiveOfHistory start = LiveOf(ReadFile(dir / "start.txt.history"));
    EXPECT_EQ(undone.Rate, start.Rate);
    Session({"--seed", "11", "--session", dir / "mine.txt"}, [](const std::string& w) {
        RunProgram({"xdotool", "mousemove", "--window", w, "100", "100"});
        Keys("ctrl+shift+z");
    });
    EXPECT_EQ(LiveOf(ReadFile(dir / "mine.txt.history")).Rate, first.Rate);

    const Outcome both =
        RunHost({"run", DENDREL_SO, "--session", dir / "mine.txt", "--state", dir / "mine.txt"});
    EXPECT_EQ(both.Status, 2);
    EXPECT_NE(both.Err.find("--session is both --state and --save-state"), std::string::npos)
        << both.Err;
}

namespace {
// The state folder of the test's own while it lives.
class StateHome {
public:
    explicit StateHome(const std::string& path) { setenv("XDG_STATE_HOME", path.c_str(), 1); }
    ~StateHome() { unsetenv("XDG_STATE_HOME"); }
};

std::string After(const std::string& out, const std::string& word) {
    const size_t at = out.find(word);
    if (at == std::string::npos)
        return "";
    const size_t start = at + word.size();
    return out.substr(start, out.find('\n', start) - start);
}
} // namespace

TEST(HostRun, AStateFolderThatCannotTakeTheStateIsRefusedBeforeAnyWindow) {
    struct Case {
        const char* What;
        void (*Make)(const std::string& folder, const TempDir& dir);
        const char* Why;
        bool NeedsNoRoot; // root writes into a read-only folder all the same
    };
    const Case cases[] = {
        {"a file", [](const std::string& f, const TempDir&) { WriteFile(f, "x"); },
         "Not a directory", false},
        {"a dangling link",
         [](const std::string& f, const TempDir& d) {
             symlink((d / "nowhere").c_str(), f.c_str());
         },
         "No such file or directory", false},
        {"read-only", [](const std::string& f, const TempDir&) { mkdir(f.c_str(), 0500); },
         "Permission denied", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        if (c.NeedsNoRoot && geteuid() == 0)
            continue;
        TempDir dir;
        mkdir((dir / "state").c_str(), 0700);
        mkdir((dir / "state/ombrix-host").c_str(), 0700);
        const std::string folder = dir / "state/ombrix-host/dendrel";
        c.Make(folder, dir);
        const StateHome home(dir / "state");
        HostProcess host({"run", DENDREL_SO, "--device", "none"});
        const Outcome r = host.Finish();
        chmod(folder.c_str(), 0700);
        EXPECT_EQ(r.Status, 1) << r.Err;
        EXPECT_EQ(r.Err, "ombrix-host run: the state folder " + folder +
                             " cannot take the session's state: " + c.Why + "\n");
        EXPECT_EQ(r.Out, "");
    }
}

TEST(HostRun, TwoSessionsAtOnceEachKeepTheirOwnState) {
    TempDir dir;
    const StateHome home(dir / "state");
    // Started in the same second, without --save-state: each has a file of its own from the start.
    HostProcess a({"run", DENDREL_SO, "--device", "none", "--seed", "1"});
    HostProcess b({"run", DENDREL_SO, "--device", "none", "--seed", "2"});
    ClickHide(a.Pid());
    ClickHide(b.Pid());
    const Outcome ra = a.Finish(), rb = b.Finish();
    ASSERT_EQ(ra.Status, 0) << ra.Err;
    ASSERT_EQ(rb.Status, 0) << rb.Err;
    const std::string pa = After(ra.Out, "saved state to "), pb = After(rb.Out, "saved state to ");
    EXPECT_EQ(After(ra.Out, "state goes to "), pa);
    EXPECT_EQ(After(rb.Out, "state goes to "), pb);
    EXPECT_NE(pa, pb);
    EXPECT_NE(ReadFile(pa), ReadFile(pb));
    EXPECT_TRUE(Belongs(pa));
    EXPECT_TRUE(Belongs(pb));

    // Given the same file, the two end together and the pair on disk is one session's.
    for (int round = 0; round < 3; round++) {
        SCOPED_TRACE(round);
        HostProcess c({"run", DENDREL_SO, "--device", "none", "--seed", "3", "--save-state",
                       dir / "same.txt"});
        HostProcess d({"run", DENDREL_SO, "--device", "none", "--seed", "4", "--save-state",
                       dir / "same.txt"});
        EditorWindow(c.Pid());
        EditorWindow(d.Pid());
        kill(c.Pid(), SIGTERM);
        kill(d.Pid(), SIGTERM);
        EXPECT_EQ(c.Finish().Status, 128 + SIGTERM);
        EXPECT_EQ(d.Finish().Status, 128 + SIGTERM);
        EXPECT_TRUE(Belongs(dir / "same.txt"));
    }
}
