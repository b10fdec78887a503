// How often the editor's views may draw: at most one frame per period, and only for something
// new. The live values come at the plugin's rate, in bursts when a host delivers several at
// once, and an idle callback may run far more often than a screen shows frames; a frame drawn
// for values nobody can see, or for values that did not change, is wasted work.
//
// Time is given, never read, so the caller's clock decides (and a test's).
#pragma once

#include <chrono>

class FrameCap {
public:
    using Clock = std::chrono::steady_clock;

    explicit FrameCap(Clock::duration period) : m_Period(period) {}

    // Something new to show.
    void Changed() { m_Pending = true; }
    bool Pending() const { return m_Pending; }
    // Whether a frame is to be drawn now: something changed and the last frame is at least a
    // period back on the frames' own cadence, which a late idle callback does not push back; a
    // frame taken clears the change.
    bool Take(Clock::time_point now);

private:
    Clock::duration m_Period;
    Clock::time_point m_Next{};
    bool m_Started = false;
    bool m_Pending = false;
};
