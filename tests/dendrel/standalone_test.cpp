// The standalone program as a user meets it: started on the display, clicked through with real
// pointer events from the X server, closed with its "X" button.
#include "tests/support/ChildProcess.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

namespace {

using child_process::WaitForExit;

std::string Shell(const std::string& command) {
    return child_process::Output(command);
}

void ClickAt(int x, int y) {
    Shell("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 1");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

TEST(Standalone, shows_the_editor_at_100_100_runs_until_X_is_clicked_and_exits_0) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        execl(DENDREL_PROGRAM_PATH, DENDREL_PROGRAM_PATH, static_cast<char*>(nullptr));
        _exit(127);
    }
    const std::string id = Shell("timeout 60 xdotool search --sync --onlyvisible --pid " +
                                 std::to_string(pid) + " 2>/dev/null | head -n 1");
    ASSERT_FALSE(id.empty()) << "no window appeared";
    const std::string geometry = Shell("xdotool getwindowgeometry --shell " + id);
    EXPECT_NE(geometry.find("X=100\n"), std::string::npos) << geometry;
    EXPECT_NE(geometry.find("Y=100\n"), std::string::npos) << geometry;
    EXPECT_NE(geometry.find("WIDTH=214\n"), std::string::npos) << geometry;
    EXPECT_NE(geometry.find("HEIGHT=244\n"), std::string::npos) << geometry;

    ClickAt(100 + 177, 100 + 235); // "E": randomise
    ClickAt(100 + 159, 100 + 177); // view 3
    ClickAt(100 + 108, 100 + 235); // "@": breed
    EXPECT_EQ(WaitForExit(pid, 0), -1) << "the program ended before its editor was closed";

    ClickAt(100 + 10, 100 + 10); // "X"
    const int status = WaitForExit(pid, 60);
    if (status == -1)
        child_process::Kill(pid);
    EXPECT_EQ(status, 0);
}

} // namespace
