/*
 * Steps through an atom sequence or an object's properties by byte offset, counted from the start
 * of the body. FirstEvent and NextEvent both leave the bounds check to EventAt, so a walk ends at
 * the first null. Property makes the same kind of check itself, once per property.
 */
#include "lv2/AtomBounds.h"

#include <cstdint>

namespace atom_bounds {
namespace {
// Sizes are added in 64 bits, so that no size a host writes wraps around.
constexpr uint64_t Padded(uint64_t size) {
    // Rounds up to a multiple of 8: 5 gives 12 & ~7 = 8, while 8 stays 8.
    return (size + 7u) & ~uint64_t(7u);
}

const uint8_t* Bytes(const void* p) {
    return static_cast<const uint8_t*>(p);
}

// The event at offset bytes into the sequence's body, if it lies wholly inside it.
const LV2_Atom_Event* EventAt(const LV2_Atom_Sequence* sequence, uint64_t offset) {
    const uint64_t size = sequence->atom.size;
    if (offset + sizeof(LV2_Atom_Event) > size)
        return nullptr;
    const auto* event = reinterpret_cast<const LV2_Atom_Event*>(Bytes(&sequence->body) + offset);
    // The subtraction cannot wrap below zero, since the test above has found room for the event's
    // header.
    if (event->body.size > size - offset - sizeof(LV2_Atom_Event))
        return nullptr;
    return event;
}
} // namespace

const LV2_Atom_Event* FirstEvent(const LV2_Atom_Sequence* sequence) {
    if (!sequence || sequence->atom.size < sizeof(LV2_Atom_Sequence_Body))
        return nullptr;
    return EventAt(sequence, sizeof(LV2_Atom_Sequence_Body));
}

const LV2_Atom_Event* NextEvent(const LV2_Atom_Sequence* sequence, const LV2_Atom_Event* event) {
    const uint64_t offset = uint64_t(Bytes(event) - Bytes(&sequence->body));
    // The last event's padding may lead past the end; EventAt then returns null.
    return EventAt(sequence, offset + sizeof(LV2_Atom_Event) + Padded(event->body.size));
}

bool HasObjectBody(const LV2_Atom* atom) {
    return atom->size >= sizeof(LV2_Atom_Object_Body);
}

const LV2_Atom* Property(const LV2_Atom_Object* object, LV2_URID key) {
    const uint64_t size = object->atom.size;
    for (uint64_t offset = sizeof(LV2_Atom_Object_Body);
         offset + sizeof(LV2_Atom_Property_Body) <= size;) {
        const auto* property =
            reinterpret_cast<const LV2_Atom_Property_Body*>(Bytes(&object->body) + offset);
        const uint64_t room = size - offset - sizeof(LV2_Atom_Property_Body);
        // Only the value itself must fit; its padding may be cut off at the object's end.
        if (property->value.size > room)
            return nullptr;
        if (property->key == key)
            return &property->value;
        offset += sizeof(LV2_Atom_Property_Body) + Padded(property->value.size);
    }
    return nullptr;
}

} // namespace atom_bounds
