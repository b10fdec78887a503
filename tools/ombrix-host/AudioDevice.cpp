/*
 * Chooses an audio device by name, stops one within a time limit, and lists what can be chosen.
 * The names "none" and "jack" are fixed, and any other name is left to PortAudioDevice. The
 * listing follows the same three kinds in the same order.
 */
#include "AudioDevice.h"

#include "JackDevice.h"
#include "PortAudioDevice.h"
#include "SilentDevice.h"

#include "Args.h"
#include "HeldSignals.h"

#include <jack/jack.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace host {

std::unique_ptr<AudioDevice> OpenAudioDevice(const std::string& name,
                                             const DeviceRequest& request) {
    if (name == "none")
        return std::make_unique<SilentDevice>(request, DefaultRate);
    if (name == "jack")
        return std::make_unique<JackDevice>(request);
    return std::make_unique<PortAudioDevice>(name, request);
}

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
        // The device is captured by reference: after a false return this thread may still be
        // inside Stop, so the caller must keep the device alive.
        stopper = std::thread([&device, shared] {
            device.Stop();
            const std::lock_guard<std::mutex> lock(shared->Lock);
            shared->Stopped = true;
            shared->Done.notify_all();
        });
    }
    std::unique_lock<std::mutex> lock(shared->Lock);
    // The predicate catches a Stop that finished before the wait began, and keeps a spurious
    // wakeup from counting as success.
    if (!shared->Done.wait_for(lock, std::chrono::duration<double>(seconds),
                               [&shared] { return shared->Stopped; })) {
        stopper.detach();
        return false;
    }
    lock.unlock();
    stopper.join();
    return true;
}

std::vector<std::string> ListAudioDevices() {
    std::vector<std::string> lines{"none  no sound, paced by the clock"};
    std::string jack = "jack  the JACK server " + JackDevice::ServerName();
    // Keeps JACK's own messages out of the listing. The handlers are process-wide and stay set
    // after this call.
    jack_set_error_function([](const char*) {});
    jack_set_info_function([](const char*) {});
    jack_status_t status{};
    // JackNoStartServer keeps a mere listing from launching a server. The client exists only to
    // ask for the rate and period.
    if (jack_client_t* c = jack_client_open("ombrix-host", JackNoStartServer, &status)) {
        jack += " (running at " + std::to_string(jack_get_sample_rate(c)) + " Hz, " +
                std::to_string(jack_get_buffer_size(c)) + "-frame periods)";
        jack_client_close(c);
    } else {
        jack += " (not running)";
    }
    lines.push_back(jack);
    for (const std::string& line : PortAudioDevice::List())
        lines.push_back(line);
    return lines;
}

} // namespace host
