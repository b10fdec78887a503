// A rotary valuator drawn as a shaded knob with a tick scale around it and a dot or bar cursor on
// its top face. Pressing and dragging sets the value from the pointer's angle around the centre,
// reached the short way round from where the cursor stands, so the 70-degree gap at the bottom
// can never be crossed. Range, step, rounding and callbacks are Fl_Valuator's.
//
// Types: the scale is drawn unless the type is 8; type & 3 gives the decades of a logarithmic
// scale (0 for linear); types up to 3 draw a dot cursor, higher types a bar.
#pragma once

#include <FL/Fl_Valuator.H>

class Fl_Knob : public Fl_Valuator {
public:
    Fl_Knob(int x, int y, int w, int h, const char* label = nullptr);
    ~Fl_Knob() override;

    void draw() override;
    // Consumes push, drag and release.
    int handle(int event) override;

    // Hides Fl_Widget::type(uchar): the knob keeps its own integer. Requests no redraw.
    void type(int t) { m_Type = t; }
    int type() const { return m_Type; }
    // Cursor size in percent of the top-face radius, limited to 5 ... 100.
    void cursor(int percent);
    // Intervals of the linear scale, limited to 0 ... 31.
    void scaleticks(int n);

protected:
    void shadow(int offset, uchar r, uchar g, uchar b);
    void draw_scale(int ox, int oy, int side);
    void draw_cursor(int ox, int oy, int side);

private:
    // Degrees clockwise from 6 o'clock; the start angle when the range is empty.
    double cursor_angle() const;

    int m_Type;
    float m_CursorSize;
    int m_ScaleTicks;
    short m_StartAngle;
    short m_EndAngle;
};
