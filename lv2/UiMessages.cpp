/*
 * Turns a UiMessage into an atom:Object and back. The constructor maps the URIs to numbers, which
 * Write uses as object type and property keys and Read compares with, so neither has to call the
 * host's map. Both hold slot, percent and ranOut to the same ranges. Read first collects pointers
 * to the properties, in whatever order they come, then checks those its kind needs and sets the
 * kind last, so an early return yields Unknown.
 */
#include "lv2/UiMessages.h"

#include <lv2/atom/util.h>

#include <cstdint>

using namespace dendrel_ui;

namespace {
// Indexed by UiMessage::Kind, so the order must follow the enum; the assertion below compares only
// the count.
const char* const KindURIs[] = {
    nullptr,     SelectURI, MutationURI, RandomiseURI, BreedURI, StateRequestURI, PatchMessageURI,
    ActivityURI, UndoURI,   RedoURI,     UiOnURI,      UiOffURI, ScreenedURI};
static_assert(sizeof KindURIs / sizeof KindURIs[0] == UiMessage::LastKind + 1);

// A property value lies wholly inside its object: the host's sizes are not taken on trust.
bool inside(const LV2_Atom* value, const LV2_Atom_Object* obj) {
    // An atom's size leaves out its own header, which is added here.
    const auto* end = reinterpret_cast<const uint8_t*>(obj) + sizeof(LV2_Atom) + obj->atom.size;
    const auto* at = reinterpret_cast<const uint8_t*>(value);
    // The first test also guards the subtraction: with fewer bytes left than a header, the
    // unsigned result would wrap to a huge size.
    return at + sizeof(LV2_Atom) <= end && value->size <= size_t(end - at) - sizeof(LV2_Atom);
}
} // namespace

UiMessages::UiMessages(const LV2_URID_Map* map) : m_Map(map) {
    m_EventTransfer = map->map(map->handle, LV2_ATOM__eventTransfer);
    // 0 is no valid URID, and Read starts its search after this entry.
    m_Kinds[UiMessage::Unknown] = 0;
    for (int k = UiMessage::Select; k <= UiMessage::LastKind; k++)
        m_Kinds[k] = map->map(map->handle, KindURIs[k]);
    m_Slot = map->map(map->handle, SlotKeyURI);
    m_Percent = map->map(map->handle, PercentKeyURI);
    m_Genomes = map->map(map->handle, GenomesKeyURI);
    m_Values = map->map(map->handle, ValuesKeyURI);
    m_RanOut = map->map(map->handle, RanOutKeyURI);
    m_Undos = map->map(map->handle, UndosKeyURI);
    m_Editor = map->map(map->handle, EditorKeyURI);
    m_Blank = map->map(map->handle, LV2_ATOM__Blank);
    InitForge(&m_Types);
}

void UiMessages::InitForge(LV2_Atom_Forge* forge) const {
    lv2_atom_forge_init(forge, const_cast<LV2_URID_Map*>(m_Map));
}

bool UiMessages::Write(LV2_Atom_Forge* forge, const UiMessage& m) const {
    if (m.kind == UiMessage::Unknown)
        return false;
    const bool slotted = m.kind == UiMessage::Select || m.kind == UiMessage::Patch;
    const bool rated = m.kind == UiMessage::Mutation || m.kind == UiMessage::Patch;
    // Refused before anything reaches the forge. With four slots ranOut must stay below 1 << 4, so
    // 15, every slot marked, is the highest.
    if ((slotted && (m.slot < 0 || m.slot >= NumSlots)) ||
        (rated && (m.percent < 0 || m.percent > MaxPercent)) ||
        (m.kind == UiMessage::Patch && !m.genomes) ||
        (m.kind == UiMessage::Activity && !m.values) ||
        (m.kind == UiMessage::Screened && (m.ranOut < 0 || m.ranOut >= 1 << NumSlots)))
        return false;

    LV2_Atom_Forge_Frame frame;
    // From here ok carries the first failure along: each later step is skipped once one did not
    // fit.
    bool ok = lv2_atom_forge_object(forge, &frame, 0, m_Kinds[m.kind]) != 0;
    if (slotted)
        ok = ok && lv2_atom_forge_key(forge, m_Slot) && lv2_atom_forge_int(forge, m.slot);
    if (rated)
        ok = ok && lv2_atom_forge_key(forge, m_Percent) && lv2_atom_forge_int(forge, m.percent);
    if (m.kind == UiMessage::Patch && m.undos >= 0)
        ok = ok && lv2_atom_forge_key(forge, m_Undos) && lv2_atom_forge_int(forge, m.undos);
    // The atom call writes only the chunk's header with its size; the write after it adds the
    // bytes and pads them to the 8 byte boundary the next property needs.
    if (m.kind == UiMessage::Patch)
        ok = ok && lv2_atom_forge_key(forge, m_Genomes) &&
             lv2_atom_forge_atom(forge, PatchGenomeBytes, forge->Chunk) &&
             lv2_atom_forge_write(forge, m.genomes, PatchGenomeBytes);
    // Head and elements apart: the forge's own vector call reports success when only the head
    // fitted.
    if (m.kind == UiMessage::Activity && ok) {
        LV2_Atom_Forge_Frame vector;
        ok = lv2_atom_forge_key(forge, m_Values) &&
             lv2_atom_forge_vector_head(forge, &vector, sizeof(float), forge->Float);
        // Popped only when the head went in; after a failed key the frame was never filled in.
        if (ok) {
            ok = lv2_atom_forge_write(forge, m.values, ActivityValues * sizeof(float)) != 0;
            lv2_atom_forge_pop(forge, &vector);
        }
    }
    if (m.kind == UiMessage::Screened)
        ok = ok && lv2_atom_forge_key(forge, m_RanOut) && lv2_atom_forge_int(forge, m.ranOut);
    // The key is left out for 0, which Read gives back as the field's default.
    if ((m.kind == UiMessage::UiOn || m.kind == UiMessage::UiOff) && m.editor > 0)
        ok = ok && lv2_atom_forge_key(forge, m_Editor) && lv2_atom_forge_int(forge, m.editor);
    // Popped even after an overflow, so the forge's frames stay balanced; the caller drops the
    // message.
    lv2_atom_forge_pop(forge, &frame);
    return ok;
}

