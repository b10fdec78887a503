// ombrix-host render: see RenderHelp for what it does.
#pragma once

#include <string>
#include <vector>

namespace host {

extern const char* const RenderHelp;
// Takes the arguments after the command's name; returns the exit status, throws Failure.
int RenderCommand(const std::vector<std::string>& args);

} // namespace host
