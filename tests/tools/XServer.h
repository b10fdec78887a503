// An X server of the test's own (Xvfb), so a test can take the display away from a program.
#pragma once

#include <string>
#include <sys/types.h>

namespace tooltest {

class XServer {
public:
    // Starts Xvfb on a free display number and waits until it takes clients.
    XServer();
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    // ":N", for DISPLAY.
    const std::string& Display() const { return m_Display; }
    // Ends the server at once, as a crash or a lost connection would.
    void Kill();

private:
    pid_t m_Pid = -1;
    std::string m_Display;
};

} // namespace tooltest
