/*
 * Runs a session as a client of a JACK server that is already up. The constructor opens the
 * client, checks the rate, registers the ports and installs the callbacks; Start then stores the
 * bridge, activates the client and connects its ports. From there the server's threads call the
 * static callbacks, which find the device through the self pointer. Period, xrun count and the
 * lost flag cross threads as atomics, and Stop can be repeated.
 */
#include "JackDevice.h"

#include "../Failure.h"
#include "LiveBridge.h"

#include <jack/jack.h>

#include <cstdlib>
#include <cstring>

namespace host {

namespace {
// libjack prints its own complaints (no server, a socket it cannot reach); ours say it once.
void Quiet(const char*) {}
} // namespace

std::string JackDevice::ServerName() {
    const char* name = std::getenv("JACK_DEFAULT_SERVER");
    // A variable that is set but empty counts as unset.
    return name && *name ? name : "default";
}

JackDevice::JackDevice(const DeviceRequest& request) : m_Request(request) {
    jack_set_error_function(Quiet);
    jack_set_info_function(Quiet);
    jack_status_t status{};
    const std::string name = request.Client.empty() ? "ombrix-host" : request.Client;
    m_Client = jack_client_open(name.c_str(), JackNoStartServer, &status);
    // Without the JackServerFailed bit the server was reached but refused the client, and the
    // message says so.
    if (!m_Client)
        throw Failure("no JACK server " + ServerName() + " is running" +
                      ((status & JackServerFailed) ? "" : " that takes a new client"));
    m_Rate = static_cast<int>(jack_get_sample_rate(m_Client));
    m_Period = static_cast<int>(jack_get_buffer_size(m_Client));
    // The server alone sets the rate, so a differing request is refused, while 0 accepts whatever
    // it runs at. The destructor does not run when a constructor throws, so the client is closed
    // by hand here and in add below.
    if (request.Rate && request.Rate != m_Rate) {
        jack_client_close(m_Client);
        throw Failure("the JACK server " + ServerName() + " runs at " + std::to_string(m_Rate) +
                      " Hz, not " + std::to_string(request.Rate) + " Hz");
    }
    auto add = [&](const std::string& port, unsigned long flags) {
        jack_port_t* p =
            jack_port_register(m_Client, port.c_str(), JACK_DEFAULT_AUDIO_TYPE, flags, 0);
        if (!p) {
            jack_client_close(m_Client);
            throw Failure("cannot make the JACK port " + port);
        }
        return p;
    };
    for (int k = 0; k < request.Outputs; k++)
        m_OutPorts.push_back(add("out " + std::to_string(k + 1), JackPortIsOutput));
    for (int k = 0; k < request.Captures; k++)
        m_InPorts.push_back(add("in " + std::to_string(k + 1), JackPortIsInput));
    // Sized once the ports are known, so the process callback only overwrites elements and never
    // allocates.
    m_OutBuffers.resize(m_OutPorts.size());
    m_InBuffers.resize(m_InPorts.size());
    // JACK wants its callbacks registered before the client is activated.
    jack_set_process_callback(m_Client, OnProcess, this);
    jack_set_buffer_size_callback(m_Client, OnBufferSize, this);
    jack_set_xrun_callback(m_Client, OnXrun, this);
    jack_on_info_shutdown(m_Client, OnShutdown, this);
}

JackDevice::~JackDevice() {
    Stop();
    if (m_Client)
        jack_client_close(m_Client);
}

std::string JackDevice::Description() const {
    return "JACK server " + ServerName() + " as client " + jack_get_client_name(m_Client);
}

// Port k plays ring channel k, so each module output has its own port. Left and Right matter only
// when Connect picks what to wire up.
std::vector<int> JackDevice::Route() const {
    std::vector<int> route;
    for (size_t k = 0; k < m_OutPorts.size(); k++)
        route.push_back(static_cast<int>(k));
    return route;
}

// Takes the worst case over the ports: maxima of 512 and 1024 frames give 1024. Without output
// ports the result is 0.
int JackDevice::LatencyFrames() const {
    jack_nframes_t most = 0;
    for (jack_port_t* p : m_OutPorts) {
        jack_latency_range_t range{};
        jack_port_get_latency_range(p, JackPlaybackLatency, &range);
        most = std::max(most, range.max);
    }
    return static_cast<int>(most);
}

// Real-time thread: gathers the buffers and hands them to the bridge, nothing else.
int JackDevice::OnProcess(unsigned frames, void* self) {
    JackDevice& d = *static_cast<JackDevice*>(self);
    for (size_t k = 0; k < d.m_OutPorts.size(); k++)
        d.m_OutBuffers[k] = static_cast<float*>(jack_port_get_buffer(d.m_OutPorts[k], frames));
    for (size_t k = 0; k < d.m_InPorts.size(); k++)
        d.m_InBuffers[k] = static_cast<const float*>(jack_port_get_buffer(d.m_InPorts[k], frames));
    d.m_Bridge->Process(d.m_InBuffers.data(), static_cast<int>(d.m_InBuffers.size()),
                        d.m_OutBuffers.data(), static_cast<int>(frames));
    return 0;
}

int JackDevice::OnBufferSize(unsigned frames, void* self) {
    static_cast<JackDevice*>(self)->m_Period = static_cast<int>(frames);
    return 0;
}

int JackDevice::OnXrun(void* self) {
    static_cast<JackDevice*>(self)->m_Xruns.fetch_add(1, std::memory_order_relaxed);
    return 0;
}

// The server's notification thread, when the server quits or throws the client out.
void JackDevice::OnShutdown(jack_status_t, const char* reason, void* self) {
    JackDevice& d = *static_cast<JackDevice*>(self);
    // At most 255 characters are copied into the zeroed 256-byte array, so the text stays
    // terminated. It is written before the release store, so a thread that sees m_Lost set through
    // its acquire load also sees the whole reason.
    std::strncpy(d.m_LostReason, reason ? reason : "", sizeof d.m_LostReason - 1);
    d.m_Lost.store(true, std::memory_order_release);
}

void JackDevice::Start(LiveBridge& bridge) {
    // Must be set before activation, because the process callback may run before jack_activate
    // returns and it uses the pointer unchecked.
    m_Bridge = &bridge;
    if (jack_activate(m_Client) != 0)
        throw Failure("the JACK server " + ServerName() + " did not start the client");
    m_Active = true;
    // Ports can be connected only while the client is active, so this follows activation.
    Connect();
}

void JackDevice::Connect() {
    // Directions are seen from the graph: a physical playback port is an input that takes our
    // samples, and a capture port is an output.
    const char** playback = jack_get_ports(m_Client, nullptr, JACK_DEFAULT_AUDIO_TYPE,
                                           JackPortIsPhysical | JackPortIsInput);
    const int heard[2] = {m_Request.Left, m_Request.Right};
    // The list is null when nothing matches and otherwise ends with a null entry, so a server with
    // one playback port gets just the left side. With Left 2 and Right 3, "out 3" goes to the
    // first port and "out 4" to the second.
    for (int side = 0; side < 2 && playback && playback[side]; side++)
        if (heard[side] >= 0 && heard[side] < static_cast<int>(m_OutPorts.size()))
            jack_connect(m_Client, jack_port_name(m_OutPorts[heard[side]]), playback[side]);
    jack_free(playback);
    const char** capture = jack_get_ports(m_Client, nullptr, JACK_DEFAULT_AUDIO_TYPE,
                                          JackPortIsPhysical | JackPortIsOutput);
    for (size_t k = 0; k < m_InPorts.size() && capture && capture[k]; k++)
        jack_connect(m_Client, capture[k], jack_port_name(m_InPorts[k]));
    jack_free(capture);
}

void JackDevice::Stop() {
    // Deactivation is skipped once the server has shut the client out. Clearing m_Active makes a
    // second call, such as the destructor's, do nothing.
    if (m_Active && !m_Lost.load(std::memory_order_acquire))
        jack_deactivate(m_Client);
    m_Active = false;
}

std::string JackDevice::Lost() const {
    if (!m_Lost.load(std::memory_order_acquire))
        return "";
    return std::string("the JACK server ") + ServerName() + " stopped" +
           (m_LostReason[0] ? std::string(" (") + m_LostReason + ")" : "");
}

} // namespace host
