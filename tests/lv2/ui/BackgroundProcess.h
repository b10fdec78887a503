// A program a test leaves running beside it (a display server, an audio server, a host), with
// its own environment and its output in a log file. Stopped, and waited for, by its own id.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace lv2test {

class BackgroundProcess {
public:
    // argv[0] is looked up on PATH; env entries ("NAME=value") are added to this process's
    // environment. Descriptors opened without close-on-exec are inherited. It starts in the
    // folder cwd, or in this process's when cwd is empty.
    BackgroundProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                      const std::string& log, const std::string& cwd = "");
    // Stops the program if it still runs.
    ~BackgroundProcess();
    BackgroundProcess(const BackgroundProcess&) = delete;
    BackgroundProcess& operator=(const BackgroundProcess&) = delete;

    pid_t Pid() const { return m_Pid; }
    bool Running();
    // SIGTERM, then SIGKILL after a grace period; returns the exit status (128 + signal).
    int Stop(double graceSeconds = 3.0);

private:
    pid_t m_Pid = -1;
    int m_Status = -1;
};

// What a shell command prints on standard output, run with env added to its environment.
std::string CommandOutput(const std::string& command, const std::vector<std::string>& env);

} // namespace lv2test
