// A screened randomise or breed done on another thread than the one that owns the core: prepared
// there from the core as it is, worked on a worker thread, its result applied back on the owner's
// thread. The job holds all the worker touches, so nothing is shared while it works; the owner
// leaves it alone from handing it over until the worker is done. Built once; preparing, working
// and applying allocate nothing.
#pragma once

#include "core/NetworkScreen.h"

class HeardInputs;

class ScreenJob {
public:
    explicit ScreenJob(double evaluationsPerSecond, int tries = NetworkScreen::DefaultTries);

    // Owner's thread: what to do, from the core's present slots, on the latest inputs heard
    // (null: silence).
    void Prepare(ScreenResult::Kind what, const dendrelCore& core, const HeardInputs* heard);
    // The worker's thread: the screen itself, drawing from random.
    void Work(RandomSource& random);
    // Owner's thread, after the work: one step of the core's history, or false for a breed whose
    // parent is no longer the current slot (dendrelCore::ApplyScreened).
    bool Apply(dendrelCore& core) const;

    ScreenResult::Kind What() const { return m_What; }
    const ScreenResult& Result() const { return m_Result; }
    NetworkScreen& Screen() { return m_Screen; }

private:
    NetworkScreen m_Screen;
    ScreenStart m_Start;
    ScreenResult m_Result;
    ScreenResult::Kind m_What = ScreenResult::Kind::Randomise;
};
