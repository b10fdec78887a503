#include "StateCheck.h"

#include "core/Patch.h"
#include "core/dendrelShape.h"

#include <sstream>

namespace host {

std::vector<std::string> StateWarnings(int typeNumber, const std::string& text) {
    std::vector<std::string> lines;
    if (typeNumber != dendrel_shape::TypeNumber)
        return lines;
    std::istringstream in(text);
    Patch patch;
    std::vector<PatchNote> notes;
    ReadPatch(in, patch, &notes);
    for (const PatchNote& n : notes)
        if (n.What != PatchNote::Kind::NotWhole)
            lines.push_back(n.Text);
    return lines;
}

} // namespace host
