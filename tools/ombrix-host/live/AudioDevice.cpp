/*
 * Chooses a backend for a session and stops a device without letting a hung driver block the
 * caller. A given name maps straight to a backend, and a failure there reaches the caller; without
 * a name PortAudio is tried first, then JACK, and a failure ends in the silent device with a note.
 * The listing runs the same two probes, so the line it marks as default agrees with that choice.
 */
#include "AudioDevice.h"

#include "JackDevice.h"
#include "PortAudioDevice.h"
#include "SilentDevice.h"

#include "../Args.h"
#include "../Failure.h"
#include "../HeldSignals.h"

#include <jack/jack.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace host {

namespace {

// Whether the JACK server we would play on is running, and if so at what rate and period.
bool JackRunning(std::string* about = nullptr) {
    jack_set_error_function([](const char*) {});
    jack_set_info_function([](const char*) {});
    jack_status_t status{};
    // JackNoStartServer keeps a mere probe from launching a server. The figures are read before
    // the close, since they need the open client.
    jack_client_t* c = jack_client_open("ombrix-host", JackNoStartServer, &status);
    if (!c)
        return false;
    if (about)
        *about = "running at " + std::to_string(jack_get_sample_rate(c)) + " Hz, " +
                 std::to_string(jack_get_buffer_size(c)) + "-frame periods";
    jack_client_close(c);
    return true;
}

} // namespace

std::unique_ptr<AudioDevice> OpenAudioDevice(const std::string& name,
                                             const DeviceRequest& request) {
    if (name == "none")
        return std::make_unique<SilentDevice>(request, DefaultRate);
    if (name == "jack")
        return std::make_unique<JackDevice>(request);
    // Any other string lands here, so an unknown name is rejected by the PortAudio constructor's
    // search.
    return std::make_unique<PortAudioDevice>(name, request);
}

// The helper thread keeps a reference to the device, so after a false return the device must stay
// alive for as long as that thread may still be inside Stop.
bool StopWithin(AudioDevice& device, double seconds) {
    struct Shared {
        std::mutex Lock;
        std::condition_variable Done;
        bool Stopped = false;
    };
    // Shared, as the thread may outlive the call.
    auto shared = std::make_shared<Shared>();
    std::thread stopper;
    {
        const HeldSignals held; // the signals stay with the calling thread
        stopper = std::thread([&device, shared] {
            device.Stop();
            const std::lock_guard<std::mutex> lock(shared->Lock);
            shared->Stopped = true;
            shared->Done.notify_all();
        });
    }
    std::unique_lock<std::mutex> lock(shared->Lock);
    // The predicate covers a Stop that finishes before this wait begins, and spurious wake-ups.
    if (!shared->Done.wait_for(lock, std::chrono::duration<double>(seconds),
                               [&shared] { return shared->Stopped; })) {
        stopper.detach();
        return false;
    }
    lock.unlock();
    stopper.join();
    return true;
}

std::unique_ptr<AudioDevice> OpenDefaultAudioDevice(const DeviceRequest& request,
                                                    std::string& note) {
    try {
        if (PortAudioDevice::Available())
            return std::make_unique<PortAudioDevice>("", request);
        // Reached only when PortAudio has no output. If opening its device throws instead, the
        // catch goes to silence without trying JACK.
        if (JackRunning())
            return std::make_unique<JackDevice>(request);
        note = "note: no audio device: " + PortAudioDevice::WhyNone() +
               ", and no JACK server is running; running silent";
    } catch (const Failure& e) {
        note = std::string("note: ") + e.what() + "; running silent";
    }
    return std::make_unique<SilentDevice>(request, DefaultRate);
}

std::vector<std::string> ListAudioDevices() {
    std::vector<std::string> lines{"none  no sound, paced by the clock"};
    const std::vector<std::string> devices = PortAudioDevice::List();
    std::string about;
    const bool jackRunning = JackRunning(&about);
    std::string jack = "jack  the JACK server " + JackDevice::ServerName();
    if (!jackRunning)
        jack += " (not running)";
    else
        jack += " (" + about + (PortAudioDevice::Available() ? "" : ", default") + ")";
    lines.push_back(jack);
    for (const std::string& line : devices)
        lines.push_back(line);
    if (devices.empty())
        lines.push_back("no audio device found: " + PortAudioDevice::WhyNone());
    return lines;
}

} // namespace host
