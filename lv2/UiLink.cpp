#include "lv2/UiLink.h"

#include "dendrel/dendrel.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace dendrel_ui;

namespace {
int percent_of(dendrel& module) {
    return std::clamp(int(std::lround(module.GetMutation() * 100.0f)), 0, MaxPercent);
}

void genomes_of(const dendrel& module, uint8_t* to) {
    for (int n = 0; n < NumSlots; n++)
        std::memcpy(to + n * GenomeBytes, module.GetGenome(n), GenomeBytes);
}
} // namespace

UiLink::UiLink(const LV2_URID_Map* map, double sampleRate) : m_Messages(map) {
    m_ActivityPeriod = uint32_t(std::max(1.0, std::ceil(sampleRate / ActivityRate)));
}

bool UiLink::Dispatch(const LV2_Atom* event, dendrel& module) {
    const UiMessage m = m_Messages.Read(event);
    switch (m.kind) {
    case UiMessage::Select:
        module.SetCurrent(m.slot);
        return true;
    case UiMessage::Mutation:
        // Half a percent up, so the truncation to whole percent gives back exactly m.percent.
        module.SetMutation((float(m.percent) + 0.5f) * 0.01f);
        return true;
    case UiMessage::Randomise:
        module.Clear();
        return true;
    case UiMessage::Breed:
        module.Breed();
        return true;
    case UiMessage::StateRequest:
        m_PatchDue = true;
        return false;
    default:
        return false;
    }
}

void UiLink::Notify(dendrel& module, uint32_t frames) {
    m_SinceActivity += frames;
    if (!m_Notify)
        return;
    const uint32_t capacity = m_Notify->atom.size;
    LV2_Atom_Forge forge;
    m_Messages.InitForge(&forge);
    lv2_atom_forge_set_buffer(&forge, reinterpret_cast<uint8_t*>(m_Notify), capacity);
    LV2_Atom_Forge_Frame frame;
    if (!lv2_atom_forge_sequence_head(&forge, &frame, 0)) {
        // Too small even for an empty sequence: the host learns nothing rather than garbage.
        return;
    }
    WritePatch(&forge, module);
    if (m_SinceActivity >= m_ActivityPeriod && WriteActivity(&forge, module))
        m_SinceActivity = 0;
    lv2_atom_forge_pop(&forge, &frame);
}

bool UiLink::WritePatch(LV2_Atom_Forge* forge, dendrel& module) {
    UiMessage m;
    m.kind = UiMessage::Patch;
    m.slot = module.GetCurrent();
    m.percent = percent_of(module);
    uint8_t genomes[PatchGenomeBytes];
    genomes_of(module, genomes);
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

bool UiLink::WriteActivity(LV2_Atom_Forge* forge, const dendrel& module) {
    float values[ActivityValues];
    float* v = values;
    for (int n = 0; n < NumSlots; n++) {
        const neural_net& net = module.GetNet(n);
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
