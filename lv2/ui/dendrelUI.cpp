#include "lv2/ui/dendrelUI.h"

#include "lv2/dendrelURIs.h"

#include <lv2/atom/atom.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>

using namespace dendrel_ui;
using dendrel_lv2::ControlPort;
using dendrel_lv2::NotifyPort;

namespace {
// Often enough that a dropped message costs a moment, seldom enough to be no traffic.
constexpr std::chrono::milliseconds AskAgain{250};
// A number no other editor of the instance is likely to have, in this process or another one
// the host runs editors in: 1 .. 2^31 - 1.
int EditorNumber() {
    static std::atomic<uint32_t> count{0};
    uint64_t h = uint64_t(getpid()) * 0x9e3779b97f4a7c15u ^
                 uint64_t(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                 (uint64_t(++count) << 40);
    h ^= h >> 29;
    h *= 0xbf58476d1ce4e5b9u;
    h ^= h >> 32;
    return int(h % 0x7ffffffeu) + 1;
}
} // namespace

dendrelUI::dendrelUI(const LV2_URID_Map* map, LV2UI_Write_Function write,
                     LV2UI_Controller controller, double scale, Now now)
    : m_Messages(map), m_Write(write), m_Controller(controller),
      m_Panel(std::make_unique<dendrelUIPanel>(this, scale)), m_Now(now),
      m_Cap(std::chrono::duration_cast<FrameCap::Clock::duration>(std::chrono::seconds(1)) /
            FrameRate) {
    m_Editor = EditorNumber();
    m_Messages.InitForge(&m_Forge);
    m_Panel->SetWaiting(true);
    Send(UiMessage::UiOn);
    m_Asked = m_Now();
}

dendrelUI::~dendrelUI() {
    Send(UiMessage::UiOff);
}

void dendrelUI::Idle() {
    const auto now = m_Now();
    if (!m_HavePatch && now - m_Asked >= AskAgain) {
        m_Asked = now;
        Send(UiMessage::UiOn);
    }
    if (m_Cap.Take(now)) {
        ApplyValues();
        m_Panel->RedrawViews(m_ChangedSlots);
        m_ChangedSlots = 0;
    }
}

void dendrelUI::Send(UiMessage::Kind kind) {
    UiMessage m;
    m.kind = kind;
    m.editor = m_Editor;
    Send(m);
}

void dendrelUI::Send(const UiMessage& m) {
    alignas(8) uint8_t buffer[256];
    lv2_atom_forge_set_buffer(&m_Forge, buffer, sizeof buffer);
    if (!m_Messages.Write(&m_Forge, m))
        return;
    const auto* atom = reinterpret_cast<const LV2_Atom*>(buffer);
    m_Write(m_Controller, ControlPort, uint32_t(lv2_atom_total_size(atom)),
            m_Messages.EventTransfer(), atom);
}

void dendrelUI::PortEvent(uint32_t port, uint32_t size, uint32_t format, const void* buffer) {
    if (port != NotifyPort || format != m_Messages.EventTransfer() || !buffer ||
        size < sizeof(LV2_Atom))
        return;
    const auto* atom = static_cast<const LV2_Atom*>(buffer);
    if (atom->size > size - sizeof(LV2_Atom))
        return;
    const UiMessage m = m_Messages.Read(atom);
    if (m.kind == UiMessage::Patch)
        ShowPatch(m);
    else if (m.kind == UiMessage::Activity && m_HavePatch)
        ShowActivity(m.values);
    else if (m.kind == UiMessage::Screened)
        m_Panel->ShowRanOut(m.ranOut);
}

void dendrelUI::FollowUndo(const UiMessage& m) {
    if (m.undos < 0)
        return;
    if (m_Undos < 0) {
        // The first answer: what was asked before it cannot be told apart.
        m_UndosAsked = 0;
    } else if (m.undos != m_Undos) {
        const int answered = (m.undos - m_Undos) & 0x7fffffff;
        m_UndosAsked = answered >= m_UndosAsked ? 0 : m_UndosAsked - answered;
        if (m_UndosAsked == 0) {
            WritePort(dendrel_lv2::SlotPort, float(m.slot + 1));
            WritePort(dendrel_lv2::MutationPort, float(m.percent));
        }
    }
    m_Undos = m.undos;
}

void dendrelUI::ShowPatch(const UiMessage& m) {
    FollowUndo(m);
    for (int n = 0; n < NumSlots; n++) {
        const uint8_t* genome = m.genomes + n * GenomeBytes;
        // Only a changed genome is grown again; a new slot or rate leaves the wiring alone.
        if (m_HavePatch && std::memcmp(m_Genomes + n * GenomeBytes, genome, GenomeBytes) == 0)
            continue;
        std::memcpy(m_Genomes + n * GenomeBytes, genome, GenomeBytes);
        m_Net[n].build(genome);
        m_Panel->ShowNetwork(n, &m_Net[n]);
    }
    m_HavePatch = true;
    m_Panel->SetWaiting(false);
    m_Panel->SetCurrent(m.slot);
    m_Panel->SetPercent(m.percent);
}

// Only the latest values are kept: a host hands over some three messages a frame, and only the
// last is drawn. A slot whose values changed draws again at the next frame Idle allows.
void dendrelUI::ShowActivity(const float* values) {
    for (int n = 0; n < NumSlots; n++, values += SlotValues) {
        float* last = m_Values + n * SlotValues;
        if (std::memcmp(last, values, SlotValues * sizeof(float)) == 0)
            continue;
        std::memcpy(last, values, SlotValues * sizeof(float));
        m_ChangedSlots |= 1 << n;
        m_Cap.Changed();
    }
}

void dendrelUI::ApplyValues() {
    for (int n = 0; n < NumSlots; n++) {
        if (!((m_ChangedSlots >> n) & 1))
            continue;
        neural_net& net = m_Net[n];
        const float* v = m_Values + n * SlotValues;
        for (neuron& cell : net.neurons)
            cell.output = *v++;
        for (float& input : net.inputs)
            input = *v++;
        net.update_outputs();
    }
}

void dendrelUI::WritePort(uint32_t port, float value) {
    m_Write(m_Controller, port, sizeof value, 0, &value);
}

// The slot and rate also go to their control ports, so the host shows, automates and saves
// them; the message keeps their order with a breed that follows at once, which a host may
// deliver ahead of a port's new value.
void dendrelUI::Selected(int slot) {
    WritePort(dendrel_lv2::SlotPort, float(slot + 1));
    UiMessage m;
    m.kind = UiMessage::Select;
    m.slot = slot;
    Send(m);
}

void dendrelUI::MutationChanged(int percent) {
    // The control is whole percent.
    WritePort(dendrel_lv2::MutationPort, float(percent));
    UiMessage m;
    m.kind = UiMessage::Mutation;
    m.percent = percent;
    Send(m);
}

void dendrelUI::BreedPressed() {
    Send(UiMessage::Breed);
}

void dendrelUI::RandomisePressed() {
    Send(UiMessage::Randomise);
}

void dendrelUI::UndoPressed() {
    m_UndosAsked++;
    Send(UiMessage::Undo);
}

void dendrelUI::RedoPressed() {
    m_UndosAsked++;
    Send(UiMessage::Redo);
}
