#include "widgets/Fl_LED_Button.h"

#include <FL/Fl.H>
#include <FL/Fl_Group.H>
#include <FL/fl_draw.H>

#include <algorithm>

namespace {
uchar offset_channel(uchar c, int offset) {
    return uchar(std::clamp(c + offset, 0, 255));
}
} // namespace

Fl_LED_Button::Fl_LED_Button(int x, int y, int w, int h, const char* label)
    : Fl_Light_Button(x, y, w, h, label) {
    box(FL_NO_BOX);
    selection_color(FL_RED);
    down_box(FL_ROUND_DOWN_BOX);
}

Fl_LED_Button::~Fl_LED_Button() = default;

void Fl_LED_Button::modulate(int offset, uchar r, uchar g, uchar b) {
    fl_color(offset_channel(r, offset), offset_channel(g, offset), offset_channel(b, offset));
}

void Fl_LED_Button::draw() {
    // The margin follows the height alone, the size the smaller side.
    const int d = h() / 6;
    const int side = std::min(w(), h());
    const int X = x() + d + 2;
    const int Y = y() + d + 3;
    const int n = side - 2 * d - 6;
    const bool on = value() != 0;

    uchar r, g, b;
    Fl::get_color(selection_color(), r, g, b);
    // A button outside any group has no background of its own to match.
    uchar br, bg, bb;
    Fl::get_color(parent() ? parent()->color() : FL_BACKGROUND_COLOR, br, bg, bb);

    // Shapes of size 0 or less are skipped with their colour: X takes sizes as unsigned.
    if (n + 2 > 0) {
        modulate(-90, br, bg, bb);
        fl_pie(X - 1, Y - 1, n + 2, n + 2, 0, 360);
    }
    const int spot = int(0.225 * n);
    const int spot_x = int(X + n / 2 - 0.15 * n);
    const int spot_y = int(Y + n / 2 - 0.15 * n);
    const struct {
        bool pie;
        int x, y, size;
        double from, to;
        int shade_on, shade_off;
    } layers[] = {
        {true, X, Y, n, 0, 360, -90, -210},
        {true, X + 1, Y + 1, n - 2, 0, 360, -60, -190},
        {true, X + 1, Y + 1, n - 3, 0, 360, -20, -150},
        {true, X + 3, Y + 3, n - 5, 0, 360, 0, -130},
        // A reflex along the lower right edge.
        {false, X + 3, Y + 3, n - 5, 250, 350, 160, -30},
        // The highlight spot above and left of the centre.
        {true, spot_x, spot_y, spot, 0, 360, 250, 100},
    };
    for (const auto& layer : layers) {
        if (layer.size <= 0)
            continue;
        modulate(on ? layer.shade_on : layer.shade_off, r, g, b);
        if (layer.pie)
            fl_pie(layer.x, layer.y, layer.size, layer.size, layer.from, layer.to);
        else
            fl_arc(layer.x, layer.y, layer.size, layer.size, layer.from, layer.to);
    }
    if (n + 1 > 0) {
        fl_color(FL_BLACK);
        fl_arc(X, Y, n + 1, n + 1, 0, 360);
    }

    draw_label(x() + side - d, y(), w() - side + d, h());
}
