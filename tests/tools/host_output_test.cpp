// ombrix-host render as a careful Unix tool: every kind of output target, the formats, the
// messages for mistaken sources, the range report and the block grid. Each case is a command
// run in a folder prepared for it, checked for its status, its messages, and every file left in
// the folder with its kind, mode and content.
#include "ToolProcess.h"
#include "WavData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <sndfile.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>

using namespace tooltest;

namespace {

// The range count of 23 and the edited copies made in the state cases depend on this file's exact
// content, so changing it means changing those expectations too.
const std::string RangeState = std::string(HOST_TEST_DATA) + "/out_of_range_state.txt";

// Fills the placeholders in a case's arguments and expected messages, which are written before the
// temporary folder exists. The folder goes in first and the later replacements scan the result.
// Case::Out and Case::Files are compared as written and never pass through here.
std::string Expand(const TempDir& dir, const std::string& s) {
    return Replace(Replace(Replace(Replace(s, "{dir}", dir.Path()), "{dendrel}", DENDREL_SO),
                           "{echo}", ECHO_SO),
                   "{range}", RangeState);
}

// The mask drops the file type bits and keeps the permissions with setuid, setgid and sticky, so
// at most four digits come out: a regular file of mode 0100644 gives "0644". Eight characters hold
// that and the terminator.
std::string Octal(mode_t mode) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04o", static_cast<unsigned>(mode & 07777));
    return buf;
}

// What an audio file is: libsndfile's name for its container, and for WAV the header's format:
// "plain float" for the 18-byte WAVE_FORMAT_IEEE_FLOAT header that every reader takes without a
// warning, else "extensible" with its speaker mask.
std::string AudioKind(const std::string& path) {
    // Zeroed because libsndfile wants the format field to be 0 when it opens a file for reading
    // and detects the container itself.
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    // Whatever libsndfile cannot open is called text, so a broken audio file shows up as a
    // mismatch against the expected kind and not as an error of its own.
    if (!f)
        return "text";
    sf_close(f);
    // Both WAV types get the same name here, since the header bytes read further down are what
    // tells them apart.
    const std::map<int, std::string> names = {{SF_FORMAT_WAV, "wav"},   {SF_FORMAT_WAVEX, "wav"},
                                              {SF_FORMAT_RF64, "rf64"}, {SF_FORMAT_FLAC, "flac"},
                                              {SF_FORMAT_OGG, "ogg"},   {SF_FORMAT_AIFF, "aiff"},
                                              {SF_FORMAT_CAF, "caf"},   {SF_FORMAT_W64, "w64"}};
    // The format field also carries the sample encoding and byte order; only the container part is
    // looked up.
    const int type = info.format & SF_FORMAT_TYPEMASK;
    const auto it = names.find(type);
    std::string kind = it == names.end() ? "other" : it->second;
    kind += " " + std::to_string(info.channels) + "ch";
    if (type == SF_FORMAT_WAV || type == SF_FORMAT_WAVEX) {
        // The format chunk stands near the start, so 120 bytes are enough and a long file's
        // samples are not searched for a chance "fmt ".
        const std::string head = ReadFile(path).substr(0, 120);
        const size_t fmt = head.find("fmt ");
        // From the position of "fmt " come four bytes of name, four of size, then the body. Eight
        // plus 18 bytes must be there before byte() may index up to offset 25.
        if (fmt == std::string::npos || fmt + 8 + 18 > head.size())
            return kind + " no fmt";
        const auto byte = [&](size_t at) { return static_cast<unsigned char>(head[fmt + at]); };
        // WAV numbers are little-endian, so the low byte comes first: 12 00 is a size of 18, 03 00
        // is tag 3 (float), and FE FF is 0xfffe (extensible). The low two bytes of the size are
        // enough for a header this small.
        const unsigned size = byte(4) | byte(5) << 8, tag = byte(8) | byte(9) << 8;
        // The last two bytes of an 18-byte body give the length of an extension, which must be 0
        // for a plain header. With a 16-byte body those offsets belong to the next chunk, so the
        // size is tested first, and such a file is reported as "format 3 in 16 bytes".
        if (tag == 3 && size == 18 && byte(8 + 16) == 0 && byte(8 + 17) == 0)
            return kind + " plain float";
        // The speaker mask lies at bytes 20 to 23 of the body, hence the 24 bytes asked for before
        // it is read.
        if (tag != 0xfffe || fmt + 8 + 24 > head.size())
            return kind + " format " + std::to_string(tag) + " in " + std::to_string(size) +
                   " bytes";
        unsigned mask = 0;
        // Copied and not read through a pointer, because the offset in the string need not be
        // aligned for an unsigned.
        std::memcpy(&mask, head.data() + fmt + 8 + 20, 4);
        kind += " extensible mask " + std::to_string(mask);
    }
    return kind;
}

