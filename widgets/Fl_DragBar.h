// A strip the user grabs to move something: the window it sits in (types 0 and 1, in screen
// coordinates) or its parent group (types 2 and 3, in window coordinates). Types 1 and 3 draw
// raised ridges as a grip; a horizontal bar also shows its label over a cleared backdrop.
#pragma once

#include <FL/Fl_Widget.H>

class Fl_DragBar : public Fl_Widget {
public:
    Fl_DragBar(int x, int y, int w, int h, const char* label = nullptr);
    ~Fl_DragBar() override;

    // Hides Fl_Widget::type(uchar): the drag bar keeps its own integer.
    void type(int t) { m_Type = t; }
    int type() const { return m_Type; }

    void draw() override;
    // Consumes push, drag, release and leave; fires the callback on release.
    int handle(int event) override;

private:
    bool MovesWindow() const { return m_Type < 2; }
    bool DrawsRidges() const { return m_Type == 1 || m_Type == 3; }

    int m_OffsetX;
    int m_OffsetY;
    int m_Type;
};
