// ombrix-host as a user meets it on the command line: help, info, every kind of bad input with
// its message and status, and what an interrupted render leaves behind.
#include "ToolProcess.h"
#include "WavData.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <pty.h>
#include <regex>
#include <set>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace tooltest;

namespace {

// Counts newline characters, so a message that lacks its closing newline counts as 0, and a check
// for 1 demands that newline too.
int Lines(const std::string& s) {
    int n = 0;
    for (char c : s)
        n += c == '\n';
    return n;
}

// A state dendrel reads: version, slot, then 4 x 144 genome bytes.
std::string DendrelState(int slot) {
    std::string s = "1 " + std::to_string(slot) + " ";
    // A fixed pattern instead of random bytes, so each run feeds the same state: it begins 11, 48,
    // 85. A line ends after i = 143, 287, 431 and 575, which makes four lines, the version and
    // slot standing ahead of the first.
    for (int i = 0; i < 576; i++)
        s += std::to_string((i * 37 + 11) % 256) + (i % 144 == 143 ? " \n" : " ");
    return s;
}

} // namespace

struct HelpCase {
    std::vector<std::string> Args;
    // What standard output must begin with; the text behind it is left open, so a row need not
    // repeat a whole help page.
    const char* Usage;
};

// Asking for help is no mistake: the text belongs on standard output with status 0, and standard
// error stays empty. The rows cover the general help, both word orders for a command's help, and a
// line with other errors in it.
TEST(HostHelp, EveryCommandExplainsItselfAndSucceeds) {
    const HelpCase cases[] = {
        {{"--help"},
         "usage: ombrix-host info|run|render MODULE.so [OPTIONS]\n"
         "       ombrix-host devices\n"},
        {{"-h"}, "usage: ombrix-host info|run|render MODULE.so"},
        // The help of a command, however it is asked for.
        {{"--help", "run"}, "usage: ombrix-host run MODULE.so [--session FILE]"},
        {{"help", "run"}, "usage: ombrix-host run MODULE.so [--session FILE]"},
        {{"-h", "devices"}, "usage: ombrix-host devices"},
        {{"info", "--help"}, "usage: ombrix-host info MODULE.so [--json]"},
        {{"render", "--help"}, "usage: ombrix-host render MODULE.so --seconds S --out OUT "},
        {{"run", "--help"}, "usage: ombrix-host run MODULE.so [--session FILE]"},
        // Help wins over whatever else is wrong on the line.
        {{"render", "nothing.so", "--rate", "x", "--help"}, "usage: ombrix-host render"},
    };
    for (const HelpCase& c : cases) {
        // Names the failing row by its first two words, such as "render nothing.so". A row needs
        // at least one argument, since Args[0] is read without a check.
        SCOPED_TRACE(c.Args[0] + (c.Args.size() > 1 ? " " + c.Args[1] : ""));
        const Outcome r = RunHost(c.Args);
        EXPECT_EQ(r.Status, 0);
        // rfind from position 0 can match only at the very start, so this is a prefix test: 0 when
        // Out begins with Usage, npos otherwise.
        EXPECT_EQ(r.Out.rfind(c.Usage, 0), 0u) << r.Out;
        EXPECT_EQ(r.Err, "");
    }
}

// Only the two defaults are looked for, so the wording around them may change. The default rate
// matters to other tests here as well: a render of 0.1 seconds without --rate is expected to hold
// 0.1 * 44100 = 4410 frames.
TEST(HostHelp, RenderHelpNamesTheDefaults) {
    const Outcome r = RunHost({"render", "--help"});
    EXPECT_NE(r.Out.find("(default 256)"), std::string::npos);
    EXPECT_NE(r.Out.find("(default 44100)"), std::string::npos);
}

