// A JACK server of the test's own: the dummy backend, so no sound card is needed, under a name
// no other running test uses. Clients reach it through JACK_DEFAULT_SERVER, which the
// constructor sets for this process and the programs it starts.
//
// The machine's JACK registry has room for eight servers, shared by every program: the tests
// that start one take turns (the suite's resource lock "jackd"), a server is stopped gently and
// ends with the test process even when that is killed, and what its clients leave behind in
// shared memory is removed when the object goes.
#pragma once

#include "tests/support/Process.h"

#include <memory>
#include <string>

namespace test_support {

class JackServer {
public:
    explicit JackServer(int rate = 48000, int period = 256);
    ~JackServer();
    JackServer(const JackServer&) = delete;
    JackServer& operator=(const JackServer&) = delete;

    const std::string& Name() const { return m_Name; }
    pid_t Pid() const { return m_Process ? m_Process->Pid() : -1; }
    // Asks the server to quit and waits until it has. Never SIGKILL unless it does not quit:
    // a server killed so keeps its entry in the registry.
    void Stop();
    // Stops the server's process as a hung server would be (SIGSTOP), and lets it go on again.
    void Freeze();
    void Thaw();

private:
    std::unique_ptr<Process> m_Process;
    std::string m_Name;
    int m_NameLock = -1;
};

} // namespace test_support
