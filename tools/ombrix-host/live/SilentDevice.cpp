#include "SilentDevice.h"

#include "LiveBridge.h"

#include <chrono>

namespace host {

namespace {
// Further behind than this (a stalled machine, a suspended process), the schedule restarts
// from now instead of consuming periods back to back to catch up.
constexpr std::chrono::milliseconds MaxLag{250};
} // namespace

SilentDevice::SilentDevice(const DeviceRequest& request, int defaultRate)
    : m_Rate(request.Rate ? request.Rate : defaultRate), m_Period(request.Period) {}

SilentDevice::~SilentDevice() {
    Stop();
}

void SilentDevice::Start(LiveBridge& bridge) {
    m_Running = true;
    m_Thread = std::thread([this, &bridge] { Loop(bridge); });
}

void SilentDevice::Stop() {
    m_Running = false;
    if (m_Thread.joinable())
        m_Thread.join();
}

void SilentDevice::Loop(LiveBridge& bridge) {
    using Clock = std::chrono::steady_clock;
    const double seconds = static_cast<double>(m_Period) / m_Rate;
    // The schedule counts from the start, so rounding never accumulates.
    Clock::time_point start = Clock::now();
    std::uint64_t periods = 0;
    while (m_Running.load(std::memory_order_relaxed)) {
        periods++;
        const Clock::time_point due =
            start + std::chrono::duration_cast<Clock::duration>(
                        std::chrono::duration<double>(static_cast<double>(periods) * seconds));
        std::this_thread::sleep_until(due);
        bridge.Process(nullptr, 0, nullptr, m_Period);
        if (Clock::now() - due > MaxLag) {
            start = Clock::now();
            periods = 0;
        }
    }
}

} // namespace host
