// ombrix-host render: drives the module offline, block by block, and writes all its outputs to
// one audio file. No display is needed: the editor is never created.
#include "Render.h"

#include "Args.h"
#include "AudioFiles.h"
#include "Failure.h"
#include "Interrupt.h"
#include "ModuleSession.h"
#include "MonitorFilter.h"
#include "OutputStats.h"
#include "PluginHost.h"
#include "Progress.h"
#include "Sources.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <optional>

namespace host {

namespace {
// About what a write takes at once: 8 channels of 8192 frames are 256 KiB.
constexpr int WriteFrames = 8192;
} // namespace

const char* const RenderHelp =
    R"(usage: ombrix-host render MODULE.so --seconds S --out OUT [--state FILE]
                          [--in K=SOURCE]... [--block-size N] [--rate HZ]
                          [--monitor A,B [--gain DB]] [--format F] [--force]
                          [--verbose] [--strict]

Runs the module for S seconds without a display and writes all its outputs to
one multichannel audio file, then prints each output's peak, RMS and number of
distinct values and what it wrote. OUT appears only when complete.

  --seconds S      length of the render (up to 86400)
  --out OUT        the file to write, in the format its extension names:
                   .wav (32-bit float; RF64 beyond 4 GiB), .rf64, .flac
                   (24-bit), .ogg (Vorbis), .aiff, .caf, .w64 (32-bit float);
                   an existing file keeps its mode, a symbolic link its
                   target; a device or FIFO is written directly; '-' streams
                   to standard output (FLAC unless --format ogg), and the
                   summary goes to standard error
  --monitor A,B    write two channels instead, outputs A and B as run plays
                   them: the offset removed (a 5 Hz high-pass), the gain
                   applied and kept within full scale; for listening, where
                   the raw outputs are for analysis and for other programs
  --gain DB        the gain of --monitor in decibels (default -6)
  --format F       the format whatever the extension: wav, rf64, flac, ogg,
                   aiff, caf, w64 or mp3 (what libsndfile can write)
  --force          replace OUT even when it is write-protected
  --state FILE     module state to load first; without one the module starts
                   as it is created. A module that can tell what its reading
                   of a state ignores or changes has that warned about, a line
                   each
  --strict         refuse such a state file instead (status 2)
  --in K=SOURCE    feed input K (from 1) from SOURCE, one of:
                     FILE or FILE:CH   a channel of an audio file (channel 1
                                       by default; silence after its end;
                                       converted to --rate if it has another)
                     sine:HZ  saw:HZ  square:HZ  full-scale waveforms
                     noise or noise:SEED        uniform noise in [-1, 1)
                     const:V                    a constant value
                   unconnected inputs read 0; write ./NAME for a file whose
                   name looks like a generator
  --block-size N   samples per block, 1 to 65536 (default 256)
  --rate HZ        sample rate, 1000 to 768000 (default 44100)
  --verbose        report every value outside the module's range in full;
                   without it, one line per slot at the end tells how many

Blocks: the module evaluates its networks every 50 samples, counting from the
start of each block (as it does in the synthesiser), so a block size that is no
multiple of 50 shortens the last step of every block and changes the sound.
Multiples of 50 (50, 100, ..., 44100) give the sound of the LV2 plugin, whose
evaluations run on across blocks.
)";

