#include "lv2/dendrelLV2.h"

#include "lv2/AtomBounds.h"
#include "lv2/dendrelURIs.h"

#include <lv2/core/lv2_util.h>
#include <lv2/time/time.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>
#include <string>
#include <utility>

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

dendrelLV2::dendrelLV2(const LV2_URID_Map* map, uint64_t seed, double sampleRate,
                       const LV2_Worker_Schedule* schedule)
    : m_Random(seed), m_Screen(schedule, sampleRate), m_Map(map), m_Outputs(sampleRate) {
    set_squash_reporter(quiet_squash_report);
    std::fill(std::begin(m_In), std::end(m_In), nullptr);
    std::fill(std::begin(m_Out), std::end(m_Out), nullptr);
    if (m_Map) {
        m_Keys = LookUpKeys(nullptr);
        auto map = [this](const char* uri) { return m_Map->map(m_Map->handle, uri); };
        m_Uris.Sequence = map(LV2_ATOM__Sequence);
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
    {
        NetworkScreen screen(sampleRate / EvalPeriod);
        screen.SetSilence();
        ScreenResult result;
        screen.Randomise(m_Random, m_Core, result);
        m_Core.ApplyScreened(result);
        m_Screen.NoteStart(result);
    }
    // The genomes before the first randomise were never the user's: nothing to go back to.
    m_Core.GetHistory().Clear();
    m_Snapshot.Publish(m_Core);
    m_PublishedMutation = m_Core.GetMutationPercent();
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
    else if (port == ScreenPort)
        m_ScreenControl = static_cast<const float*>(data);
}

void dendrelLV2::Activate() {
    m_Active = true;
    m_Offset = 0;
    m_Rolling = false;
    // LV2 resets here whatever depends on what was played before: the networks start from rest.
    m_Core.ResetRunningState();
    m_Outputs.Reset();
}

void dendrelLV2::Deactivate() {
    m_Active = false;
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
    TakeRestored();
    const uint32_t changes = m_Core.GetHistory().Changes();
    m_HeavyLeft = HeavyActionsPerRun;
    m_Outputs.ApplyControls();
    // A screen's answer first: it was asked before anything this run queues.
    if (m_Screen.Land(m_Core))
        m_HeavyLeft--;
    // Landed networks fade in on the conditioned outputs, as any other change of the history.
    if (m_Core.GetHistory().Changes() != changes)
        m_Outputs.FadeFromLast();
    ApplyControls();
    ActOnQueue();
    uint32_t done = 0;
    if (m_Control && m_Uris.Object && m_Control->atom.type == m_Uris.Sequence) {
        int read = 0;
        for (const LV2_Atom_Event* event = atom_bounds::FirstEvent(m_Control);
             event && read < MaxEventsPerRun;
             event = atom_bounds::NextEvent(m_Control, event), read++) {
            // Events come in time order; one out of order or past the end applies at once.
            const uint32_t at = uint32_t(std::clamp<int64_t>(event->time.frames, done, frames));
            ProcessFrames(done, at);
            done = at;
            Dispatch(&event->body);
            ActOnQueue();
        }
    }
    ProcessFrames(done, frames);
    // Once per run, however many messages changed the state.
    PublishIfChanged(changes);
    if (m_Link) {
        m_Link->SetRanOut(m_Screen.RanOut());
        m_Link->Notify(m_Core, frames);
    }
}

void dendrelLV2::ApplyControls() {
    if (m_Slot && !std::isnan(*m_Slot)) {
        const int slot = int(std::clamp(*m_Slot, 1.0f, float(NumSlots)) + 0.5f) - 1;
        if (slot != m_SlotControl && !m_Restored)
            m_Actions.Push({Action::Select, slot});
        m_SlotControl = slot;
    }
    // Whole percent, as the control declares it; a host's 6.9999 still means 7.
    if (m_Mutation && !std::isnan(*m_Mutation)) {
        const int percent = int(std::lround(std::clamp(*m_Mutation, 0.0f, 100.0f)));
        if ((percent != m_MutationControl && !m_Restored) || m_RateFromControl)
            m_Actions.Push({Action::Mutation, percent});
        m_MutationControl = percent;
    }
    m_Restored = false;
    m_RateFromControl = false;
    // Queued with a new slot first, so that a breed in the same run breeds from it; undo and
    // redo last, so that they take back what this run did.
    if (m_RandomiseTrigger.Clicked(m_Randomise, m_Armed))
        m_Actions.Push({Action::Randomise, 0});
    if (m_BreedTrigger.Clicked(m_Breed, m_Armed))
        m_Actions.Push({Action::Breed, 0});
    if (m_UndoTrigger.Clicked(m_Undo, m_Armed))
        m_Actions.Push({Action::Undo, 0});
    if (m_RedoTrigger.Clicked(m_Redo, m_Armed))
        m_Actions.Push({Action::Redo, 0});
    m_Armed = true;
}

void dendrelLV2::ActOnQueue() {
    while (!m_Actions.Empty() && !m_Screen.Busy()) {
        const Action a = m_Actions.Front();
        if (a.Heavy() && m_HeavyLeft == 0)
            return;
        m_Actions.Pop();
        if (a.Heavy())
            m_HeavyLeft--;
        // Every change of the genomes or the slot is a change of the history: the conditioned
        // outputs fade to what it brings instead of jumping.
        const uint32_t changes = m_Core.GetHistory().Changes();
        Act(a);
        if (m_Core.GetHistory().Changes() != changes)
            m_Outputs.FadeFromLast();
    }
}

void dendrelLV2::Act(const Action& a) {
    switch (a.kind) {
    case Action::Select:
        m_Core.SetCurrent(a.value);
        break;
    case Action::Mutation:
        m_Core.SetMutationPercent(a.value);
        break;
    case Action::Randomise:
        m_Screen.Ask(ScreenResult::Kind::Randomise, ScreenOn(), m_Core, m_Random);
        break;
    case Action::Breed:
        m_Screen.Ask(ScreenResult::Kind::Breed, ScreenOn(), m_Core, m_Random);
        break;
    case Action::Undo:
    case Action::Redo:
        m_Screen.Undone();
        if (a.kind == Action::Undo)
            m_Core.Undo();
        else
            m_Core.Redo();
        if (m_Link)
            m_Link->Undone();
        break;
    }
}

bool dendrelLV2::ScreenOn() const {
    // Unconnected, the control's default: on. NaN counts as off, as the triggers read it.
    return !m_ScreenControl || *m_ScreenControl > 0.5f;
}

LV2_Worker_Status dendrelLV2::Work(LV2_Worker_Respond_Function respond,
                                   LV2_Worker_Respond_Handle handle, uint32_t size,
                                   const void* data) {
    return m_Screen.Work(m_Random, respond, handle, size, data);
}

LV2_Worker_Status dendrelLV2::WorkResponse(uint32_t size, const void* data) {
    // Landed by the next run, where it counts as that run's costly action.
    m_Screen.Respond(size, data);
    return LV2_WORKER_SUCCESS;
}

void dendrelLV2::PublishIfChanged(uint32_t changes) {
    // Every change of the genomes or the slot is a change of the history too.
    if (m_Core.GetHistory().Changes() == changes &&
        m_Core.GetMutationPercent() == m_PublishedMutation)
        return;
    m_Snapshot.Publish(m_Core);
    m_PublishedMutation = m_Core.GetMutationPercent();
}

void dendrelLV2::ProcessFrames(uint32_t from, uint32_t to) {
    constexpr uint32_t MaxPart = 1u << 24;
    const float* in[NumInputs];
    float* out[NumOutputs];
    for (uint32_t done = from; done < to;) {
        uint32_t part = std::min(to - done, MaxPart);
        for (int k = 0; k < NumInputs; k++)
            in[k] = m_In[k] ? m_In[k] + done : nullptr;
        for (int k = 0; k < NumOutputs; k++)
            out[k] = m_Out[k] ? m_Out[k] + done : nullptr;
        // A host may hand one buffer to an input and an output: the slots read the inputs before
        // any of them writes, and the screen records them before processing.
        if (m_Outputs.IsRaw()) {
            m_Screen.Record(in, int(part), m_Offset);
            m_Core.Process(in, out, int(part), m_Offset, dendrelCore::InputTiming::BeforeSlots);
        } else if (!m_Core.Overlap(in, out, int(part))) {
            // Conditioned, the core hands over the values it would hold, and each output sample
            // is written once, conditioned, where it cannot overwrite an input still to be read.
            m_Screen.Record(in, int(part), m_Offset);
            struct Target {
                ConditionedOutputs* outputs;
                float* const* out;
            } target{&m_Outputs, out};
            const auto condition = [](void* user, const dendrelCore::HeldStretches& s) {
                const Target* t = static_cast<const Target*>(user);
                t->outputs->ProcessStretches(t->out, s.Values, s.Start, s.Count);
            };
            m_Core.ProcessHeld(in, int(part), m_Offset, condition, &target);
        } else if (ConditionedOutputs::Apart(out, part)) {
            // Where outputs share samples with inputs, the raw values are conditioned where the
            // core wrote them, unless two outputs share samples too (a host's scratch buffer for
            // those it does not use).
            m_Screen.Record(in, int(part), m_Offset);
            m_Core.Process(in, out, int(part), m_Offset, dendrelCore::InputTiming::BeforeSlots);
            m_Outputs.ProcessInPlace(out, part, m_Offset);
        } else {
            // There the core writes nothing, and each stretch between evaluations is written
            // from what the current network holds.
            float* const none[NumOutputs] = {};
            part = std::min(part, uint32_t(EvalPeriod - m_Offset));
            m_Screen.Record(in, int(part), m_Offset);
            m_Core.Process(in, none, int(part), m_Offset, dendrelCore::InputTiming::BeforeSlots);
            m_Outputs.Process(out, part, m_Core.GetNet(m_Core.GetCurrent()).outputs);
        }
        m_Offset = long((m_Offset + part) % EvalPeriod);
        done += part;
    }
}

void dendrelLV2::Dispatch(const LV2_Atom* message) {
    if ((message->type != m_Uris.Object && message->type != m_Uris.Blank) ||
        !atom_bounds::HasObjectBody(message))
        return;
    const auto* object = reinterpret_cast<const LV2_Atom_Object*>(message);
    // One branch per kind of message; the editor's messages take theirs here.
    if (object->body.otype == m_Uris.Position)
        Locate(object);
    else if (m_Link)
        m_Link->Dispatch(message, m_Actions);
}

bool dendrelLV2::Number(const LV2_Atom* atom, double* value) const {
    if (!atom)
        return false;
    // Each type with exactly its body's size: a shorter one would be read past its end.
    if (atom->type == m_Uris.Long && atom->size == sizeof(int64_t))
        *value = double(reinterpret_cast<const LV2_Atom_Long*>(atom)->body);
    else if (atom->type == m_Uris.Int && atom->size == sizeof(int32_t))
        *value = reinterpret_cast<const LV2_Atom_Int*>(atom)->body;
    else if (atom->type == m_Uris.Float && atom->size == sizeof(float))
        *value = reinterpret_cast<const LV2_Atom_Float*>(atom)->body;
    else if (atom->type == m_Uris.Double && atom->size == sizeof(double))
        *value = reinterpret_cast<const LV2_Atom_Double*>(atom)->body;
    else
        return false;
    return true;
}

void dendrelLV2::Locate(const LV2_Atom_Object* position) {
    const LV2_Atom* frame = atom_bounds::Property(position, m_Uris.Frame);
    const LV2_Atom* speed = atom_bounds::Property(position, m_Uris.Speed);
    double value = 0.0;
    bool standing = false;
    if (Number(speed, &value)) {
        const bool rolling = value != 0.0;
        if (rolling && !m_Rolling) {
            m_Core.ResetRunningState();
            m_Outputs.Reset();
        }
        m_Rolling = rolling;
        standing = !rolling;
    }
    // Stopped, the timeline's frame stands still while the inputs play on: a host that repeats
    // it every block would hold the grid in place, so the grid runs on by itself until the
    // transport rolls again, and the position that says so sets it.
    if (!standing && frame && frame->type == m_Uris.Long && frame->size == sizeof(int64_t)) {
        const int64_t at = reinterpret_cast<const LV2_Atom_Long*>(frame)->body;
        m_Offset = long(((at % EvalPeriod) + EvalPeriod) % EvalPeriod);
    }
}

StateKeys dendrelLV2::LookUpKeys(const LV2_Feature* const* features) const {
    if (m_Keys.Patch)
        return m_Keys;
    StateKeys keys;
    const LV2_URID_Map* map = m_Map ? m_Map : find_map(features);
    if (map) {
        keys.Patch = map->map(map->handle, PatchURI);
        keys.String = map->map(map->handle, LV2_ATOM__String);
        keys.History = map->map(map->handle, HistoryURI);
        keys.Chunk = map->map(map->handle, LV2_ATOM__Chunk);
        keys.Mutation = map->map(map->handle, MutationURI);
        keys.Int = map->map(map->handle, LV2_ATOM__Int);
    }
    return keys;
}

LV2_State_Status dendrelLV2::Save(LV2_State_Store_Function store, LV2_State_Handle handle,
                                  const LV2_Feature* const* features) {
    const StateKeys keys = LookUpKeys(features);
    if (!keys.Patch)
        return LV2_STATE_ERR_NO_FEATURE;
    const StateSnapshot::State state = m_Pending.ForSave(m_Snapshot);
    std::ostringstream patch;
    WritePatch(patch, state.patch);
    const std::string text = patch.str();
    const uint32_t flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
    LV2_State_Status status =
        store(handle, keys.Patch, text.c_str(), text.size() + 1, keys.String, flags);
    if (status != LV2_STATE_SUCCESS)
        return status;
    const int32_t rate = state.Mutation;
    status = store(handle, keys.Mutation, &rate, sizeof rate, keys.Int, flags);
    if (status != LV2_STATE_SUCCESS)
        return status;
    // Little-endian throughout, so the bytes mean the same on any machine.
    return store(handle, keys.History, state.History.data(), state.History.size(), keys.Chunk,
                 flags);
}

LV2_State_Status dendrelLV2::Restore(LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle,
                                     const LV2_Feature* const* features) {
    // The host sets the controls it saved with the state around this call, whether or not the
    // state is taken: their levels are neither clicks nor choices.
    const StateKeys keys = LookUpKeys(features);
    SavedState state;
    const LV2_State_Status status =
        keys.Patch ? state.Read(retrieve, handle, keys) : LV2_STATE_ERR_NO_FEATURE;
    if (status != LV2_STATE_SUCCESS) {
        m_Pending.OfferRest();
        return status;
    }
    m_Pending.Offer(state, m_Snapshot.Read());
    // No run can come while the instance is not active, so none would take it.
    if (!m_Active)
        TakeRestored();
    return LV2_STATE_SUCCESS;
}

void dendrelLV2::TakeRestored() {
    PendingState::State* state = m_Pending.Take();
    if (!m_Pending.TakeRest() && !state)
        return;
    m_Armed = false;
    m_Restored = true;
    if (!state)
        return;
    // Clicks still waiting were meant for the state this one replaces. An undo or redo among
    // them is answered as finding nothing, since the editor counts its answers.
    for (; !m_Actions.Empty(); m_Actions.Pop())
        if (m_Link &&
            (m_Actions.Front().kind == Action::Undo || m_Actions.Front().kind == Action::Redo))
            m_Link->Undone();
    GenerationHistory& history = m_Core.GetHistory();
    const bool fresh = history.UndoSteps() == 0 && history.RedoSteps() == 0;
    m_Core.SetPatch(state->patch);
    m_Screen.Forget();
    if (state->HasMutation)
        m_Core.SetMutationPercent(state->Mutation);
    else
        m_RateFromControl = true;
    // The state's own history replaces the step the load just recorded. Without one (a preset,
    // a state saved before there was one) the load stays one step to undo, as in the module,
    // unless the networks it replaces were never the user's.
    if (state->HasHistory)
        std::swap(history, state->History);
    else if (fresh)
        history.Clear();
    m_Snapshot.Publish(m_Core);
    m_PublishedMutation = m_Core.GetMutationPercent();
    m_Outputs.FadeFromLast();
    m_Pending.Applied(*state);
}
