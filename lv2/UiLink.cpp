#include "lv2/UiLink.h"

#include "core/dendrelCore.h"
#include "lv2/ActionQueue.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace dendrel_ui;

namespace {
// The core keeps any rate; the editor shows what breeding does with it.
int percent_of(const dendrelCore& core) {
    return std::clamp(core.GetMutationPercent(), 0, MaxPercent);
}

void genomes_of(const dendrelCore& core, uint8_t* to) {
    for (int n = 0; n < NumSlots; n++)
        std::memcpy(to + n * GenomeBytes, core.GetGenome(n), GenomeBytes);
}
} // namespace

UiLink::UiLink(const LV2_URID_Map* map, double sampleRate) : m_Messages(map) {
    // Here and not in run: the forge maps its URIs, and a host's map may lock.
    m_Messages.InitForge(&m_Forge);
    m_ActivityPeriod = uint32_t(std::max(1.0, std::ceil(sampleRate / ActivityRate)));
    m_BlockedLimit = uint32_t(std::max(1.0, sampleRate));
}

bool UiLink::Dispatch(const LV2_Atom* event, ActionQueue& actions) {
    const UiMessage m = m_Messages.Read(event);
    switch (m.kind) {
    case UiMessage::Select:
        actions.Push({Action::Select, m.slot});
        return true;
    case UiMessage::Mutation:
        actions.Push({Action::Mutation, m.percent});
        return true;
    case UiMessage::Randomise:
        actions.Push({Action::Randomise, 0});
        return true;
    case UiMessage::Breed:
        actions.Push({Action::Breed, 0});
        return true;
    case UiMessage::Undo:
    case UiMessage::Redo:
        // One the queue has no room for is answered as finding nothing: the editor counts them.
        if (!actions.Push({m.kind == UiMessage::Undo ? Action::Undo : Action::Redo, 0}))
            Undone();
        return true;
    case UiMessage::StateRequest:
        m_PatchDue = true;
        return true;
    case UiMessage::UiOn:
        // A fresh editor knows nothing yet: the whole patch first.
        EditorOn(m.editor);
        m_PatchDue = true;
        m_Blocked = 0;
        return true;
    case UiMessage::UiOff:
        EditorOff(m.editor);
        return true;
    default:
        return false;
    }
}

void UiLink::EditorOn(int editor) {
    int* end = m_Editors + m_EditorCount;
    if (std::find(m_Editors, end, editor) == end && m_EditorCount < MaxEditors)
        m_Editors[m_EditorCount++] = editor;
}

void UiLink::EditorOff(int editor) {
    int* end = m_Editors + m_EditorCount;
    int* at = std::find(m_Editors, end, editor);
    if (at != end) {
        *at = end[-1];
        m_EditorCount--;
    }
}

void UiLink::Notify(const dendrelCore& core, uint32_t frames) {
    m_SinceActivity += frames;
    if (!m_Notify)
        return;
    // The host gives the room it has as the atom's size.
    const uint32_t capacity = m_Notify->atom.size;
    LV2_Atom_Forge& forge = m_Forge;
    lv2_atom_forge_set_buffer(&forge, reinterpret_cast<uint8_t*>(m_Notify), capacity);
    LV2_Atom_Forge_Frame frame;
    if (!lv2_atom_forge_sequence_head(&forge, &frame, 0)) {
        // Too small even for an empty sequence: the host learns nothing rather than garbage.
        return;
    }
    // With no editor on, only what one asked for: the patch, and the slots a screen ran out on.
    const bool due = m_PatchDue;
    if (Listening() || due) {
        if (WritePatch(&forge, core) && due)
            m_SentRanOut = -1;
        WriteRanOut(&forge);
    }
    if (Listening() && m_SinceActivity >= m_ActivityPeriod) {
        if (WriteActivity(&forge, core)) {
            m_SinceActivity = 0;
            m_Blocked = 0;
        } else if ((m_Blocked += frames) >= m_BlockedLimit) {
            // Nobody is taking them: editors gone without a word.
            m_EditorCount = 0;
        }
    }
    lv2_atom_forge_pop(&forge, &frame);
}

bool UiLink::WritePatch(LV2_Atom_Forge* forge, const dendrelCore& core) {
    UiMessage m;
    m.kind = UiMessage::Patch;
    m.slot = core.GetCurrent();
    m.percent = percent_of(core);
    m.undos = m_Undos;
    uint8_t genomes[PatchGenomeBytes];
    genomes_of(core, genomes);
    m.genomes = genomes;
    if (!m_PatchDue && m.slot == m_SentSlot && m.percent == m_SentPercent &&
        std::memcmp(genomes, m_SentGenomes, PatchGenomeBytes) == 0)
        return true;
    // A patch that does not fit is sent with the next block.
    if (!WriteEvent(forge, m))
        return false;
    m_PatchDue = false;
    m_SentSlot = m.slot;
    m_SentPercent = m.percent;
    std::memcpy(m_SentGenomes, genomes, PatchGenomeBytes);
    return true;
}

bool UiLink::WriteRanOut(LV2_Atom_Forge* forge) {
    if (m_RanOut == m_SentRanOut)
        return true;
    UiMessage m;
    m.kind = UiMessage::Screened;
    m.ranOut = m_RanOut;
    if (!WriteEvent(forge, m))
        return false;
    m_SentRanOut = m_RanOut;
    return true;
}

bool UiLink::WriteActivity(LV2_Atom_Forge* forge, const dendrelCore& core) {
    float values[ActivityValues];
    float* v = values;
    for (int n = 0; n < NumSlots; n++) {
        const neural_net& net = core.GetNet(n);
        for (const neuron& cell : net.neurons)
            *v++ = cell.output;
        for (float input : net.inputs)
            *v++ = input;
    }
    UiMessage m;
    m.kind = UiMessage::Activity;
    m.values = values;
    return WriteEvent(forge, m);
}

bool UiLink::WriteEvent(LV2_Atom_Forge* forge, const UiMessage& m) {
    const uint32_t offset = forge->offset;
    const uint32_t size = m_Notify->atom.size;
    if (lv2_atom_forge_frame_time(forge, 0) && m_Messages.Write(forge, m))
        return true;
    // No half event is left in the sequence.
    forge->offset = offset;
    m_Notify->atom.size = size;
    return false;
}
