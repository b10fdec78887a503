#include "lv2/ui/FltkShare.h"

#include <FL/Fl.H>
#include <FL/x.H>

#include <cstdlib>

namespace {
int users = 0;
bool opened = false;
XErrorHandler hostErrors = nullptr;

// FLTK installs its own X error handlers when it opens its display, and Xlib keeps one handler for
// the whole process: the host's errors go back to the host's handler. Errors on our own
// connection are expected when a host destroys its parent window, and our window with it, before
// the editor's cleanup: then there is nothing left to tidy.
int on_x_error(Display* display, XErrorEvent* error) {
    if (display == fl_display)
        return 0;
    return hostErrors ? hostErrors(display, error) : 0;
}
} // namespace

bool FltkShare::Acquire() {
    if (!opened) {
        const char* name = std::getenv("DISPLAY");
        Display* probe = XOpenDisplay(name);
        // FLTK ends the process when it cannot open its display; a host must keep running.
        if (!probe)
            return false;
        XCloseDisplay(probe);
        hostErrors = XSetErrorHandler(nullptr);
        XSetErrorHandler(hostErrors);
        const XIOErrorHandler hostIoErrors = XSetIOErrorHandler(nullptr);
        fl_open_display();
        XSetErrorHandler(on_x_error);
        XSetIOErrorHandler(hostIoErrors);
        opened = true;
    }
    users++;
    return true;
}

void FltkShare::Release() {
    if (users > 0)
        users--;
}

int FltkShare::Users() {
    return users;
}
