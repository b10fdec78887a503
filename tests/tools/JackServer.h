// A JACK server of the test's own: the dummy backend, so no sound card is needed, under a name
// no other test or program uses. Clients reach it through JACK_DEFAULT_SERVER, which the
// constructor sets for this process and the programs it starts.
#pragma once

#include <string>
#include <sys/types.h>

namespace tooltest {

class JackServer {
public:
    explicit JackServer(int rate = 48000, int period = 256);
    ~JackServer();
    JackServer(const JackServer&) = delete;
    JackServer& operator=(const JackServer&) = delete;

    const std::string& Name() const { return m_Name; }
    // Asks the server to quit and waits until it has. Never SIGKILL: a server killed so keeps
    // its entry in the machine's JACK registry, which has room for eight.
    void Stop();
    // Stops the server's process as a hung server would be (SIGSTOP), and lets it go on again.
    void Freeze();
    void Thaw();

private:
    pid_t m_Pid = -1;
    std::string m_Name;
};

} // namespace tooltest
