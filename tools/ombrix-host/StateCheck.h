// A second reading of a state file, for the modules whose patch text the host knows: what the
// module's own reading tolerates without a word (text after the state, a second state, a slot or
// genome numbers out of range, another version, a number run into other characters) is told to
// the user. The module still reads the file itself, exactly as it always has. For any other
// module there is nothing to say.
#pragma once

#include <string>
#include <vector>

namespace host {

// One line each, without a prefix; none for a module of another type, and none for a text the
// module cannot read at all (its own refusal says that).
std::vector<std::string> StateWarnings(int typeNumber, const std::string& text);

} // namespace host
