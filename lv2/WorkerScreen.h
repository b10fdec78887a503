// Screened randomise and breed for the plugin, through the host's worker (work:schedule): run()
// takes the slots and the last second of inputs into a job and schedules it, the host's worker
// thread screens, the host hands the answer back, and the next run() applies it. Until then the
// slots keep playing; the plugin's other actions wait behind the job, in order (the random
// source is the worker's meanwhile). Without a worker from the host, with the screen control
// off, or when the host refuses a job, randomise and breed act at once, unscreened.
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
    // schedule may be null: a host without a worker.
    WorkerScreen(const LV2_Worker_Schedule* schedule, double sampleRate);

    bool HasWorker() const { return m_Schedule != nullptr; }
    // run(): the inputs of frames samples, offset samples after an evaluation's phase.
    void Record(const float* const* in, int frames, long offset) {
        m_Heard.Record(in, frames, offset);
    }
    // run(), when not Busy: a randomise or breed, handed to the worker when screen is set, else
    // done at once.
    void Ask(ScreenResult::Kind what, bool screen, dendrelCore& core, RandomSource& random);
    // run(): an undo or redo took the slots elsewhere; no slot is marked any more.
    void Undone() { m_RanOut = 0; }
    // The host's worker thread: the job run() scheduled.
    LV2_Worker_Status Work(RandomSource& random, LV2_Worker_Respond_Function respond,
                           LV2_Worker_Respond_Handle handle, uint32_t size, const void* data);
    // In run()'s context, with the worker's answer: noted for the next run, which lands it.
    void Respond(uint32_t size, const void* data);
    // run(): applies an answer that came back, as one step of the core's history. Gives whether
    // the core changed: then that was the run's costly action.
    bool Land(dendrelCore& core);
    // A restored state replaces the slots: a job out is dropped when it comes back.
    void Forget();

    // The instance's first networks, screened at instantiation.
    void NoteStart(const ScreenResult& result) { m_RanOut = MaskOf(result); }

    // From scheduling a job until run() has landed its answer.
    bool Busy() const { return m_Busy; }
    // The slots (bit n for slot n) that the latest randomise or breed took after no candidate
    // lived; 0 after an unscreened one, an undo or a restore.
    int RanOut() const { return m_RanOut; }

private:
    static int MaskOf(const ScreenResult& result);

    const LV2_Worker_Schedule* m_Schedule;
    ScreenJob m_Job;
    HeardInputs m_Heard;
    bool m_Busy = false;
    bool m_Answered = false;
    // Counts restores, so a job scheduled before one is known when it comes back.
    uint32_t m_Generation = 0;
    uint32_t m_AnswerToken = 0;
    int m_RanOut = 0;
};