TEST(HostInfo, DescribesDendrelPortsEditorAndIcon) {
    const Outcome r = RunHost({"info", DENDREL_SO});
    // Built up and compared as a whole, so a line that is added, lost or moved fails the test too.
    // The loops number ports from 1, as the command line does: the first input's line is "  1: in
    // 1".
    std::string expected = "name: dendrel\ntype: 101\neditor: 214 x 244\ninputs: 8\n";
    for (int k = 1; k <= 8; k++)
        expected += "  " + std::to_string(k) + ": in " + std::to_string(k) + "\n";
    expected += "outputs: 8\n";
    for (int k = 1; k <= 8; k++)
        expected += "  " + std::to_string(k) + ": out " + std::to_string(k) + "\n";
    expected += "icon: 36 x 36, 165 colours\n";
    EXPECT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(r.Out, expected);
    EXPECT_EQ(r.Err, "");
}

TEST(HostInfo, JsonCarriesTheSameFactsForAnyModule) {
    const Outcome r = RunHost({"info", ECHO_SO, "--json"});
    EXPECT_EQ(r.Status, 0) << r.Err;
    // Echo has one list of five port tips for three inputs and two outputs. The first three must
    // end up with the inputs and the last two with the outputs, whose numbers start again at 1.
    // Unequal counts show up a host that splits the list in the middle.
    EXPECT_EQ(r.Out, "{\"name\":\"echo\",\"type\":7,\"editor\":{\"width\":50,\"height\":60},"
                     "\"inputs\":[{\"port\":1,\"label\":\"left\"},{\"port\":2,\"label\":"
                     "\"middle\"},{\"port\":3,\"label\":\"right\"}],\"outputs\":[{\"port\":1,"
                     "\"label\":\"first\"},{\"port\":2,\"label\":\"last\"}],\"icon\":{\"width\":2,"
                     "\"height\":2,\"colours\":2}}\n");
}

TEST(HostInfo, DendrelJsonNamesTheModuleAndItsIcon) {
    // Here --json stands before the module and in the test above after it, so both orders are
    // covered.
    const Outcome r = RunHost({"info", "--json", DENDREL_SO});
    EXPECT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(r.Out.rfind("{\"name\":\"dendrel\",\"type\":101,\"editor\":{\"width\":214,"
                          "\"height\":244},\"inputs\":[{\"port\":1,\"label\":\"in 1\"},",
                          0),
              0u)
        << r.Out;
    // The end of the text, with its closing brackets and newline, is checked apart from the
    // beginning; the ports between are left to the other info tests.
    EXPECT_NE(r.Out.find("{\"port\":8,\"label\":\"out 8\"}],\"icon\":{\"width\":36,\"height\":36,"
                         "\"colours\":165}}\n"),
              std::string::npos)
        << r.Out;
}

// Each bad input runs in a folder that already holds out.wav and saved.txt: whatever goes wrong,
// they stay as they were and nothing is added beside them.
class HostBadInput : public ::testing::Test {
protected:
    // Runs anew before each test of the fixture. Each prepared file is bad in its own way, or good
    // where a case needs something sound to misuse.
    void SetUp() override {
        WriteFile(dir / "state.txt", DendrelState(1));
        WriteFile(dir / "garbage.txt", "this is not a state\n");
        // A proper beginning that breaks off: 300 characters hold at most 148 of the 576 numbers,
        // since each takes a digit and a space at the least. This tells a state that ends early
        // from one that is wrong from its first word.
        WriteFile(dir / "short.txt", DendrelState(1).substr(0, 300));
        WriteFile(dir / "notaudio.wav", "RIFF? no, just text\n");
        WriteFile(dir / "out.wav", "previous");
        WriteFile(dir / "saved.txt", "previous");
        WriteFile(dir / "fake.so", "not a shared library\n");
        mkdir((dir / "folder").c_str(), 0755);
        // A readable file of 1000 stereo frames, so the cases that ask for channel 0 or 3 fail
        // because of the channel and not the file.
        WriteWav(dir / "stereo.wav", 44100, 2, std::vector<float>(2000, 0.25f));
        // Taken last, when all the prepared files exist; a file the host leaves behind later makes
        // the listing differ from this one.
        before = dir.Files();
    }
    std::string Expand(const std::string& s) {
        // The folder's name is known only at run time, so the tables hold placeholders:
        // "{dir}/out.wav" becomes something like "/tmp/ombrix-host-test-a1B2c3/out.wav". Expected
        // messages go through here as well, because they quote the same paths.
        return Replace(Replace(Replace(s, "{dir}", dir.Path()), "{dendrel}", DENDREL_SO), "{echo}",
                       ECHO_SO);
    }

