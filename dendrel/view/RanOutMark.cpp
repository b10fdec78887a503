/*
 * Fills the square 2 pixels in from the view's edges, then centres the sign over it in smaller
 * type.
 */
#include "dendrel/view/RanOutMark.h"

#include <FL/fl_draw.H>

void RanOutMark::Draw(int x, int y, int w, int size) {
    const int left = x + w - size - 2, top = y + 2;
    fl_color(fl_rgb_color(255, 176, 0));
    fl_rectf(left, top, size, size);
    fl_color(FL_BLACK);
    fl_font(FL_HELVETICA_BOLD, size - 4);
    fl_draw("!", left, top, size, size, FL_ALIGN_CENTER);
}
