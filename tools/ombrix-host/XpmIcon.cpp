/*
 * Validates an XPM image by walking its strings in their fixed order: values line, colours, pixel
 * rows. Each stage checks the numbers that the next one uses as counts and offsets, so the steps
 * cannot be reordered. The first problem ends the check with a Failure, and a summary is returned
 * only when every row has passed.
 */
#include "XpmIcon.h"

#include "Failure.h"

#include <cstring>
#include <set>
#include <sstream>

namespace host {

namespace {
constexpr int MaxSide = 1024;
constexpr int MaxColours = 65536;
// Together the limits keep a row to at most 4096 characters and the array indices far inside the
// range of int.
constexpr int MaxCharsPerPixel = 4;

// Never returns, so the code after each check can rely on what was checked.
[[noreturn]] void Bad(const std::string& why) {
    throw Failure("icon is not a valid XPM image: " + why);
}
} // namespace

std::optional<XpmSummary> CheckXpm(const char* const* xpm) {
    if (!xpm)
        return std::nullopt;
    if (!xpm[0])
        Bad("its values line is missing");
    XpmSummary s;
    std::istringstream values(xpm[0]);
    if (!(values >> s.Width >> s.Height >> s.Colours >> s.CharsPerPixel))
        Bad(std::string("values line \"") + xpm[0] +
            "\" does not hold width, height, colours and "
            "characters per pixel");
    if (s.Width < 1 || s.Width > MaxSide || s.Height < 1 || s.Height > MaxSide)
        Bad("size " + std::to_string(s.Width) + " x " + std::to_string(s.Height) +
            " is outside 1 to " + std::to_string(MaxSide));
    if (s.Colours < 1 || s.Colours > MaxColours)
        Bad("colour count " + std::to_string(s.Colours) + " is outside 1 to " +
            std::to_string(MaxColours));
    if (s.CharsPerPixel < 1 || s.CharsPerPixel > MaxCharsPerPixel)
        Bad("characters per pixel " + std::to_string(s.CharsPerPixel) + " is outside 1 to " +
            std::to_string(MaxCharsPerPixel));

    const size_t cpp = static_cast<size_t>(s.CharsPerPixel);
    std::set<std::string> keys;
    for (int c = 0; c < s.Colours; c++) {
        const char* line = xpm[1 + c];
        if (!line)
            Bad("colour " + std::to_string(c + 1) + " is missing");
        // Also ensures that the key is complete before line + cpp skips it.
        if (std::strlen(line) <= cpp)
            Bad("colour " + std::to_string(c + 1) + " has no colour after its key");
        // The key is cut off by length, not read as a word, because it may itself contain spaces.
        std::istringstream rest(line + cpp);
        std::string visual, colour;
        bool hasColour = false;
        // Words are taken one at a time until a c is followed by another word, so entries for
        // other visuals may come first.
        while (rest >> visual)
            if (visual == "c" && rest >> colour)
                hasColour = true;
        if (!hasColour)
            Bad("colour " + std::to_string(c + 1) + " has no c colour");
        if (!keys.insert(std::string(line, cpp)).second)
            Bad("colour key \"" + std::string(line, cpp) + "\" is defined twice");
    }
    const size_t rowLength = cpp * static_cast<size_t>(s.Width);
    for (int r = 0; r < s.Height; r++) {
        // Rows follow the values line and the colours: with 2 colours the first row is xpm[3].
        const char* row = xpm[1 + s.Colours + r];
        if (!row)
            Bad("pixel row " + std::to_string(r + 1) + " is missing");
        // The exact length lets the loop below take whole keys: 16 pixels of 2 characters need 32.
        if (std::strlen(row) != rowLength)
            Bad("pixel row " + std::to_string(r + 1) + " is " + std::to_string(std::strlen(row)) +
                " characters long, not " + std::to_string(rowLength));
        for (size_t x = 0; x < rowLength; x += cpp)
            if (!keys.count(std::string(row + x, cpp)))
                Bad("pixel row " + std::to_string(r + 1) + " uses an undefined colour key");
    }
    return s;
}

} // namespace host
