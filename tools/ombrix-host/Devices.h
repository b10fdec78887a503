// ombrix-host devices: where run can play.
#pragma once

#include <string>
#include <vector>

namespace host {

extern const char* const DevicesHelp;
int DevicesCommand(const std::vector<std::string>& args);

} // namespace host
