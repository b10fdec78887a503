// The small mark the editor draws over a view whose slot the screen could not fill with a moving
// network: an amber square with "!" in its top right corner. Kept apart from the panel because
// the drawing header brings X11's macros.
#pragma once

class RanOutMark {
public:
    static constexpr int Size = 16;
    // Over the view at x, y of width w, inside its top right corner, in the current window.
    static void Draw(int x, int y, int w);
};
