/*
 * Draws a knob in layers and turns pointer positions into values. Both directions share one angle
 * convention: cursor_angle() maps the value to degrees, draw_cursor() rotates by it, and handle()
 * measures the pointer against it before mapping the angle back to a value. Backdrop, scale and
 * body are painted only on full damage, while top face, glints and cursor are painted on every
 * pass, so a partial redraw is enough to move the cursor.
 */
#include "widgets/Fl_Knob.h"

#include <FL/Fl.H>
#include <FL/Fl_Group.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <cmath>

namespace {
// 300 and -60 degrees with pi taken as 3.14159: the tick positions depend on these exact values.
constexpr double kScaleSpan = 5.235983333333333;
// Counted anticlockwise from 3 o'clock, the scale runs from -60 to 240 degrees and leaves 60
// degrees open at the bottom.
constexpr double kScaleStart = -1.0471966666666666;
constexpr double kDegreesPerRadian = 57.29577951308232;

uchar offset_channel(uchar c, int offset) {
    // Clamped before narrowing, since 250 + 30 would otherwise wrap round to 24.
    return uchar(std::clamp(c + offset, 0, 255));
}

// Draws a black line with a white one beside it. The white line is shifted by (1, d), and callers
// pick the sign of d from the tick's slope so that the shift goes across the tick; along a
// diagonal tick it would mostly cover the black line.
void scale_tick(float x1, float y1, float x2, float y2, int d) {
    const int ax = int(x1), ay = int(y1), bx = int(x2), by = int(y2);
    fl_color(FL_BLACK);
    fl_line(ax, ay, bx, by);
    fl_color(FL_WHITE);
    fl_line(ax + 1, ay + d, bx + 1, by + d);
}
} // namespace

Fl_Knob::Fl_Knob(int x, int y, int w, int h, const char* label)
    : Fl_Valuator(x, y, w, h, label), m_Type(0), m_CursorSize(0.3f), m_ScaleTicks(10),
      m_StartAngle(35), m_EndAngle(325) {}

Fl_Knob::~Fl_Knob() = default;

void Fl_Knob::cursor(int percent) {
    m_CursorSize = std::clamp(float(percent * 0.01), 0.05f, 1.0f);
    // Leaves out FL_DAMAGE_ALL, so draw() repaints just the top face and what lies on it.
    if (visible())
        damage(FL_DAMAGE_CHILD);
}

void Fl_Knob::scaleticks(int n) {
    m_ScaleTicks = std::clamp(n, 0, 31);
    // The old ticks lie on the backdrop, which is cleared only on full damage.
    if (visible())
        damage(FL_DAMAGE_ALL);
}

void Fl_Knob::shadow(int offset, uchar r, uchar g, uchar b) {
    fl_color(offset_channel(r, offset), offset_channel(g, offset), offset_channel(b, offset));
}

double Fl_Knob::cursor_angle() const {
    if (maximum() == minimum())
        return m_StartAngle;
    // With a range of 0 to 1, the value 0.5 gives 35 + 0.5 * 290 = 180, which is 12 o'clock.
    return m_StartAngle +
           (value() - minimum()) * (m_EndAngle - m_StartAngle) / (maximum() - minimum());
}

void Fl_Knob::draw() {
    draw_label();
    fl_clip(x(), y(), w(), h());

    // The knob fills the largest centred square: at 100 by 60, side is 60 and ox moves 20 to the
    // right.
    int ox = x(), oy = y(), side = w();
    if (w() > h()) {
        ox = x() + (w() - h()) / 2;
        side = h();
    } else {
        oy = y() + (h() - w()) / 2;
    }
    uchar r, g, b;
    Fl::get_color(color(), r, g, b);

    if (damage() & FL_DAMAGE_ALL) {
        // A knob outside any group has no background of its own to match.
        const Fl_Color back = parent() ? parent()->color() : FL_BACKGROUND_COLOR;
        uchar br, bg, bb;
        Fl::get_color(back, br, bg, bb);
        fl_color(back);
        fl_rectf(ox, oy, side, side);
        // The cast shadow is the body's disc moved 3 pixels right and down. The body is painted
        // over it later, so only the lower right edge stays visible.
        shadow(-60, br, bg, bb);
        fl_pie(ox + 9, oy + 9, side - 12, side - 12, 0, 360);
        if (m_Type != 8)
            draw_scale(ox, oy, side);
        // Light from the upper left.
        const struct {
            int shade;
            double from, to;
        } body[] = {{15, 40, 80}, {30, 80, 220}, {-15, 220, 260}, {-30, 260, 400}};
        // The sectors join into one turn from 40 to 400 degrees; the last runs past 360 because
        // fl_pie needs an end angle not below its start.
        for (const auto& sector : body) {
            shadow(sector.shade, r, g, b);
            fl_pie(ox + 6, oy + 6, side - 12, side - 12, sector.from, sector.to);
        }
        fl_color(FL_BLACK);
        fl_arc(ox + 6, oy + 6, side - 11, side - 11, 0, 360);
    }
    // The top face alone also erases the old cursor on a partial redraw.
    fl_color(color());
    fl_pie(ox + 10, oy + 10, side - 20, side - 20, 0, 360);

    const struct {
        int shade;
        double from;
        double width;
    } glints[] = {{10, 110, 40}, {17, 120, 20}, {25, 127, 6}};
    // Three wedges centred on 130 degrees, each with a twin opposite. They go from wide and faint
    // to narrow and bright, as the reverse order would hide the narrow ones.
    for (const auto& glint : glints) {
        shadow(glint.shade, r, g, b);
        fl_pie(ox + 10, oy + 10, side - 20, side - 20, glint.from, glint.from + glint.width);
        fl_pie(ox + 10, oy + 10, side - 20, side - 20, glint.from + 180,
               glint.from + 180 + glint.width);
    }

    draw_cursor(ox, oy, side);
    fl_pop_clip();
}

