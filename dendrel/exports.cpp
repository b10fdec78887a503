// The three functions a host looks up in the loaded module; the only symbols the library shows.
#include "dendrel/dendrel.h"
#include "dendrel/dendrel_icon.h"

#define DENDREL_EXPORT extern "C" __attribute__((visibility("default")))

DENDREL_EXPORT OmbrixPlugin* CreateInstance() {
    return new dendrel;
}

DENDREL_EXPORT const char** GetIcon() {
    return const_cast<const char**>(dendrel_icon_xpm);
}

DENDREL_EXPORT int GetID() {
    return dendrel_shape::TypeNumber;
}
