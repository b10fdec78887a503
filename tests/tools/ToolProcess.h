// Running the built host as a user does, through the suite's one launcher: a real process with
// arguments, its standard output and error captured, its exit status reported.
#pragma once

#include "tests/support/Process.h"

#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

namespace tooltest {

using test_support::Outcome;

// Runs ombrix-host with args and waits. Variables named in unset are removed from its
// environment.
Outcome RunHost(const std::vector<std::string>& args, const std::vector<std::string>& unset = {});

// Any program, found on PATH.
Outcome RunProgram(const std::vector<std::string>& argv);

// A host process left running; Finish waits for it (killing it after timeoutSeconds). Its
// standard input is /dev/null and its standard output a file, unless descriptors are given.
class HostProcess {
public:
    explicit HostProcess(const std::vector<std::string>& args, int stdinFd = -1, int stdoutFd = -1);
    ~HostProcess();
    pid_t Pid() const { return m_Process->Pid(); }
    Outcome Finish(double timeoutSeconds = deadline::Generous);

private:
    std::unique_ptr<test_support::Process> m_Process;
};

std::string ReadFile(const std::string& path);
// s with every from replaced by to.
std::string Replace(std::string s, const std::string& from, const std::string& to);
void WriteFile(const std::string& path, const std::string& text);

// A fresh folder, removed with everything in it at the end.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::string& Path() const { return m_Path; }
    std::string operator/(const std::string& name) const { return m_Path + "/" + name; }
    // The names of the files in it, sorted.
    std::vector<std::string> Files() const;

private:
    std::string m_Path;
};

} // namespace tooltest
