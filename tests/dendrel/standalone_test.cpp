// The standalone program as a user meets it: started on the display, clicked through with real
// pointer events from the X server, closed with its "X" button.
#include "tests/support/Process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

namespace {

std::string Shell(const std::string& command) {
    return test_support::ShellOutput(command);
}

void ClickAt(int x, int y) {
    Shell("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 1");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

TEST(Standalone, shows_the_editor_at_100_100_runs_until_X_is_clicked_and_exits_0) {
    test_support::Process program({DENDREL_PROGRAM_PATH});
    const std::string id = Shell("timeout 60 xdotool search --sync --onlyvisible --pid " +
                                 std::to_string(program.Pid()) + " 2>/dev/null | head -n 1");
    ASSERT_FALSE(id.empty()) << "no window appeared";
    const std::string geometry = Shell("xdotool getwindowgeometry --shell " + id);
    EXPECT_NE(geometry.find("X=100\n"), std::string::npos) << geometry;
    EXPECT_NE(geometry.find("Y=100\n"), std::string::npos) << geometry;
    EXPECT_NE(geometry.find("WIDTH=214\n"), std::string::npos) << geometry;
    EXPECT_NE(geometry.find("HEIGHT=244\n"), std::string::npos) << geometry;

    ClickAt(100 + 177, 100 + 235); // "E": randomise
    ClickAt(100 + 159, 100 + 177); // view 3
    ClickAt(100 + 108, 100 + 235); // "@": breed
    EXPECT_TRUE(program.Running()) << "the program ended before its editor was closed";

    ClickAt(100 + 10, 100 + 10); // "X"
    const test_support::Outcome r = program.Finish();
    EXPECT_EQ(r.Status, 0) << r.Err;
}

} // namespace
