/*
 * Starts ombrix-host or another program through test_support and hands back its Outcome, either in
 * one blocking call or through a HostProcess that runs beside the test. Both ways of starting the
 * host build their arguments with HostArgv. The rest reads and writes the files the tests work on,
 * in folders that last as long as their TempDir.
 */
#include "ToolProcess.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace tooltest {

namespace {

std::vector<std::string> HostArgv(const std::vector<std::string>& args) {
    std::vector<std::string> argv{OMBRIX_HOST};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

} // namespace

Outcome RunHost(const std::vector<std::string>& args, const std::vector<std::string>& unset) {
    test_support::Launch how;
    how.Unset = unset;
    return test_support::Run(HostArgv(args), how);
}

Outcome RunProgram(const std::vector<std::string>& argv) {
    return test_support::Run(argv);
}

HostProcess::HostProcess(const std::vector<std::string>& args, int stdinFd, int stdoutFd) {
    test_support::Launch how;
    how.Stdin = stdinFd;
    how.Stdout = stdoutFd;
    m_Process = std::make_unique<test_support::Process>(HostArgv(args), how);
}

HostProcess::~HostProcess() {
    // As before: a host a test leaves behind is ended at once.
    m_Process->Kill();
}

Outcome HostProcess::Finish(double timeoutSeconds) {
    return m_Process->Finish(timeoutSeconds);
}

std::string Replace(std::string s, const std::string& from, const std::string& to) {
    // The search goes on behind the inserted text, so a to that contains from is not replaced
    // again: "aa" with "a" to "ab" gives "abab".
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
    return s;
}

// A file that cannot be opened reads as "".
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

TempDir::TempDir() {
    // mkdtemp writes the final name over the X's, so this must be a writable array.
    char path[] = "/tmp/ombrix-host-test-XXXXXX";
    if (!mkdtemp(path))
        throw std::runtime_error("mkdtemp failed");
    m_Path = path;
}

TempDir::~TempDir() {
    std::filesystem::remove_all(m_Path);
}

std::vector<std::string> TempDir::Files() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(m_Path))
        names.push_back(e.path().filename().string());
    // directory_iterator promises no order; sorted listings can be compared with ==.
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace tooltest
