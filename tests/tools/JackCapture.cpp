/*
 * Records JACK input ports into memory. The constructor allocates the buffers and activates the
 * client; from then on JACK calls OnProcess, which copies samples while m_Recording is set.
 * m_Frames, shared with the test's thread, says how much of each buffer is filled.
 */
#include "JackCapture.h"

#include "tests/support/Deadline.h"

#include <jack/jack.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace tooltest {

namespace {
// The test's own clients say nothing when a server is not there yet or has gone.
void Quiet(const char*) {}
// Initialising this constant installs both handlers before a function here opens a client.
const bool Quieted = (jack_set_error_function(Quiet), jack_set_info_function(Quiet), true);
} // namespace

JackCapture::JackCapture(int channels, long frames) {
    m_Client = jack_client_open("capture", JackNoStartServer, nullptr);
    if (!m_Client)
        throw std::runtime_error("the test's JACK client cannot reach the server");
    for (int c = 1; c <= channels; c++) {
        m_Ports.push_back(jack_port_register(m_Client, ("in " + std::to_string(c)).c_str(),
                                             JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0));
        // Sized in full now, so that OnProcess never allocates in JACK's thread.
        m_Samples.emplace_back(static_cast<size_t>(frames), 0.0f);
    }
    jack_set_process_callback(m_Client, OnProcess, this);
    if (jack_activate(m_Client) != 0)
        throw std::runtime_error("the test's JACK client cannot start");
}

// Deactivating first ends the callbacks before the buffers they write to are destroyed.
JackCapture::~JackCapture() {
    jack_deactivate(m_Client);
    jack_client_close(m_Client);
}

void JackCapture::Connect(const std::string& from, int channel) {
    // A client's ports exist before it is active, but take connections only once it is.
    if (!deadline::Until([&] {
            return jack_connect(m_Client, from.c_str(), jack_port_name(m_Ports.at(channel - 1))) ==
                   0;
        }))
        throw std::runtime_error("cannot connect " + from);
}

// Recording again after Stop appends, as the frame count is not reset here.
void JackCapture::Record() {
    m_Recording = true;
}

void JackCapture::Stop() {
    m_Recording = false;
}

// Channels count from 1; at() throws for one that does not exist.
std::vector<float> JackCapture::Samples(int channel) const {
    const std::vector<float>& all = m_Samples.at(channel - 1);
    return {all.begin(), all.begin() + m_Frames.load()};
}

int JackCapture::OnProcess(unsigned frames, void* self) {
    JackCapture& c = *static_cast<JackCapture*>(self);
    if (!c.m_Recording.load())
        return 0;
    const long done = c.m_Frames.load(std::memory_order_relaxed);
    const long room = static_cast<long>(c.m_Samples[0].size()) - done;
    // Clips at the end of the buffer: with 1000 frames and a period of 256, the fourth cycle has
    // room for 232, and later ones copy nothing.
    const long n = std::min(room, static_cast<long>(frames));
    for (size_t k = 0; k < c.m_Ports.size(); k++) {
        const float* in = static_cast<const float*>(jack_port_get_buffer(c.m_Ports[k], frames));
        std::copy(in, in + n, c.m_Samples[k].begin() + done);
    }
    // Published after the samples are copied, so a reader that sees the new count also sees the
    // samples below it.
    c.m_Frames.store(done + n, std::memory_order_release);
    return 0;
}

// Returns false at once when no server answers; the wait covers just the port.
bool WaitForJackPort(const std::string& name, double seconds) {
    jack_client_t* c = jack_client_open("port-watch", JackNoStartServer, nullptr);
    if (!c)
        return false;
    const bool found =
        deadline::Until([&] { return jack_port_by_name(c, name.c_str()) != nullptr; }, seconds);
    jack_client_close(c);
    return found;
}

} // namespace tooltest
