// A second reading of a state file, by the module itself where it offers one (its optional
// CheckState export): what its own reading tolerates without a word is told to the user. The
// module still reads the file itself, exactly as it always has. For a module without the export
// there is nothing to say.
#pragma once

#include <string>
#include <vector>

namespace host {

class ModuleLibrary;

// One line each, without a prefix, in the module's words; none for a module without CheckState.
std::vector<std::string> StateWarnings(const ModuleLibrary& module, const std::string& text);

} // namespace host
