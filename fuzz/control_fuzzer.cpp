// The LV2 plugin's control port under any atom sequence: a host's transport and the editor's
// messages, with any sizes and types, go through run() whole. Every read stays inside the
// sequence (the bytes lie in a buffer of exactly their size, so the sanitizer sees a read past
// it), the notify port is written inside the room the host gave, and the plugin then saves a
// patch and a history that read back whole.
//
// The input: one byte for the run's length, then the sequence's events (the body after its
// unit and padding). The map gives the URIs the plugin knows small fixed numbers, so that the
// search meets them soon; the seeds in the corpus are written with these numbers.
#include "FuzzInput.h"

#include "core/GenerationHistory.h"
#include "core/Patch.h"
#include "lv2/UiMessages.h"
#include "lv2/dendrelLV2.h"
#include "lv2/dendrelURIs.h"

#include <lv2/atom/atom.h>
#include <lv2/time/time.h>

#include <cstring>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Numbered from 1 in this order; any other URI gets the next free number.
const char* const Known[] = {LV2_ATOM__Sequence,
                             LV2_ATOM__Object,
                             LV2_ATOM__Blank,
                             LV2_ATOM__Long,
                             LV2_ATOM__Int,
                             LV2_ATOM__Float,
                             LV2_ATOM__Double,
                             LV2_TIME__Position,
                             LV2_TIME__frame,
                             LV2_TIME__speed,
                             LV2_ATOM__Chunk,
                             LV2_ATOM__Vector,
                             LV2_ATOM__String,
                             dendrel_ui::SelectURI,
                             dendrel_ui::MutationURI,
                             dendrel_ui::RandomiseURI,
                             dendrel_ui::BreedURI,
                             dendrel_ui::StateRequestURI,
                             dendrel_ui::UndoURI,
                             dendrel_ui::RedoURI,
                             dendrel_ui::PatchMessageURI,
                             dendrel_ui::ActivityURI,
                             dendrel_ui::SlotKeyURI,
                             dendrel_ui::PercentKeyURI,
                             dendrel_ui::GenomesKeyURI,
                             dendrel_ui::ValuesKeyURI,
                             LV2_ATOM__eventTransfer};

class Map {
public:
    Map() {
        for (const char* uri : Known)
            Id(uri);
        m_Map.handle = this;
        m_Map.map = [](LV2_URID_Map_Handle h, const char* uri) {
            return static_cast<Map*>(h)->Id(uri);
        };
    }
    const LV2_URID_Map* Get() const { return &m_Map; }
    LV2_URID Id(const char* uri) {
        auto found = m_Ids.find(uri);
        if (found != m_Ids.end())
            return found->second;
        const LV2_URID id = LV2_URID(m_Ids.size() + 1);
        m_Ids[uri] = id;
        return id;
    }

private:
    std::map<std::string, LV2_URID> m_Ids;
    LV2_URID_Map m_Map;
};

struct Stored {
    std::map<uint32_t, std::string> values;
};

LV2_State_Status Store(LV2_State_Handle handle, uint32_t key, const void* value, size_t size,
                       uint32_t, uint32_t) {
    static_cast<Stored*>(handle)->values[key].assign(static_cast<const char*>(value), size);
    return LV2_STATE_SUCCESS;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Map map;
    fuzz::FuzzInput in(data, size);
    const uint32_t frames = 1 + in.Byte() * 2u;
    const size_t events = in.Left();

    // Exactly the sequence's size, so that a read past it is past the allocation.
    const size_t bytes = sizeof(LV2_Atom_Sequence) + events;
    std::unique_ptr<uint8_t[]> control(new uint8_t[bytes]);
    auto* sequence = reinterpret_cast<LV2_Atom_Sequence*>(control.get());
    sequence->atom.size = uint32_t(sizeof(LV2_Atom_Sequence_Body) + events);
    sequence->atom.type = map.Id(LV2_ATOM__Sequence);
    sequence->body.unit = 0;
    sequence->body.pad = 0;
    std::memcpy(control.get() + sizeof(LV2_Atom_Sequence), data + (size - events), events);

    static float audio[16][512];
    constexpr uint32_t NotifyRoom = 8192;
    alignas(8) static uint8_t notify[NotifyRoom + 64];
    auto* out = reinterpret_cast<LV2_Atom_Sequence*>(notify);
    out->atom.size = NotifyRoom - sizeof(LV2_Atom);
    out->atom.type = map.Id(LV2_ATOM__Chunk);
    std::memset(notify + NotifyRoom, 0xa5, 64);

    static float controls[4] = {1.0f, 2.0f, 0.0f, 0.0f};
    static float triggers[2] = {0.0f, 0.0f};
    auto plugin = std::make_unique<dendrelLV2>(map.Get(), 1234, 48000.0);
    for (uint32_t p = dendrel_lv2::FirstAudioInput; p < dendrel_lv2::SlotPort; p++)
        plugin->ConnectPort(p, audio[p]);
    plugin->ConnectPort(dendrel_lv2::SlotPort, &controls[0]);
    plugin->ConnectPort(dendrel_lv2::MutationPort, &controls[1]);
    plugin->ConnectPort(dendrel_lv2::RandomisePort, &controls[2]);
    plugin->ConnectPort(dendrel_lv2::BreedPort, &controls[3]);
    plugin->ConnectPort(dendrel_lv2::UndoPort, &triggers[0]);
    plugin->ConnectPort(dendrel_lv2::RedoPort, &triggers[1]);
    plugin->ConnectPort(dendrel_lv2::ControlPort, sequence);
    plugin->ConnectPort(dendrel_lv2::NotifyPort, out);
    plugin->Activate();
    plugin->Run(std::min<uint32_t>(frames, 512));

    // The notify port: a sequence inside its room, nothing written past it.
    if (out->atom.type == map.Id(LV2_ATOM__Sequence))
        FUZZ_CHECK(out->atom.size <= NotifyRoom - sizeof(LV2_Atom));
    for (size_t k = NotifyRoom; k < NotifyRoom + 64; k++)
        FUZZ_CHECK(notify[k] == 0xa5);

    // What a save hands over reads back whole.
    Stored stored;
    const LV2_Feature* const features[] = {nullptr};
    FUZZ_CHECK(plugin->Save(Store, &stored, features) == LV2_STATE_SUCCESS);
    std::istringstream text(stored.values[map.Id(dendrel_lv2::PatchURI)]);
    Patch patch;
    FUZZ_CHECK(ReadPatch(text, patch));
    const std::string& history = stored.values[map.Id(dendrel_lv2::HistoryURI)];
    static GenerationHistory parsed;
    FUZZ_CHECK(parsed.Deserialise(history.data(), history.size()));
    return 0;
}
