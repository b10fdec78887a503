#include "lv2/ui/FrameCap.h"

#include <algorithm>

bool FrameCap::Take(Clock::time_point now) {
    if (!m_Pending || (m_Started && now < m_Next))
        return false;
    // Due a period after the last frame was due, so that values arriving at the frame rate
    // with some jitter are all drawn; after a pause, no sooner than half a period from now.
    m_Next = m_Started ? std::max(m_Next + m_Period, now + m_Period / 2) : now + m_Period;
    m_Started = true;
    m_Pending = false;
    return true;
}
