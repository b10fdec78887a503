/*
 * Moves one device period between the rings and the device's buffers. Playback frames are routed
 * and filtered per output channel, and a shortfall is bridged with the last raw samples; captured
 * frames are then copied into the other ring as far as it has room. Process is the sole consumer
 * of the first ring and sole producer of the second.
 */
#include "LiveBridge.h"

#include <algorithm>

namespace host {

LiveBridge::LiveBridge(FrameRing& playback, const std::vector<int>& route, int rate, double gain,
                       FrameRing* capture)
    : m_Playback(playback), m_Capture(capture), m_Route(route),
      m_Filters(route.size(), MonitorFilter(rate, gain)), m_Held(route.size(), 0.0f) {}

void LiveBridge::Process(const float* const* in, int inChannels, float* const* out,
                         int frames) noexcept {
    const std::size_t wanted = static_cast<std::size_t>(frames);
    const std::size_t ready = std::min(wanted, m_Playback.Readable());
    const std::size_t outputs = m_Route.size();
    for (std::size_t n = 0; n < ready; n++) {
        const float* frame = m_Playback.ReadFrame(n);
        for (std::size_t d = 0; d < outputs; d++) {
            m_Held[d] = frame[m_Route[d]];
            out[d][n] = m_Filters[d].Process(m_Held[d]);
        }
    }
    // With 256 frames wanted and 200 ready, the last 56 repeat m_Held, which also carries over to
    // later periods.
    for (std::size_t n = ready; n < wanted; n++)
        for (std::size_t d = 0; d < outputs; d++)
            out[d][n] = m_Filters[d].Process(m_Held[d]);
    // Released only after the copying, since the producer may overwrite released frames at once.
    m_Playback.Release(ready);
    if (ready < wanted)
        m_Underruns.fetch_add(1, std::memory_order_relaxed);

    if (m_Capture) {
        const int channels = std::min(inChannels, m_Capture->Channels());
        const std::size_t room = std::min(wanted, m_Capture->Writable());
        for (std::size_t n = 0; n < room; n++) {
            float* frame = m_Capture->WriteFrame(n);
            // Ring channels the device does not supply are filled with zeros.
            for (int c = 0; c < m_Capture->Channels(); c++)
                frame[c] = c < channels ? in[c][n] : 0.0f;
        }
        m_Capture->Publish(room);
        // Counts the period once, however many frames were dropped.
        if (room < wanted)
            m_Overruns.fetch_add(1, std::memory_order_relaxed);
    }
    m_Periods.fetch_add(1, std::memory_order_relaxed);
}

} // namespace host
