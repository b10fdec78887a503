#include "lv2/dendrelLV2.h"

#include "lv2/dendrelURIs.h"

#include <lv2/atom/atom.h>
#include <lv2/core/lv2_util.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>
#include <string>

using namespace dendrel_lv2;
using namespace dendrel_shape;

namespace {
const LV2_URID_Map* find_map(const LV2_Feature* const* features) {
    return static_cast<const LV2_URID_Map*>(lv2_features_data(features, LV2_URID__map));
}

// A network evaluated off its curve is reported by writing to standard output, a system call
// that the audio thread may not make; here the value itself (limited by the neuron) is all.
void quiet_squash_report(float, float, float, float) {}
} // namespace

dendrelLV2::dendrelLV2(const LV2_URID_Map* map, uint64_t seed) : m_Random(seed), m_Map(map) {
    set_squash_reporter(quiet_squash_report);
    std::fill(std::begin(m_In), std::end(m_In), nullptr);
    std::fill(std::begin(m_Out), std::end(m_Out), nullptr);
    if (m_Map) {
        m_Keys.Patch = m_Map->map(m_Map->handle, PatchURI);
        m_Keys.String = m_Map->map(m_Map->handle, LV2_ATOM__String);
    }
    m_Core.Clear(m_Random);
    m_Snapshot.Publish(m_Core.GetPatch());
}

void dendrelLV2::ConnectPort(uint32_t port, void* data) {
    if (port < FirstAudioOutput)
        m_In[port - FirstAudioInput] = static_cast<const float*>(data);
    else if (port < SlotPort)
        m_Out[port - FirstAudioOutput] = static_cast<float*>(data);
    else if (port == SlotPort)
        m_Slot = static_cast<const float*>(data);
    else if (port == MutationPort)
        m_Mutation = static_cast<const float*>(data);
    else if (port == RandomisePort)
        m_Randomise = static_cast<const float*>(data);
    else if (port == BreedPort)
        m_Breed = static_cast<const float*>(data);
}

void dendrelLV2::Activate() {
    m_Offset = 0;
}

bool dendrelLV2::Trigger::Clicked(const float* port, bool armed) {
    if (!port)
        return false;
    // Written so that a NaN level counts as off.
    const bool on = *port > 0.0f;
    const bool flipped = on != On;
    const bool pulseEnded = !on && RunsOn == 1;
    RunsOn = on ? (flipped ? 1 : RunsOn + (RunsOn < 2)) : 0;
    On = on;
    return armed && flipped && !pulseEnded;
}

void dendrelLV2::Run(uint32_t frames) {
    bool changed = false;
    if (m_Slot && !std::isnan(*m_Slot)) {
        const int slot = int(std::clamp(*m_Slot, 1.0f, float(NumSlots)) + 0.5f) - 1;
        if (slot != m_Core.GetCurrent()) {
            m_Core.SetCurrent(slot);
            changed = true;
        }
    }
    // Whole percent, as the control declares it; a host's 6.9999 still means 7.
    if (m_Mutation && !std::isnan(*m_Mutation))
        m_Core.SetMutationPercent(int(std::lround(std::clamp(*m_Mutation, 0.0f, 100.0f))));
    // A new slot first, so that a breed in the same run breeds from it.
    if (m_RandomiseTrigger.Clicked(m_Randomise, m_Armed)) {
        m_Core.Clear(m_Random);
        changed = true;
    }
    if (m_BreedTrigger.Clicked(m_Breed, m_Armed)) {
        m_Core.Breed(m_Random);
        changed = true;
    }
    m_Armed = true;
    if (changed)
        m_Snapshot.Publish(m_Core.GetPatch());

    // The core counts a block in int; a longer run goes through in parts.
    constexpr uint32_t MaxPart = 1u << 24;
    const float* in[NumInputs];
    float* out[NumOutputs];
    for (uint32_t done = 0; done < frames;) {
        const uint32_t part = std::min(frames - done, MaxPart);
        for (int k = 0; k < NumInputs; k++)
            in[k] = m_In[k] ? m_In[k] + done : nullptr;
        for (int k = 0; k < NumOutputs; k++)
            out[k] = m_Out[k] ? m_Out[k] + done : nullptr;
        // A host may hand one buffer to an input and an output: the slots read the inputs before
        // any of them writes.
        m_Core.Process(in, out, int(part), m_Offset, dendrelCore::InputTiming::BeforeSlots);
        m_Offset = long((m_Offset + part) % EvalPeriod);
        done += part;
    }
}

dendrelLV2::Keys dendrelLV2::LookUpKeys(const LV2_Feature* const* features) const {
    if (m_Keys.Patch)
        return m_Keys;
    Keys keys;
    if (const LV2_URID_Map* map = find_map(features)) {
        keys.Patch = map->map(map->handle, PatchURI);
        keys.String = map->map(map->handle, LV2_ATOM__String);
    }
    return keys;
}

LV2_State_Status dendrelLV2::Save(LV2_State_Store_Function store, LV2_State_Handle handle,
                                  const LV2_Feature* const* features) {
    const Keys keys = LookUpKeys(features);
    if (!keys.Patch)
        return LV2_STATE_ERR_NO_FEATURE;
    std::ostringstream patch;
    WritePatch(patch, m_Snapshot.Read());
    const std::string text = patch.str();
    return store(handle, keys.Patch, text.c_str(), text.size() + 1, keys.String,
                 LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
}

LV2_State_Status dendrelLV2::Restore(LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle,
                                     const LV2_Feature* const* features) {
    const Keys keys = LookUpKeys(features);
    if (!keys.Patch)
        return LV2_STATE_ERR_NO_FEATURE;
    size_t size = 0;
    uint32_t type = 0;
    uint32_t flags = 0;
    const void* value = retrieve(handle, keys.Patch, &size, &type, &flags);
    if (!value)
        return LV2_STATE_ERR_NO_PROPERTY;
    if (type != keys.String)
        return LV2_STATE_ERR_BAD_TYPE;
    const char* text = static_cast<const char*>(value);
    std::istringstream patch(std::string(text, strnlen(text, size)));
    Patch p = m_Core.GetPatch();
    if (!ReadPatch(patch, p))
        return LV2_STATE_ERR_UNKNOWN;
    m_Core.SetPatch(p);
    m_Snapshot.Publish(m_Core.GetPatch());
    // The host sets the switches it saved with the state: their levels are not clicks.
    m_Armed = false;
    return LV2_STATE_SUCCESS;
}
