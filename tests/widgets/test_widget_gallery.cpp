// Starts the gallery program as a user would and closes it with Escape.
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

std::string Output(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[256];
        while (fgets(buf, sizeof buf, p))
            out += buf;
        pclose(p);
    }
    return out;
}

// The exit status of `pid`, or -1 if it is still running after `seconds`.
int WaitFor(pid_t pid, double seconds) {
    for (int i = 0; i < seconds * 100; ++i) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}

TEST(WidgetGallery, shows_one_window_with_the_whole_kit_and_closes_on_escape) {
    char* argv[] = {const_cast<char*>(WIDGET_GALLERY), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, WIDGET_GALLERY, nullptr, nullptr, argv, environ), 0);

    const std::string window =
        Output("timeout 10 xdotool search --sync --onlyvisible --pid " + std::to_string(pid));
    ASSERT_FALSE(window.empty()) << "no window appeared";
    const std::string id = window.substr(0, window.find('\n'));
    const std::string geometry = Output("xdotool getwindowgeometry --shell " + id);
    EXPECT_NE(geometry.find("WIDTH=640"), std::string::npos) << geometry;
    EXPECT_NE(geometry.find("HEIGHT=416"), std::string::npos) << geometry;

    // Keys go to the window under the pointer: there is no window manager to give focus.
    Output("xdotool mousemove --window " + id + " 320 140 key Escape");
    const int status = WaitFor(pid, 10);
    if (status < 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    EXPECT_EQ(status, 0);
}

} // namespace
