/*
 * Turns a lead time into whole blocks once, then works out the target fill and the wait from fill
 * and period alone.
 */
#include "RingPacer.h"

#include <algorithm>

namespace host {

RingPacer::RingPacer(int block, double aheadSeconds, int rate)
    : m_Block(static_cast<std::size_t>(std::max(block, 1))), m_Rate(rate) {
    const std::size_t ahead =
        static_cast<std::size_t>(aheadSeconds * rate + static_cast<double>(m_Block) - 1) / m_Block *
        m_Block;
    m_Ahead = std::max(ahead, 2 * m_Block);
}

std::size_t RingPacer::Target(int period) const {
    const std::size_t p = static_cast<std::size_t>(std::max(period, 0));
    return (m_Ahead + p + m_Block - 1) / m_Block * m_Block;
}

double RingPacer::Wait(std::size_t fill, int period) const {
    // Subtracted as doubles because the sizes are unsigned: a fill far below the target must give
    // a negative time, not wrap.
    const double due =
        (static_cast<double>(fill + m_Block) - static_cast<double>(Target(period))) / m_Rate;
    return std::min(LongestWait, std::max(ShortestWait, due));
}

} // namespace host