    TempDir dir;
    std::vector<std::string> before;
};

// One wrong command line and the answer it must get. Args and Message may both hold the
// placeholders that Expand fills in.
struct BadCase {
    const char* What;
    std::vector<std::string> Args;
    // 2 where an argument is missing or wrong in its form, its range or its fit to the module; 1
    // where the line is well formed but a file, library or display it leads to cannot be used.
    int Status;
    const char* Message; // expected within the one line on standard error
};

// The cases run one after another in the same folder, so a case that damages a file makes those
// after it fail too; the first failure is the one to look at.
TEST_F(HostBadInput, EachMistakeGetsOneLineAStatusAndLeavesFilesAlone) {
    // Short names keep a case to a line or two. R and out still hold their placeholders here and
    // are filled in with the rest of Args.
    const std::string render = "render", R = "{dendrel}", S = "--seconds", O = "--out",
                      out = "{dir}/out.wav";
    const BadCase cases[] = {
        {"no command", {}, 2, "ombrix-host: no command given"},
        {"unknown command", {"play", R}, 2, "ombrix-host: unknown command 'play'"},
        {"no module", {"info"}, 2, "ombrix-host info: no module given"},
        {"two modules", {"info", R, R}, 2, "only one module, please"},
        {"unknown option", {"info", R, "--colour"}, 2, "unknown option --colour"},
        {"missing library",
         {"info", "{dir}/missing.so"},
         1,
         "cannot load module {dir}/missing.so: {dir}/missing.so: cannot open shared object file: "
         "No such file or directory"},
        {"unloadable library", {"info", "{dir}/fake.so"}, 1, "cannot load module {dir}/fake.so: "},
        {"library without the functions",
         {"info", NOT_A_MODULE_SO},
         1,
         "is not a module: it does not export CreateInstance, GetIcon"},
        {"broken icon",
         {"info", ECHO_BROKEN_ICON_SO},
         1,
         "icon is not a valid XPM image: pixel row 2 is 3 characters long, not 2"},
        {"render without seconds", {render, R, O, out}, 2, "--seconds is required"},
        {"render without out", {render, R, S, "1"}, 2, "--out is required"},
        {"seconds not a number", {render, R, S, "1s", O, out}, 2, "--seconds must be a number"},
        {"seconds zero", {render, R, S, "0", O, out}, 2, "--seconds must be above 0"},
        {"seconds negative", {render, R, S, "-2", O, out}, 2, "--seconds must be above 0"},
        {"seconds not finite", {render, R, S, "inf", O, out}, 2, "--seconds must be a number"},
        {"seconds too long", {render, R, S, "1e6", O, out}, 2, "at most 86400"},
        {"option without value", {render, R, O, out, S}, 2, "--seconds needs a value"},
        {"option twice", {render, R, S, "1", S, "2", O, out}, 2, "--seconds given more than once"},
        {"block size zero",
         {render, R, S, "1", O, out, "--block-size", "0"},
         2,
         "--block-size must be from 1 to 65536, not 0"},
        {"block size too large",
         {render, R, S, "1", O, out, "--block-size", "1000000"},
         2,
         "--block-size must be from 1 to 65536"},
        {"block size not whole",
         {render, R, S, "1", O, out, "--block-size=25.6"},
         2,
         "--block-size must be a whole number, not '25.6'"},
        {"block size with sign", {render, R, S, "1", O, out, "--block-size", "+64"}, 2, "whole"},
        {"rate zero", {render, R, S, "1", O, out, "--rate", "0"}, 2, "--rate must be from 1000"},
        {"rate too high", {render, R, S, "1", O, out, "--rate", "9999999"}, 2, "to 768000"},
        {"rate not a number", {render, R, S, "1", O, out, "--rate", "fast"}, 2, "whole number"},
        {"input outside the module",
         {render, R, S, "1", O, out, "--in", "9=sine:440"},
         2,
         "input 9 of --in is outside the module's 8 inputs (1 to 8)"},
        {"input outside a smaller module",
         {render, "{echo}", S, "1", O, out, "--in", "4=const:1"},
         2,
         "input 4 of --in is outside the module's 3 inputs (1 to 3)"},
        {"input zero",
         {render, R, S, "1", O, out, "--in", "0=sine:440"},
         2,
         "input 0 of --in is outside the module's 8 inputs (1 to 8)"},
        {"input not a number", {render, R, S, "1", O, out, "--in", "one=sine:440"}, 2, "whole"},
        {"input without source", {render, R, S, "1", O, out, "--in", "1"}, 2, "K=SOURCE"},
        {"input twice",
         {render, R, S, "1", O, out, "--in", "2=noise", "--in", "2=const:1"},
         2,
         "input 2 is given more than once"},
        {"frequency not a number",
         {render, R, S, "1", O, out, "--in", "1=sine:la"},
         2,
         "the frequency of sine:la must be a number"},
        {"frequency zero", {render, R, S, "1", O, out, "--in", "1=saw:0"}, 2, "above 0 Hz"},
        {"frequency above half the rate",
         {render, R, S, "1", O, out, "--in", "1=square:30000"},
         2,
         "above half the sample rate"},
        {"seed negative",
         {render, R, S, "1", O, out, "--in", "1=noise:-3"},
         2,
         "the seed of noise:-3 must be a whole number"},
        {"constant not a number", {render, R, S, "1", O, out, "--in", "1=const:x"}, 2, "number"},
        {"channel zero",
         {render, R, S, "1", O, out, "--in", "1={dir}/stereo.wav:0"},
         2,
         "the channel of {dir}/stereo.wav:0 must be from 1"},
        {"missing state",
         {render, R, S, "1", O, out, "--state", "{dir}/nostate.txt"},
         1,
         "cannot read state file {dir}/nostate.txt: No such file or directory"},
        {"state is a folder",
         {render, R, S, "1", O, out, "--state", "{dir}/folder"},
         1,
         "cannot read state file {dir}/folder: Is a directory"},
        {"malformed state",
         {render, R, S, "1", O, out, "--state", "{dir}/garbage.txt"},
         1,
         "state file {dir}/garbage.txt is not a state that {dendrel} can read"},
        {"truncated state",
         {render, R, S, "1", O, out, "--state", "{dir}/short.txt"},
         1,
         "state file {dir}/short.txt is not a state that"},
        {"missing audio file",
         {render, R, S, "1", O, out, "--in", "1={dir}/none.wav"},
         1,
         "cannot read audio file {dir}/none.wav: "},
        {"unreadable audio file",
         {render, R, S, "1", O, out, "--in", "1={dir}/notaudio.wav"},
         1,
         "cannot read audio file {dir}/notaudio.wav: "},
        {"audio file without the channel",
         {render, R, S, "1", O, out, "--in", "3={dir}/stereo.wav:3"},
         1,
         "audio file {dir}/stereo.wav has no channel 3 (it has 2)"},
        {"output in a missing folder",
         {render, R, S, "1", O, "{dir}/nowhere/out.wav"},
         1,
         "cannot write {dir}/nowhere/out.wav: No such file or directory"},
        {"output is a folder", {render, R, S, "1", O, "{dir}/folder"}, 1, "Is a directory"},
        {"run with a missing state",
         {"run", R, "--state", "{dir}/nostate.txt"},
         1,
         "cannot read state file {dir}/nostate.txt"},
        {"run saving into a missing folder",
         {"run", R, "--save-state", "{dir}/nowhere/saved.txt"},
         1,
         "cannot write {dir}/nowhere/saved.txt"},
        {"run without a display",
         {"run", R, "--save-state", "{dir}/saved.txt"},
         1,
         "cannot open display"},
        {"run with a bad block size", {"run", R, "--block-size", "-1"}, 2, "--block-size"},
    };
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.What);
        std::vector<std::string> args;
        for (const std::string& a : c.Args)
            args.push_back(Expand(a));
        // Without DISPLAY the run cases cannot open a window on the screen of whoever runs the
        // tests, and the case about the missing display gets its error on any machine.
        const Outcome r = RunHost(args, {"DISPLAY"});
        EXPECT_EQ(r.Status, c.Status) << r.Err;
        // Looked for within the line and not compared with it, as the line may also carry a
        // prefix, the system's own wording or a pointer to the help. The next check holds the host
        // to a single line.
        EXPECT_NE(r.Err.find(Expand(c.Message)), std::string::npos) << r.Err;
        EXPECT_EQ(Lines(r.Err), 1) << r.Err;
        EXPECT_EQ(r.Out, "");
        // Contents and names are both needed: the listing alone would miss a file overwritten in
        // place, and the contents alone would miss a new file beside it.
        EXPECT_EQ(ReadFile(dir / "out.wav"), "previous");
        EXPECT_EQ(ReadFile(dir / "saved.txt"), "previous");
        EXPECT_EQ(dir.Files(), before);
    }
}

