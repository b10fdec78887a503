/*
 * Finds and plays on PortAudio devices other than its JACK ones. Each public entry point that
 * looks for devices first calls Pa(), which initialises the library once for the process; the
 * listing, the default choice and the name search then share the same filter. The constructor
 * resolves a name to an index and opens a stream, which stays idle until Start hands over the
 * bridge. From then on PortAudio's thread calls OnProcess, and Stop or the destructor ends that.
 */
#include "PortAudioDevice.h"

#include "../Failure.h"
#include "LiveBridge.h"

#include <alsa/asoundlib.h>
#include <jack/jack.h>
#include <portaudio.h>

#include <cmath>
#include <cstdarg>

namespace host {

namespace {

// Looking for devices, ALSA reports every card its configuration mentions but the machine
// lacks, and libjack every server that is not running: dozens of lines that say nothing to
// the user. What matters is reported in our own words.
void QuietAlsa(const char*, int, const char*, int, const char*, ...) {}
void QuietJack(const char*) {}

// PortAudio initialised for as long as one of these lives.
class Library {
public:
    Library() {
        // The handlers go in before Pa_Initialize, which already probes the devices and would
        // print the complaints.
        snd_lib_error_set_handler(QuietAlsa);
        jack_set_error_function(QuietJack);
        jack_set_info_function(QuietJack);
        if (const PaError e = Pa_Initialize(); e != paNoError)
            throw Failure(std::string("cannot start PortAudio: ") + Pa_GetErrorText(e));
    }
    ~Library() { Pa_Terminate(); }
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;
};

// One instance for the process: a device and a listing both need it.
Library& Pa() {
    // Built on the first call and terminated at process exit. If the constructor throws, the
    // static stays unbuilt and the next call tries again.
    static Library library;
    return library;
}

// Accepts a null pointer as "not usable", so callers can pass a lookup's result unchecked.
bool Usable(const PaDeviceInfo* d) {
    // JACK through PortAudio would name its ports its own way; "jack" is ours.
    return d && Pa_GetHostApiInfo(d->hostApi)->type != paJACK;
}

bool PlaysOut(int d) {
    const PaDeviceInfo* info = d == paNoDevice ? nullptr : Pa_GetDeviceInfo(d);
    return Usable(info) && info->maxOutputChannels > 0;
}

// The default output among the devices we list: PortAudio's own default unless that is one of
// its JACK devices (its default when ALSA has no device and a JACK server runs), else ALSA's
// default, else the first device that plays.
int DefaultOutput() {
    if (const int d = Pa_GetDefaultOutputDevice(); PlaysOut(d))
        return d;
    // The lookup gives a negative error code when PortAudio has no ALSA interface; 0 is a valid
    // index.
    if (const PaHostApiIndex alsa = Pa_HostApiTypeIdToHostApiIndex(paALSA); alsa >= 0)
        if (const int d = Pa_GetHostApiInfo(alsa)->defaultOutputDevice; PlaysOut(d))
            return d;
    for (int d = 0; d < Pa_GetDeviceCount(); d++)
        if (PlaysOut(d))
            return d;
    return paNoDevice;
}

std::string Line(int index, const PaDeviceInfo& d) {
    return std::to_string(index) + "  " + d.name + "  (" + Pa_GetHostApiInfo(d.hostApi)->name +
           ", " + std::to_string(d.maxOutputChannels) + " out, " +
           std::to_string(d.maxInputChannels) + " in, " +
           std::to_string(static_cast<int>(std::lround(d.defaultSampleRate))) + " Hz" +
           (index == DefaultOutput() ? ", default" : "") + ")";
}

// Resolves in order: empty means the default output, a short number an index, then an exact name,
// then a part of a name that fits a single device.
int Find(const std::string& name) {
    const int count = Pa_GetDeviceCount();
    if (name.empty()) {
        const int d = DefaultOutput();
        if (d == paNoDevice)
            throw Failure("no audio output device found");
        return d;
    }
    // At most five digits are read as an index, which keeps std::stoi within range. A longer run
    // of digits is searched for as a name.
    if (name.find_first_not_of("0123456789") == std::string::npos && name.size() < 6) {
        const int d = std::stoi(name);
        if (d < count && Usable(Pa_GetDeviceInfo(d)))
            return d;
        throw Failure("there is no audio device " + name + " (see 'ombrix-host devices')",
                      StatusUsage);
    }
    int found = -1, matches = 0;
    for (int d = 0; d < count; d++) {
        const PaDeviceInfo* info = Pa_GetDeviceInfo(d);
        if (!Usable(info))
            continue;
        // An exact name wins even after partial matches. With devices "USB Audio 2" and "USB
        // Audio", asking for "USB Audio" finds the second, while "USB" matches both and is
        // refused.
        if (name == info->name)
            return d;
        if (std::string(info->name).find(name) != std::string::npos) {
            found = d;
            matches++;
        }
    }
    if (matches == 1)
        return found;
    throw Failure(
        (matches ? "more than one audio device is called " : "no audio device is called ") + name +
            " (see 'ombrix-host devices')",
        StatusUsage);
}

} // namespace

bool PortAudioDevice::Available() {
    Pa();
    return DefaultOutput() != paNoDevice;
}

std::string PortAudioDevice::WhyNone() {
    Pa();
    if (Pa_HostApiTypeIdToHostApiIndex(paALSA) < 0)
        return "this PortAudio reaches no ALSA";
    int cards = 0;
    // Starting from -1 asks for the first card, and the call sets card back to -1 after the last.
    // Cards 0 and 2 give 0, 2, -1, so the count is 2.
    for (int card = -1; snd_card_next(&card) == 0 && card >= 0;)
        cards++;
    if (cards == 0)
        return "ALSA finds no sound card, and no sound server answers on its default device";
    return "ALSA has " + std::to_string(cards) + (cards == 1 ? " sound card" : " sound cards") +
           ", but none could be opened: in use by another program, or not permitted (the " +
           "audio group)";
}

std::vector<std::string> PortAudioDevice::List() {
    Pa();
    std::vector<std::string> lines;
    for (int d = 0; d < Pa_GetDeviceCount(); d++)
        if (const PaDeviceInfo* info = Pa_GetDeviceInfo(d); Usable(info))
            lines.push_back(Line(d, *info));
    return lines;
}

PortAudioDevice::PortAudioDevice(const std::string& name, const DeviceRequest& request) {
    Pa();
    const int index = Find(name);
    const PaDeviceInfo& info = *Pa_GetDeviceInfo(index);
    m_Name = info.name;
    // A device chosen by number or name may be for capture only, as Find does not check for
    // outputs.
    if (info.maxOutputChannels < 1)
        throw Failure("the audio device " + m_Name + " has no outputs");
    if (request.Captures > info.maxInputChannels)
        throw Failure("the audio device " + m_Name + " has " +
                      std::to_string(info.maxInputChannels) + " capture channels, not " +
                      std::to_string(request.Captures));
    // Entry d is the module output heard on device channel d. Left 2 and Right 3 give {2, 3} on a
    // stereo device and {2} on a mono one, where the right side is not played.
    m_Route = {request.Left};
    if (info.maxOutputChannels > 1)
        m_Route.push_back(request.Right);
    m_Rate = request.Rate ? request.Rate : static_cast<int>(std::lround(info.defaultSampleRate));
    m_Period = request.Period;
    m_Captures = request.Captures;

    PaStreamParameters out{};
    out.device = index;
    out.channelCount = static_cast<int>(m_Route.size());
    // Non-interleaved makes PortAudio pass an array of channel pointers, the layout
    // LiveBridge::Process takes; OnProcess casts its void pointers on that basis.
    out.sampleFormat = paFloat32 | paNonInterleaved;
    out.suggestedLatency = info.defaultLowOutputLatency;
    PaStreamParameters in{};
    in.device = index;
    in.channelCount = m_Captures;
    in.sampleFormat = paFloat32 | paNonInterleaved;
    in.suggestedLatency = info.defaultLowInputLatency;
    PaStream* stream = nullptr;
    // A null input description opens the stream for output only. On failure m_Stream is still null
    // and nothing needs closing before the throw.
    const PaError e =
        Pa_OpenStream(&stream, m_Captures ? &in : nullptr, &out, m_Rate,
                      static_cast<unsigned long>(m_Period), paNoFlag, OnProcess, this);
    if (e != paNoError)
        throw Failure("cannot open the audio device " + m_Name + " at " + std::to_string(m_Rate) +
                      " Hz: " + Pa_GetErrorText(e));
    m_Stream = stream;
}

PortAudioDevice::~PortAudioDevice() {
    Stop();
    if (m_Stream)
        Pa_CloseStream(m_Stream);
}

int PortAudioDevice::LatencyFrames() const {
    const PaStreamInfo* info = Pa_GetStreamInfo(m_Stream);
    // PortAudio gives the latency in seconds: 0.01 s at 48000 Hz is 480 frames.
    return info ? static_cast<int>(std::lround(info->outputLatency * m_Rate)) : 0;
}

// Real-time thread: PortAudio's buffers straight to the bridge.
int PortAudioDevice::OnProcess(const void* in, void* out, unsigned long frames,
                               const PaStreamCallbackTimeInfo*, unsigned long flags, void* self) {
    PortAudioDevice& d = *static_cast<PortAudioDevice*>(self);
    if (flags & paOutputUnderflow)
        d.m_Xruns.fetch_add(1, std::memory_order_relaxed);
    // The input is null on an output-only stream, so the bridge is told of 0 channels and does not
    // touch the pointer.
    d.m_Bridge->Process(static_cast<const float* const*>(in), in ? d.m_Captures : 0,
                        static_cast<float* const*>(out), static_cast<int>(frames));
    return paContinue;
}

void PortAudioDevice::Start(LiveBridge& bridge) {
    // Set before the stream starts, as the callback may run before Pa_StartStream returns.
    m_Bridge = &bridge;
    if (const PaError e = Pa_StartStream(m_Stream); e != paNoError)
        throw Failure("cannot start the audio device " + m_Name + ": " + Pa_GetErrorText(e));
    m_Active = true;
}

void PortAudioDevice::Stop() {
    // m_Active is set only after a successful start, so stopping an unstarted or already stopped
    // device does nothing.
    if (m_Active)
        Pa_StopStream(m_Stream);
    m_Active = false;
}

std::string PortAudioDevice::Lost() const {
    // Between Start and Stop the stream should report 1; 0 or a negative error code means it ended
    // by itself. After Stop m_Active is false, so a normal stop is not reported as a loss.
    if (m_Active && Pa_IsStreamActive(m_Stream) != 1)
        return "the audio device " + m_Name + " stopped";
    return "";
}

} // namespace host
