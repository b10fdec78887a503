#include "JackServer.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace test_support {

namespace {

// Whether a server of that name takes clients, asked with JACK's own tool, which never starts
// one.
bool Answers(const std::string& name) {
    return Run({"jack_wait", "-s", name, "-c"}).Out.find("not running") == std::string::npos;
}

// JACK frees the registry place of a server that was killed only when a server of the same name
// starts. Test servers therefore take their names from a fixed few, each held by a lock for the
// server's life, so that the next test takes over, and frees, whatever a killed one left.
constexpr int Names = 8;

// The lock of the first free name, or -1 while every name is held. A name whose lock is free but
// whose server still answers belongs to a server that outlived its test: it is passed over.
int TakeName(int& which) {
    for (int k = 0; k < Names; k++) {
        const std::string path = "/tmp/dendrel-test-jackd-" + std::to_string(k) + ".lock";
        const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0)
            continue;
        if (flock(fd, LOCK_EX | LOCK_NB) == 0 && !Answers("dendrel-test-" + std::to_string(k))) {
            which = k;
            return fd;
        }
        close(fd);
    }
    return -1;
}

// Whether some process has JACK's registry mapped: every server and client does while it runs.
// A process whose map this one may not read (a container's first process) counts as a user when
// it is a server.
bool RegistryInUse(const std::string& registry) {
    std::error_code e;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", e)) {
        const std::string pid = entry.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream maps(entry.path() / "maps");
        std::string line;
        if (!maps || !std::getline(maps, line)) {
            std::string name;
            std::getline(std::ifstream(entry.path() / "comm"), name);
            if (name.rfind("jackd", 0) == 0)
                return true;
            continue;
        }
        do {
            if (line.size() >= registry.size() &&
                line.compare(line.size() - registry.size(), registry.size(), registry) == 0)
                return true;
        } while (std::getline(maps, line));
    }
    return false;
}

// A registry that no process uses but that is full of places of servers killed long ago (of
// other names) would refuse every new server: with nobody to lose it, it goes, and the next
// server makes a fresh one.
void DropUnusedRegistry() {
    const std::string registry = "/dev/shm/jack-shm-registry";
    std::error_code e;
    if (std::filesystem::exists(registry, e) && !RegistryInUse(registry))
        std::filesystem::remove(registry, e);
}

} // namespace

JackServer::JackServer(int rate, int period) {
    int which = 0;
    if (!deadline::Until([&] { return (m_NameLock = TakeName(which)) >= 0; }, deadline::Generous,
                         [] { std::this_thread::sleep_for(std::chrono::milliseconds(100)); }))
        throw std::runtime_error("every test JACK server name stayed in use");
    m_Name = "dendrel-test-" + std::to_string(which);
    setenv("JACK_DEFAULT_SERVER", m_Name.c_str(), 1);
    Launch how;
    how.Log = "/dev/null";
    how.Env = {"JACK_NO_AUDIO_RESERVATION=1"};
    how.EndsWithTest = true;
    // No real-time scheduling: a test has no right to it, and the ring must cope without.
    // Synchronous: a late cycle waits for every client instead of passing on half a graph.
    const std::vector<std::string> argv{"jackd",
                                        "-n",
                                        m_Name,
                                        "-r",
                                        "-S",
                                        "-d",
                                        "dummy",
                                        "-r",
                                        std::to_string(rate),
                                        "-p",
                                        std::to_string(period)};
    // Other programs' servers may hold the registry's few places for a while: try again.
    for (int attempt = 0; attempt < 60; attempt++) {
        m_Process = std::make_unique<Process>(argv, how);
        const bool up = deadline::Until(
            [&] { return !m_Process->Running() || Answers(m_Name); }, deadline::Generous,
            [] { std::this_thread::sleep_for(std::chrono::milliseconds(50)); });
        if (up && m_Process->Running())
            return;
        Stop();
        DropUnusedRegistry();
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    close(m_NameLock);
    throw std::runtime_error("jackd " + m_Name + " did not start");
}

JackServer::~JackServer() {
    Stop();
    // The semaphores of clients that were killed stay behind, named after the server. Only now:
    // a client that outlived its server may still be closing on them.
    std::error_code e;
    const std::string mark = "_" + m_Name + "_";
    for (const auto& f : std::filesystem::directory_iterator("/dev/shm", e)) {
        const std::string n = f.path().filename().string();
        if (n.rfind("jack_sem.", 0) == 0 && n.find(mark) != std::string::npos)
            std::filesystem::remove(f.path(), e);
    }
    // Only after the clean-up: the next holder of the name must not lose its clients' semaphores.
    close(m_NameLock);
}

void JackServer::Freeze() {
    if (m_Process && m_Process->Running())
        kill(m_Process->Pid(), SIGSTOP);
}

void JackServer::Thaw() {
    if (m_Process && m_Process->Running())
        kill(m_Process->Pid(), SIGCONT);
}

void JackServer::Stop() {
    if (!m_Process)
        return;
    // A frozen server would keep the request to quit until it runs again.
    Thaw();
    m_Process->Stop(10);
    m_Process.reset();
}

} // namespace test_support
