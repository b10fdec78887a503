/*
 * Starts an Xvfb for the test and learns its display from a pipe: the constructor returns once the
 * number has arrived, and the destructor ends the process.
 */
#include "XServer.h"

#include "tests/support/ChildProcess.h"

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <unistd.h>

extern char** environ;

namespace tooltest {

XServer::XServer() {
    int fds[2];
    if (pipe(fds) != 0)
        throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    const std::string fd = std::to_string(fds[1]);
    const char* argv[] = {"Xvfb",       "-displayfd", fd.c_str(), "-screen", "0",
                          "640x480x24", "-nolisten",  "tcp",      nullptr};
    const int rc = posix_spawnp(&m_Pid, "Xvfb", &fa, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&fa);
    // With this copy open, an Xvfb that exits early would never bring end of file to the read
    // below.
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        throw std::runtime_error("cannot start Xvfb");
    }
    // Xvfb writes its display number once it takes clients.
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    // The 60000 ms start anew for each byte; the bytes '9', '7' and a newline give ":97".
    while (poll(&p, 1, 60000) > 0) {
        char c;
        if (read(fds[0], &c, 1) != 1 || c == '\n')
            break;
        number += c;
    }
    close(fds[0]);
    if (number.empty()) {
        // No destructor runs for a constructor that throws, so the child must be ended here.
        Kill();
        throw std::runtime_error("Xvfb did not start");
    }
    m_Display = ":" + number;
}

XServer::~XServer() {
    if (m_Pid > 0) {
        kill(m_Pid, SIGTERM);
        if (child_process::WaitForExit(m_Pid, 5) < 0)
            child_process::Kill(m_Pid);
    }
}

void XServer::Kill() {
    if (m_Pid > 0)
        child_process::Kill(m_Pid);
    m_Pid = -1;
}

} // namespace tooltest