TEST_F(HostBadInput, UsageErrorsPointAtTheCommandsHelp) {
    const Outcome r = RunHost({"render", DENDREL_SO, "--seconds", "x", "--out", dir / "o.wav"});
    // The full line, where the table above settles for a part: the command in the prefix, the
    // value that was refused, and the help of that same command rather than the general one.
    EXPECT_EQ(r.Err, "ombrix-host render: --seconds must be a number, not 'x' (see 'ombrix-host "
                     "render --help')\n");
}

TEST(HostRender, SaysSoWhenNothingWasHeardAndNoStateGiven) {
    TempDir dir;
    // No --in and no --state, so there is nothing to make a sound from. The render still counts as
    // a success: the note goes to standard error and the status stays 0.
    const Outcome r = RunHost({"render", DENDREL_SO, "--seconds", "0.1", "--out", dir / "o.wav"});
    EXPECT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(r.Err, "ombrix-host render: note: every output was silent, and no --state was "
                     "given; this module may need one to make a sound\n");
    const WavData w = ReadWav(dir / "o.wav");
    EXPECT_EQ(w.Frames(), 4410);
    // Samples holds the channels interleaved, so this one loop covers all of them. ASSERT ends the
    // test at the first sound instead of reporting thousands of samples.
    for (float v : w.Samples)
        ASSERT_EQ(v, 0.0f);
    EXPECT_NE(r.Out.find("out 8: peak 0 rms 0 distinct 1\n"), std::string::npos) << r.Out;

    // A module that sounds without a state is told nothing of states: the host knows no module.
    const Outcome echo = RunHost(
        {"render", ECHO_SO, "--seconds", "0.1", "--in", "1=sine:100", "--out", dir / "e.wav"});
    EXPECT_EQ(echo.Status, 0) << echo.Err;
    // Echo copies input 1 to its first output, so the sine alone makes it sound and the note must
    // not appear.
    EXPECT_EQ(echo.Err, "");
}

