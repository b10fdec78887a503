// The devices PortAudio reaches: ALSA's, and through ALSA's default device the desktop's sound
// server (PulseAudio or PipeWire). The heard outputs play on the device's first two channels
// (one on a mono device); capture channels come from the same device. JACK is not reached
// this way: "jack" names our own client, whose ports carry the module's port names.
#pragma once

#include "AudioDevice.h"

#include <atomic>

struct PaStreamCallbackTimeInfo;

namespace host {

class PortAudioDevice : public AudioDevice {
public:
    // "" for the default output (the one List marks), else a device number or name as
    // ListAudioDevices prints it (or a part of the name that fits one device alone). Failure when
    // it cannot be opened.
    PortAudioDevice(const std::string& name, const DeviceRequest& request);
    ~PortAudioDevice() override;

    std::string Description() const override { return m_Name; }
    int Rate() const override { return m_Rate; }
    int Period() const override { return m_Period; }
    int LatencyFrames() const override;
    std::vector<int> Route() const override { return m_Route; }
    int CaptureChannels() const override { return m_Captures; }
    void Start(LiveBridge& bridge) override;
    void Stop() override;
    std::string Lost() const override;
    std::uint64_t Xruns() const override { return m_Xruns.load(std::memory_order_relaxed); }

    // Whether PortAudio finds any output device we play on (its JACK devices are not ours).
    static bool Available();
    // Why it finds none, for the user: e.g. "ALSA finds no sound card, ...".
    static std::string WhyNone();
    // One line per output or capture device: number, name, host interface, channels, rate.
    static std::vector<std::string> List();

private:
    static int OnProcess(const void* in, void* out, unsigned long frames,
                         const PaStreamCallbackTimeInfo* time, unsigned long flags, void* self);

    std::string m_Name;
    void* m_Stream = nullptr;
    int m_Rate = 0;
    int m_Period = 0;
    int m_Captures = 0;
    std::vector<int> m_Route;
    LiveBridge* m_Bridge = nullptr;
    bool m_Active = false;
    std::atomic<std::uint64_t> m_Xruns{0};
};

} // namespace host
