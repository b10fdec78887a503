#include "LiveSession.h"

#include "AudioFiles.h"
#include "Failure.h"
#include "HeldSignals.h"
#include "Interrupt.h"
#include "PluginHost.h"

#include <FL/Fl.H>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace host {

namespace {

double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Waiting for the ring to drain, the toolkit thread never sleeps longer than this, so a signal
// or a lost device is noticed at once even when the device's periods are long.
constexpr double LongestWait = 0.02;
constexpr double ShortestWait = 0.0005;
// A device stops in milliseconds; one that takes this long has hung (a stopped JACK server).
constexpr double StopDeadline = 10.0;

} // namespace

LiveSession::LiveSession(PluginHost& instance, AudioDevice& device, AudioWriter* record,
                         const StateKeeper& keeper, const Settings& settings)
    : m_Instance(instance), m_Device(device), m_Record(record), m_Keeper(keeper),
      m_Settings(settings), m_Block(instance.BlockSize()), m_Outputs(instance.Info().NumOutputs) {
    const int rate = device.Rate();
    // Whole blocks, at least two, so that one late wake-up of the toolkit thread is covered.
    const size_t block = static_cast<size_t>(m_Block);
    size_t ahead = static_cast<size_t>(settings.AheadSeconds * rate + block - 1) / block * block;
    m_Ahead = std::max(ahead, 2 * block);
    // Room for what is ahead, the largest period a server may switch to, and one block more.
    const size_t capacity = m_Ahead + block + 8192;
    m_Playback = std::make_unique<FrameRing>(std::max(m_Outputs, 1), capacity);
    const int captures = device.CaptureChannels();
    if (captures > 0)
        m_Capture = std::make_unique<FrameRing>(captures, capacity + m_Ahead);
    m_CaptureBlock.assign(static_cast<size_t>(captures), std::vector<float>(block, 0.0f));
    m_Bridge = std::make_unique<LiveBridge>(*m_Playback, device.Route(), rate, settings.Gain,
                                            m_Capture.get());
    m_Interleaved.assign(block * static_cast<size_t>(m_Outputs), 0.0f);
    m_Silence.assign(block, 0.0f);
}

LiveSession::~LiveSession() {
    m_Device.Stop();
}

void LiveSession::PullCapture() {
    if (!m_Capture)
        return;
    // Before the device starts there is nothing yet: the first blocks hear silence, which is
    // the capture side's share of the latency.
    const size_t ready = std::min(m_Capture->Readable(), static_cast<size_t>(m_Block));
    for (size_t n = 0; n < static_cast<size_t>(m_Block); n++) {
        const float* frame = n < ready ? m_Capture->ReadFrame(n) : nullptr;
        for (size_t k = 0; k < m_CaptureBlock.size(); k++)
            m_CaptureBlock[k][n] = frame ? frame[k] : 0.0f;
    }
    m_Capture->Release(ready);
}

void LiveSession::Produce() {
    PullCapture();
    m_Instance.Process();
    const size_t outputs = static_cast<size_t>(m_Outputs);
    for (size_t n = 0; n < static_cast<size_t>(m_Block); n++) {
        float* frame = m_Playback->WriteFrame(n);
        for (size_t c = 0; c < outputs; c++) {
            const float* samples = m_Instance.Output(static_cast<int>(c));
            frame[c] = samples ? samples[n] : 0.0f;
        }
    }
    m_Playback->Publish(static_cast<size_t>(m_Block));
    if (m_Record && !m_RecordFailed) {
        for (size_t c = 0; c < outputs; c++) {
            const float* samples = m_Instance.Output(static_cast<int>(c));
            if (!samples)
                samples = m_Silence.data();
            for (size_t n = 0; n < static_cast<size_t>(m_Block); n++)
                m_Interleaved[n * outputs + c] = samples[n];
        }
        try {
            m_Record->Write(m_Interleaved.data(), m_Block);
        } catch (...) {
            m_RecordFailed = true;
            throw;
        }
    }
}

size_t LiveSession::Target() const {
    // Whole blocks: the ring is then full to the frame after each refill, and the capture ring
    // always holds the block the next Execute takes.
    const size_t block = static_cast<size_t>(m_Block);
    return (m_Ahead + static_cast<size_t>(m_Device.Period()) + block - 1) / block * block;
}

void LiveSession::Start() {
    while (m_Playback->Fill() + static_cast<size_t>(m_Block) <= Target())
        Produce();
    m_Device.Start(*m_Bridge);
    m_StartTime = Now();
    const int rate = m_Device.Rate();
    const int period = m_Device.Period();
    const int device = m_Device.LatencyFrames();
    const size_t ahead = Target() - static_cast<size_t>(period);
    const double total = static_cast<double>(Target() + static_cast<size_t>(device)) / rate;
    char line[200];
    std::snprintf(line, sizeof line,
                  "latency %.1f ms: %zu frames ahead of the device, a period of %d and %d in "
                  "the device, at %d Hz\n",
                  total * 1000.0, ahead, period, device, rate);
    std::cout << line << std::flush;
}

