/*
 * Paints a grip strip and moves its target while the user drags it. The type alone decides which
 * widget moves, which coordinates are used and whether ridges appear. A push records the pointer's
 * distance from the target's corner, and each drag places the target so that this distance stays
 * the same, so the type must not change between the two.
 */
#include "widgets/Fl_DragBar.h"

#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <cstring>

Fl_DragBar::Fl_DragBar(int x, int y, int w, int h, const char* label)
    : Fl_Widget(x, y, w, h, label), m_OffsetX(0), m_OffsetY(0), m_Type(3) {}

Fl_DragBar::~Fl_DragBar() = default;

void Fl_DragBar::draw() {
    draw_box();
    uchar r, g, b;
    Fl::get_color(color(), r, g, b);
    auto lighter = [](uchar c) { return uchar(std::min(255, c + 64)); };
    auto darker = [](uchar c) { return uchar(std::max(0, c - 64)); };
    const Fl_Color highlight = fl_rgb_color(lighter(r), lighter(g), lighter(b));
    const Fl_Color shadow = fl_rgb_color(darker(r), darker(g), darker(b));

    // A bar as wide as it is high counts as vertical and shows no label.
    if (h() < w()) {
        if (DrawsRidges()) {
            fl_line_style(FL_DASH);
            // Each ridge is a light line with a dark one below it; a bar 20 high gets four, at
            // rows 4, 7, 10 and 13.
            for (int row = y() + 4; row < y() + h() - 5; row += 3) {
                fl_color(highlight);
                fl_line(x() + 5, row, x() + w() - 5, row);
                fl_color(shadow);
                fl_line(x() + 5, row + 1, x() + w() - 5, row + 1);
            }
            // The line style is shared drawing state, so leaving it dashed would affect whatever
            // is drawn next.
            fl_line_style(FL_SOLID);
        }
        // The backdrop guesses half the label size per character instead of measuring the text.
        const unsigned chars = label() ? unsigned(std::strlen(label())) : 0u;
        const int W = int(unsigned(labelsize()) * chars / 2u);
        const int L = (align() & FL_ALIGN_RIGHT) ? x() + w() - W - 5 : x() + (w() - W) / 2;
        fl_color(color());
        fl_rectf(L, y() + 2, W, h() - 4);
        draw_label();
    } else {
        if (DrawsRidges()) {
            fl_line_style(FL_DASH);
            for (int column = x() + 4; column < x() + w() - 5; column += 3) {
                fl_color(highlight);
                fl_line(column, y() + 5, column, y() + h() - 5);
                fl_color(shadow);
                fl_line(column + 1, y() + 5, column + 1, y() + h() - 5);
            }
            fl_line_style(FL_SOLID);
        }
    }
}

int Fl_DragBar::handle(int event) {
    // A moving window shifts its own coordinates under the pointer, so only screen coordinates
    // stay steady during that drag. A group's position is relative to the window, as event_x() is.
    const int px = MovesWindow() ? Fl::event_x_root() : Fl::event_x();
    const int py = MovesWindow() ? Fl::event_y_root() : Fl::event_y();
    Fl_Widget* target = MovesWindow() ? static_cast<Fl_Widget*>(window()) : parent();

    switch (event) {
    case FL_PUSH:
        if (window())
            window()->show();
        fl_cursor(FL_CURSOR_MOVE, FL_BLACK, FL_WHITE);
        if (target) {
            // Pushed at 130 with the target at 100, the offset is 30; dragging to 150 then puts
            // the target at 120.
            m_OffsetX = px - target->x();
            m_OffsetY = py - target->y();
        }
        return 1;
    case FL_DRAG:
        if (target) {
            target->resize(px - m_OffsetX, py - m_OffsetY, target->w(), target->h());
            // A moved group leaves an area of its parent to repaint; a window is moved by the
            // window system.
            if (!MovesWindow()) {
                if (target->parent())
                    target->parent()->redraw();
                else if (window())
                    window()->redraw();
            }
        }
        return 1;
    case FL_RELEASE:
        fl_cursor(FL_CURSOR_DEFAULT, FL_BLACK, FL_WHITE);
        do_callback();
        return 1;
    case FL_LEAVE:
        fl_cursor(FL_CURSOR_DEFAULT, FL_BLACK, FL_WHITE);
        return 1;
    default:
        return 0;
    }
}
