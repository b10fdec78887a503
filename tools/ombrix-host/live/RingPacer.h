// When the toolkit thread of a live session runs the module: enough blocks to keep the playback
// ring filled a fixed time ahead of the device, and then how long it may wait before the device
// has drained room for the next block. Arithmetic on the ring's fill alone, with no clock of its
// own, so the session asks it with the real one and the tests with a clock of their own.
#pragma once

#include <cstddef>

namespace host {

class RingPacer {
public:
    // Blocks of block frames, kept aheadSeconds ahead of a device at rate (whole blocks, at least
    // two, so that one late wake-up of the toolkit thread is covered).
    RingPacer(int block, double aheadSeconds, int rate);

    std::size_t Block() const { return m_Block; }
    // Frames ahead of the device, in whole blocks.
    std::size_t Ahead() const { return m_Ahead; }
    // Room the playback ring needs: what is ahead, the largest period a server may switch to,
    // and one block more.
    std::size_t Capacity() const { return m_Ahead + m_Block + LargestPeriod; }

    // The fill the ring is kept at while the device's period is period: what is ahead and one
    // period, rounded up to whole blocks, so that the ring is full to the frame after each
    // refill and the capture ring always holds the block the next one takes.
    std::size_t Target(int period) const;
    // Whether another block is due at this fill.
    bool Due(std::size_t fill, int period) const { return fill + m_Block <= Target(period); }
    // Seconds until the device has drained the ring enough for the next block, bounded so that
    // a signal or a lost device is noticed at once even when the device's periods are long.
    double Wait(std::size_t fill, int period) const;

    static constexpr std::size_t LargestPeriod = 8192;
    static constexpr double LongestWait = 0.02;
    static constexpr double ShortestWait = 0.0005;

private:
    std::size_t m_Block;
    std::size_t m_Ahead;
    double m_Rate;
};

} // namespace host
