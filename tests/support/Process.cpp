/*
 * Spawns a program with posix_spawn and keeps its pid until waitpid has collected the status. The
 * methods share m_Pid: above zero means started and not yet known to have ended, -1 means nothing
 * is left to signal or wait for. Running, Wait and Kill can each collect the status through
 * Reaped, while Finish and Stop poll Running and fall back on Kill. Unless a log takes the output,
 * a temporary folder holds it until the destructor removes it.
 */
#include "Process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace test_support {

namespace {

// "A=1" gives "A"; an entry without '=' is returned whole, since substr then takes everything.
std::string NameOf(const std::string& entry) {
    return entry.substr(0, entry.find('='));
}

std::vector<std::string> Environment(const Launch& how) {
    std::vector<std::string> all;
    for (char** e = environ; *e; e++) {
        const std::string entry = *e;
        const std::string name = NameOf(entry);
        const bool removed = std::find(how.Unset.begin(), how.Unset.end(), name) != how.Unset.end();
        const bool replaced = std::any_of(how.Env.begin(), how.Env.end(),
                                          [&](const auto& add) { return NameOf(add) == name; });
        // Dropping replaced names here keeps each from appearing twice: with "A=1" inherited and
        // "A=2" in Env, the child gets just "A=2". A name in both Unset and Env ends up set,
        // because Env is appended afterwards.
        if (!removed && !replaced)
            all.push_back(entry);
    }
    all.insert(all.end(), how.Env.begin(), how.Env.end());
    return all;
}

// The pointers lead into the strings' own buffers, so the vector must stay alive and unchanged
// while they are used. The closing null marks the end of the list for exec.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
    std::vector<char*> p;
    for (std::string& s : strings)
        p.push_back(s.data());
    p.push_back(nullptr);
    return p;
}

// A file that cannot be opened reads as an empty string, which is what Out relies on when Stdout
// went to a descriptor and no "out" file was made.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// An exit with 3 gives 3, an end by SIGKILL (9) gives 137.
int StatusOf(int w) {
    if (WIFEXITED(w))
        return WEXITSTATUS(w);
    if (WIFSIGNALED(w))
        return 128 + WTERMSIG(w);
    return -1;
}

} // namespace

Process::Process(const std::vector<std::string>& argv, const Launch& how) {
    if (argv.empty())
        throw std::invalid_argument("a process needs a program");
    std::vector<std::string> args;
    // The parent's death signal is set by a program of util-linux that then becomes this one.
    if (how.EndsWithTest)
        args = {"setpriv", "--pdeathsig", "TERM", "--"};
    args.insert(args.end(), argv.begin(), argv.end());
    // args must be complete before Pointers runs: a later insertion could move the strings and
    // leave argp dangling.
    std::vector<std::string> vars = Environment(how);
    std::vector<char*> argp = Pointers(args), envp = Pointers(vars);

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (how.Stdin >= 0)
        posix_spawn_file_actions_adddup2(&fa, how.Stdin, 0);
    else
        posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    std::string out, err;
    if (!how.Log.empty()) {
        posix_spawn_file_actions_addopen(&fa, 1, how.Log.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                         0644);
        // Must follow the opening of descriptor 1, as the child performs these actions in the
        // order they were added.
        posix_spawn_file_actions_adddup2(&fa, 1, 2);
    } else {
        char dir[] = "/tmp/dendrel-process-XXXXXX";
        if (!mkdtemp(dir)) {
            posix_spawn_file_actions_destroy(&fa);
            throw std::runtime_error("mkdtemp failed");
        }
        m_Capture = dir;
        out = m_Capture + "/out";
        err = m_Capture + "/err";
        if (how.Stdout >= 0)
            posix_spawn_file_actions_adddup2(&fa, how.Stdout, 1);
        else
            posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                             0644);
        posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    // Added after the files are opened, so a relative Log path is resolved in this process's
    // folder, whereas a program given as "./tool" is looked for in Cwd.
    if (!how.Cwd.empty())
        posix_spawn_file_actions_addchdir_np(&fa, how.Cwd.c_str());
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // Group 0 makes the child's own pid the group's number. Stop and Kill still signal that one
    // process, not the group.
    if (how.OwnGroup) {
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attr, 0);
    }
    // Looks at args, not argv: with EndsWithTest the program spawned here is setpriv, which has to
    // be found on PATH even when argv[0] is a full path.
    const bool path = args[0].find('/') == std::string::npos;
    const int rc = path ? posix_spawnp(&m_Pid, argp[0], &fa, &attr, argp.data(), envp.data())
                        : posix_spawn(&m_Pid, argp[0], &fa, &attr, argp.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        // The destructor does not run for a constructor that throws, so the capture folder has to
        // be removed here. The error comes from rc because posix_spawn returns it instead of
        // setting errno.
        m_Pid = -1;
        if (!m_Capture.empty())
            std::filesystem::remove_all(m_Capture);
        throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(rc));
    }
}

