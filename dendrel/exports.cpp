// The three functions a host looks up in the loaded module, and two a host may look up; the only
// symbols the library shows.
#include "dendrel/dendrel.h"
#include "dendrel/dendrel_icon.h"

#include <istream>
#include <ostream>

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

// Optional for a host: the instance's history of generations, kept beside its patch so that undo
// reaches back past a reload. The instance must come from this library's CreateInstance. A
// damaged history changes nothing and gives false.
DENDREL_EXPORT void StreamOutHistory(OmbrixPlugin* instance, std::ostream& s) {
    static_cast<dendrel*>(instance)->StreamOutHistory(s);
}

DENDREL_EXPORT bool StreamInHistory(OmbrixPlugin* instance, std::istream& s) {
    return static_cast<dendrel*>(instance)->StreamInHistory(s);
}
