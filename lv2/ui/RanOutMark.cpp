/*
 * Fills the square first, then centres the glyph over it, two pixels in from the top and right
 * edges.
 */
#include "lv2/ui/RanOutMark.h"

#include <FL/fl_draw.H>

void RanOutMark::Draw(int x, int y, int w) {
    const int left = x + w - Size - 2, top = y + 2;
    fl_color(fl_rgb_color(255, 176, 0));
    fl_rectf(left, top, Size, Size);
    fl_color(FL_BLACK);
    fl_font(FL_HELVETICA_BOLD, Size - 4);
    fl_draw("!", left, top, Size, Size, FL_ALIGN_CENTER);
}
