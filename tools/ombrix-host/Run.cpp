// ombrix-host run: the module with its editor, played live on an audio device, until the editor
// is closed; the state is kept however the session ends. This is where a user evolves networks
// by ear.
#include "Run.h"

#include "Args.h"
#include "AudioDevice.h"
#include "AudioFiles.h"
#include "CaptureSource.h"
#include "Failure.h"
#include "HeldSignals.h"
#include "Interrupt.h"
#include "LiveSession.h"
#include "ModuleLibrary.h"
#include "ModuleSession.h"
#include "MonitorFilter.h"
#include "PluginHost.h"
#include "PortAudioDevice.h"
#include "ReplacementFile.h"
#include "SilentDevice.h"
#include "Sources.h"
#include "StartScreening.h"
#include "StateKeeper.h"

#include "core/FreshSeed.h"
#include "framework/OmbrixPluginGUI.h"

#include <FL/Fl.H>
#include <FL/x.H>

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace host {

const char* const RunHelp =
    R"(usage: ombrix-host run MODULE.so [--session FILE]
                       [--state FILE] [--save-state FILE]
                       [--device NAME] [--listen A,B] [--gain DB]
                       [--in K=SOURCE]... [--seed N]
                       [--record OUT [--format F] [--force]]
                       [--block-size N] [--rate HZ] [--ahead MS]
                       [--screen on|off] [--verbose] [--strict]

Plays the module live with its editor shown until the editor is closed (its
"X" button). The module runs on the editor's thread a little ahead of the
audio device. However the session ends, its state is saved and the path
printed. Needs a display.

  --device NAME       where to play: a device from 'ombrix-host devices' (its
                      number, name or a part of the name), 'jack' for the
                      running JACK server (a client named after the module, one
                      port per output, "out 1" ..., and "in 1" ... for the
                      capture channels used), or 'none' for silence; by default
                      the one 'ombrix-host devices' marks as the default (the
                      JACK server when no other device plays), or silence when
                      there is none, with a note that says why
  --listen A,B        the outputs heard on the left and right (default 1,2;
                      a module with one output is heard on both)
  --gain DB           monitor gain in decibels (default -6); what is heard has
                      its offset removed (a 5 Hz high-pass) and never exceeds
                      full scale; --record keeps the raw outputs
  --in K=SOURCE       feed input K (from 1) from SOURCE: every source render
                      takes (an audio file channel, looped here; sine:HZ,
                      saw:HZ, square:HZ, noise[:SEED], const:V), or capture:C,
                      capture channel C (from 1) of the device
  --session FILE      carry on where the last session with FILE ended: its state
                      and history are loaded when FILE is there, and saved back
                      to it at the end; the same as --state FILE --save-state
                      FILE, without --state for a first session
  --state FILE        state to load after the editor is created, with the
                      history of edits in FILE.history when it is there and
                      saved with this state
  --save-state FILE   where to save the state at the end; the file is replaced
                      only by a complete new one. Without it, or when it cannot
                      be written, the state goes to a new file in
                      ${XDG_STATE_HOME:-~/.local/state}/ombrix-host/
                      MODULE/, MODULE the module's name (without it, a
                      folder that cannot take it is refused before the
                      session starts). A module that
                      keeps a history of edits (undo) has it saved beside, in
                      FILE.history
  --seed N            seed of the module's random numbers, 0 to 4294967295;
                      by default a fresh one from the system, printed at start,
                      so --seed reproduces a session
  --record OUT        write all raw outputs while running, in the format the
                      extension names, as render's --out: .wav (32-bit float),
                      .flac (24-bit), .ogg, ... ('ombrix-host render --help');
                      the file is complete however the session ends
  --format F          the format of --record whatever its extension: wav, rf64,
                      flac, ogg, aiff, caf, w64 or mp3
  --force             replace the --record file even when it is write-protected
  --block-size N      samples per block, 1 to 65536 (default 256)
  --rate HZ           sample rate, 1000 to 768000 (default: the device's; 44100
                      without one)
  --ahead MS          how far the module runs ahead of the device, 1 to 2000
                      (default 40; rounded up to whole blocks, at least two)
  --screen on|off     with on (the default), a module that can screens every
                      new network of a randomise or breed: tried on the last
                      second of its inputs, on a thread of its own, it is drawn
                      again while no output moves (and, bred, while it sounds
                      like its parent); the first networks are tried on the
                      inputs given here from their beginning, or on silence.
                      off: randomise and breed as in the synthesiser
  --verbose           report every value outside the module's range in full;
                      without it, one line per slot at the end tells how many
  --strict            refuse a state file with anything the module's reading
                      would ignore or change (status 2), instead of a warning

