// ombrix-host render checked sample by sample: the generated sources through a module that
// copies its inputs, audio files as inputs, and dendrel rendered by the tool against dendrel
// driven in this process with the same state and inputs.
#include "ToolProcess.h"
#include "WavData.h"

#include "MonitorFilter.h"
#include "dendrel/dendrel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <set>
#include <sndfile.h>
#include <sstream>

using namespace tooltest;

namespace {

// The rate the renders come out at when no --rate is passed, so 0.05 s is 2205 frames. Phase, the
// in-process module and the WAV inputs have to agree with it.
constexpr int Rate = 44100;

// Each call overwrites echo.wav, but the samples are read back before returning, so one directory
// serves several renders.
WavData RenderEcho(const TempDir& dir, const std::vector<std::string>& extra) {
    std::vector<std::string> args{"render", ECHO_SO, "--seconds",
                                  "0.05",   "--out", dir / "echo.wav"};
    args.insert(args.end(), extra.begin(), extra.end());
    const Outcome r = RunHost(args);
    // EXPECT rather than ASSERT, because gtest's fatal assertions can only be used in functions
    // returning void.
    EXPECT_EQ(r.Status, 0) << r.Err;
    return ReadWav(dir / "echo.wav");
}

// Position within the cycle at frame n, in [0, 1). It is computed from n directly, so no error
// accumulates. At 441 Hz a cycle is 100 frames: frame 25 gives 0.25, which the saw maps to -0.5,
// and frame 100 gives 0 again.
double Phase(long n, double hz) {
    const double x = n * hz / Rate;
    return x - std::floor(x);
}

// Text is the source as written after "1=" on the command line; Expected gives its value at a
// frame.
struct SourceCase {
    const char* Text;
    std::function<double(long)> Expected;
};

} // namespace

TEST(HostSources, GeneratedSignalsReachTheInputSampleBySample) {
    const double Pi2 = 2 * M_PI;
    // sine:0.5 covers only a fortieth of a cycle in this render, so it checks slow drift, and
    // const:3 checks that values beyond 1 pass through unclipped.
    const SourceCase cases[] = {
        {"sine:1000", [&](long n) { return std::sin(Pi2 * Phase(n, 1000)); }},
        {"sine:0.5", [&](long n) { return std::sin(Pi2 * Phase(n, 0.5)); }},
        {"saw:441", [](long n) { return 2 * Phase(n, 441) - 1; }},
        {"square:100", [](long n) { return Phase(n, 100) < 0.5 ? 1.0 : -1.0; }},
        {"const:-0.25", [](long) { return -0.25; }},
        {"const:3", [](long) { return 3.0; }},
    };
    TempDir dir;
    for (const SourceCase& c : cases) {
        SCOPED_TRACE(c.Text);
        const WavData w = RenderEcho(dir, {"--in", std::string("1=") + c.Text});
        ASSERT_EQ(w.Channels, 2);
        ASSERT_EQ(w.Frames(), 2205);
        for (long n = 0; n < w.Frames(); n++) {
            // The expected value is a double and the file holds floats, hence a tolerance; the
            // silent channel below has to be exactly zero.
            ASSERT_NEAR(w.At(n, 0), c.Expected(n), 1e-6) << "frame " << n;
            ASSERT_EQ(w.At(n, 1), 0.0f) << "unconnected input 3, frame " << n;
        }
    }
}

