// Real pointer input for GUI tests: the pointer is moved and its button pressed through the X
// server (xdotool), so FLTK receives the events exactly as it would from a user.
#pragma once

#include "tests/support/Deadline.h"

#include <FL/Fl.H>
#include <FL/Fl_Window.H>

#include <cstdlib>
#include <string>

namespace xpointer {

// Lets FLTK process events until `done()` holds; false after `seconds` without it.
template <class Done> bool Until(Done done, double seconds = deadline::Generous) {
    return deadline::Until(done, seconds, [] { Fl::wait(0.01); });
}

inline bool Xdotool(const std::string& args) {
    return std::system(("xdotool " + args).c_str()) == 0;
}

// Shows `win` and waits until it is mapped and drawn.
inline void Show(Fl_Window& win) {
    win.show();
    win.wait_for_expose();
    Until([] { return false; }, 0.1);
}

// Window-relative position (x, y) of a shown top-level window, as screen coordinates.
inline std::string At(const Fl_Window& win, int x, int y) {
    return std::to_string(win.x_root() + x) + " " + std::to_string(win.y_root() + y);
}

inline bool Press(const Fl_Window& win, int x, int y) {
    return Xdotool("mousemove " + At(win, x, y) + " mousedown 1");
}
inline bool MoveTo(const Fl_Window& win, int x, int y) {
    return Xdotool("mousemove " + At(win, x, y));
}
inline bool Release() {
    return Xdotool("mouseup 1");
}

} // namespace xpointer
