#include "lv2/WorkerScreen.h"

#include "core/dendrelCore.h"

#include <cmath>
#include <cstring>

using namespace dendrel_shape;

WorkerScreen::WorkerScreen(const LV2_Worker_Schedule* schedule, double sampleRate)
    : m_Schedule(schedule), m_Job(sampleRate / EvalPeriod),
      m_Heard(int(std::lround(sampleRate / EvalPeriod))) {}

bool WorkerScreen::Ask(Action a, bool screen, dendrelCore& core, RandomSource& random) {
    if (m_Busy) {
        // A flood of clicks beyond what waits already is dropped rather than kept without bound.
        if (m_NumWaiting < MaxWaiting) {
            m_Waiting[(m_FirstWaiting + m_NumWaiting) % MaxWaiting] = a;
            m_NumWaiting++;
        }
        return false;
    }
    return Do(a, screen, core, random);
}

bool WorkerScreen::Do(Action a, bool screen, dendrelCore& core, RandomSource& random) {
    const bool breed = a == Action::Breed;
    if (a == Action::Undo || a == Action::Redo) {
        m_RanOut = 0;
        return a == Action::Undo ? core.Undo() : core.Redo();
    }
    if (screen && m_Schedule) {
        m_Job.Prepare(breed ? ScreenResult::Kind::Breed : ScreenResult::Kind::Randomise, core,
                      &m_Heard);
        const uint32_t token = m_Generation;
        if (m_Schedule->schedule_work(m_Schedule->handle, sizeof token, &token) ==
            LV2_WORKER_SUCCESS) {
            m_Busy = true;
            return false;
        }
    }
    m_RanOut = 0;
    if (breed)
        core.Breed(random);
    else
        core.Clear(random);
    return true;
}

LV2_Worker_Status WorkerScreen::Work(RandomSource& random, LV2_Worker_Respond_Function respond,
                                     LV2_Worker_Respond_Handle handle, uint32_t size,
                                     const void* data) {
    if (size != sizeof(uint32_t) || !data)
        return LV2_WORKER_ERR_UNKNOWN;
    m_Job.Work(random);
    return respond(handle, size, data);
}

bool WorkerScreen::Respond(uint32_t size, const void* data, bool screen, dendrelCore& core,
                           RandomSource& random) {
    if (!m_Busy || size != sizeof(uint32_t) || !data)
        return false;
    uint32_t token = 0;
    std::memcpy(&token, data, sizeof token);
    m_Busy = false;
    bool changed = false;
    if (token == m_Generation && m_Job.Apply(core)) {
        changed = true;
        m_RanOut = MaskOf(m_Job.Result());
    }
    return RunWaiting(screen, core, random) || changed;
}

bool WorkerScreen::RunWaiting(bool screen, dendrelCore& core, RandomSource& random) {
    bool changed = false;
    while (m_NumWaiting > 0 && !m_Busy) {
        const Action a = m_Waiting[m_FirstWaiting];
        m_FirstWaiting = (m_FirstWaiting + 1) % MaxWaiting;
        m_NumWaiting--;
        changed = Do(a, screen, core, random) || changed;
    }
    return changed;
}

void WorkerScreen::Forget() {
    m_Generation++;
    m_NumWaiting = 0;
    m_RanOut = 0;
}

int WorkerScreen::MaskOf(const ScreenResult& result) {
    int mask = 0;
    for (int n = 0; n < NumSlots; n++)
        if (result.RanOut[n])
            mask |= 1 << n;
    return mask;
}
