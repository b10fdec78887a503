// ombrix-host run: see RunHelp for what it does.
#pragma once

#include <string>
#include <vector>

namespace host {

extern const char* const RunHelp;
// Takes the arguments after the command's name; returns the exit status, throws Failure.
int RunCommand(const std::vector<std::string>& args);

} // namespace host
