// ombrix-host run: the module with its editor, paced to the sample rate, until the editor is
// closed; then the state is saved if asked. This is where a user evolves networks.
#include "Run.h"

#include "Args.h"
#include "AudioFiles.h"
#include "Failure.h"
#include "Interrupt.h"
#include "ModuleSession.h"
#include "ReplacementFile.h"

#include "framework/OmbrixPluginGUI.h"

#include <FL/Fl.H>
#include <FL/x.H>

#include <chrono>
#include <iostream>
#include <memory>

namespace host {

const char* const RunHelp =
    R"(usage: ombrix-host run MODULE.so [--state FILE] [--save-state FILE]
                       [--block-size N] [--rate HZ] [--record OUT.wav]

Creates one instance of the module, loads FILE into it if given, shows its
editor and processes one block every N/HZ seconds until the editor is closed
(its "X" button). Then the module's state is saved if asked. Needs a display.

  --state FILE        state to load after the editor is created
  --save-state FILE   where to save the state when the editor is closed; the
                      file is replaced only by a complete new one
  --record OUT.wav    write all outputs while running (32-bit float WAV)
  --block-size N      samples per block, 1 to 65536 (default 256)
  --rate HZ           sample rate, 1000 to 768000 (default 44100)
  --verbose           report every value outside the module's range in full;
                      without it, one line per slot at the end tells how many
  --strict            refuse a state file with anything the module's reading
                      would ignore or change (status 2), instead of a warning
)";

namespace {

// Further behind than this (a stalled machine, a suspended process), the schedule restarts
// from now instead of running blocks back to back to catch up.
constexpr double MaxLagSeconds = 0.25;

void OpenDisplay() {
    // FLTK ends the process when it cannot open the display; asking first keeps the error ours.
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        const std::string name = XDisplayName(nullptr);
        throw Failure("cannot open display " + (name.empty() ? "(DISPLAY is not set)" : name) +
                      "; run needs one, render does not");
    }
    fl_open_display(d);
    Fl::visual(FL_DOUBLE);
}

} // namespace

int RunCommand(const std::vector<std::string>& argv) {
    std::vector<OptionSpec> options = ModuleSession::Options();
    options.insert(options.end(), {{"save-state", true, false}, {"record", true, false}});
    const ParsedArgs args = ParseArgs(argv, options);
    if (args.Help) {
        std::cout << RunHelp;
        return 0;
    }
    ModuleSession session(args);
    const ModuleLibrary& module = session.Module();
    PluginHost& instance = session.Instance();
    const int blockSize = instance.BlockSize();
    const int rate = instance.Rate();
    const int channels = instance.Info().NumOutputs;
    if (args.Has("record") && channels == 0)
        throw Failure(module.Path() + " has no outputs to record");

    // The output files first, so a bad path is reported before the window opens.
    std::unique_ptr<AudioWriter> record;
    if (args.Has("record"))
        record = std::make_unique<AudioWriter>(args.Value("record"), channels, rate);
    std::unique_ptr<ReplacementFile> saved;
    if (args.Has("save-state"))
        saved = std::make_unique<ReplacementFile>(args.Value("save-state"));

    OpenDisplay();
    OmbrixPluginGUI* editor = instance.Plugin().CreateGUI();
    if (!editor)
        throw Failure(module.Path() + " has no editor");
    instance.AdoptEditor(editor);
    // After CreateGUI, which fills the networks at random: loaded earlier, the state would be lost.
    session.LoadState();

    std::vector<float> interleaved(static_cast<size_t>(blockSize) * channels);
    std::vector<float> silence(static_cast<size_t>(blockSize), 0.0f);
    using Clock = std::chrono::steady_clock;
    using Seconds = std::chrono::duration<double>;
    const double period = static_cast<double>(blockSize) / rate;
    Clock::time_point start = Clock::now();
    std::uint64_t blocks = 0;

    editor->show();
    while (Fl::first_window() && !Interrupted()) {
        instance.Process();
        blocks++;
        if (record) {
            for (int c = 0; c < channels; c++) {
                const float* samples = instance.Output(c);
                if (!samples)
                    samples = silence.data();
                for (int i = 0; i < blockSize; i++)
                    interleaved[static_cast<size_t>(i) * channels + c] = samples[i];
            }
            record->Write(interleaved.data(), blockSize);
        }
        // The schedule counts from the start, so rounding never accumulates; events are handled
        // while waiting, so the editor answers at once rather than once per block.
        const auto due = start + std::chrono::duration_cast<Clock::duration>(
                                     Seconds(static_cast<double>(blocks) * period));
        while (!Interrupted() && Fl::first_window()) {
            const double left = Seconds(due - Clock::now()).count();
            if (left <= 0)
                break;
            Fl::wait(left);
        }
        if (Seconds(Clock::now() - due).count() > MaxLagSeconds)
            start = Clock::now() - std::chrono::duration_cast<Clock::duration>(
                                       Seconds(static_cast<double>(blocks) * period));
    }
    StopIfInterrupted();

    if (record)
        record->Commit();
    if (saved) {
        saved->Write(instance.SaveState());
        saved->Commit();
        std::cout << "saved state to " << saved->Target() << "\n";
    }
    session.ReportRanges();
    return 0;
}

} // namespace host