TEST(HostSources, NoiseIsUniformAndRepeatsForTheSameSeed) {
    TempDir dir;
    // The seed alone must decide the sequence: input 3 equals input 1 here, and departs from it in
    // the next render, where only its seed changes.
    const WavData a = RenderEcho(dir, {"--in", "1=noise:42", "--in", "3=noise:42"});
    const WavData b = RenderEcho(dir, {"--in", "1=noise:42", "--in", "3=noise:43"});
    const WavData plain = RenderEcho(dir, {"--in", "1=noise"});
    double sum = 0;
    std::set<float> values;
    long differ = 0;
    for (long n = 0; n < a.Frames(); n++) {
        ASSERT_GE(a.At(n, 0), -1.0f);
        ASSERT_LT(a.At(n, 0), 1.0f);
        EXPECT_EQ(a.At(n, 0), a.At(n, 1));
        EXPECT_EQ(a.At(n, 0), b.At(n, 0));
        differ += b.At(n, 0) != b.At(n, 1);
        sum += a.At(n, 0);
        values.insert(a.At(n, 0));
    }
    // Two independent sequences may still coincide on some frames, so the bound is 1984 of 2205
    // rather than all of them.
    EXPECT_GT(differ, a.Frames() * 9 / 10);
    // The mean of 2205 uniform values in [-1, 1) has a standard deviation of about 0.012, so 0.05
    // leaves roughly four of them.
    EXPECT_NEAR(sum / a.Frames(), 0.0, 0.05);
    EXPECT_GT(values.size(), static_cast<size_t>(a.Frames() * 9 / 10));
    EXPECT_NE(plain.Samples, a.Samples);
}

TEST(HostSources, AnAudioFileChannelFeedsAnInputThenSilence) {
    TempDir dir;
    const long frames = 1000; // shorter than the render's 2205
    // Channels start at 0.1, 0.2 and 0.3 and rise by less than 0.1 over the file, so their ranges
    // never overlap and a sample from the wrong channel cannot match.
    std::vector<float> file;
    for (long n = 0; n < frames; n++)
        for (int c = 0; c < 3; c++)
            file.push_back(static_cast<float>((c + 1) * 0.1 + n * 1e-4));
    WriteWav(dir / "three.wav", Rate, 3, file);
    // The channel suffix counts from 1, so ":2" is index 1 in the interleaved data, and no suffix
    // means the first channel. The / binds before the +, so the suffix joins the path before "1="
    // is put in front.
    const WavData w =
        RenderEcho(dir, {"--in", "1=" + dir / "three.wav:2", "--in", "3=" + dir / "three.wav"});
    ASSERT_EQ(w.Frames(), 2205);
    for (long n = 0; n < w.Frames(); n++) {
        ASSERT_EQ(w.At(n, 0), n < frames ? file[n * 3 + 1] : 0.0f) << "frame " << n;
        ASSERT_EQ(w.At(n, 1), n < frames ? file[n * 3] : 0.0f) << "frame " << n;
    }
}

TEST(HostRender, TheStateReachesTheModuleAndBlockSizeChangesNothingForIt) {
    TempDir dir;
    WriteFile(dir / "gain.txt", "2\n");
    // 256 leaves a last block of 157 frames, while 7 divides the 2205 frames exactly, so both a
    // partial and a full ending are covered.
    const WavData big =
        RenderEcho(dir, {"--state", dir / "gain.txt", "--in", "3=saw:300", "--block-size", "256"});
    const WavData odd =
        RenderEcho(dir, {"--state", dir / "gain.txt", "--in", "3=saw:300", "--block-size", "7"});
    ASSERT_EQ(big.Frames(), 2205);
    EXPECT_EQ(big.Samples, odd.Samples);
    for (long n = 0; n < big.Frames(); n++)
        ASSERT_NEAR(big.At(n, 1), 2 * (2 * Phase(n, 300) - 1), 2e-6);
}

TEST(HostRender, WritesFloatWavAtTheGivenRateWithOneChannelPerOutput) {
    TempDir dir;
    const Outcome r = RunHost(
        {"render", DENDREL_SO, "--seconds", "0.5", "--rate", "48000", "--out", dir / "o.wav"});
    ASSERT_EQ(r.Status, 0) << r.Err;
    // sox, which warned about the extensible header, reads it without a word.
    const Outcome sox = RunProgram({"sox", dir / "o.wav", "-n", "stat"});
    EXPECT_EQ(sox.Status, 0) << sox.Err;
    EXPECT_EQ(sox.Err.find("WARN"), std::string::npos) << sox.Err;
    const WavData w = ReadWav(dir / "o.wav");
    // The plain float header, which sox and other readers take without a warning.
    EXPECT_EQ(w.Format & SF_FORMAT_TYPEMASK, SF_FORMAT_WAV);
    EXPECT_EQ(w.Format & SF_FORMAT_SUBMASK, SF_FORMAT_FLOAT);
    EXPECT_EQ(w.Rate, 48000);
    EXPECT_EQ(w.Channels, 8);
    EXPECT_EQ(w.Frames(), 24000);
    // Nothing else, such as a temporary file, may remain beside the output.
    EXPECT_EQ(dir.Files(), std::vector<std::string>{"o.wav"});
}