UiMessage UiMessages::Read(const LV2_Atom* atom) const {
    UiMessage m;
    // The id and type must be there before the object is looked into.
    if (!atom || atom->size < sizeof(LV2_Atom_Object_Body))
        return m;
    // Object and Blank are both objects; the forge of older hosts writes Blank.
    const LV2_Atom_Forge& forge = m_Types;
    if (atom->type != forge.Object && atom->type != m_Blank)
        return m;
    const auto* obj = reinterpret_cast<const LV2_Atom_Object*>(atom);
    UiMessage::Kind kind = UiMessage::Unknown;
    for (int k = UiMessage::Select; k <= UiMessage::LastKind; k++)
        if (obj->body.otype == m_Kinds[k])
            kind = UiMessage::Kind(k);
    if (kind == UiMessage::Unknown)
        return m;

    const LV2_Atom* slot = nullptr;
    const LV2_Atom* percent = nullptr;
    const LV2_Atom* genomes = nullptr;
    const LV2_Atom* values = nullptr;
    const LV2_Atom* ranOut = nullptr;
    const LV2_Atom* undos = nullptr;
    const LV2_Atom* editor = nullptr;
    // Each value is checked against the object's end before its pointer is kept, and one that
    // reaches past it refuses the whole message. Unknown keys are skipped; of a repeated key the
    // last one counts.
    LV2_ATOM_OBJECT_FOREACH(obj, p) {
        if (!inside(&p->value, obj))
            return m;
        if (p->key == m_Slot)
            slot = &p->value;
        else if (p->key == m_Percent)
            percent = &p->value;
        else if (p->key == m_Genomes)
            genomes = &p->value;
        else if (p->key == m_Values)
            values = &p->value;
        else if (p->key == m_RanOut)
            ranOut = &p->value;
        else if (p->key == m_Undos)
            undos = &p->value;
        else if (p->key == m_Editor)
            editor = &p->value;
    }
    // The value is stored before its range is known, which is why the callers answer a failure
    // with a fresh UiMessage instead of m. An absent property fails like a mistyped one, so
    // optional ones are tested for null first.
    auto intValue = [&](const LV2_Atom* a, int lo, int hi, int* out) {
        if (!a || a->type != forge.Int || a->size != sizeof(int32_t))
            return false;
        const int32_t v = reinterpret_cast<const LV2_Atom_Int*>(a)->body;
        *out = v;
        return v >= lo && v <= hi;
    };
    const bool slotted = kind == UiMessage::Select || kind == UiMessage::Patch;
    const bool rated = kind == UiMessage::Mutation || kind == UiMessage::Patch;
    if (slotted && !intValue(slot, 0, NumSlots - 1, &m.slot))
        return UiMessage{};
    if (rated && !intValue(percent, 0, MaxPercent, &m.percent))
        return UiMessage{};
    if (kind == UiMessage::Screened && !intValue(ranOut, 0, (1 << NumSlots) - 1, &m.ranOut))
        return UiMessage{};
    if ((kind == UiMessage::UiOn || kind == UiMessage::UiOff) && editor &&
        !intValue(editor, 1, INT32_MAX, &m.editor))
        return UiMessage{};
    if (kind == UiMessage::Patch) {
        if (!genomes || genomes->type != forge.Chunk || genomes->size != PatchGenomeBytes)
            return UiMessage{};
        m.genomes = static_cast<const uint8_t*>(LV2_ATOM_BODY_CONST(genomes));
        // Optional: a plugin from before it counted sends none.
        if (undos && !intValue(undos, 0, INT32_MAX, &m.undos))
            return UiMessage{};
    }
    if (kind == UiMessage::Activity) {
        // The cast alone reads nothing: vec is followed only after the tests before it have ruled
        // out null, another type and another size.
        const auto* vec = reinterpret_cast<const LV2_Atom_Vector*>(values);
        if (!values || values->type != forge.Vector ||
            values->size != sizeof(LV2_Atom_Vector_Body) + ActivityValues * sizeof(float) ||
            vec->body.child_type != forge.Float || vec->body.child_size != sizeof(float))
            return UiMessage{};
        // The floats start right behind the vector's body, which holds the child size and type.
        m.values = reinterpret_cast<const float*>(&vec->body + 1);
    }
    m.kind = kind;
    return m;
}