void Fl_Knob::draw_scale(int ox, int oy, int side) {
    const float r = side / 2;
    const float cx = ox + side / 2;
    const float cy = oy + side / 2;
    const int decades = m_Type & 3;

    if (decades == 0) {
        // Ten intervals give eleven ticks, 30 degrees apart. The test for more than 0 also keeps
        // the division from being reached with no ticks.
        for (int i = 0; m_ScaleTicks > 0 && i <= m_ScaleTicks; ++i) {
            const double theta = kScaleStart + i * kScaleSpan / m_ScaleTicks;
            const float ca = std::cos(theta), sa = std::sin(theta);
            scale_tick(cx + r * ca, cy - r * sa, cx + (r - 6) * ca, cy - (r - 6) * sa,
                       sa * ca < 0 ? -1 : 1);
        }
        return;
    }
    // Mirrored left to right so that the scale starts near the cursor's minimum and runs
    // clockwise with it.
    for (int k = 0; k < decades; ++k) {
        // A single decade has ticks at 1 to 10; with more, they fall at 1, 2, 4, 6, 8 and 10.
        // Later decades start at 2 because their 1 is the previous decade's 10, so two decades
        // draw 6 + 5 ticks.
        for (int j = k == 0 ? 1 : 2; j <= 10; j += (j == 1 || decades == 1) ? 1 : 2) {
            const double theta = kScaleStart + (k + std::log10(j)) * kScaleSpan / decades;
            const float ca = std::cos(theta), sa = std::sin(theta);
            scale_tick(cx - r * ca, cy - r * sa, cx - (r - 6) * ca, cy - (r - 6) * sa,
                       sa * ca >= 0 ? -1 : 1);
        }
    }
}

void Fl_Knob::draw_cursor(int ox, int oy, int side) {
    const float radius = (side - 20) * 0.5;
    // Half the cursor's length: a side of 64 has a radius of 22, so a size of 0.3 gives 3.3.
    const float c = radius * m_CursorSize * 0.5;

    fl_push_matrix();
    fl_translate(ox + side / 2, oy + side / 2);
    fl_rotate(-cursor_angle());
    // Screen y grows downwards, so an unrotated cursor stands at 6 o'clock, its outer end 2 pixels
    // inside the top face's edge.
    fl_translate(0, radius - c - 2);
    if (m_Type <= 3) {
        fl_color(selection_color());
        fl_begin_polygon();
        fl_circle(0, 0, c);
        fl_end_polygon();
        fl_color(FL_BLACK);
        fl_begin_loop();
        fl_circle(0, 0, c);
        fl_end_loop();
    } else {
        const double bar[][2] = {{-1.5, -c}, {-1.5, c}, {1.5, c}, {1.5, -c}};
        fl_color(selection_color());
        fl_begin_polygon();
        for (const auto& v : bar)
            fl_vertex(v[0], v[1]);
        fl_end_polygon();
        fl_color(FL_BLACK);
        fl_begin_loop();
        for (const auto& v : bar)
            fl_vertex(v[0], v[1]);
        fl_end_loop();
    }
    fl_pop_matrix();
}

int Fl_Knob::handle(int event) {
    switch (event) {
    case FL_PUSH:
        // Records the value before the gesture, so it has to precede the first handle_drag().
        // Falling through lets a plain click set the value.
        handle_push();
        [[fallthrough]];
    case FL_DRAG: {
        const int mx = Fl::event_x() - (x() + 10) - (w() - 20) / 2;
        const int my = Fl::event_y() - (y() + 10) - (h() - 20) / 2;
        // The exact centre has no direction, so the value stays as it is.
        if (mx == 0 && my == 0)
            return 1;
        // Clockwise from 6 o'clock, like the cursor angles.
        double p = 270 - std::atan2(-my, mx) * kDegreesPerRadian;

        // Whole turns towards the current angle, so the knob turns the short way; computed in one
        // step, as repeated steps would not end for a far-off angle.
        const double a = cursor_angle();
        // With the cursor at 35 and the pointer at 340, 340 exceeds 215, so one turn comes off and
        // -20 gives the minimum. Without this the knob would jump to its maximum.
        if (p < a - 180)
            p += 360 * std::ceil((a - 180 - p) / 360);
        else if (p > a + 180)
            p -= 360 * std::ceil((p - a - 180) / 360);

        const double lo = minimum(), hi = maximum();
        double v;
        if (m_StartAngle < m_EndAngle) {
            if (p <= m_StartAngle)
                v = lo;
            else if (p >= m_EndAngle)
                v = hi;
            else
                v = lo + (p - m_StartAngle) * (hi - lo) / (m_EndAngle - m_StartAngle);
        } else {
            if (p >= m_StartAngle)
                v = lo;
            else if (p <= m_EndAngle)
                v = hi;
            else
                v = lo + (p - m_StartAngle) * (hi - lo) / (m_EndAngle - m_StartAngle);
        }
        // Rounding comes first because it can overshoot: with a range of 0 to 1 and a step of 0.6,
        // 1 rounds to 1.2 and is clamped back to 1.
        handle_drag(clamp(round(v)));
        return 1;
    }
    case FL_RELEASE:
        handle_release();
        return 1;
    default:
        return 0;
    }
}
