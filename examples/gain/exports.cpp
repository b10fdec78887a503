// The three functions a host looks up in the loaded module; the only symbols the library shows
// (exports.map), so the framework's code inside it never meets another module's copy.
#include "Gain.h"
#include "gain_icon.h"

#define GAIN_EXPORT extern "C" __attribute__((visibility("default")))

GAIN_EXPORT OmbrixPlugin* CreateInstance() {
    return new Gain;
}

GAIN_EXPORT const char** GetIcon() {
    return const_cast<const char**>(gain_icon_xpm);
}

// The module's type number: the host tells modules apart by it, so each module has its own.
GAIN_EXPORT int GetID() {
    return 1001;
}
