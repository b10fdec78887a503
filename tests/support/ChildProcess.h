// Programs started by tests: the output of a shell command, and the end of a child process.
#pragma once

#include <signal.h>
#include <sys/wait.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

namespace child_process {

// What `command` prints on standard output (run by the shell; tests build it from fixed parts).
inline std::string Output(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        std::array<char, 256> buf;
        while (fgets(buf.data(), buf.size(), p))
            out += buf.data();
        pclose(p);
    }
    return out;
}

// The exit status of `pid` (128 + the signal when one ended it), or -1 while it still runs after
// `seconds`.
inline int WaitForExit(pid_t pid, double seconds) {
    for (int i = 0;; i++) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (i >= seconds * 100)
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

inline void Kill(pid_t pid) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

} // namespace child_process
