#include "lv2/dendrelLV2.h"

#include "lv2/dendrelURIs.h"

#include <lv2/atom/util.h>
#include <lv2/core/lv2_util.h>
#include <lv2/time/time.h>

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

dendrelLV2::dendrelLV2(const LV2_URID_Map* map, uint64_t seed, double sampleRate)
    : m_Random(seed), m_Map(map), m_Outputs(sampleRate) {
    set_squash_reporter(quiet_squash_report);
    std::fill(std::begin(m_In), std::end(m_In), nullptr);
    std::fill(std::begin(m_Out), std::end(m_Out), nullptr);
    if (m_Map) {
        m_Keys.Patch = m_Map->map(m_Map->handle, PatchURI);
        m_Keys.String = m_Map->map(m_Map->handle, LV2_ATOM__String);
        m_Keys.History = m_Map->map(m_Map->handle, HistoryURI);
        m_Keys.Chunk = m_Map->map(m_Map->handle, LV2_ATOM__Chunk);
        auto map = [this](const char* uri) { return m_Map->map(m_Map->handle, uri); };
        m_Uris.Object = map(LV2_ATOM__Object);
        m_Uris.Blank = map(LV2_ATOM__Blank);
        m_Uris.Long = map(LV2_ATOM__Long);
        m_Uris.Int = map(LV2_ATOM__Int);
        m_Uris.Float = map(LV2_ATOM__Float);
        m_Uris.Double = map(LV2_ATOM__Double);
        m_Uris.Position = map(LV2_TIME__Position);
        m_Uris.Frame = map(LV2_TIME__frame);
        m_Uris.Speed = map(LV2_TIME__speed);
        m_Link.emplace(m_Map, sampleRate);
    }
    m_Core.Clear(m_Random);
    // The genomes before the first randomise were never the user's: nothing to go back to.
    m_Core.GetHistory().Clear();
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
    else if (port == UndoPort)
        m_Undo = static_cast<const float*>(data);
    else if (port == RedoPort)
        m_Redo = static_cast<const float*>(data);
    else if (port == ControlPort)
        m_Control = static_cast<const LV2_Atom_Sequence*>(data);
    else if (port == NotifyPort && m_Link)
        m_Link->ConnectNotify(data);
    else if (port == OutputModePort)
        m_Outputs.ConnectMode(static_cast<const float*>(data));
    else if (port == LevelPort)
        m_Outputs.ConnectLevel(static_cast<const float*>(data));
}

void dendrelLV2::Activate() {
    m_Offset = 0;
    m_Rolling = false;
    m_Outputs.Reset();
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
    m_Outputs.ApplyControls();
    ApplyControls();
    uint32_t done = 0;
    if (m_Control && m_Uris.Object) {
        LV2_ATOM_SEQUENCE_FOREACH(m_Control, event) {
            // Events come in time order; one out of order or past the end applies at once.
            const uint32_t at = uint32_t(std::clamp<int64_t>(event->time.frames, done, frames));
            ProcessFrames(done, at);
            done = at;
            Dispatch(&event->body);
        }
    }
    ProcessFrames(done, frames);
    if (m_Link)
        m_Link->Notify(m_Core, frames);
}

void dendrelLV2::ApplyControls() {
    const uint32_t changes = m_Core.GetHistory().Changes();
    if (m_Slot && !std::isnan(*m_Slot)) {
        const int slot = int(std::clamp(*m_Slot, 1.0f, float(NumSlots)) + 0.5f) - 1;
        if (slot != m_SlotControl)
            m_Core.SetCurrent(slot);
        m_SlotControl = slot;
    }
    // Whole percent, as the control declares it; a host's 6.9999 still means 7.
    if (m_Mutation && !std::isnan(*m_Mutation)) {
        const int percent = int(std::lround(std::clamp(*m_Mutation, 0.0f, 100.0f)));
        if (percent != m_MutationControl)
            m_Core.SetMutationPercent(percent);
        m_MutationControl = percent;
    }
    // A new slot first, so that a breed in the same run breeds from it; undo and redo last, so
    // that they take back what this run did.
    if (m_RandomiseTrigger.Clicked(m_Randomise, m_Armed))
        m_Core.Clear(m_Random);
    if (m_BreedTrigger.Clicked(m_Breed, m_Armed))
        m_Core.Breed(m_Random);
    if (m_UndoTrigger.Clicked(m_Undo, m_Armed))
        m_Core.Undo();
    if (m_RedoTrigger.Clicked(m_Redo, m_Armed))
        m_Core.Redo();
    m_Armed = true;

    PublishIfChanged(changes);
}

void dendrelLV2::PublishIfChanged(uint32_t changes) {
    // Every change of the genomes or the slot is a change of the history too. The history goes
    // first: a save reads the patch first, so it never pairs a new patch with an old history.
    if (m_Core.GetHistory().Changes() == changes)
        return;
    m_Outputs.FadeFromLast();
    m_HistorySnapshot.Publish(m_Core.GetHistory());
    m_Snapshot.Publish(m_Core.GetPatch());
}