// A module may return null from GetIcon. Both forms of info have to say so, "none" in the text and
// null in the JSON, and a render of the same module must work as usual.
TEST(HostInfo, AModuleWithoutAnIconIsDescribedAndRendered) {
    const Outcome text = RunHost({"info", ECHO_NO_ICON_SO});
    EXPECT_EQ(text.Status, 0) << text.Err;
    EXPECT_NE(text.Out.find("\nicon: none\n"), std::string::npos) << text.Out;
    const Outcome json = RunHost({"info", ECHO_NO_ICON_SO, "--json"});
    EXPECT_EQ(json.Status, 0) << json.Err;
    EXPECT_NE(json.Out.find(",\"icon\":null}\n"), std::string::npos) << json.Out;

    TempDir dir;
    const Outcome r = RunHost({"render", ECHO_NO_ICON_SO, "--seconds", "0.1", "--in", "1=const:0.5",
                               "--out", dir / "o.wav"});
    EXPECT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(ReadWav(dir / "o.wav").Frames(), 4410);
}

TEST(HostRender, AnInterruptedRenderLeavesNoFileBehind) {
    TempDir dir;
    // An old file at the target lets the test tell "left alone" from "removed" or "half
    // overwritten" after the signal.
    WriteFile(dir / "out.wav", "previous");
    // 86400 seconds is the longest render the host accepts, which keeps it busy until the signal
    // comes.
    HostProcess p({"render", DENDREL_SO, "--seconds", "86400", "--out", dir / "out.wav"});
    // Wait until the new file beside the target exists, so the signal lands mid-render.
    for (int i = 0; i < 500 && dir.Files().size() < 2; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // out.wav and the file being written. If the second has not appeared after 500 waits of 10 ms,
    // about 5 seconds, the test stops here without a signal, and the destructor of p ends the
    // host.
    ASSERT_EQ(dir.Files().size(), 2u);
    kill(p.Pid(), SIGINT);
    const Outcome r = p.Finish();
    // 128 plus the signal's number, as shells report it: SIGINT is 2, so 130.
    EXPECT_EQ(r.Status, 130);
    EXPECT_NE(r.Err.find("ombrix-host render: interrupted by SIGINT\n"), std::string::npos)
        << r.Err;
    // The unfinished file is gone and the old one is still there; the next check shows that its
    // contents were not touched.
    EXPECT_EQ(dir.Files(), std::vector<std::string>{"out.wav"});
    EXPECT_EQ(ReadFile(dir / "out.wav"), "previous");
}

namespace {
// Runs the host with standard error on a terminal and returns what the terminal showed.
std::string RenderOnTerminal(const std::string& seconds, const std::string& out) {
    int master = -1;
    // The child gets a new terminal as its standard input, output and error, and the parent reads
    // from master what is shown there. A pipe would not do, since the host is to find a terminal
    // on standard error.
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
        const int devnull = open("/dev/null", O_WRONLY);
        // Takes standard output off the terminal again, so that what the parent collects comes
        // from standard error alone.
        dup2(devnull, STDOUT_FILENO);
        execl(OMBRIX_HOST, OMBRIX_HOST, "render", DENDREL_SO, "--seconds", seconds.c_str(), "--out",
              out.c_str(), "--block-size", "32", static_cast<char*>(nullptr));
        // Reached only if execl fails. _exit leaves without running the exit handlers or flushing
        // the buffers that the child inherited from the test program.
        _exit(127);
    }
    std::string seen;
    char buf[4096];
    for (;;) {
        // Once the child has closed its side, Linux reports an error here rather than a plain end
        // of file, so both 0 and -1 end the loop.
        const ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0)
            break;
        seen.append(buf, static_cast<size_t>(n));
    }
    close(master);
    // Waiting comes after reading: a child that has filled the terminal's buffer blocks until
    // someone reads, and would never exit. The status is dropped, as the callers judge only the
    // text.
    waitpid(pid, nullptr, 0);
    return seen;
}
} // namespace

