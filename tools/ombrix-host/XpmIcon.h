// Checking a module's icon, an XPM image held as an array of strings. The array has no end
// marker, so its header's counts are all there is to go by: they are checked against sane
// limits before anything beyond the header is read.
#pragma once

#include <string>

namespace host {

struct XpmSummary {
    int Width = 0;
    int Height = 0;
    int Colours = 0;
    int CharsPerPixel = 0;
};

// Throws Failure naming what is wrong: a null array or string, a malformed values line, a colour
// line without a key and a c colour, a row of the wrong length or with an undefined key.
XpmSummary CheckXpm(const char* const* xpm);

} // namespace host
