/*
 * Runs a screened randomise or breed in three ordered steps: Prepare snapshots the core, Work
 * searches from that snapshot, Apply writes the result back.
 */
#include "core/ScreenJob.h"

#include "core/HeardInputs.h"
#include "core/dendrelCore.h"

ScreenJob::ScreenJob(double evaluationsPerSecond, int tries)
    : m_Screen(evaluationsPerSecond, tries) {}

void ScreenJob::Prepare(ScreenResult::Kind what, const dendrelCore& core,
                        const HeardInputs* heard) {
    m_What = what;
    m_Start.Take(core);
    // The screen keeps its inputs between jobs, so silence must be set explicitly.
    if (heard)
        m_Screen.SetInputs(*heard);
    else
        m_Screen.SetSilence();
}

void ScreenJob::Work(RandomSource& random) {
    if (m_What == ScreenResult::Kind::Breed)
        m_Screen.Breed(random, m_Start, m_Result);
    else
        m_Screen.Randomise(random, m_Start, m_Result);
}

bool ScreenJob::Apply(dendrelCore& core) const {
    // A randomise goes through even if the core changed since Prepare.
    return core.ApplyScreened(m_Result);
}