TEST(HostRender, ShowsProgressOnATerminalOnlyForLongRenders) {
    TempDir dir;
    // 30 seconds of audio count as long and 1 second as short; the test fixes these two lengths
    // and leaves open where between them the host begins to show progress.
    const std::string longRun = RenderOnTerminal("30", dir / "long.wav");
    EXPECT_NE(longRun.find("rendering ["), std::string::npos) << longRun;
    // The bar has to reach its end, not merely appear.
    EXPECT_NE(longRun.find("100%"), std::string::npos) << longRun;
    const std::string shortRun = RenderOnTerminal("1", dir / "short.wav");
    EXPECT_EQ(shortRun.find("rendering ["), std::string::npos) << shortRun;
    // Standard error captured into a file is no terminal: no bar even for a long render.
    const Outcome piped =
        RunHost({"render", DENDREL_SO, "--seconds", "30", "--out", dir / "p.wav"});
    // A render that failed at once would show no bar either, so success is checked before the
    // bar's absence.
    EXPECT_EQ(piped.Status, 0);
    EXPECT_EQ(piped.Err.find("rendering ["), std::string::npos) << piped.Err;
}

namespace {

// The options a command's help lists, each with whether it takes a value ("  --gain DB").
std::map<std::string, bool> HelpOptions(const std::string& command) {
    // Asks the host itself, so the tests follow the list it prints now and need no copy of their
    // own to be kept up to date.
    const Outcome help = RunHost({command, "--help"});
    std::map<std::string, bool> options;
    // An option counts only at the start of a line, behind a line break and exactly two spaces. A
    // name mentioned within a description is passed over.
    const std::regex line(R"(\n  (--[a-z-]+)( [A-Z]|\n| {2,}))");
    for (std::sregex_iterator it(help.Out.begin(), help.Out.end(), line), end; it != end; ++it)
        options[(*it)[1]] = (*it)[2].str()[0] == ' ' && (*it)[2].str().size() == 2;
    return options;
}

// Every "--name" a text speaks of, but the --help every usage error points at.
std::set<std::string> NamedOptions(const std::string& text) {
    std::set<std::string> named;
    // A letter must follow the dashes, so a bare "--" is no name, and a value joined by "=" is cut
    // off: "--block-size=25.6" gives "--block-size". The set keeps a name once, however often the
    // text repeats it.
    const std::regex option(R"(--[a-z][a-z-]*)");
    for (std::sregex_iterator it(text.begin(), text.end(), option), end; it != end; ++it)
        if (it->str() != "--help")
            named.insert(it->str());
    return named;
}

// A mistake whose message gives advice, and what comes of following it. An empty Remedy means that
// only the message is checked.
struct MessageCase {
    const char* What;
    std::vector<std::string> Args; // {dir} is the case's folder
    int Status;
    const char* Message;
    // The same command with what the message suggests; it must get past the mistake.
    std::vector<std::string> Remedy;
    const char* After; // what the remedy ends in instead, "" for success
};

} // namespace