int LiveSession::Run() {
    const size_t block = static_cast<size_t>(m_Block);
    const double rate = m_Device.Rate();
    try {
        {
            const HeldSignals held; // for the threads the device starts
            Start();
        }
        for (;;) {
            if (Interrupted())
                return Finish(Ending::Signal, "", InterruptSignal());
            if (!Fl::first_window())
                return Finish(Ending::Closed, "", 0);
            if (const std::string lost = m_Device.Lost(); !lost.empty())
                return Finish(Ending::DeviceLost, lost, 0);
            const size_t target = Target();
            // Execute lets the toolkit handle events once per block, so the editor answers
            // even while several blocks are due.
            while (m_Playback->Fill() + block <= target && !Interrupted() && Fl::first_window())
                Produce();
            // Until the device has drained the ring enough for the next block.
            const double due =
                (static_cast<double>(m_Playback->Fill() + block) - static_cast<double>(target)) /
                rate;
            Fl::wait(std::min(LongestWait, std::max(ShortestWait, due)));
        }
    } catch (const std::exception& e) {
        return Finish(Ending::Failed, e.what(), 0);
    }
}

int LiveSession::Finish(Ending ending, const std::string& why, int signal) {
    m_Finished = true;
    const double seconds = m_StartTime > 0 ? Now() - m_StartTime : 0;
    char figures[160];
    std::snprintf(figures, sizeof figures, "underruns %llu in %.1f s (%llu periods)",
                  static_cast<unsigned long long>(m_Bridge->Underruns()), seconds,
                  static_cast<unsigned long long>(m_Bridge->Periods()));
    std::cout << figures;
    if (m_Bridge->Overruns())
        std::cout << ", capture overruns " << m_Bridge->Overruns();
    if (m_Device.Xruns())
        std::cout << ", device xruns " << m_Device.Xruns();
    std::cout << "\n";
    // An ending by signal is told by main, as for every command.
    if (!why.empty())
        std::cerr << "ombrix-host run: " << why << "\n";

    // The state first, before anything that may wait without bound (a device that hangs, a
    // recording on a stalled disk): it is what the session was for. The device plays on
    // meanwhile; the callback only reads the ring, never the instance.
    int status = ending == Ending::Closed        ? 0
                 : ending == Ending::Signal      ? 128 + signal
                 : ending == Ending::DeviceLost  ? StatusDeviceLost
                 : ending == Ending::DisplayLost ? StatusDisplayLost
                                                 : StatusFailure;
    try {
        // A second signal ends the process at once: not before the state is on disk.
        const HeldSignals held;
        const std::string state = m_Instance.SaveState();
        std::string history;
        if (m_Instance.HasHistory())
            history = m_Instance.SaveHistory();
        const StateKeeper::Kept kept =
            m_Keeper.Keep(state, m_Instance.HasHistory() ? &history : nullptr);
        if (!kept.Trouble.empty()) {
            std::cerr << "ombrix-host run: " << kept.Trouble << "\n";
            if (status == 0)
                status = StatusFailure;
        }
        std::cout << "saved state to " << kept.Path << "\n" << std::flush;
    } catch (const std::exception& e) {
        std::cerr << "ombrix-host run: the state is lost: " << e.what() << "\n";
        status = StatusFailure;
    }
    if (m_Record && !m_RecordFailed) {
        try {
            m_Record->Commit();
        } catch (const std::exception& e) {
            std::cerr << "ombrix-host run: " << e.what() << "\n";
            if (status == 0)
                status = StatusFailure;
        }
    }
    std::cout.flush();
    if (!StopWithin(m_Device, StopDeadline)) {
        char line[160];
        std::snprintf(line, sizeof line,
                      "ombrix-host run: the audio device did not stop within %.0f s; ending "
                      "without it\n",
                      StopDeadline);
        std::cerr << line;
        if (ending == Ending::Signal) {
            try {
                StopIfInterrupted();
            } catch (const Failure& e) {
                std::cerr << "ombrix-host run: " << e.what() << "\n";
            }
        }
        std::cerr.flush();
        // Closing the device would wait on it again; nothing else is left to do.
        std::_Exit(status == 0 ? StatusDeviceLost : status);
    }
    return status;
}

void LiveSession::EndAtOnce(const std::string& why) {
    const int status = m_Finished ? StatusDisplayLost : Finish(Ending::DisplayLost, why, 0);
    std::cout.flush();
    std::cerr.flush();
    std::_Exit(status);
}

} // namespace host
