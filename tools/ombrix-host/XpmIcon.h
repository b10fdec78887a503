// Checking a module's icon, an XPM image held as an array of strings. The array has no end
// marker, so its header's counts are all there is to go by: they are checked against sane
// limits before anything beyond the header is read.
#pragma once

#include <optional>
#include <string>

namespace host {

struct XpmSummary {
    int Width = 0;
    int Height = 0;
    int Colours = 0;
    int CharsPerPixel = 0;
};

// Nothing for a null array: a module may have no icon. Throws Failure naming what is wrong: a
// null string, a malformed values line, a colour line without a key and a c colour, a row of the
// wrong length or with an undefined key.
std::optional<XpmSummary> CheckXpm(const char* const* xpm);

} // namespace host
