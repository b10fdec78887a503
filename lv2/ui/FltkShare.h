// FLTK's state is global to the process: one display connection, one event loop, one set of
// fonts and colours. Every editor of every instance in a host shares it. The first editor opens
// FLTK's display connection; it stays open for the life of the process (the editor binary is never
// unloaded, see CMakeLists.txt), since FLTK cannot close a connection and open another cleanly.
// Each editor's idle callback lets FLTK handle the events of all of them, which is harmless: the
// callbacks of every editor run on the same host UI thread.
#pragma once

class FltkShare {
public:
    // Called on the host's UI thread when an editor opens: opens the display the first time.
    // False when there is no display to open; nothing is changed then.
    static bool Acquire();
    // Called when an editor closes.
    static void Release();
    static int Users();
};
