// A restored state on its way from the host's thread for state to run. The host may restore while
// run plays (hosts that restore presets during playback do), and run reads the core, its history
// and its queue of actions all the time: so restore only reads and checks the state into a copy
// prepared here, and run applies it at the start of its next call.
//
// Three copies, handed over with one atomic exchange each way (as StateSnapshot does): restore
// fills the one it owns and swaps it in; run swaps in the newest one when there is one. A restore
// arriving while another waits replaces it, and neither side ever touches the copy the other owns.
// A save between a restore and the run that applies it writes what the instance will hold then.
#pragma once

#include "core/GenerationHistory.h"
#include "core/Patch.h"
#include "lv2/StateSnapshot.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

class SavedState;

class PendingState {
public:
    struct State {
        Patch patch;
        bool HasMutation = false;
        int Mutation = 0;
        // Without one (a preset, a state saved before there was one) the load is a step on top
        // of the instance's own history; with one, the history replaces it.
        bool HasHistory = false;
        GenerationHistory History;
        uint64_t Number = 0;
    };

    // Allocates the three copies, each with room for a full history.
    PendingState();

    // The host's thread for state; allocates. state was read and checked whole; now is what the
    // instance saves at this moment.
    void Offer(const SavedState& state, const StateSnapshot::State& now);
    // A refused restore: only the control levels set around it are to be taken as they are
    // (Offer says so too).
    void OfferRest() { m_Rest.store(true, std::memory_order_release); }

    // Run (or restore, while no run can happen); allocates nothing, takes no lock. The newest
    // offered state, run's own until the next call, or null when none waits. Its history may be
    // swapped with the core's.
    State* Take();
    // Run, once the state taken is published for a save.
    void Applied(const State& s) { m_Applied.store(s.Number, std::memory_order_release); }
    // Run: whether a restore, taken or refused, came since the last call.
    bool TakeRest() { return m_Rest.exchange(false, std::memory_order_acq_rel); }

    // Any thread but run's; allocates. What a save writes: the last offered state while run has
    // not yet published it, else the snapshot's.
    StateSnapshot::State ForSave(StateSnapshot& snapshot);

private:
    static constexpr unsigned Fresh = 4; // beside the index: offered since run last took one

    std::unique_ptr<State[]> m_States;
    int m_Back = 0;  // restore's
    int m_Front = 1; // run's
    std::atomic<unsigned> m_Middle{2};
    std::atomic<bool> m_Rest{false};
    std::atomic<uint64_t> m_Applied{0};
    // Restores and saves, never run: the number of the last offer and what a save writes then.
    std::mutex m_Lock;
    uint64_t m_Offered = 0;
    StateSnapshot::State m_Expected;
};
