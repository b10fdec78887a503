// One instance of the module as an LV2 plugin: the core's block processing driven by the host's
// run calls, its controls as control ports, the host's transport and other messages on an atom
// port, and its patch text as LV2 state. The plugin binary links no GUI toolkit.
#pragma once

#include "core/dendrelCore.h"
#include "lv2/ActionQueue.h"
#include "lv2/ConditionedOutputs.h"
#include "lv2/InstanceRandom.h"
#include "lv2/PendingState.h"
#include "lv2/SavedState.h"
#include "lv2/StateSnapshot.h"
#include "lv2/UiLink.h"
#include "lv2/WorkerScreen.h"

#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <cstdint>
#include <optional>

class dendrelLV2 {
public:
    // Events of the control port read per run; the rest of a longer sequence is ignored.
    static constexpr int MaxEventsPerRun = 256;
    // Randomise, breed, undo and redo acted on per run, a screen's result landing among them;
    // more wait for the following runs.
    static constexpr int HeavyActionsPerRun = 1;

    // Called by the host's instantiation (any thread, may allocate): randomises all four
    // genomes once from the seed, as the module does when its editor is created, screened on
    // silence (a new instance hears nothing yet), so every slot makes a signal. map may be
    // null: the editor's link then stays off. schedule may be null: randomise and breed are
    // then never screened in run.
    dendrelLV2(const LV2_URID_Map* map, uint64_t seed, double sampleRate,
               const LV2_Worker_Schedule* schedule = nullptr);

    // Audio thread or instantiation thread; allocates nothing. A null pointer disconnects.
    void ConnectPort(uint32_t port, void* data);
    // The evaluation phase starts again at the next run, and the networks from rest.
    void Activate();
    // Instantiation class: no run comes until the next activate.
    void Deactivate();
    // Called per block on the audio thread: applies the controls, then processes frames samples
    // with the phase running on from the previous call, cut at each message of the control
    // port to apply it at its frame. Reads at most MaxEventsPerRun messages and acts on at most
    // HeavyActionsPerRun costly actions; the rest wait, and all wait while a screen is out. No
    // allocation, lock or system call.
    void Run(uint32_t frames);

    // May run concurrently with Run: saves the patch, the rate and the history of generations
    // as one whole, as last published by Run or Restore, or as a restore waiting for Run leaves it.
    LV2_State_Status Save(LV2_State_Store_Function store, LV2_State_Handle handle,
                          const LV2_Feature* const* features);
    // The host's worker thread: a screen that Run scheduled.
    LV2_Worker_Status Work(LV2_Worker_Respond_Function respond, LV2_Worker_Respond_Handle handle,
                           uint32_t size, const void* data);
    // In Run's context: the screen's answer, landed by the next Run. Allocates nothing.
    LV2_Worker_Status WorkResponse(uint32_t size, const void* data);

    // May run concurrently with Run (allocates): reads and checks the state, which the next run
    // applies (PendingState), or this call while the instance is not active. A state that is
    // refused (SavedState) changes nothing. A damaged history leaves an empty one; a missing one
    // (a preset) makes the load one step to undo, unless the history was empty. Either way the
    // control levels the host applies around this call are taken as they are at the next run:
    // nothing acts on them, since the state wins over levels saved beside it.
    LV2_State_Status Restore(LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle,
                             const LV2_Feature* const* features);

private:
    // The instantiation's map, else one passed to save or restore.
    StateKeys LookUpKeys(const LV2_Feature* const* features) const;
    // What the control port's messages are made of; all 0 without a map, when they are ignored.
    struct MessageUris {
        LV2_URID Sequence = 0, Object = 0, Blank = 0, Long = 0, Int = 0, Float = 0, Double = 0;
        LV2_URID Position = 0, Frame = 0, Speed = 0;
    };

    // Slot, mutation and the four triggers, once per run before any sample, queued behind what
    // waits from earlier runs.
    void ApplyControls();
    // Applies a state restore offered, and takes the control levels as resting after any
    // restore. Allocates nothing.
    void TakeRestored();
    // Acts on the queued actions in order, as many as this run may, and none while a screen is
    // out: a select or an undo asked after a breed comes after it.
    void ActOnQueue();
    void Act(const Action& a);
    bool ScreenOn() const;
    // Publishes the state for a save if the history changed since it counted changes, or the
    // rate since the last publication.
    void PublishIfChanged(uint32_t changes);
    // Samples from..to of this run, in parts the core's int counts.
    void ProcessFrames(uint32_t from, uint32_t to);
    // One message of the control port, by its kind.
    void Dispatch(const LV2_Atom* message);
    // The host's transport: while it rolls, the evaluation grid follows its timeline frame
    // (evaluations fall on its multiples of 50), and when it starts rolling the networks start
    // from rest, so that a passage played or bounced again sounds the same. A position that says
    // the transport stands still leaves the grid running on.
    void Locate(const LV2_Atom_Object* position);
    // A number of any of the atom's numeric types; false for anything else.
    bool Number(const LV2_Atom* atom, double* value) const;
    // One of the four action controls. Hosts show them as latching on/off switches, so every
    // flip is one click and acts once; a host that honours the trigger property raises the value
    // for a single run and puts it back, and that return is not a second click.
    struct Trigger {
        // True when this run's level is a click. The first run after instantiation or a restore
        // only records the level, so a switch left on in a session never fires by itself.
        bool Clicked(const float* port, bool armed);
        bool On = false;
        uint32_t RunsOn = 0;
    };

    dendrelCore m_Core;
    InstanceRandom m_Random;
    WorkerScreen m_Screen;
    StateSnapshot m_Snapshot;
    PendingState m_Pending;
    // Between activate and deactivate, when restore leaves its state to run.
    bool m_Active = false;
    int m_PublishedMutation = 0;
    StateKeys m_Keys;
    const LV2_URID_Map* m_Map;

    const float* m_In[dendrel_shape::NumInputs];
    float* m_Out[dendrel_shape::NumOutputs];
    const float* m_Slot = nullptr;
    const float* m_Mutation = nullptr;
    const float* m_Randomise = nullptr;
    const float* m_Breed = nullptr;
    const float* m_Undo = nullptr;
    const float* m_Redo = nullptr;
    const float* m_ScreenControl = nullptr;
    const LV2_Atom_Sequence* m_Control = nullptr;
    MessageUris m_Uris;
    std::optional<UiLink> m_Link;
    ActionQueue m_Actions;
    int m_HeavyLeft = 0;
    ConditionedOutputs m_Outputs;

    Trigger m_RandomiseTrigger;
    Trigger m_BreedTrigger;
    Trigger m_UndoTrigger;
    Trigger m_RedoTrigger;
    // The slot and rate controls act when the host changes them, not whenever they differ from
    // the core: the editor or an undo may have chosen another slot or rate since, and the host
    // still holds its old value. Below 0: the first run acts.
    int m_SlotControl = -1;
    int m_MutationControl = -1;
    // False until the first run after instantiation or a restore.
    bool m_Armed = false;
    // From a restore to the next run: the slot and rate levels are taken as they are, except
    // the rate's when the state held none.
    bool m_Restored = false;
    bool m_RateFromControl = false;
    // Samples processed since the phase started, kept below one evaluation period.
    long m_Offset = 0;
    // Whether the host's transport was last said to roll.
    bool m_Rolling = false;
};
