/*
 * Sizes and zeroes the ring's storage, rounding the capacity up to a power of two so that indices
 * wrap with a mask: 1000 frames become 1024, mask 1023.
 */
#include "FrameRing.h"

namespace host {

namespace {
std::size_t PowerOfTwoAtLeast(std::size_t n) {
    std::size_t p = 1;
    while (p < n)
        p <<= 1;
    return p;
}
} // namespace

FrameRing::FrameRing(int channels, std::size_t capacity)
    : m_Channels(channels), m_Stride(channels > 0 ? static_cast<std::size_t>(channels) : 1),
      m_Mask(PowerOfTwoAtLeast(capacity) - 1), m_Samples((m_Mask + 1) * m_Stride, 0.0f) {}

} // namespace host
