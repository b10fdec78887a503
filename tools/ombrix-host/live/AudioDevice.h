// A sound device as a live session uses it: opened for a number of output and capture channels,
// it calls a LiveBridge once per period on its own real-time thread from Start to Stop. One
// implementation per backend: the JACK server, the devices PortAudio reaches (ALSA, and through
// it PulseAudio and PipeWire), and a silent one paced by the clock.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace host {

class LiveBridge;

// What a session asks of a device.
struct DeviceRequest {
    std::string Client;      // the name the session goes by (JACK's client name)
    int Rate = 0;            // 0: the device's own rate
    int Period = 256;        // frames per period, where the backend lets us choose
    int Outputs = 0;         // the module's outputs
    int Left = 0, Right = 1; // the outputs heard on the left and right, from 0
    int Captures = 0;        // capture channels wanted (0: none)
};

class AudioDevice {
public:
    virtual ~AudioDevice() = default;

    // E.g. "JACK server default as client dendrel".
    virtual std::string Description() const = 0;
    virtual int Rate() const = 0;
    // Frames per period at the moment (a JACK server can change it while running).
    virtual int Period() const = 0;
    // Frames between a sample leaving the callback and reaching the speaker, as far as the
    // device knows; known only once started.
    virtual int LatencyFrames() const = 0;
    // Which ring channel (module output, from 0) each device output channel plays.
    virtual std::vector<int> Route() const = 0;
    virtual int CaptureChannels() const = 0;

    // From Start on, bridge.Process runs once per period until Stop; Failure if it cannot start.
    virtual void Start(LiveBridge& bridge) = 0;
    // Idempotent; safe after the device was lost.
    virtual void Stop() = 0;
    // Empty while the device works; why it stopped when it stopped by itself (a server that
    // quit, a device unplugged). Called on the toolkit thread.
    virtual std::string Lost() const = 0;
    // Periods the device itself missed (a server or driver that fell behind), as far as it
    // tells; the ring's own shortfalls are the bridge's underruns.
    virtual std::uint64_t Xruns() const { return 0; }
};

// "none" is the silent device; "jack" the running JACK server; anything else, or "" for the
// default output, a PortAudio device by number or name. Failure when it cannot be opened.
std::unique_ptr<AudioDevice> OpenAudioDevice(const std::string& name, const DeviceRequest& request);

// Stop on a thread of its own, waited for at most seconds: a server or driver that hangs keeps
// that thread. False when the device has not stopped by then.
bool StopWithin(AudioDevice& device, double seconds);

// Without --device: the default output among those ListAudioDevices shows (marked "default"),
// else the running JACK server, else silence, and then note tells why there is no sound.
std::unique_ptr<AudioDevice> OpenDefaultAudioDevice(const DeviceRequest& request,
                                                    std::string& note);

// Lines for `ombrix-host devices`; a line that says why when there is no device to play on.
std::vector<std::string> ListAudioDevices();

} // namespace host