// A message that suggests an option names one its command has, and taking the advice works;
// run is given no display, so it stops where a session would begin.
TEST(HostMessages, EveryOptionAMessageSuggestsIsOneItsCommandHas) {
    TempDir dir;
    WriteFile(dir / "ro.wav", "previous");
    // The folder serves all the cases in turn. The first one's remedy replaces ro.wav, and the
    // second expects to find it write-protected again, so the replacement has to be
    // write-protected as well.
    chmod((dir / "ro.wav").c_str(), 0444);
    mkfifo((dir / "fifo").c_str(), 0600);
    const std::string R = "render", Run = "run";
    // 0.01 seconds is 441 frames at the default rate, enough for a remedy that must succeed in
    // rendering and quick to do.
    const std::vector<std::string> render{R, DENDREL_SO, "--seconds", "0.01"};
    const std::vector<std::string> run{Run, DENDREL_SO, "--device", "none"};
    // Takes a by value and returns the longer copy, so render and run stay as they are and each
    // row starts from the same base.
    const auto with = [](std::vector<std::string> a, const std::vector<std::string>& more) {
        a.insert(a.end(), more.begin(), more.end());
        return a;
    };
    const char* const NoDisplay = "cannot open display";
    const MessageCase cases[] = {
        {"render over a write-protected file",
         with(render, {"--out", "{dir}/ro.wav"}),
         1,
         "not replacing {dir}/ro.wav: it is write-protected (--force replaces it all the same)",
         {"--force"},
         ""},
        {"run recording over a write-protected file",
         with(run, {"--record", "{dir}/ro.wav"}),
         1,
         "not replacing {dir}/ro.wav: it is write-protected (--force replaces it all the same)",
         {"--force"},
         NoDisplay},
        {"render to a name without a known extension",
         with(render, {"--out", "{dir}/rec.xyz"}),
         2,
         "cannot tell the format of {dir}/rec.xyz from its extension; give --format",
         {"--format", "flac"},
         ""},
        {"run recording to a name without a known extension",
         with(run, {"--record", "{dir}/rec.xyz"}),
         2,
         "cannot tell the format of {dir}/rec.xyz from its extension; give --format",
         {"--format", "flac"},
         NoDisplay},
        {"run recording into a FIFO",
         with(run, {"--record", "{dir}/fifo"}),
         2,
         "cannot tell the format of {dir}/fifo from its extension; give --format",
         {}, // with a format it would wait for the FIFO's reader
         ""},
        {"run recording into /dev/full",
         with(run, {"--record", "/dev/full"}),
         2,
         "cannot tell the format of /dev/full from its extension; give --format",
         {"--format", "flac"},
         NoDisplay},
        {"render's gain without --monitor",
         with(render, {"--out", "{dir}/g.wav", "--gain", "3"}),
         2,
         "--gain sets the level of --monitor",
         {"--monitor", "1,2"},
         ""},
        {"run's --format without --record",
         with(run, {"--format", "flac"}),
         2,
         "--format goes with --record",
         {"--record", "{dir}/take"},
         NoDisplay},
    };
    for (const MessageCase& c : cases) {
        SCOPED_TRACE(c.What);
        // Puts the folder's path into a copy of the list; used for the arguments and, later, for
        // the remedy.
        const auto fill = [&](std::vector<std::string> a) {
            for (std::string& s : a)
                s = Replace(s, "{dir}", dir.Path());
            return a;
        };
        const std::vector<std::string> args = fill(c.Args);
        const Outcome r = RunHost(args, {"DISPLAY"});
        EXPECT_EQ(r.Status, c.Status) << r.Err;
        EXPECT_NE(r.Err.find(Replace(c.Message, "{dir}", dir.Path())), std::string::npos) << r.Err;
        // Asks for the help of the very command that gave the message, so advice that holds only
        // for another command is caught: render must not suggest an option that just run has.
        const std::map<std::string, bool> offered = HelpOptions(args[0]);
        for (const std::string& named : NamedOptions(r.Err))
            EXPECT_EQ(offered.count(named), 1u) << args[0] << " --help lists no " << named;
        if (c.Remedy.empty())
            continue;
        // The remedy is added behind the unchanged arguments, as a user would do it. For the last
        // case this gives run with --format flac and then --record with a path in the folder.
        const Outcome fixed = RunHost(with(args, fill(c.Remedy)), {"DISPLAY"});
        // After is a plain pointer; as a string its contents are compared and not its address.
        if (std::string(c.After).empty()) {
            EXPECT_EQ(fixed.Status, 0) << fixed.Err;
        } else {
            // The status is left open here. Getting as far as the display shows that the earlier
            // complaint no longer stops the command.
            EXPECT_NE(fixed.Err.find(c.After), std::string::npos) << fixed.Err;
        }
    }
}

