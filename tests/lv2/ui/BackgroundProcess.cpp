/*
 * Starts a program with posix_spawnp and follows it to its end through two members: m_Pid,
 * positive while the child is unreaped, and m_Status, its exit code once reaped. Running polls and
 * reaps without blocking; Stop builds on it, and the destructor calls Stop, so the child does not
 * outlive the object.
 */
#include "BackgroundProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace lv2test {

namespace {
// Entries in env have the form NAME=value. The comparison includes the '=', so adding HOME=/x
// replaces HOME=/root but leaves HOMEDIR=/y alone.
std::vector<std::string> environment_with(const std::vector<std::string>& env) {
    std::vector<std::string> all;
    for (char** e = environ; *e; e++) {
        const std::string entry = *e;
        bool replaced = false;
        for (const std::string& add : env)
            if (entry.compare(0, add.find('=') + 1, add, 0, add.find('=') + 1) == 0)
                replaced = true;
        if (!replaced)
            all.push_back(entry);
    }
    all.insert(all.end(), env.begin(), env.end());
    return all;
}

// The pointers refer into strings, which must stay alive and unchanged until the spawn; the
// closing null ends the list as exec requires.
std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> p;
    for (std::string& s : strings)
        p.push_back(s.data());
    p.push_back(nullptr);
    return p;
}
} // namespace

BackgroundProcess::BackgroundProcess(const std::vector<std::string>& argv,
                                     const std::vector<std::string>& env, const std::string& log,
                                     const std::string& cwd) {
    std::vector<std::string> args = argv;
    std::vector<std::string> vars = environment_with(env);
    std::vector<char*> argp = pointers(args);
    std::vector<char*> envp = pointers(vars);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    // File actions run in the order added: descriptor 1 must already be the log when it is copied
    // to 2, and a relative log path resolves before the directory change below.
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    if (!cwd.empty())
        posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // Its own process group, so a terminal's signals meant for the test do not reach it first.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    const int rc = posix_spawnp(&m_Pid, argp[0], &fa, &attr, argp.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    // posix_spawnp returns the error number itself, so rc rather than errno goes to strerror.
    if (rc != 0)
        throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(rc));
}

BackgroundProcess::~BackgroundProcess() {
    Stop();
}

bool BackgroundProcess::Running() {
    if (m_Pid <= 0)
        return false;
    int status = 0;
    if (waitpid(m_Pid, &status, WNOHANG) == m_Pid) {
        // A death by signal is reported as a shell does: SIGTERM (15) gives 143.
        m_Status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        m_Pid = -1;
        return false;
    }
    return true;
}

int BackgroundProcess::Stop(double graceSeconds) {
    if (!Running())
        return m_Status;
    kill(m_Pid, SIGTERM);
    // Polls about every 10 ms: a grace of 2 seconds allows 200 polls before SIGKILL, after which
    // the blocking waitpid reaps the child.
    for (int i = 0; i < graceSeconds * 100; i++) {
        if (!Running())
            return m_Status;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(m_Pid, SIGKILL);
    int status = 0;
    waitpid(m_Pid, &status, 0);
    m_Pid = -1;
    m_Status = 128 + SIGKILL;
    return m_Status;
}

std::string CommandOutput(const std::string& command, const std::vector<std::string>& env) {
    std::string prefix = "env";
    for (const std::string& e : env)
        prefix += " '" + e + "'";
    std::string out;
    if (FILE* p = popen((prefix + " " + command).c_str(), "r")) {
        std::array<char, 256> buf;
        while (fgets(buf.data(), int(buf.size()), p))
            out += buf.data();
        pclose(p);
    }
    return out;
}

} // namespace lv2test