namespace {

// A state with every genome byte spread over its range, slot 2 selected.
std::string KnownState() {
    std::ostringstream s;
    s << "1 2 ";
    // 97 is odd, so any 256 consecutive bytes take each value once: 13, 110, 207, 48 and so on.
    // The four lines of 144 start at 13, 157, 45 and 189, so no two lines are alike.
    for (int i = 0; i < 576; i++)
        s << (i * 97 + 13) % 256 << (i % 144 == 143 ? " \n" : " ");
    return s.str();
}

// Three interleaved channels: a sine, a slower cosine, and a square wave with unequal levels that
// switches every 150 frames.
std::vector<float> InputFile(long frames) {
    std::vector<float> f;
    for (long n = 0; n < frames; n++) {
        f.push_back(static_cast<float>(std::sin(n * 0.013)));
        f.push_back(static_cast<float>(0.7 * std::cos(n * 0.0021)));
        f.push_back(n % 300 < 150 ? 0.9f : -0.4f);
    }
    return f;
}

// dendrel driven in this process, the way the tool should drive the library.
std::vector<float> RenderInProcess(const std::string& state, const std::vector<float>& input,
                                   long frames, int blockSize) {
    HostInfo info{};
    info.BlockSize = blockSize;
    info.SampleRate = Rate;
    dendrel module;
    module.Initialise(&info);
    std::istringstream in(state);
    module.StreamIn(in);
    // Checks fail() and not good(), since reaching the end of the text while reading the last
    // number is no error.
    EXPECT_FALSE(in.fail());
    // The module is given the addresses of these buffers once and they are refilled in place for
    // each block, so they must keep their place and outlive the loop.
    Sample buffers[3] = {Sample(blockSize), Sample(blockSize), Sample(blockSize)};
    // Counted from 0, these are the tool's inputs 1, 2 and 5.
    const int ports[3] = {0, 1, 4};
    for (int c = 0; c < 3; c++)
        module.SetInput(ports[c], &buffers[c]);
    std::vector<float> out;
    // Whole blocks are executed even at the end: 22050 frames in blocks of 64 take 345 runs, the
    // last with 34 real frames and 30 of zeros.
    for (long done = 0; done < frames; done += blockSize) {
        for (int c = 0; c < 3; c++) {
            for (int i = 0; i < blockSize; i++) {
                const long n = done + i;
                buffers[c].m_Data[i] = n < frames ? input[n * 3 + c] : 0.0f;
            }
            // The samples are written straight into m_Data, so the flag is cleared by hand, for
            // silent blocks too.
            buffers[c].m_IsEmpty = false;
        }
        module.Execute();
        // Drops the padding frames and interleaves the eight outputs in the order the WAV file has
        // them.
        for (int i = 0; i < blockSize && done + i < frames; i++)
            for (int k = 0; k < 8; k++)
                out.push_back(module.GetOutputBuf(k)->m_Data[i]);
    }
    return out;
}

} // namespace