// Stops the process first, so that it is no longer writing into the folder when that is removed.
Process::~Process() {
    Stop();
    if (!m_Capture.empty())
        std::filesystem::remove_all(m_Capture);
}

void Process::Reaped(int waitStatus) {
    m_Status = StatusOf(waitStatus);
    m_Pid = -1;
}

// Not a pure query: the call that finds the process ended also collects its status. If someone
// else has collected it, m_Status stays -1.
bool Process::Running() {
    if (m_Pid <= 0)
        return false;
    int w = 0;
    const pid_t r = waitpid(m_Pid, &w, WNOHANG);
    if (r == 0)
        return true;
    // Ended, or reaped elsewhere: never signal its number again, another process may have it.
    if (r == m_Pid)
        Reaped(w);
    else
        m_Pid = -1;
    return false;
}

Outcome Process::Wait() {
    if (m_Pid > 0) {
        int w = 0;
        if (waitpid(m_Pid, &w, 0) == m_Pid)
            Reaped(w);
        else
            m_Pid = -1;
    }
    return {m_Status, Out(), Err()};
}

// A process killed for running out of time normally reports 137 (128 + 9), with the output it had
// written until then.
Outcome Process::Finish(double seconds) {
    if (!deadline::Until([this] { return !Running(); }, seconds))
        Kill();
    return {m_Status, Out(), Err()};
}

// Calling it again is harmless: once the process has ended, the stored status is returned and no
// signal is sent.
int Process::Stop(double graceSeconds) {
    if (!Running())
        return m_Status;
    kill(m_Pid, SIGTERM);
    if (!deadline::Until([this] { return !Running(); }, graceSeconds))
        Kill();
    return m_Status;
}

void Process::Kill() {
    if (m_Pid <= 0)
        return;
    kill(m_Pid, SIGKILL);
    int w = 0;
    waitpid(m_Pid, &w, 0);
    Reaped(w);
}

std::string Process::Out() const {
    return m_Capture.empty() ? "" : ReadAll(m_Capture + "/out");
}

std::string Process::Err() const {
    return m_Capture.empty() ? "" : ReadAll(m_Capture + "/err");
}

// Wait copies the output into the Outcome before p's destructor deletes the files.
Outcome Run(const std::vector<std::string>& argv, const Launch& how) {
    Process p(argv, how);
    return p.Wait();
}

std::string ShellOutput(const std::string& command, const std::vector<std::string>& env) {
    std::string prefix;
    if (!env.empty()) {
        // With env {"A=x y"} and command "ls" the shell gets: env 'A=x y' ls. The quotes keep a
        // value with spaces in one piece.
        prefix = "env";
        for (const std::string& e : env)
            prefix += " '" + e + "'";
        prefix += " ";
    }
    std::string out;
    if (FILE* p = popen((prefix + command).c_str(), "r")) {
        std::array<char, 256> buf;
        while (fgets(buf.data(), static_cast<int>(buf.size()), p))
            out += buf.data();
        pclose(p);
    }
    return out;
}

// Success also reaps the child, so its pid must not be passed to KillAndReap afterwards.
int WaitForExit(pid_t pid, double seconds) {
    int status = -1;
    deadline::Until(
        [&] {
            int w = 0;
            if (waitpid(pid, &w, WNOHANG) != pid)
                return false;
            status = StatusOf(w);
            return true;
        },
        seconds);
    return status;
}

void KillAndReap(pid_t pid) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

} // namespace test_support
