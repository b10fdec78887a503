// The audio device's side of a live session, called once per device period on the device's
// real-time thread. It only copies and filters: played frames come out of a ring the toolkit
// thread fills ahead of time, through each channel's monitor filter; captured frames go into a
// ring the toolkit thread reads. It never allocates, locks, prints, makes a system call or calls
// the toolkit or the module. Whatever it lacks it counts, and carries on.
#pragma once

#include "FrameRing.h"
#include "MonitorFilter.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace host {

class LiveBridge {
public:
    // Device output channel d plays ring channel route[d]. Capture may be null.
    LiveBridge(FrameRing& playback, const std::vector<int>& route, int rate, double gain,
               FrameRing* capture);
    LiveBridge(const LiveBridge&) = delete;
    LiveBridge& operator=(const LiveBridge&) = delete;

    int OutputChannels() const { return static_cast<int>(m_Route.size()); }

    // One device period. out has OutputChannels() buffers and in has inChannels, each of frames
    // samples. Real-time: see above.
    void Process(const float* const* in, int inChannels, float* const* out, int frames) noexcept;

    // Periods the ring could not fill completely (the last frame played is held for the rest,
    // which the filter then fades out), and captured frames dropped for want of room.
    std::uint64_t Periods() const { return m_Periods.load(std::memory_order_relaxed); }
    std::uint64_t Underruns() const { return m_Underruns.load(std::memory_order_relaxed); }
    std::uint64_t Overruns() const { return m_Overruns.load(std::memory_order_relaxed); }

private:
    FrameRing& m_Playback;
    FrameRing* m_Capture;
    std::vector<int> m_Route;
    std::vector<MonitorFilter> m_Filters;
    std::vector<float> m_Held; // the last raw sample played on each output channel
    std::atomic<std::uint64_t> m_Periods{0};
    std::atomic<std::uint64_t> m_Underruns{0};
    std::atomic<std::uint64_t> m_Overruns{0};
};

} // namespace host
