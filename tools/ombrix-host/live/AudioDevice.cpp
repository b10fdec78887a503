#include "AudioDevice.h"

#include "JackDevice.h"
#include "PortAudioDevice.h"
#include "SilentDevice.h"

#include "../Args.h"
#include "../Failure.h"

#include <jack/jack.h>

namespace host {

namespace {

// Whether the JACK server we would play on is running, and if so at what rate and period.
bool JackRunning(std::string* about = nullptr) {
    jack_set_error_function([](const char*) {});
    jack_set_info_function([](const char*) {});
    jack_status_t status{};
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
    return std::make_unique<PortAudioDevice>(name, request);
}

std::unique_ptr<AudioDevice> OpenDefaultAudioDevice(const DeviceRequest& request,
                                                    std::string& note) {
    try {
        if (PortAudioDevice::Available())
            return std::make_unique<PortAudioDevice>("", request);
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