void dendrelLV2::ProcessFrames(uint32_t from, uint32_t to) {
    constexpr uint32_t MaxPart = 1u << 24;
    const float* in[NumInputs];
    float* out[NumOutputs];
    for (uint32_t done = from; done < to;) {
        const uint32_t part = std::min(to - done, MaxPart);
        for (int k = 0; k < NumInputs; k++)
            in[k] = m_In[k] ? m_In[k] + done : nullptr;
        for (int k = 0; k < NumOutputs; k++)
            out[k] = m_Out[k] ? m_Out[k] + done : nullptr;
        // A host may hand one buffer to an input and an output: the slots read the inputs before
        // any of them writes.
        if (m_Outputs.IsRaw()) {
            m_Core.Process(in, out, int(part), m_Offset, dendrelCore::InputTiming::BeforeSlots);
            m_Offset = long((m_Offset + part) % EvalPeriod);
            done += part;
            continue;
        }
        // Conditioned: the core writes nothing, and each stretch between evaluations is written
        // from what the current network holds.
        float* const none[NumOutputs] = {};
        const uint32_t held = std::min(part, uint32_t(EvalPeriod - m_Offset));
        m_Core.Process(in, none, int(held), m_Offset, dendrelCore::InputTiming::BeforeSlots);
        m_Outputs.Process(out, held, m_Core.GetNet(m_Core.GetCurrent()).outputs);
        m_Offset = long((m_Offset + held) % EvalPeriod);
        done += held;
    }
}

void dendrelLV2::Dispatch(const LV2_Atom* message) {
    if (message->type != m_Uris.Object && message->type != m_Uris.Blank)
        return;
    const auto* object = reinterpret_cast<const LV2_Atom_Object*>(message);
    // One branch per kind of message; the editor's messages take theirs here.
    if (object->body.otype == m_Uris.Position)
        Locate(object);
    else if (m_Link) {
        const uint32_t changes = m_Core.GetHistory().Changes();
        m_Link->Dispatch(message, m_Core, m_Random);
        PublishIfChanged(changes);
    }
}

bool dendrelLV2::Number(const LV2_Atom* atom, double* value) const {
    if (!atom)
        return false;
    if (atom->type == m_Uris.Long)
        *value = double(reinterpret_cast<const LV2_Atom_Long*>(atom)->body);
    else if (atom->type == m_Uris.Int)
        *value = reinterpret_cast<const LV2_Atom_Int*>(atom)->body;
    else if (atom->type == m_Uris.Float)
        *value = reinterpret_cast<const LV2_Atom_Float*>(atom)->body;
    else if (atom->type == m_Uris.Double)
        *value = reinterpret_cast<const LV2_Atom_Double*>(atom)->body;
    else
        return false;
    return true;
}

void dendrelLV2::Locate(const LV2_Atom_Object* position) {
    const LV2_Atom* frame = nullptr;
    const LV2_Atom* speed = nullptr;
    lv2_atom_object_get(position, m_Uris.Frame, &frame, m_Uris.Speed, &speed, 0);
    double value = 0.0;
    if (Number(speed, &value)) {
        const bool rolling = value != 0.0;
        if (rolling && !m_Rolling) {
            m_Core.ResetRunningState();
            m_Outputs.Reset();
        }
        m_Rolling = rolling;
    }
    if (frame && frame->type == m_Uris.Long) {
        const int64_t at = reinterpret_cast<const LV2_Atom_Long*>(frame)->body;
        m_Offset = long(((at % EvalPeriod) + EvalPeriod) % EvalPeriod);
    }
}

dendrelLV2::Keys dendrelLV2::LookUpKeys(const LV2_Feature* const* features) const {
    if (m_Keys.Patch)
        return m_Keys;
    Keys keys;
    if (const LV2_URID_Map* map = find_map(features)) {
        keys.Patch = map->map(map->handle, PatchURI);
        keys.String = map->map(map->handle, LV2_ATOM__String);
        keys.History = map->map(map->handle, HistoryURI);
        keys.Chunk = map->map(map->handle, LV2_ATOM__Chunk);
    }
    return keys;
}

LV2_State_Status dendrelLV2::Save(LV2_State_Store_Function store, LV2_State_Handle handle,
                                  const LV2_Feature* const* features) {
    const Keys keys = LookUpKeys(features);
    if (!keys.Patch)
        return LV2_STATE_ERR_NO_FEATURE;
    // The patch first, then the history, which run publishes before the patch: a run in
    // between can add a step past the saved patch (an undo then shows it again), never lose one.
    std::ostringstream patch;
    WritePatch(patch, m_Snapshot.Read());
    const std::string text = patch.str();
    const std::string history = m_HistorySnapshot.Read();
    const LV2_State_Status status = store(handle, keys.Patch, text.c_str(), text.size() + 1,
                                          keys.String, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
    if (status != LV2_STATE_SUCCESS)
        return status;
    // Little-endian throughout, so the bytes mean the same on any machine.
    return store(handle, keys.History, history.data(), history.size(), keys.Chunk,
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
    // The state's own history replaces the step the load just recorded. A state saved before
    // there was one, or with a damaged one, starts an empty history.
    const void* history = retrieve(handle, keys.History, &size, &type, &flags);
    if (!history || type != keys.Chunk || !m_Core.GetHistory().Deserialise(history, size))
        m_Core.GetHistory().Clear();
    m_HistorySnapshot.Publish(m_Core.GetHistory());
    m_Snapshot.Publish(m_Core.GetPatch());
    m_Outputs.FadeFromLast();
    // The host sets the switches it saved with the state: their levels are not clicks.
    m_Armed = false;
    return LV2_STATE_SUCCESS;
}
