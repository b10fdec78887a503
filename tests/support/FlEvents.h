// Mouse gestures delivered through FLTK's own dispatch (Fl::handle), as the window system's
// events would arrive: the event state is set first, then FLTK finds the widget under the
// pointer, the pushed widget gets the drags and the release.
#pragma once

#include <FL/Fl.H>
#include <FL/Fl_Window.H>

namespace fl_events {

// Window-relative position (x, y) in `win`; the screen position follows from the window's.
inline void MoveTo(Fl_Window* win, int x, int y) {
    Fl::e_x = x;
    Fl::e_y = y;
    Fl::e_x_root = win->x() + x;
    Fl::e_y_root = win->y() + y;
}

inline void Press(Fl_Window* win, int x, int y, int button = 1) {
    MoveTo(win, x, y);
    Fl::e_keysym = FL_Button + button;
    Fl::e_state = FL_BUTTON(button);
    Fl::e_clicks = 0;
    Fl::e_is_click = 1;
    Fl::handle(FL_PUSH, win);
}

inline void Drag(Fl_Window* win, int x, int y) {
    MoveTo(win, x, y);
    Fl::e_is_click = 0;
    Fl::handle(FL_DRAG, win);
}

inline void Release(Fl_Window* win, int x, int y, int button = 1) {
    MoveTo(win, x, y);
    Fl::e_keysym = FL_Button + button;
    Fl::e_state = 0;
    Fl::handle(FL_RELEASE, win);
}

inline void Click(Fl_Window* win, int x, int y) {
    Press(win, x, y);
    Release(win, x, y);
}

// A key press with the given modifier state (FL_CTRL, FL_SHIFT ...) as the window system's would
// arrive: FLTK offers it to the focus widget and its parents, then as a shortcut.
inline int Key(Fl_Window* win, int key, int state) {
    static char none[] = "";
    Fl::e_keysym = key;
    Fl::e_state = state;
    Fl::e_text = none;
    Fl::e_length = 0;
    return Fl::handle(FL_KEYBOARD, win);
}

// Lets FLTK draw and process whatever is pending, including the window system's answers to a
// window just shown (mapping, exposure), as a host does between blocks. Each round waits until
// the X server has carried out every request made before, so a busy server is waited for.
void Settle();

} // namespace fl_events
