// ombrix-host info: see InfoHelp for what it does.
#pragma once

#include <string>
#include <vector>

namespace host {

extern const char* const InfoHelp;
// Takes the arguments after the command's name; returns the exit status, throws Failure.
int InfoCommand(const std::vector<std::string>& args);

} // namespace host
