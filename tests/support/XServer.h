// An X server of the test's own (Xvfb), so a test can take the display away from a program, or
// run one with a display no other test moves the pointer on.
#pragma once

#include "tests/support/Process.h"

#include <memory>
#include <string>

namespace test_support {

class XServer {
public:
    // Starts Xvfb on a free display number and waits until it takes clients.
    explicit XServer(int width = 640, int height = 480);
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    // ":N", for DISPLAY.
    const std::string& Display() const { return m_Display; }
    // Ends the server at once, as a crash or a lost connection would.
    void Kill();

private:
    std::unique_ptr<Process> m_Process;
    std::string m_Display;
};

} // namespace test_support