TEST(HostRender, DendrelRenderedByTheToolMatchesDendrelDrivenInProcess) {
    TempDir dir;
    const long frames = 22050; // not a whole number of blocks
    const int blockSize = 64;
    const std::vector<float> input = InputFile(frames);
    WriteWav(dir / "in.wav", Rate, 3, input);
    WriteFile(dir / "state.txt", KnownState());
    const Outcome r =
        RunHost({"render", DENDREL_SO, "--seconds", "0.5", "--out", dir / "o.wav", "--state",
                 dir / "state.txt", "--block-size", "64", "--in", "1=" + dir / "in.wav:1", "--in",
                 "2=" + dir / "in.wav:2", "--in", "5=" + dir / "in.wav:3"});
    ASSERT_EQ(r.Status, 0) << r.Err;
    // The range report goes to standard error, so this also requires that the state causes none.
    EXPECT_EQ(r.Err, "");
    const WavData w = ReadWav(dir / "o.wav");
    ASSERT_EQ(w.Channels, 8);
    ASSERT_EQ(w.Frames(), frames);
    // The block size has to equal the --block-size passed to the tool, as both sides are compared
    // bit for bit in value.
    const std::vector<float> expected = RenderInProcess(KnownState(), input, frames, blockSize);
    // Must hold before the loop, which indexes both vectors by the same i.
    ASSERT_EQ(expected.size(), w.Samples.size());
    for (size_t i = 0; i < expected.size(); i++)
        ASSERT_EQ(w.Samples[i], expected[i]) << "frame " << i / 8 << " output " << i % 8 + 1;

    // The printed figures describe the file.
    std::istringstream lines(r.Out);
    for (int k = 0; k < 8; k++) {
        SCOPED_TRACE("output " + std::to_string(k + 1));
        std::string line;
        ASSERT_TRUE(std::getline(lines, line)) << r.Out;
        double peak = 0, squares = 0;
        std::set<float> values;
        for (long n = 0; n < frames; n++) {
            const float v = w.At(n, k);
            peak = std::max(peak, std::fabs(static_cast<double>(v)));
            // Widened before multiplying, so the square is not rounded to float.
            squares += static_cast<double>(v) * v;
            values.insert(v);
        }
        // The comparison is of text, so the tool must print its figures with the default stream
        // precision of six significant digits.
        std::ostringstream want;
        want << "out " << k + 1 << ": peak " << peak << " rms " << std::sqrt(squares / frames)
             << " distinct " << values.size();
        EXPECT_EQ(line, want.str());
    }
    // Held for 50 samples at a time, so far fewer distinct values than samples, and some sound.
    EXPECT_NE(r.Out.find("peak 0."), std::string::npos) << r.Out;
}

namespace {
// Indexed by slot from 0. The counts start at zero and only grow, so they describe one render only
// while a single render runs with the reporter set.
std::atomic<long> g_InProcess[4];
// The reported values are ignored; the slot is asked for during the call, while its evaluation is
// under way.
void CountInProcess(float, float, float, float) {
    g_InProcess[dendrel::EvaluatedSlot()]++;
}
// Inserts from the right, so positions further left stay valid: 1234567 becomes 1234,567 and then
// 1,234,567. Three digits or fewer are unchanged. Meant for counts, as a minus sign would be taken
// for a digit.
std::string WithCommas(long n) {
    std::string s = std::to_string(n);
    for (int at = static_cast<int>(s.size()) - 3; at > 0; at -= 3)
        s.insert(static_cast<size_t>(at), ",");
    return s;
}
} // namespace

TEST(HostRender, TheRangeReportCountsPerSlotWhatTheModuleReports) {
    TempDir dir;
    const std::string statePath = std::string(HOST_TEST_DATA) + "/out_of_range_state.txt";
    const long frames = 44100;
    set_squash_reporter(CountInProcess);
    // Silent inputs stand for the tool's unconnected ones. The 173 full blocks make 44288 samples,
    // so evaluations in the padding of the last block are counted too.
    RenderInProcess(ReadFile(statePath), std::vector<float>(frames * 3, 0.0f), frames, 256);
    set_squash_reporter(nullptr);
    // Slots with a zero count get no line, and the printed slot numbers start at 1.
    std::string expected;
    for (int s = 0; s < 4; s++)
        if (g_InProcess[s] > 0)
            expected += "slot " + std::to_string(s + 1) + ": " + WithCommas(g_InProcess[s]) +
                        " evaluations outside the module's range\n";
    // Without this, an empty report would match an empty expectation and the test would prove
    // nothing.
    ASSERT_NE(expected, "") << "the state no longer drives a neuron out of range";
    const Outcome r = RunHost(
        {"render", DENDREL_SO, "--seconds", "1", "--out", dir / "o.wav", "--state", statePath});
    ASSERT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(r.Err, expected);
    // The summary alone on standard output: a line per output and what was written.
    EXPECT_EQ(std::count(r.Out.begin(), r.Out.end(), '\n'), 9) << r.Out;
}

