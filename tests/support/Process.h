// The one way tests start programs: a real process with its arguments and environment, standard
// input from /dev/null unless given, standard output and error captured in files (or appended to
// a log), its exit status reported as a shell does (128 + the signal that ended it). A process
// still running when its object goes is stopped gently, then killed, and always waited for.
#pragma once

#include "tests/support/Deadline.h"

#include <sys/types.h>

#include <string>
#include <vector>

namespace test_support {

struct Outcome {
    int Status = -1; // the exit status, or 128 + signal
    std::string Out;
    std::string Err;
};

// How a process is started; every field may stay as it is.
struct Launch {
    std::vector<std::string> Env;   // "NAME=value", added to this process's or replacing it
    std::vector<std::string> Unset; // names removed from the environment
    std::string Cwd;                // its folder; this process's when empty
    int Stdin = -1;                 // a descriptor for its standard input; /dev/null when -1
    int Stdout = -1;                // a descriptor for its standard output; captured when -1
    std::string Log;                // when set, standard output and error are appended here
    // A process group of its own, so a terminal's signals meant for the test do not reach it
    // first.
    bool OwnGroup = false;
    // SIGTERM when the test process ends, even when it is killed: a server left behind would
    // hold its place in a registry every later test shares.
    bool EndsWithTest = false;
};

class Process {
public:
    // argv[0] is looked up on PATH when it holds no '/'. Throws when it cannot be started.
    explicit Process(const std::vector<std::string>& argv, const Launch& how = {});
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    pid_t Pid() const { return m_Pid; }
    bool Running();
    // The exit status once it has ended and been waited for (Running, Finish, Stop), else -1.
    int ExitStatus() const { return m_Status; }
    // Waits until it ends by itself, killing it after seconds; its status and what it printed.
    Outcome Finish(double seconds = deadline::Generous);
    // Waits as long as it takes.
    Outcome Wait();
    // SIGTERM, then SIGKILL after a grace period; the exit status.
    int Stop(double graceSeconds = 3.0);
    // Ends it at once, as a crash would.
    void Kill();
    // What it printed so far (empty when it went to a descriptor or a log).
    std::string Out() const;
    std::string Err() const;

private:
    void Reaped(int waitStatus);

    pid_t m_Pid = -1;
    int m_Status = -1;
    std::string m_Capture; // a folder for out and err
};

// Starts argv and waits for it, as long as it takes.
Outcome Run(const std::vector<std::string>& argv, const Launch& how = {});

// What a shell command prints on standard output, run with env ("NAME=value") added.
std::string ShellOutput(const std::string& command, const std::vector<std::string>& env = {});

// For a child a test forked itself: its exit status (128 + the signal), or -1 while it still
// runs after seconds; and its end at once.
int WaitForExit(pid_t pid, double seconds);
void KillAndReap(pid_t pid);

} // namespace test_support
