/*
 * Alternates drawing, X synchronisation and event handling; the last flush draws what the final
 * wait damaged.
 */
#include "FlEvents.h"

#include <FL/x.H>

namespace fl_events {

void Settle() {
    for (int i = 0; i < 10; i++) {
        Fl::flush();
        if (fl_display)
            XSync(fl_display, False);
        Fl::wait(0.01);
    }
    Fl::flush();
}

} // namespace fl_events
