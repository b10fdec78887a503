// Walking the atoms a host wrote without taking its sizes on trust: every event lies wholly inside
// its sequence, and every property wholly inside its object, or the walk ends there. The
// sequence's own header is the one size taken as given, since it is all a plugin learns of its
// buffer.
//
// Called on the audio thread: allocates nothing, takes no lock, makes no system call.
#pragma once

#include <lv2/atom/atom.h>
#include <lv2/urid/urid.h>

namespace atom_bounds {

// The first event of the sequence, or null when there is none or it runs past the sequence's end.
const LV2_Atom_Event* FirstEvent(const LV2_Atom_Sequence* sequence);
// The event after event, or null at the end and at one that runs past it.
const LV2_Atom_Event* NextEvent(const LV2_Atom_Sequence* sequence, const LV2_Atom_Event* event);

// Whether the atom, of type Object or Blank, is big enough for an object's header.
bool HasObjectBody(const LV2_Atom* atom);
// The value of the object's first property with the key, or null; the search ends at a property
// running past the object's end. The object must have its header (HasObjectBody).
const LV2_Atom* Property(const LV2_Atom_Object* object, LV2_URID key);

} // namespace atom_bounds
