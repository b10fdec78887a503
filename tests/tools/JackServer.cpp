#include "JackServer.h"

#include "tests/support/ChildProcess.h"

#include <jack/jack.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <stdexcept>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace tooltest {

namespace {
void Quiet(const char*) {}
} // namespace

JackServer::JackServer(int rate, int period) {
    static int count = 0;
    m_Name = "dendrel-test-" + std::to_string(getpid()) + "-" + std::to_string(++count);
    setenv("JACK_DEFAULT_SERVER", m_Name.c_str(), 1);
    jack_set_error_function(Quiet);
    jack_set_info_function(Quiet);
    const std::string r = std::to_string(rate), p = std::to_string(period);
    // No real-time scheduling: a test has no right to it, and the ring must cope without.
    // Synchronous: a late cycle waits for every client instead of passing on half a graph.
    const char* argv[] = {"jackd", "-n", m_Name.c_str(), "-r", "-S",      "-d",
                          "dummy", "-r", r.c_str(),      "-p", p.c_str(), nullptr};
    // Other programs' servers may hold the registry's few places for a while: try again.
    for (int attempt = 0; attempt < 60; attempt++) {
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
        const int rc =
            posix_spawnp(&m_Pid, "jackd", &fa, nullptr, const_cast<char**>(argv), environ);
        posix_spawn_file_actions_destroy(&fa);
        if (rc != 0)
            throw std::runtime_error("cannot start jackd");
        for (int i = 0; i < 500; i++) {
            if (jack_client_t* c = jack_client_open("probe", JackNoStartServer, nullptr)) {
                jack_client_close(c);
                return;
            }
            if (child_process::WaitForExit(m_Pid, 0.02) >= 0)
                break;
        }
        Stop();
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    throw std::runtime_error("jackd " + m_Name + " did not start");
}

JackServer::~JackServer() {
    Stop();
}

void JackServer::Freeze() {
    if (m_Pid > 0)
        kill(m_Pid, SIGSTOP);
}

void JackServer::Thaw() {
    if (m_Pid > 0)
        kill(m_Pid, SIGCONT);
}

void JackServer::Stop() {
    if (m_Pid <= 0)
        return;
    // A frozen server would keep the request to quit until it runs again.
    Thaw();
    kill(m_Pid, SIGTERM);
    if (child_process::WaitForExit(m_Pid, 10) < 0)
        child_process::Kill(m_Pid);
    m_Pid = -1;
}

} // namespace tooltest
