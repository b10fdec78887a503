// ombrix-host: a host for modules built on the plugin framework, for use without the
// synthesiser. It loads a module through its three exported functions alone.
#include "Devices.h"
#include "Failure.h"
#include "Info.h"
#include "Interrupt.h"
#include "Render.h"
#include "Run.h"

#include <csignal>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

namespace {

const char* const ToolHelp =
    R"(usage: ombrix-host info|run|render MODULE.so [OPTIONS]
       ombrix-host devices
       ombrix-host help [COMMAND]

Loads a module library and drives it the way the synthesiser does.

commands:
  info     print the module's name, type number, editor size, ports and icon
  run      play the module live with its editor until the editor is closed;
           load its state, and save it however the session ends
  render   run the module without a display for a number of seconds and write
           its outputs to an audio file
  devices  list the audio devices run can play on

  help     this text, or 'help COMMAND' for a command's

'ombrix-host COMMAND --help' tells more about each command; 'ombrix-host
--version' prints the version.
Exit status: 0 on success, 2 for a mistake in the command line, 1 for any
other failure, and 128 + the signal when SIGINT, SIGTERM or SIGHUP ended it.
)";

} // namespace

int main(int argc, char** argv) {
    // A closed pipe on standard output should end the output, not the process mid-render.
    std::signal(SIGPIPE, SIG_IGN);
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) {
        std::cerr << "ombrix-host: no command given (see 'ombrix-host --help')\n";
        return host::StatusUsage;
    }
    std::string command = args[0];
    args.erase(args.begin());
    if (command == "--version") {
        std::cout << "ombrix-host " OMBRIX_HOST_VERSION "\n";
        return 0;
    }
    const bool askedForHelp = command == "help" || command == "-h" || command == "--help";
    if (askedForHelp && !args.empty()) {
        // 'help render' and '--help render' are 'render --help'.
        command = args[0];
        args = {"--help"};
    } else if (askedForHelp) {
        std::cout << ToolHelp;
        return 0;
    }
    using Command = int (*)(const std::vector<std::string>&);
    Command run = nullptr;
    if (command == "info")
        run = host::InfoCommand;
    else if (command == "render")
        run = host::RenderCommand;
    else if (command == "run")
        run = host::RunCommand;
    else if (command == "devices")
        run = host::DevicesCommand;
    if (!run) {
        std::cerr << "ombrix-host: unknown command '" << command
                  << "' (see 'ombrix-host --help')\n";
        return host::StatusUsage;
    }
    host::CatchInterrupts(command);
    try {
        const int status = run(args);
        // A command that had nothing to wait on may have finished past a signal; it still
        // ends as the signal asked.
        host::StopIfInterrupted();
        std::cout.flush();
        if (!std::cout) {
            std::cerr << "ombrix-host: cannot write to standard output\n";
            return host::StatusFailure;
        }
        return status;
    } catch (const host::UsageError& e) {
        std::cerr << "ombrix-host " << command << ": " << e.what() << " (see 'ombrix-host "
                  << command << " --help')\n";
        return e.Status();
    } catch (const host::Failure& e) {
        std::cerr << "ombrix-host " << command << ": " << e.what() << "\n";
        return e.Status();
    } catch (const std::exception& e) {
        std::cerr << "ombrix-host " << command << ": " << e.what() << "\n";
        return host::StatusFailure;
    }
}
