/*
 * Runs the module's own state checker over a text and collects the lines it reports.
 */
#include "StateCheck.h"

#include "ModuleLibrary.h"

#include <sstream>

namespace host {

std::vector<std::string> StateWarnings(const ModuleLibrary& module, const std::string& text) {
    std::vector<std::string> lines;
    const ModuleLibrary::CheckStateFn check = module.StateChecker();
    if (!check)
        return lines;
    std::istringstream in(text);
    // The callback captures nothing; it reaches the vector through context, which must therefore
    // outlive the call.
    check(
        in,
        [](void* context, const char* line) {
            if (line)
                static_cast<std::vector<std::string>*>(context)->push_back(line);
        },
        &lines);
    return lines;
}

} // namespace host
