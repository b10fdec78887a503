// A live session: the module's instance on the toolkit's thread, an audio device on its own,
// and the rings between them. The toolkit thread runs Execute ahead of the device, paced by the
// playback ring's fill, and handles the editor's events while it waits; the device's callback
// only copies and filters. However the session ends, the state is kept and the user told where.
#pragma once

#include "AudioDevice.h"
#include "FrameRing.h"
#include "LiveBridge.h"
#include "RingPacer.h"
#include "StateKeeper.h"

#include <memory>
#include <string>
#include <vector>

namespace host {

class AudioWriter;
class PluginHost;

class LiveSession {
public:
    // How a session ended, and the exit status that says so.
    enum class Ending { Closed, Signal, DeviceLost, DisplayLost, Failed };

    struct Settings {
        double AheadSeconds = 0.04; // how far the module runs ahead of the device
        double Gain = 1.0;          // linear, on the monitor path only
    };

    // The instance is initialised at the device's rate, its editor created and shown.
    LiveSession(PluginHost& instance, AudioDevice& device, AudioWriter* record,
                const StateKeeper& keeper, const Settings& settings);
    ~LiveSession();
    LiveSession(const LiveSession&) = delete;
    LiveSession& operator=(const LiveSession&) = delete;

    // The block of capture channel k (from 0) that the next Execute reads; it stays in place.
    const float* CaptureBlock(int k) const { return m_CaptureBlock[static_cast<size_t>(k)].data(); }

    // Fills the ring, starts the device and prints the latency, then runs until the editor is
    // closed, a signal comes, or something fails; then stops the device, keeps the state,
    // reports, and returns the exit status.
    int Run();

    // For the display's loss, which Xlib does not let a program survive: keeps the state and
    // the recording, reports, and ends the process with StatusDisplayLost.
    [[noreturn]] void EndAtOnce(const std::string& why);

private:
    void Start();
    void Produce();
    void PullCapture();
    int Finish(Ending ending, const std::string& why, int signal);

    PluginHost& m_Instance;
    AudioDevice& m_Device;
    AudioWriter* m_Record;
    const StateKeeper& m_Keeper;
    Settings m_Settings;
    int m_Block;
    int m_Outputs;
    RingPacer m_Pacer;
    std::unique_ptr<FrameRing> m_Playback;
    std::unique_ptr<FrameRing> m_Capture;
    std::unique_ptr<LiveBridge> m_Bridge;
    std::vector<std::vector<float>> m_CaptureBlock;
    std::vector<float> m_Interleaved;
    std::vector<float> m_Silence;
    double m_StartTime = 0;
    bool m_RecordFailed = false;
    bool m_Finished = false;
};

// Exit statuses of run beyond the host's own.
constexpr int StatusDeviceLost = 3;
constexpr int StatusDisplayLost = 4;

} // namespace host