Exit status: 0 when the editor was closed, 128 + the signal's number for
SIGINT, SIGTERM and SIGHUP, 3 when the audio device stopped, 4 when the
connection to the display was lost, 1 for any other failure (a recording that
cannot be written, a state that cannot be saved where asked), 2 for a mistake
in the command line.
)";

namespace {

constexpr double DefaultAheadMs = 40.0;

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

// Xlib ends the process once its connection is gone, whatever its handler does; FLTK's handler
// would end it at once. Ours keeps the state first.
LiveSession* g_Session = nullptr;

int OnDisplayLost(Display*) {
    if (g_Session)
        g_Session->EndAtOnce("lost the connection to the display");
    std::_Exit(StatusDisplayLost);
}

void OnToolkitFatal(const char* format, ...) {
    if (g_Session)
        g_Session->EndAtOnce(std::string("the toolkit failed: ") + format);
    std::_Exit(StatusFailure);
}

// Without --device, the default output, the JACK server, or silence; then note says why.
std::unique_ptr<AudioDevice> OpenDevice(const ParsedArgs& args, const DeviceRequest& request,
                                        std::string& note) {
    if (args.Has("device"))
        return OpenAudioDevice(args.Value("device"), request);
    return OpenDefaultAudioDevice(request, note);
}

} // namespace

