// The running JACK server (the one JACK_DEFAULT_SERVER names, else the default) as a device: a
// client named after the module with one port per module output, "out 1" ..., and one per
// capture channel wanted, "in 1" .... The heard outputs are connected to the first two physical
// playback ports and each "in K" to physical capture K, where the server has them.
#pragma once

#include "AudioDevice.h"

#include <atomic>

#include <jack/types.h>

namespace host {

class JackDevice : public AudioDevice {
public:
    // Failure when no server runs or the client or its ports cannot be made.
    explicit JackDevice(const DeviceRequest& request);
    ~JackDevice() override;

    std::string Description() const override;
    int Rate() const override { return m_Rate; }
    int Period() const override { return m_Period.load(std::memory_order_relaxed); }
    int LatencyFrames() const override;
    std::vector<int> Route() const override;
    int CaptureChannels() const override { return static_cast<int>(m_InPorts.size()); }
    void Start(LiveBridge& bridge) override;
    void Stop() override;
    std::string Lost() const override;
    std::uint64_t Xruns() const override { return m_Xruns.load(std::memory_order_relaxed); }

    // The server's name as clients find it.
    static std::string ServerName();

private:
    static int OnProcess(unsigned frames, void* self);
    static int OnBufferSize(unsigned frames, void* self);
    static int OnXrun(void* self);
    static void OnShutdown(jack_status_t code, const char* reason, void* self);
    void Connect();

    DeviceRequest m_Request;
    jack_client_t* m_Client = nullptr;
    std::vector<jack_port_t*> m_OutPorts, m_InPorts;
    // The port buffers of one period, gathered by the process callback: made here, never there.
    std::vector<float*> m_OutBuffers;
    std::vector<const float*> m_InBuffers;
    LiveBridge* m_Bridge = nullptr;
    int m_Rate = 0;
    std::atomic<int> m_Period{0};
    bool m_Active = false;
    std::atomic<bool> m_Lost{false};
    std::atomic<std::uint64_t> m_Xruns{0};
    char m_LostReason[256] = {};
};

} // namespace host
