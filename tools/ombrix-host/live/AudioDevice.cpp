#include "AudioDevice.h"

#include "JackDevice.h"
#include "PortAudioDevice.h"
#include "SilentDevice.h"

#include "../Args.h"

#include <jack/jack.h>

namespace host {

std::unique_ptr<AudioDevice> OpenAudioDevice(const std::string& name,
                                             const DeviceRequest& request) {
    if (name == "none")
        return std::make_unique<SilentDevice>(request, DefaultRate);
    if (name == "jack")
        return std::make_unique<JackDevice>(request);
    return std::make_unique<PortAudioDevice>(name, request);
}

std::vector<std::string> ListAudioDevices() {
    std::vector<std::string> lines{"none  no sound, paced by the clock"};
    std::string jack = "jack  the JACK server " + JackDevice::ServerName();
    jack_set_error_function([](const char*) {});
    jack_set_info_function([](const char*) {});
    jack_status_t status{};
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
