// The keys of undo and redo, the same in every editor of the module: Ctrl+Z undoes, Ctrl+Shift+Z
// and Ctrl+Y redo. Caps Lock and Num Lock do not matter; Alt or the Meta key makes it another
// shortcut.
#pragma once

#include <FL/Enumerations.H>

enum class UndoKey { None, Undo, Redo };

// key and state as FLTK gives them in Fl::event_key() and Fl::event_state().
inline UndoKey UndoKeyOf(int key, int state) {
    const int mods = state & (FL_SHIFT | FL_CTRL | FL_ALT | FL_META);
    if (mods == FL_CTRL && key == 'z')
        return UndoKey::Undo;
    if ((mods == (FL_CTRL | FL_SHIFT) && key == 'z') || (mods == FL_CTRL && key == 'y'))
        return UndoKey::Redo;
    return UndoKey::None;
}
