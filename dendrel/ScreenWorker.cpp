/*
 * Passes one screening job at a time between the owner's thread and a worker thread. Request
 * prepares the job and wakes Loop, which works it and raises m_Done; Poll or Finish then applies
 * it to the core. The job has no lock of its own: m_InFlight and m_Done settle whose turn it is.
 */
#include "dendrel/ScreenWorker.h"

#include "core/HeardInputs.h"
#include "core/dendrelCore.h"

ScreenWorker::ScreenWorker(double evaluationsPerSecond, RandomSource& random)
    : m_Job(evaluationsPerSecond), m_Random(random), m_Thread([this] { Loop(); }) {}

ScreenWorker::~ScreenWorker() {
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Quit = true;
    }
    m_Wake.notify_one();
    m_Thread.join();
}

void ScreenWorker::Loop() {
    std::unique_lock<std::mutex> lock(m_Mutex);
    for (;;) {
        m_Wake.wait(lock, [this] { return m_Queued || m_Quit; });
        // A job handed over is worked even when the end comes, so the draws stay whole.
        if (!m_Queued)
            return;
        m_Queued = false;
        lock.unlock();
        m_Job.Work(m_Random);
        lock.lock();
        // Stored under the mutex so that Finish cannot miss the notify between its check and its
        // wait; the release shows the job's results to Poll, which takes no lock.
        m_Done.store(true, std::memory_order_release);
        m_Worked.notify_one();
    }
}

void ScreenWorker::Request(ScreenResult::Kind what, const dendrelCore& core,
                           const HeardInputs& heard) {
    if (m_InFlight)
        return;
    m_Job.Prepare(what, core, &heard);
    m_InFlight = true;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Queued = true;
    }
    m_Wake.notify_one();
}

bool ScreenWorker::Apply(dendrelCore& core) {
    // Lowered before another Request can start, or Poll would take the next job for finished.
    m_Done.store(false, std::memory_order_relaxed);
    m_InFlight = false;
    const bool changed = m_Job.Apply(core);
    if (changed) {
        m_LastRanOut = 0;
        // Slots 0 and 2 give 1 | 4 = 5.
        for (int n = 0; n < dendrel_shape::NumSlots; n++)
            if (m_Job.Result().RanOut[n])
                m_LastRanOut |= 1 << n;
    }
    return changed;
}

bool ScreenWorker::Poll(dendrelCore& core) {
    if (!m_InFlight || !m_Done.load(std::memory_order_acquire))
        return false;
    return Apply(core);
}

bool ScreenWorker::Finish(dendrelCore& core) {
    if (!m_InFlight)
        return false;
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        m_Worked.wait(lock, [this] { return m_Done.load(std::memory_order_acquire); });
    }
    return Apply(core);
}