// What --monitor writes is what run plays: the two outputs through the monitor path's own filter
// at the given gain, and what the summary says of the file is what the file is.
TEST(HostRender, MonitorWritesTwoOutputsAsRunPlaysThem) {
    TempDir dir;
    WriteFile(dir / "state.txt", KnownState());
    const std::vector<std::string> common{"render",  DENDREL_SO,        "--seconds", "0.25",
                                          "--state", dir / "state.txt", "--in",      "1=saw:220"};
    std::vector<std::string> raw = common, heard = common;
    raw.insert(raw.end(), {"--out", dir / "raw.wav"});
    // The outputs are named out of order, 3 on the left and 1 on the right, so a swap or a sort by
    // number would show.
    heard.insert(heard.end(), {"--out", dir / "heard.wav", "--monitor", "3,1", "--gain", "4"});
    ASSERT_EQ(RunHost(raw).Status, 0);
    const Outcome r = RunHost(heard);
    ASSERT_EQ(r.Status, 0) << r.Err;
    EXPECT_NE(r.Out.find("\nwrote " + dir / "heard.wav" +
                         ": 2 channels (outputs 3 and 1 as heard, 4 dB), 44100 Hz, 0.25 s "
                         "(11,025 frames), 32-bit float WAV\n"),
              std::string::npos)
        << r.Out;
    // rfind with position 0 matches only at the start, so the left channel's line must come first.
    EXPECT_EQ(r.Out.rfind("left, out 3: peak ", 0), 0u) << r.Out;
    const WavData w = ReadWav(dir / "raw.wav"), m = ReadWav(dir / "heard.wav");
    ASSERT_EQ(m.Channels, 2);
    ASSERT_EQ(m.Frames(), w.Frames());
    // A filter per channel, fed every frame from the first in order, because each result depends
    // on what that filter has already processed.
    host::MonitorFilter left(Rate, host::GainFactor(4)), right(Rate, host::GainFactor(4));
    for (long n = 0; n < w.Frames(); n++) {
        // Column 2 is output 3 and column 0 is output 1.
        ASSERT_EQ(m.At(n, 0), left.Process(w.At(n, 2))) << "frame " << n;
        ASSERT_EQ(m.At(n, 1), right.Process(w.At(n, 0))) << "frame " << n;
        ASSERT_LE(std::fabs(m.At(n, 0)), 1.0f);
    }

    // The raw outputs carry their offset; the monitored ones have it removed.
    double rawMean = 0, heardMean = 0;
    // Only the second half is summed, to leave the filter time to settle. Both sums cover the same
    // frames, so they compare without dividing.
    for (long n = w.Frames() / 2; n < w.Frames(); n++) {
        rawMean += w.At(n, 2);
        heardMean += m.At(n, 0);
    }
    EXPECT_GT(std::fabs(rawMean), std::fabs(heardMean));

    // A gain without --monitor must be refused with status 2, not silently ignored.
    const Outcome gainAlone =
        RunHost({"render", DENDREL_SO, "--seconds", "0.1", "--gain", "3", "--out", dir / "g.wav"});
    EXPECT_EQ(gainAlone.Status, 2);
    EXPECT_NE(gainAlone.Err.find("--gain sets the level of --monitor"), std::string::npos)
        << gainAlone.Err;
    // 9 is the first number past the eight outputs, and the valid 1 before it must not let the
    // pair through.
    const Outcome outside = RunHost(
        {"render", DENDREL_SO, "--seconds", "0.1", "--monitor", "1,9", "--out", dir / "g.wav"});
    EXPECT_EQ(outside.Status, 2);
    EXPECT_NE(outside.Err.find("output 9 of --monitor is outside the module's 8 outputs (1 to 8)"),
              std::string::npos)
        << outside.Err;
}