// One line per entry of the folder: "NAME file MODE CONTENT", "NAME -> TARGET", "NAME fifo",
// "NAME chardev". CONTENT is "previous" for the text the setup left, or the audio kind.
std::vector<std::string> Describe(const TempDir& dir) {
    // The lines keep the order of dir.Files(), and the tests compare the whole list, so an extra,
    // missing or reordered entry is a failure.
    std::vector<std::string> lines;
    for (const std::string& name : dir.Files()) {
        const std::string path = dir / name;
        struct stat st;
        // lstat and not stat: a link must be described as the link it is, not as the file it
        // points to, or a link replaced by a regular file would go unnoticed.
        lstat(path.c_str(), &st);
        // A name over 40 characters is cut to its first eight and its length, so the 254-character
        // case reads "nnnnnnnn...(254 characters)".
        std::string line = name.size() > 40 ? name.substr(0, 8) + "...(" +
                                                  std::to_string(name.size()) + " characters)"
                                            : name;
        if (S_ISLNK(st.st_mode)) {
            char to[4096];
            // readlink adds no terminator, so the string is built from the returned length; a
            // failure returns -1, which max turns into an empty target.
            const ssize_t n = readlink(path.c_str(), to, sizeof to);
            line += " -> " + std::string(to, static_cast<size_t>(std::max<ssize_t>(n, 0)));
        } else if (S_ISFIFO(st.st_mode)) {
            // Fifos and devices are settled before the branch that reads content: opening a fifo
            // with no writer would block the test for good.
            line += " fifo";
        } else if (S_ISCHR(st.st_mode)) {
            line += " chardev";
        } else if (S_ISDIR(st.st_mode)) {
            line += " folder";
        } else {
            const std::string content = ReadFile(path);
            line += " file " + Octal(st.st_mode) + " " +
                    (content == "previous" ? "previous" : AudioKind(path));
        }
        lines.push_back(line);
    }
    return lines;
}

// The text is written first and the mode set afterwards. A mode such as 0444 would otherwise bar
// an ordinary user from writing the text, and chmod, unlike the mode given at creation, is not cut
// down by the umask.
void Previous(const TempDir& dir, const std::string& name, mode_t mode) {
    WriteFile(dir / name, "previous");
    chmod((dir / name).c_str(), mode);
}

// One row of the table: what to prepare, what to run, and what must be seen afterwards.
// Placeholders such as {dir} work in Args and Err.
struct Case {
    const char* What;
    std::function<bool(const TempDir&)> Setup; // false when it cannot be made here
    std::vector<std::string> Args;             // after "render {dendrel} --seconds 0.02"
    int Status;
    // An empty list asks nothing of standard error, so notes printed on success do not fail a
    // case.
    std::vector<std::string> Err; // each expected within standard error
    const char* Out;              // expected within standard output ("" for nothing at all)
    // The complete listing from Describe, in its order; empty means the run must leave nothing in
    // the folder.
    std::vector<std::string> Files;
};

// The start of the summary line for dendrel's eighth output. The table keeps pointers from
// c_str(), which stay valid because this string is constant and outlives the test.
const std::string Summary = "out 8: peak ";

} // namespace

