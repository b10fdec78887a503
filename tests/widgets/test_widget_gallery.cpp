// Starts the gallery program as a user would and closes it with Escape.
#include "tests/support/Process.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using test_support::ShellOutput;

TEST(WidgetGallery, shows_one_window_with_the_whole_kit_and_closes_on_escape) {
    test_support::Process gallery({WIDGET_GALLERY});

    const std::string window = ShellOutput("timeout 60 xdotool search --sync --onlyvisible --pid " +
                                           std::to_string(gallery.Pid()));
    ASSERT_FALSE(window.empty()) << "no window appeared";
    const std::string id = window.substr(0, window.find('\n'));
    const std::string geometry = ShellOutput("xdotool getwindowgeometry --shell " + id);
    EXPECT_NE(geometry.find("WIDTH=640"), std::string::npos) << geometry;
    EXPECT_NE(geometry.find("HEIGHT=416"), std::string::npos) << geometry;

    // Keys go to the window under the pointer: there is no window manager to give focus.
    ShellOutput("xdotool mousemove --window " + id + " 320 140 key Escape");
    const test_support::Outcome r = gallery.Finish();
    EXPECT_EQ(r.Status, 0) << r.Err;
}

} // namespace
