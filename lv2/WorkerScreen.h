// Screened randomise and breed for the plugin, through the host's worker (work:schedule): run()
// takes the slots and the last second of inputs into a job and schedules it, the host's worker
// thread screens, and the result is applied in run() again when the host hands the response back.
// Until then the slots keep playing. While a job is out, randomise, breed, undo and redo wait in
// order behind it (the random source is the worker's meanwhile), and so does an unscreened
// randomise or breed when the screen control is off. Without a worker from the host, or when it
// refuses a job, randomise and breed act at once, unscreened.
//
// Built at instantiation; everything else allocates nothing, takes no lock and makes no system
// call, except Work, which runs on the host's worker thread.
#pragma once

#include "core/HeardInputs.h"
#include "core/ScreenJob.h"

#include <lv2/worker/worker.h>

#include <cstdint>

class RandomSource;
class dendrelCore;

class WorkerScreen {
public:
    enum class Action : uint8_t { Randomise, Breed, Undo, Redo };

    // schedule may be null: a host without a worker.
    WorkerScreen(const LV2_Worker_Schedule* schedule, double sampleRate);

    bool HasWorker() const { return m_Schedule != nullptr; }
    // run(): the inputs of frames samples, offset samples after an evaluation's phase.
    void Record(const float* const* in, int frames, long offset) {
        m_Heard.Record(in, frames, offset);
    }
    // run(): does a at once, or queues it behind a job. screen: whether randomise and breed are
    // screened now. Gives whether the core changed.
    bool Ask(Action a, bool screen, dendrelCore& core, RandomSource& random);
    // The host's worker thread: the job run() scheduled.
    LV2_Worker_Status Work(RandomSource& random, LV2_Worker_Respond_Function respond,
                           LV2_Worker_Respond_Handle handle, uint32_t size, const void* data);
    // run(), with the worker's answer: applies the job, then what waited. Gives whether the core
    // changed.
    bool Respond(uint32_t size, const void* data, bool screen, dendrelCore& core,
                 RandomSource& random);
    // A restored state replaces the slots: a job out is dropped when it comes back, and nothing
    // waits any more.
    void Forget();

    // The instance's first networks, screened at instantiation.
    void NoteStart(const ScreenResult& result) { m_RanOut = MaskOf(result); }

    bool Busy() const { return m_Busy; }
    // The slots (bit n for slot n) that the latest randomise or breed took after no candidate
    // lived; 0 after an unscreened one, an undo or a restore.
    int RanOut() const { return m_RanOut; }

private:
    bool Do(Action a, bool screen, dendrelCore& core, RandomSource& random);
    bool RunWaiting(bool screen, dendrelCore& core, RandomSource& random);
    static int MaskOf(const ScreenResult& result);

    // What may wait behind a screen: a burst of clicks, not a flood, so that a session's end,
    // which meets every click first, never waits long.
    static constexpr int MaxWaiting = 8;
    const LV2_Worker_Schedule* m_Schedule;
    ScreenJob m_Job;
    HeardInputs m_Heard;
    bool m_Busy = false;
    // Counts restores, so a job scheduled before one is known when it comes back.
    uint32_t m_Generation = 0;
    Action m_Waiting[MaxWaiting] = {};
    int m_FirstWaiting = 0;
    int m_NumWaiting = 0;
    int m_RanOut = 0;
};
