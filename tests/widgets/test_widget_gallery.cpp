// Starts the gallery program as a user would and closes it with Escape.
#include "tests/support/ChildProcess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

using child_process::Output;
using child_process::WaitForExit;

TEST(WidgetGallery, shows_one_window_with_the_whole_kit_and_closes_on_escape) {
    char* argv[] = {const_cast<char*>(WIDGET_GALLERY), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, WIDGET_GALLERY, nullptr, nullptr, argv, environ), 0);

    const std::string window =
        Output("timeout 60 xdotool search --sync --onlyvisible --pid " + std::to_string(pid));
    ASSERT_FALSE(window.empty()) << "no window appeared";
    const std::string id = window.substr(0, window.find('\n'));
    const std::string geometry = Output("xdotool getwindowgeometry --shell " + id);
    EXPECT_NE(geometry.find("WIDTH=640"), std::string::npos) << geometry;
    EXPECT_NE(geometry.find("HEIGHT=416"), std::string::npos) << geometry;

    // Keys go to the window under the pointer: there is no window manager to give focus.
    Output("xdotool mousemove --window " + id + " 320 140 key Escape");
    const int status = WaitForExit(pid, 60);
    if (status < 0)
        child_process::Kill(pid);
    EXPECT_EQ(status, 0);
}

} // namespace