// Runs each row in a folder of its own: the setup prepares it, the host renders 0.02 s, then
// status, both output streams and the folder's listing are compared. A new kind of target, format
// or message needs only a new row.
TEST(HostOutput, EachTargetFormatAndMessageLeavesTheRightFiles) {
    // The programs started here inherit this mask. It fixes the mode expected of new files, 0666
    // without 022 being 0644, whatever mask the test itself was started with.
    umask(022);
    const auto none = [](const TempDir&) { return true; };
    const Case cases[] = {
        // Output targets.
        {"a new file",
         none,
         {"--out", "{dir}/o.wav"},
         0,
         {},
         "out 1: peak",
         {"o.wav file 0644 wav 8ch plain float"}},
        {"a file with a private mode keeps it",
         [](const TempDir& d) {
             // 0600 differs from the 0644 a new file would get, so the expected listing shows that
             // the old mode was carried over.
             Previous(d, "o.wav", 0600);
             return true;
         },
         {"--out", "{dir}/o.wav"},
         0,
         {},
         Summary.c_str(),
         {"o.wav file 0600 wav 8ch plain float"}},
        {"a write-protected file is refused",
         [](const TempDir& d) {
             // The listing must still say "previous" afterwards: a refusal may not have touched
             // the old content.
             Previous(d, "o.wav", 0444);
             return true;
         },
         {"--out", "{dir}/o.wav"},
         1,
         {"ombrix-host render: not replacing {dir}/o.wav: it is write-protected (--force "
          "replaces it all the same)"},
         "",
         {"o.wav file 0444 previous"}},
        {"a write-protected file with --force is replaced and keeps its mode",
         [](const TempDir& d) {
             // The same start as the refused case, so --force alone makes the difference; the new
             // audio must end up with the old 0444.
             Previous(d, "o.wav", 0444);
             return true;
         },
         {"--out", "{dir}/o.wav", "--force"},
         0,
         {},
         Summary.c_str(),
         {"o.wav file 0444 wav 8ch plain float"}},
        {"a symbolic link stays and its target is replaced",
         [](const TempDir& d) {
             // The mode 0640 is neither the default for a new file nor that of a link, so finding
             // it on real.wav shows that the target's own mode was kept.
             Previous(d, "real.wav", 0640);
             return symlink("real.wav", (d / "link.wav").c_str()) == 0;
         },
         {"--out", "{dir}/link.wav"},
         0,
         {},
         Summary.c_str(),
         {"link.wav -> real.wav", "real.wav file 0640 wav 8ch plain float"}},
        {"a link to a link to a missing file creates the file",
         [](const TempDir& d) {
             // Each relative link resolves from the folder it lies in: first leads to sub/second,
             // and ../made.wav seen from sub is made.wav in the top folder. Resolving the second
             // link from the top folder would put the file outside it. The name "first" has no
             // extension, hence --format.
             mkdir((d / "sub").c_str(), 0755);
             symlink("sub/second", (d / "first").c_str());
             return symlink("../made.wav", (d / "sub/second").c_str()) == 0;
         },
         {"--out", "{dir}/first", "--format", "wav"},
         0,
         {},
         Summary.c_str(),
         {"first -> sub/second", "made.wav file 0644 wav 8ch plain float", "sub folder"}},
        {"a device is written through, not replaced",
         [](const TempDir& d) {
             // Only root may make a device node.
             return mknod((d / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
         },
         {"--out", "{dir}/null", "--format", "wav"},
         0,
         {},
         Summary.c_str(),
         {"null chardev"}},
        {"a name of 254 characters",
         none,
         {"--out", "{dir}/" + std::string(250, 'n') + ".wav"},
         0,
         {},
         Summary.c_str(),
         {"nnnnnnnn...(254 characters) file 0644 wav 8ch plain float"}},
        {"/dev/stdout carries the audio and the summary goes to standard error",
         none,
         {"--out", "/dev/stdout", "--format", "flac"},
         0,
         {Summary},
         "fLaC",
         {}},
        {"'-' streams FLAC to standard output", none, {"--out", "-"}, 0, {Summary}, "fLaC", {}},
        {"'-' streams Ogg Vorbis when asked",
         none,
         {"--out", "-", "--format", "ogg"},
         0,
         {Summary},
         "OggS",
         {}},
        // Formats.
        {"FLAC by extension",
         none,
         {"--out", "{dir}/o.flac"},
         0,
         {},
         Summary.c_str(),
         {"o.flac file 0644 flac 8ch"}},
        {"Ogg by extension",
         none,
         {"--out", "{dir}/o.ogg"},
         0,
         {},
         Summary.c_str(),
         {"o.ogg file 0644 ogg 8ch"}},
        {"AIFF by extension",
         none,
         {"--out", "{dir}/o.AIF"},
         0,
         {},
         Summary.c_str(),
         {"o.AIF file 0644 aiff 8ch"}},
        {"CAF by extension",
         none,
         {"--out", "{dir}/o.caf"},
         0,
         {},
         Summary.c_str(),
         {"o.caf file 0644 caf 8ch"}},
        {"W64 by extension",
         none,
         {"--out", "{dir}/o.w64"},
         0,
         {},
         Summary.c_str(),
         {"o.w64 file 0644 w64 8ch"}},
        {"RF64 by extension",
         none,
         {"--out", "{dir}/o.rf64"},
         0,
         {},
         Summary.c_str(),
         {"o.rf64 file 0644 rf64 8ch"}},
        {"--format wins over the extension",
         none,
         {"--out", "{dir}/o.wav", "--format", "flac"},
         0,
         {},
         Summary.c_str(),
         {"o.wav file 0644 flac 8ch"}},
        {"mp3 cannot hold eight channels",
         [](const TempDir& d) {
             // The older file must come through the failed attempt unchanged, so the format has to
             // be found impossible before the target is replaced.
             Previous(d, "o.mp3", 0644);
             return true;
         },
         {"--out", "{dir}/o.mp3"},
         1,
         {"cannot write {dir}/o.mp3 as mp3 with 8 channels at 44100 Hz; possible: wav, rf64, flac, "
          "ogg, aiff, caf, w64"},
         "",
         {"o.mp3 file 0644 previous"}},
        {"an unknown extension",
         none,
         {"--out", "{dir}/o.xyz"},
         2,
         {"cannot tell the format of {dir}/o.xyz from its extension; give --format, one of wav, "
          "rf64, flac, ogg, aiff, caf, w64, mp3"},
         "",
         {}},
        {"no extension",
         none,
         {"--out", "{dir}/o"},
         2,
         {"cannot tell the format of {dir}/o"},
         "",
         {}},
        {"an unknown --format",
         none,
         {"--out", "{dir}/o.wav", "--format", "opus"},
         2,
         {"--format opus is not one of wav, rf64"},
         "",
         {}},
        // Sources.
        {"a generator without its frequency",
         none,
         {"--out", "{dir}/o.wav", "--in", "1=sine"},
         2,
         {"ombrix-host render: sine needs a frequency, as in sine:440"},
         "",
         {}},
        {"const without its value",
         none,
         {"--out", "{dir}/o.wav", "--in", "2=const"},
         2,
         {"const needs a value, as in const:0.5"},
         "",
         {}},
        {"an unknown generator",
         none,
         {"--out", "{dir}/o.wav", "--in", "1=triangle:100"},
         2,
         {"no generator or file named 'triangle'; the generators are sine:HZ, saw:HZ, square:HZ, "
          "noise[:SEED] and const:V"},
         "",
         {}},
        {"a frequency above half the rate prints plainly",
         none,
         {"--out", "{dir}/o.wav", "--in", "1=square:30000"},
         2,
         {"a frequency of 30000 Hz is above half the sample rate of 44100 Hz"},
         "",
         {}},
        {"an audio file at another rate is converted",
         [](const TempDir& d) {
             // 500 frames at 22050 Hz last about 0.023 s, a little more than the 0.02 s rendered.
             WriteWav(d / "slow.wav", 22050, 1, std::vector<float>(500, 0.25f));
             return true;
         },
         {"--out", "{dir}/o.wav", "--in", "1={dir}/slow.wav"},
         0,
         {"ombrix-host: note: converting {dir}/slow.wav from 22050 Hz to 44100 Hz"},
         Summary.c_str(),
         {"o.wav file 0644 wav 8ch plain float",
          "slow.wav file 0644 wav 1ch format 3 in 16 bytes"}},
        {"an audio file too far from the rate names --rate",
         [](const TempDir& d) {
             // From 1000 Hz to 768000 Hz is a factor of 768, against 2 in the case above. No o.wav
             // may appear, so this must fail before an output is left behind.
             WriteWav(d / "slow.wav", 1000, 1, std::vector<float>(50, 0.25f));
             return true;
         },
         {"--out", "{dir}/o.wav", "--rate", "768000", "--in", "1={dir}/slow.wav"},
         1,
         {"audio file {dir}/slow.wav has a sample rate of 1000 Hz, too far from 768000 Hz to "
          "convert; render at --rate 1000"},
         "",
         {"slow.wav file 0644 wav 1ch format 3 in 16 bytes"}},
        // State files: what dendrel's reading lets pass is warned about, or refused with --strict.
        {"text after the state",
         [](const TempDir& d) {
             // The added text ends in a newline, which the expected warning shows as a space, so
             // that the quoted text does not break the message into two lines.
             WriteFile(d / "s.txt", ReadFile(RangeState) + "more words\n");
             return true;
         },
         {"--out", "{dir}/o.wav", "--state", "{dir}/s.txt"},
         0,
         {"ombrix-host: warning: state file {dir}/s.txt: text after the patch's 578 numbers is "
          "ignored: \"more words \"\n"},
         Summary.c_str(),
         {"o.wav file 0644 wav 8ch plain float", "s.txt file 0644 text"}},
        {"text after the state, --strict",
         [](const TempDir& d) {
             // The same file as in the case above: --strict turns the warning into an error with
             // status 2, and no audio file is left.
             WriteFile(d / "s.txt", ReadFile(RangeState) + "more words\n");
             return true;
         },
         {"--out", "{dir}/o.wav", "--state", "{dir}/s.txt", "--strict"},
         2,
         {"ombrix-host render: state file {dir}/s.txt: text after the patch's 578 numbers is "
          "ignored: \"more words \" (--strict)\n"},
         "",
         {"s.txt file 0644 text"}},
        {"a second state",
         [](const TempDir& d) {
             // A second complete state gets a message of its own and not the general one about
             // trailing text.
             WriteFile(d / "s.txt", ReadFile(RangeState) + ReadFile(RangeState));
             return true;
         },
         {"--out", "{dir}/o.wav", "--state", "{dir}/s.txt"},
         0,
         {"state file {dir}/s.txt: a second state follows the first; only the first is read\n"},
         Summary.c_str(),
         {"o.wav file 0644 wav 8ch plain float", "s.txt file 0644 text"}},
        {"another version, slot 9, numbers beyond a byte, a cut last number",
         [](const TempDir& d) {
             // In place of "1 1 15 28", the version, the slot and two genome numbers.
             WriteFile(d / "s.txt", "7 9 300 -1" + ReadFile(RangeState).substr(9));
             // The file now starts with version 7, slot 9 and the genome numbers 300 and -1. Both
             // numbers lie outside 0..255, hence the count of 2, and 300 modulo 256 is the 44
             // named in the warning.
             return true;
         },
         {"--out", "{dir}/o.wav", "--state", "{dir}/s.txt"},
         0,
         {"state file {dir}/s.txt: version 7 read as version 1\n",
          "state file {dir}/s.txt: the slot is stored as 9, outside 0..3 (slots 1 to 4): slot 1 is "
          "kept\n",
          "state file {dir}/s.txt: 2 genome numbers outside 0..255 taken modulo 256, first at slot "
          "1 byte 1: 300 as 44\n"},
         Summary.c_str(),
         {"o.wav file 0644 wav 8ch plain float", "s.txt file 0644 text"}},
        {"a last number run into text",
         [](const TempDir& d) {
             std::string t = ReadFile(RangeState);
             // Trailing blanks and newlines go first so that ".9" touches the last number: a final
             // 28 would become 28.9 and not 28 followed by a separate word.
             t.erase(t.find_last_not_of(" \n") + 1);
             WriteFile(d / "s.txt", t + ".9\n");
             return true;
         },
         {"--out", "{dir}/o.wav", "--state", "{dir}/s.txt", "--strict"},
         2,
         {"ombrix-host render: state file {dir}/s.txt: the last number, "},
         "",
         {"s.txt file 0644 text"}},
        {"another module's state is its own business",
         [](const TempDir& d) {
             // This is no dendrel state, yet even --strict must let it pass when the module is the
             // echo one: the checks on numbers and slots apply to dendrel alone.
             WriteFile(d / "s.txt", "2 and anything after\n");
             return true;
         },
         {"{echo}", "--out", "{dir}/o.wav", "--state", "{dir}/s.txt", "--strict"},
         0,
         {},
         "first: peak",
         {"o.wav file 0644 wav 2ch plain float", "s.txt file 0644 text"}},
        // The range report: counted per slot on standard error, the summary alone on output.
        {"values outside squash's range are counted",
         none,
         {"--out", "{dir}/o.wav", "--state", "{range}"},
         0,
         {"slot 1: 23 evaluations outside the module's range\n"},
         Summary.c_str(),
         {"o.wav file 0644 wav 8ch plain float"}},
        {"--verbose reports each in full, on standard error",
         none,
         {"--out", "{dir}/o.wav", "--state", "{range}", "--verbose"},
         0,
         {"slot 1: Error, output =", "\nActivity =", "\nSteepness =", "\nThreshold =",
          "slot 1: 23 evaluations outside the module's range\n"},
         Summary.c_str(),
         {"o.wav file 0644 wav 8ch plain float"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        TempDir dir;
        // A setup that cannot be made, such as a device node without root, is reported and
        // skipped, not counted as a failure.
        if (!c.Setup(dir)) {
            std::cout << "not checked here: " << c.What << "\n";
            continue;
        }
        // A leading "{echo}" is a marker and not an argument for the host: it selects the module,
        // which must stand right after "render", and the copying below starts behind it.
        const bool echo = !c.Args.empty() && c.Args[0] == "{echo}";
        std::vector<std::string> args{"render", echo ? ECHO_SO : DENDREL_SO, "--seconds", "0.02"};
        for (size_t i = echo ? 1 : 0; i < c.Args.size(); i++)
            args.push_back(Expand(dir, c.Args[i]));
        const Outcome r = RunHost(args);
        EXPECT_EQ(r.Status, c.Status) << r.Err;
        for (const std::string& e : c.Err)
            EXPECT_NE(r.Err.find(Expand(dir, e)), std::string::npos) << r.Err;
        // A refused run says so in exactly one line, even when the message quotes a file's text or
        // lists the formats.
        if (c.Status != 0) {
            EXPECT_EQ(std::count(r.Err.begin(), r.Err.end(), '\n'), 1) << r.Err;
        }
        // Searching for an empty string succeeds in any output, so "nothing at all" needs an exact
        // comparison of its own.
        if (std::string(c.Out).empty()) {
            EXPECT_EQ(r.Out, "");
        } else {
            // Standard output may hold binary audio, so a failure shows only its first 200 bytes.
            EXPECT_NE(r.Out.find(c.Out), std::string::npos) << r.Out.substr(0, 200);
        }
        // The summary and the reports never go where the audio goes.
        if (r.Out.rfind("fLaC", 0) == 0 || r.Out.rfind("OggS", 0) == 0) {
            EXPECT_EQ(r.Out.find(Summary), std::string::npos);
        }
        // Holds for every case, also with --verbose, whose full reports belong on standard error.
        EXPECT_EQ(r.Out.find("Error, output"), std::string::npos);
        // The exact listing also catches a temporary file left beside the target, after success
        // and after failure alike.
        EXPECT_EQ(Describe(dir), c.Files);
    }
}

// Passes the output through cat so that the host really writes into a pipe. Formats that cannot be
// streamed must be refused with a message and status 1.
TEST(HostOutput, StreamsOnlyFormatsThatStreamIntoAPipe) {
    struct PipeCase {
        const char* Format;
        int Status;
        const char* Err;
        const char* Magic;
    };
    const PipeCase cases[] = {
        {"flac", 0, "out 8: peak", "fLaC"},
        {"ogg", 0, "out 8: peak", "OggS"},
        {"wav", 1,
         "cannot stream wav to -: it is written only into a file; streamed formats: flac, ogg", ""},
        {"aiff", 1, "cannot stream aiff to -", ""},
    };
    for (const PipeCase& c : cases) {
        SCOPED_TRACE(c.Format);
        TempDir dir;
        // Without pipefail the pipeline's status would be that of cat, which succeeds even when
        // the host fails. The quotes keep paths with spaces in one piece, and the host's messages
        // go to a file so that they cannot mix with the audio.
        const std::string command = std::string("set -o pipefail; '") + OMBRIX_HOST + "' render '" +
                                    DENDREL_SO + "' --seconds 0.02 --out - --format " + c.Format +
                                    " 2>'" + dir / "err" + "' | cat > '" + dir / "piped" + "'";
        const Outcome r = RunProgram({"bash", "-c", command});
        EXPECT_EQ(r.Status, c.Status);
        EXPECT_NE(ReadFile(dir / "err").find(c.Err), std::string::npos) << ReadFile(dir / "err");
        // rfind with position 0 can match only at the start, so this tests that the piped bytes
        // begin with the format's signature.
        EXPECT_EQ(ReadFile(dir / "piped").rfind(c.Magic, 0), 0u);
    }
}

// On a pipe the FLAC header cannot be filled in afterwards: the stream must be one a decoder
// reads to its end without a complaint, with the same samples as the file.
TEST(HostOutput, FlacIntoAPipeIsACleanStreamWithTheFilesSamples) {
    TempDir dir;
    // The options here must stay the same as those of the file render below; both use noise with
    // seed 3, so any difference in samples comes from the way of writing.
    const std::string render = std::string("'") + OMBRIX_HOST + "' render '" + ECHO_SO +
                               "' --in 1=noise:3 --in 2=sine:440 --seconds 1 ";
    const Outcome piped =
        RunProgram({"bash", "-c",
                    "set -o pipefail; " + render + "--out - 2>/dev/null | cat > '" +
                        dir / "piped.flac" + "'"});
    ASSERT_EQ(piped.Status, 0) << piped.Err;
    const Outcome file = RunHost({"render", ECHO_SO, "--in", "1=noise:3", "--in", "2=sine:440",
                                  "--seconds", "1", "--out", dir / "file.flac"});
    ASSERT_EQ(file.Status, 0) << file.Err;
    // sox ends with status 0 even when the decoder lost its way: its words tell.
    for (const char* name : {"piped", "file"}) {
        SCOPED_TRACE(name);
        // Raw 32-bit samples carry no header, so the two decoded files can be compared byte for
        // byte.
        const Outcome decoded = RunProgram({"sox", dir / (std::string(name) + ".flac"), "-t", "s32",
                                            dir / (std::string(name) + ".raw")});
        EXPECT_EQ(decoded.Status, 0);
        EXPECT_EQ(decoded.Err, "");
    }
    const std::string samples = ReadFile(dir / "file.raw");
    // One second at 44100 Hz in two channels of four bytes: 352800 bytes. It shows that the file's
    // decoding is complete before the piped one is measured against it.
    EXPECT_EQ(samples.size(), 44100u * 2 * 4);
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both binary strings on a failure.
    EXPECT_TRUE(ReadFile(dir / "piped.raw") == samples) << "the same samples";
    const WavData w = ReadWav(dir / "piped.flac");
    EXPECT_EQ(w.Channels, 2);
    EXPECT_EQ(w.Rate, 44100);
}

// libsndfile's Vorbis encoder makes something else of the same samples when they come in other
// sizes: Ogg is written a block at a time, whatever the block size, and decodes to what libsndfile
// makes of the samples handed over block by block.
TEST(HostOutput, OggVorbisIsEncodedBlockByBlock) {
    for (int blockSize : {1, 60, 256}) {
        SCOPED_TRACE("block size " + std::to_string(blockSize));
        TempDir dir;
        // Two calls differ only in the file name, whose extension picks the format. State, sine
        // and seeded noise are fixed, so both files come from the same samples.
        auto render = [&](const std::string& name) {
            const Outcome r =
                RunHost({"render", DENDREL_SO, "--seconds", "0.5", "--state", RangeState, "--in",
                         "1=sine:440", "--in", "2=noise:3", "--block-size",
                         std::to_string(blockSize), "--out", dir / name});
            EXPECT_EQ(r.Status, 0) << r.Err;
        };
        // The float WAV supplies the exact samples that are encoded again below as the reference.
        render("raw.wav");
        render("rendered.ogg");
        const WavData raw = ReadWav(dir / "raw.wav");
        ASSERT_EQ(raw.Frames(), 22050);
        SF_INFO info{};
        info.samplerate = raw.Rate;
        info.channels = raw.Channels;
        // No encoding quality is set, so the reference uses libsndfile's default; the host's Ogg
        // output matches only as long as it does the same.
        info.format = SF_FORMAT_OGG | SF_FORMAT_VORBIS;
        SNDFILE* f = sf_open((dir / "blocks.ogg").c_str(), SFM_WRITE, &info);
        ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
        for (long at = 0; at < raw.Frames(); at += blockSize) {
            // The last block may be shorter: 22050 frames at 256 make 86 full blocks and one of
            // 34, at 60 they make 367 and one of 30.
            const long n = std::min<long>(blockSize, raw.Frames() - at);
            // The call counts frames while the vector holds interleaved samples, hence the offset
            // multiplied by the number of channels.
            ASSERT_EQ(sf_writef_float(f, raw.Samples.data() + at * raw.Channels, n), n);
        }
        // Closing writes out what the encoder still holds, so the file must be closed before it is
        // read back.
        sf_close(f);
        const WavData rendered = ReadWav(dir / "rendered.ogg");
        const WavData blocks = ReadWav(dir / "blocks.ogg");
        ASSERT_EQ(rendered.Frames(), blocks.Frames());
        EXPECT_TRUE(rendered.Samples == blocks.Samples) << "the samples as encoded block by block";
    }
}

TEST(HostOutput, AFifoTargetIsWrittenThroughToItsReader) {
    TempDir dir;
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);
    std::string got;
    // Opening a fifo waits for the other end, so the reader needs a thread of its own: reading
    // here before starting the host would block forever, and the host could not open its end
    // without a reader.
    std::thread reader([&] { got = ReadFile(dir / "fifo"); });
    const Outcome r = RunHost({"render", ECHO_SO, "--seconds", "0.1", "--out", dir / "fifo",
                               "--format", "flac", "--in", "1=const:0.5"});
    // The reader finishes when the host closes the fifo, and only after this join may got be used
    // in this thread.
    reader.join();
    EXPECT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(got.rfind("fLaC", 0), 0u);
    // What went through the fifo can be read only once, so it is put into a regular file for
    // decoding.
    WriteFile(dir / "copy.flac", got);
    const WavData w = ReadWav(dir / "copy.flac");
    ASSERT_EQ(w.Frames(), 4410);
    EXPECT_NEAR(w.At(100, 0), 0.5f, 1e-6);
    // The fifo must still be a fifo: a host that replaced its target, as it does with regular
    // files, would leave an audio file here.
    EXPECT_EQ(Describe(dir),
              (std::vector<std::string>{"copy.flac file 0644 flac 2ch", "fifo fifo"}));
}

TEST(HostOutput, AFileAtAnotherRateIsConvertedFaithfully) {
    TempDir dir;
    std::vector<float> slow;
    // 441 Hz is 50 frames a cycle at 22050 Hz and 100 at 44100 Hz, so the same sine can be
    // computed directly at the new rate for comparison.
    for (int n = 0; n < 22050; n++)
        slow.push_back(static_cast<float>(0.5 * std::sin(2 * M_PI * 441.0 * n / 22050)));
    WriteWav(dir / "slow.wav", 22050, 1, slow);
    const Outcome r = RunHost({"render", ECHO_SO, "--seconds", "1", "--out", dir / "o.wav", "--in",
                               "1=" + dir / "slow.wav"});
    ASSERT_EQ(r.Status, 0) << r.Err;
    const WavData w = ReadWav(dir / "o.wav");
    ASSERT_EQ(w.Frames(), 44100);
    // Away from the ends, where the converter's filter starts and stops, the sine at the new rate
    // (delayed by nothing: the converter compensates its own latency).
    double worst = 0;
    for (long n = 1000; n < 43000; n++)
        worst =
            std::max(worst, std::fabs(w.At(n, 0) - 0.5 * std::sin(2 * M_PI * 441.0 * n / 44100)));
    // The limit is tight enough to notice a shift: one output frame of delay would err by up to
    // 0.5 * 2 * pi * 441 / 44100, about 0.031, some thirty times as much.
    EXPECT_LT(worst, 1e-3);
}

TEST(HostOutput, MultiplesOfFiftyGiveOneSoundOtherBlockSizesAnother) {
    TempDir dir;
    auto render = [&](const std::string& block) {
        // The block size is part of the name, so no render overwrites another in the shared
        // folder.
        const std::string out = dir / ("b" + block + ".wav");
        const Outcome r = RunHost({"render", DENDREL_SO, "--seconds", "0.3", "--out", out,
                                   "--state", RangeState, "--block-size", block});
        EXPECT_EQ(r.Status, 0) << r.Err;
        return ReadWav(out).Samples;
    };
    // The reference for the others: 100 and 500 must match it in every sample, without a
    // tolerance, while 64, no multiple of 50, must differ somewhere.
    const std::vector<float> fifty = render("50");
    EXPECT_EQ(render("100"), fifty);
    EXPECT_EQ(render("500"), fifty);
    EXPECT_NE(render("64"), fifty);
    const Outcome help = RunHost({"render", "--help"});
    // The help text promises the rule tested above, so the two have to change together.
    EXPECT_NE(
        help.Out.find("Multiples of 50 (50, 100, ..., 44100) give the sound of the LV2 plugin"),
        std::string::npos)
        << help.Out;
}

TEST(HostOutput, VersionAndHelpCommands) {
    const Outcome version = RunHost({"--version"});
    EXPECT_EQ(version.Status, 0);
    // Only the name in front is fixed, so a new version number does not break the test.
    EXPECT_EQ(version.Out.rfind("ombrix-host ", 0), 0u);
    EXPECT_EQ(std::count(version.Out.begin(), version.Out.end(), '\n'), 1);
    const Outcome help = RunHost({"help"});
    EXPECT_EQ(help.Status, 0);
    // The two spellings are compared with each other and not with a fixed text, so the help can be
    // reworded freely as long as both print the same.
    EXPECT_EQ(help.Out, RunHost({"--help"}).Out);
    const Outcome helpRender = RunHost({"help", "render"});
    EXPECT_EQ(helpRender.Status, 0);
    EXPECT_EQ(helpRender.Out, RunHost({"render", "--help"}).Out);
}
