/*
 * Takes one randomise or breed at a time through Ask, Work, Respond and Land. m_Busy is set once a
 * job is scheduled and cleared by Land; in between, Ask ignores further requests and leaves m_Job
 * to the worker. Each job carries m_Generation as its token, and Land applies the result only if
 * the two still match.
 */
#include "lv2/WorkerScreen.h"

#include "core/dendrelCore.h"

#include <cmath>
#include <cstring>

using namespace dendrel_shape;

WorkerScreen::WorkerScreen(const LV2_Worker_Schedule* schedule, double sampleRate)
    : m_Schedule(schedule), m_Job(sampleRate / EvalPeriod),
      m_Heard(int(std::lround(sampleRate / EvalPeriod))) {}

void WorkerScreen::Ask(ScreenResult::Kind what, bool screen, dendrelCore& core,
                       RandomSource& random) {
    if (m_Busy)
        return;
    if (screen && m_Schedule) {
        m_Job.Prepare(what, core, &m_Heard);
        const uint32_t token = m_Generation;
        if (m_Schedule->schedule_work(m_Schedule->handle, sizeof token, &token) ==
            LV2_WORKER_SUCCESS) {
            m_Busy = true;
            m_Answered = false;
            return;
        }
    }
    m_RanOut = 0;
    if (what == ScreenResult::Kind::Breed)
        core.Breed(random);
    else
        core.Clear(random);
}

LV2_Worker_Status WorkerScreen::Work(RandomSource& random, LV2_Worker_Respond_Function respond,
                                     LV2_Worker_Respond_Handle handle, uint32_t size,
                                     const void* data) {
    if (size != sizeof(uint32_t) || !data)
        return LV2_WORKER_ERR_UNKNOWN;
    m_Job.Work(random);
    return respond(handle, size, data);
}

void WorkerScreen::Respond(uint32_t size, const void* data) {
    // An answer counts only while a job is out, and only once.
    if (!m_Busy || m_Answered || size != sizeof(uint32_t) || !data)
        return;
    std::memcpy(&m_AnswerToken, data, sizeof m_AnswerToken);
    m_Answered = true;
}

bool WorkerScreen::Land(dendrelCore& core) {
    if (!m_Answered)
        return false;
    m_Answered = false;
    m_Busy = false;
    if (m_AnswerToken != m_Generation || !m_Job.Apply(core))
        return false;
    m_RanOut = MaskOf(m_Job.Result());
    return true;
}

void WorkerScreen::Forget() {
    // m_Busy stays set, as the worker may still be using m_Job. A job sent at generation 0 comes
    // back to find 1, and Land clears the flags without applying it.
    m_Generation++;
    m_RanOut = 0;
}

// Slots 0 and 2 give 1 | 4 = 5.
int WorkerScreen::MaskOf(const ScreenResult& result) {
    int mask = 0;
    for (int n = 0; n < NumSlots; n++)
        if (result.RanOut[n])
            mask |= 1 << n;
    return mask;
}
