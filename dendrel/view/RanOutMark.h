// The small mark both editors draw over a view whose slot the screen could not fill with a moving
// network: an amber square with "!" in the view's top right corner. Kept apart from the editors
// because the drawing header brings X11's macros.
#pragma once

class RanOutMark {
public:
    // Over the view at x, y of width w, inside its top right corner, size pixels square, in the
    // current window.
    static void Draw(int x, int y, int w, int size);
};
