// The module's screened randomise and breed on a thread of its own, so that the thread that runs
// the blocks and the editor never waits for a probe: the slots keep playing what they played
// until the result is applied, between two blocks. One job at a time. The random source is drawn
// from on the worker only.
#pragma once

#include "core/ScreenJob.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

class HeardInputs;
class RandomSource;
class dendrelCore;

class ScreenWorker {
public:
    ScreenWorker(double evaluationsPerSecond, RandomSource& random);
    // Waits for a job in flight, then ends the thread.
    ~ScreenWorker();
    ScreenWorker(const ScreenWorker&) = delete;
    ScreenWorker& operator=(const ScreenWorker&) = delete;

    // The owner's thread, when not Busy: a randomise or breed of core's slots on the inputs
    // heard.
    void Request(ScreenResult::Kind what, const dendrelCore& core, const HeardInputs& heard);
    // The owner's thread, once per block: applies a finished job to core and gives whether the
    // slots changed. Allocates nothing, takes no lock.
    bool Poll(dendrelCore& core);
    // The owner's thread, where it may wait: the job in flight finished and applied.
    bool Finish(dendrelCore& core);
    bool Busy() const { return m_InFlight; }
    // The slots (bit n for slot n) that the last applied result took after no candidate lived.
    int LastRanOut() const { return m_LastRanOut; }

private:
    void Loop();
    bool Apply(dendrelCore& core);

    ScreenJob m_Job;
    RandomSource& m_Random;
    std::mutex m_Mutex;
    std::condition_variable m_Wake;
    std::condition_variable m_Worked;
    bool m_Queued = false; // under m_Mutex
    bool m_Quit = false;   // under m_Mutex
    std::atomic<bool> m_Done{false};
    // The owner's alone.
    bool m_InFlight = false;
    int m_LastRanOut = 0;
    std::thread m_Thread;
};
