// A JACK client of the test that records what arrives at its input ports, as a listener would
// hear it, into memory set aside at the start.
#pragma once

#include <atomic>
#include <string>
#include <vector>

typedef struct _jack_client jack_client_t;
typedef struct _jack_port jack_port_t;

namespace tooltest {

class JackCapture {
public:
    // Ports "in 1" ... "in channels" on a client called "capture"; room for frames frames each.
    JackCapture(int channels, long frames);
    ~JackCapture();
    JackCapture(const JackCapture&) = delete;
    JackCapture& operator=(const JackCapture&) = delete;

    // Connects another client's output port, e.g. "dendrel:out 1", to "in channel" (from 1),
    // waiting for that client to become active.
    void Connect(const std::string& from, int channel);
    // Recording from now on, until the room is full or Stop.
    void Record();
    void Stop();
    // The samples of channel (from 1) recorded so far.
    std::vector<float> Samples(int channel) const;

private:
    static int OnProcess(unsigned frames, void* self);

    jack_client_t* m_Client = nullptr;
    std::vector<jack_port_t*> m_Ports;
    std::vector<std::vector<float>> m_Samples;
    std::atomic<long> m_Frames{0};
    std::atomic<bool> m_Recording{false};
};

// Waits up to seconds for a port of that name to exist on the server.
bool WaitForJackPort(const std::string& name, double seconds);

} // namespace tooltest
