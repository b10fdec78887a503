// No sound: a thread of ours takes the place of a device, consuming one period at a time at the
// sample rate, so a session without sound is paced exactly as one with it.
#pragma once

#include "AudioDevice.h"

#include <atomic>
#include <thread>

namespace host {

class SilentDevice : public AudioDevice {
public:
    // At the rate asked for, else at defaultRate.
    SilentDevice(const DeviceRequest& request, int defaultRate);
    ~SilentDevice() override;

    std::string Description() const override { return "no device (silent)"; }
    int Rate() const override { return m_Rate; }
    int Period() const override { return m_Period; }
    int LatencyFrames() const override { return 0; }
    std::vector<int> Route() const override { return {}; }
    int CaptureChannels() const override { return 0; }
    void Start(LiveBridge& bridge) override;
    void Stop() override;
    std::string Lost() const override { return ""; }

private:
    void Loop(LiveBridge& bridge);

    int m_Rate;
    int m_Period;
    std::thread m_Thread;
    std::atomic<bool> m_Running{false};
};

} // namespace host