int RenderCommand(const std::vector<std::string>& argv) {
    std::vector<OptionSpec> options = ModuleSession::Options();
    options.insert(options.end(), {{"seconds", true, false},
                                   {"out", true, false},
                                   {"format", true, false},
                                   {"force", false, false},
                                   {"monitor", true, false},
                                   {"gain", true, false},
                                   {"in", true, true}});
    const ParsedArgs args = ParseArgs(argv, options);
    if (args.Help) {
        std::cout << RenderHelp;
        return 0;
    }
    args.Module();
    if (!args.Has("seconds"))
        throw UsageError("--seconds is required");
    if (!args.Has("out"))
        throw UsageError("--out is required");
    BlockSizeOption(args);
    const int rate = RateOption(args);
    const double seconds = ParseReal(args.Value("seconds"), "--seconds");
    if (!(seconds > 0) || seconds > MaxSeconds)
        throw UsageError("--seconds must be above 0 and at most 86400, not " +
                         args.Value("seconds"));
    const auto frames = static_cast<std::uint64_t>(std::llround(seconds * rate));
    if (frames == 0)
        throw UsageError("--seconds " + args.Value("seconds") + " is less than one sample");
    const std::string outPath = args.Value("out");
    const AudioFormat format = ChooseAudioFormat(outPath, args.Value("format"));
    const std::vector<InputArg> inputs = ParseInputArgs(args.Values("in"), false);
    if (args.Has("gain") && !args.Has("monitor"))
        throw UsageError(
            "--gain sets the level of --monitor; the raw outputs are written as they are");
    std::optional<std::pair<int, int>> monitor;
    if (args.Has("monitor"))
        monitor = ParseOutputPair(args.Value("monitor"), "--monitor");
    const double gain = GainFactor(GainOption(args));

    ModuleSession session(args);
    PluginHost& instance = session.Instance();
    const int blockSize = instance.BlockSize();
    const PluginInfo& info = instance.Info();
    CheckInputPorts(inputs, info.NumInputs);
    if (info.NumOutputs == 0)
        throw Failure(session.Module().Path() + " has no outputs to render");
    if (monitor)
        CheckOutputPair(*monitor, info.NumOutputs, "--monitor");
    bool inputMayWait = false;
    for (const InputArg& in : inputs) {
        std::unique_ptr<Source> source = OpenSource(in.Signal, rate);
        inputMayWait = inputMayWait || source->MayWait();
        instance.Connect(in.Port - 1, std::move(source));
    }
    session.LoadState();
    // The module's outputs written, from 0: all of them, or the two monitored.
    std::vector<int> written;
    if (monitor)
        written = {monitor->first - 1, monitor->second - 1};
    else
        for (int c = 0; c < info.NumOutputs; c++)
            written.push_back(c);
    const int channels = static_cast<int>(written.size());
    AudioWriter out(outPath, channels, rate, format, args.Has("force"));
    const bool audioOnStdout = out.ToStandardOutput();
    std::vector<MonitorFilter> filters(monitor ? 2 : 0, MonitorFilter(rate, gain));

    std::vector<OutputStats> stats(static_cast<size_t>(channels));
    // Whole blocks are gathered to be written together: a write of a small block at a time costs
    // a system call per block. Not for a format whose encoding depends on the sizes of the
    // writes, nor when an input may stall: a signal while it waits ends the process at once, and
    // the blocks computed before it are to be in the output already.
    const int gathered = format.BlockByBlock || inputMayWait
                             ? blockSize
                             : std::max(1, WriteFrames / blockSize) * blockSize;
    std::vector<float> interleaved(static_cast<size_t>(gathered) * channels);
    int pending = 0; // frames gathered and not yet written
    std::vector<float> silence(static_cast<size_t>(blockSize), 0.0f);
    std::vector<float> heard(monitor ? static_cast<size_t>(blockSize) * channels : 0);
    std::vector<const float*> block(static_cast<size_t>(channels));
    // On every way out of the loop what was computed is written before the output is closed.
    auto writeGathered = [&] {
        const int n = pending;
        pending = 0; // a failed write is not tried again
        if (n > 0)
            out.Write(interleaved.data(), n);
    };
    Progress progress(frames, WantProgress(frames, rate));
    try {
        for (std::uint64_t done = 0; done < frames;) {
            if (Interrupted()) {
                writeGathered();
                StopIfInterrupted();
            }
            instance.Process();
            const int n = static_cast<int>(std::min<std::uint64_t>(blockSize, frames - done));
            for (int c = 0; c < channels; c++) {
                const float* samples = instance.Output(written[c]);
                if (!samples)
                    samples = silence.data();
                if (monitor) {
                    float* into = heard.data() + static_cast<size_t>(c) * blockSize;
                    filters[c].Process(samples, into, n);
                    samples = into;
                }
                block[c] = samples;
                float* into = interleaved.data() + static_cast<size_t>(pending) * channels;
                for (int i = 0; i < n; i++)
                    into[static_cast<size_t>(i) * channels + c] = samples[i];
            }
            OutputStats::AddEach(stats.data(), block.data(), channels, n);
            pending += n;
            done += static_cast<std::uint64_t>(n);
            if (pending + blockSize > gathered || done == frames)
                writeGathered();
            progress.Update(done);
        }
    } catch (...) {
        // A failure on another path (an input that cannot be read) keeps what came before it,
        // as far as the output takes it; the failure is what is reported.
        try {
            writeGathered();
        } catch (const std::exception&) {
        }
        throw;
    }
    progress.Finish();
    StopIfInterrupted();
    out.Commit();
    // Standard output may carry the audio itself.
    std::ostream& summary = audioOnStdout ? std::cerr : std::cout;
    bool silent = true;
    for (int c = 0; c < channels; c++) {
        std::string label = instance.OutputLabel(written[c]);
        if (label.empty())
            label = "output " + std::to_string(written[c] + 1);
        if (monitor)
            label = (c == 0 ? "left, " : "right, ") + label;
        summary << label << ": " << stats[c].Summary() << "\n";
        silent = silent && stats[c].Peak() == 0;
    }
    summary << "wrote " << (audioOnStdout ? std::string("standard output") : outPath) << ": "
            << channels << (channels == 1 ? " channel" : " channels")
            << (monitor ? " (outputs " + std::to_string(monitor->first) + " and " +
                              std::to_string(monitor->second) + " as heard, " +
                              PlainNumber(GainOption(args)) + " dB)"
                        : std::string(""))
            << ", " << rate << " Hz, " << PlainNumber(static_cast<double>(frames) / rate) << " s ("
            << Thousands(frames) << " frames), " << format.Description << "\n";
    // Said only when it shows, and in no module's words: many a module makes no sound until a
    // state gives it something to play.
    if (silent && !session.HasState())
        std::cerr << "ombrix-host render: note: every output was silent, and no --state was "
                     "given; this module may need one to make a sound\n";
    session.ReportRanges();
    return 0;
}

} // namespace host
