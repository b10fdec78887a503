/*
 * Starts Xvfb and learns its display number through a pipe: the server inherits the write end, and
 * the constructor reads digits up to the newline, so "99" becomes ":99".
 */
#include "XServer.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace test_support {

XServer::XServer(int width, int height) {
    int fds[2];
    if (pipe(fds) != 0)
        throw std::runtime_error("pipe failed");
    // Just the read end closes on exec; the write end must stay open through setpriv into Xvfb.
    fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    Launch how;
    how.Log = "/dev/null";
    how.EndsWithTest = true;
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    try {
        m_Process = std::make_unique<Process>(
            std::vector<std::string>{"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0",
                                     screen, "-nolisten", "tcp"},
            how);
    } catch (...) {
        close(fds[0]);
        close(fds[1]);
        throw;
    }
    // While this copy stayed open, a server that died early would never cause end of file, and
    // poll would wait out its whole timeout.
    close(fds[1]);
    // Xvfb writes its display number once it takes clients.
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    // The timeout starts afresh for each byte.
    while (poll(&p, 1, static_cast<int>(deadline::Generous * 1000)) > 0) {
        char c;
        if (read(fds[0], &c, 1) != 1 || c == '\n')
            break;
        number += c;
    }
    close(fds[0]);
    if (number.empty()) {
        Kill();
        throw std::runtime_error("Xvfb did not start");
    }
    m_Display = ":" + number;
}

XServer::~XServer() {
    if (m_Process)
        m_Process->Stop(5);
}

void XServer::Kill() {
    if (m_Process)
        m_Process->Kill();
}

} // namespace test_support