int RunCommand(const std::vector<std::string>& argv) {
    std::vector<OptionSpec> options = ModuleSession::Options();
    options.insert(options.end(), {{"session", true, false},
                                   {"save-state", true, false},
                                   {"record", true, false},
                                   {"device", true, false},
                                   {"listen", true, false},
                                   {"gain", true, false},
                                   {"in", true, true},
                                   {"seed", true, false},
                                   {"format", true, false},
                                   {"force", false, false},
                                   {"ahead", true, false},
                                   {"screen", true, false}});
    ParsedArgs args = ParseArgs(argv, options);
    if (args.Help) {
        std::cout << RunHelp;
        return 0;
    }
    if (args.Has("session")) {
        if (args.Has("state") || args.Has("save-state"))
            throw UsageError("--session is both --state and --save-state; give it alone");
        const std::string file = args.Value("session");
        args.Options["save-state"] = {file};
        // A first session has nothing to load yet.
        if (struct stat st; stat(file.c_str(), &st) == 0)
            args.Options["state"] = {file};
    }
    const std::string& modulePath = args.Module();
    const int blockSize = BlockSizeOption(args);
    const int rate = args.Has("rate") ? RateOption(args) : 0;
    auto [left, right] = args.Has("listen") ? ParseOutputPair(args.Value("listen"), "--listen")
                                            : std::pair<int, int>{1, 2};
    const double gainDb = GainOption(args);
    double aheadMs = DefaultAheadMs;
    if (args.Has("ahead")) {
        aheadMs = ParseReal(args.Value("ahead"), "--ahead");
        if (!(aheadMs >= 1 && aheadMs <= 2000))
            throw UsageError("--ahead must be from 1 to 2000 ms, not " + args.Value("ahead"));
    }
    const unsigned seed =
        args.Has("seed")
            ? static_cast<unsigned>(ParseInteger(args.Value("seed"), "--seed", 0, 4294967295LL))
            : static_cast<unsigned>(FreshSeed());
    bool screen = true;
    if (args.Has("screen")) {
        if (args.Value("screen") != "on" && args.Value("screen") != "off")
            throw UsageError("--screen takes on or off, not '" + args.Value("screen") + "'");
        screen = args.Value("screen") == "on";
    }
    std::vector<InputArg> inputs = ParseInputArgs(args.Values("in"), true);
    int captures = 0;
    for (InputArg& in : inputs) {
        captures = std::max(captures, in.Capture);
        // A live session lasts as long as the user likes: a file starts again at its end.
        in.Signal.Loop = true;
    }
    if ((args.Has("format") || args.Has("force")) && !args.Has("record"))
        throw UsageError(std::string(args.Has("format") ? "--format" : "--force") +
                         " goes with --record");
    std::optional<AudioFormat> recordFormat;
    if (args.Has("record"))
        recordFormat = ChooseAudioFormat(args.Value("record"), args.Value("format"));
    // A full disk or a file size limit should fail the recording, not end the session.
    std::signal(SIGXFSZ, SIG_IGN);

    // The ports decide what the device is asked for, and the device the rate the instance runs
    // at: a first instance only tells the ports.
    DeviceRequest request;
    {
        const ModuleLibrary module(modulePath);
        PluginHost probe(module, blockSize, DefaultRate);
        const PluginInfo& info = probe.Info();
        CheckInputPorts(inputs, info.NumInputs);
        if (info.NumOutputs == 0 && args.Value("device") != "none")
            throw Failure(modulePath + " has no outputs to play; --device none runs it silent");
        // A module with one output is heard on both sides.
        if (!args.Has("listen") && info.NumOutputs == 1)
            right = 1;
        if (info.NumOutputs > 0 || args.Has("listen"))
            CheckOutputPair({left, right}, info.NumOutputs, "--listen");
        request.Client = probe.Plugin().GetName();
        request.Outputs = info.NumOutputs;
    }
    request.Rate = rate;
    request.Period = blockSize;
    request.Left = left - 1;
    request.Right = right - 1;
    request.Captures = captures;
    std::string note;
    std::unique_ptr<AudioDevice> device;
    {
        const HeldSignals held; // for the threads the device starts
        device = OpenDevice(args, request, note);
    }
    if (captures > device->CaptureChannels())
        throw Failure(device->Description() + " has no capture channel " +
                      std::to_string(captures));

    ModuleSession setup(args, device->Rate());
    const ModuleLibrary& module = setup.Module();
    PluginHost& instance = setup.Instance();
    // The history of edits beside the state, when there is one: undo reaches back past the reload.
    // One that cannot be taken costs only the steps before the load, so the session goes on.
    std::optional<std::string> history;
    std::string historyNote;
    if (setup.HasState() && instance.HasHistory())
        history = ReadHistory(args.Value("state"), historyNote);
    const int channels = instance.Info().NumOutputs;
    if (args.Has("record") && channels == 0)
        throw Failure(module.Path() + " has no outputs to record");
    for (const InputArg& in : inputs)
        if (!in.Capture)
            instance.Connect(in.Port - 1, OpenSource(in.Signal, device->Rate()));

    // The output files first, so a bad path is reported before the window opens.
    std::unique_ptr<AudioWriter> record;
    if (args.Has("record"))
        record = std::make_unique<AudioWriter>(args.Value("record"), channels, device->Rate(),
                                               *recordFormat, args.Has("force"));
    if (args.Has("save-state")) {
        // Only to find out now whether it can be written; it is written at the end.
        ReplacementFile check(args.Value("save-state"));
    }
    const StateKeeper keeper(args.Value("save-state"), request.Client);

    OpenDisplay();
    if (screen) {
        const HeldSignals held; // for the module's worker thread
        StartScreening(module, instance, inputs);
    }
    // CreateGUI randomises the networks, and breeding draws from the same generator, as do the
    // screen's probes.
    std::srand(seed);
    OmbrixPluginGUI* editor = instance.Plugin().CreateGUI();
    if (!editor)
        throw Failure(module.Path() + " has no editor");
    instance.AdoptEditor(editor);
    // Every editor's window is called "PluginGUI"; a desktop's task bar and window rules should
    // see which module this one is.
    editor->copy_label(request.Client.c_str());
    editor->xclass(request.Client.c_str());
    // After CreateGUI, which fills the networks at random: loaded earlier, the state would be lost.
    setup.LoadState();
    if (history && !instance.LoadHistory(*history))
        historyNote = HistoryPath(args.Value("state")) +
                      " is no history of edits of this state; undo starts from the loaded state";

    LiveSession::Settings settings;
    settings.AheadSeconds = aheadMs / 1000.0;
    settings.Gain = GainFactor(gainDb);
    LiveSession session(instance, *device, record.get(), keeper, settings);
    for (const InputArg& in : inputs)
        if (in.Capture)
            instance.Connect(in.Port - 1,
                             std::make_unique<CaptureSource>(session.CaptureBlock(in.Capture - 1)));
    // Said only now, so a session that cannot start reports its one real mistake alone.
    if (!note.empty())
        std::cerr << "ombrix-host run: " << note << "\n";
    if (!historyNote.empty())
        std::cerr << "ombrix-host run: note: " << historyNote << "\n";
    std::cout << "seed " << seed << "\n"
              << "playing on " << device->Description() << ", output " << left << " on the left, "
              << right << " on the right\n"
              << "state goes to " << keeper.Path() << "\n";
    if (record)
        std::cout << "recording to " << args.Value("record") << ": " << channels
                  << (channels == 1 ? " channel, " : " channels, ") << device->Rate() << " Hz, "
                  << recordFormat->Description << "\n";
    // From here on a signal only asks the session to end, which keeps the state first.
    KeepStateOnInterrupt();
    g_Session = &session;
    XSetIOErrorHandler(OnDisplayLost);
    Fl::fatal = OnToolkitFatal;
    editor->show();
    // The first drawing opens the editor's fonts, which can take longer than the ring holds:
    // done before the device starts, it costs no underrun.
    editor->redraw();
    Fl::flush();
    for (int i = 0; i < 10 && !Interrupted(); i++)
        Fl::wait(0.02);
    const int status = session.Run();
    g_Session = nullptr;
    setup.ReportRanges();
    return status;
}

} // namespace host
