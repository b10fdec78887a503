/*
 * Prints the list of audio devices, one per line, or the help text. The arguments are checked
 * before any device is queried, so a mistaken command line fails without touching the audio
 * system.
 */
#include "Devices.h"

#include "Args.h"
#include "AudioDevice.h"
#include "Failure.h"

#include <iostream>

namespace host {

const char* const DevicesHelp =
    R"(usage: ombrix-host devices

Lists what 'ombrix-host run --device NAME' can play on: 'none', 'jack' (the
JACK server JACK_DEFAULT_SERVER names, else the default one) and every audio
device PortAudio finds, by number and name, with its interface, channels and
rate. The desktop's sound server (PulseAudio or PipeWire) is reached through
ALSA's 'default' or 'pulse' device. The one marked "default" is where run
plays without --device: PortAudio's default output, or the JACK server when
no other device plays. Without any device, a line says why.
)";

int DevicesCommand(const std::vector<std::string>& argv) {
    // With no options declared, anything starting with a dash, other than help, "-" and "--", is
    // refused in ParseArgs.
    const ParsedArgs args = ParseArgs(argv, {});
    if (args.Help) {
        std::cout << DevicesHelp;
        return 0;
    }
    if (!args.Positional.empty())
        throw UsageError("devices takes no arguments");
    for (const std::string& line : ListAudioDevices())
        std::cout << line << "\n";
    return 0;
}

} // namespace host