// Each option a command's help lists is one the command takes, with or without a value as the
// help shows it.
TEST(HostMessages, EveryOptionInAHelpIsTakenAsTheHelpShowsIt) {
    TempDir dir;
    for (const std::string command : {"info", "render", "run"}) {
        const std::map<std::string, bool> options = HelpOptions(command);
        // If the pattern found no options, the loop below would do nothing and the test would pass
        // without having checked anything.
        EXPECT_GT(options.size(), 0u) << command;
        for (const auto& [option, takesValue] : options) {
            SCOPED_TRACE(command + " " + option);
            // The module and a single option, with nothing else a command may require. Many of
            // these runs therefore fail for other reasons, which is why no status is checked, only
            // three particular complaints.
            std::vector<std::string> args{command, DENDREL_SO, option};
            if (takesValue)
                args.push_back(option == "--device" ? "none" : dir / "v");
            // The value only has to be there. A path such as dir / "v" is no number, so an option
            // that wants one may refuse it, but with a different complaint from those below.
            const Outcome r = RunHost(args, {"DISPLAY"});
            // The three texts stand for three ways a help can be wrong: it lists an option the
            // command does not know, it shows no value where one is needed, or it shows a value
            // where none is taken.
            EXPECT_EQ(r.Err.find("unknown option"), std::string::npos) << r.Err;
            EXPECT_EQ(r.Err.find("needs a value"), std::string::npos) << r.Err;
            EXPECT_EQ(r.Err.find("takes no value"), std::string::npos) << r.Err;
        }
    }
}
