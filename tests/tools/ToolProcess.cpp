#include "ToolProcess.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace tooltest {

namespace {

pid_t Spawn(const std::vector<std::string>& argv, const std::string& out, const std::string& err,
            const std::vector<std::string>& unset, bool searchPath, int inFd = -1, int outFd = -1) {
    std::vector<std::string> env;
    for (char** e = environ; *e; e++) {
        const std::string var = *e;
        const std::string name = var.substr(0, var.find('='));
        if (std::find(unset.begin(), unset.end(), name) == unset.end())
            env.push_back(var);
    }
    std::vector<char*> cargv, cenv;
    for (const std::string& a : argv)
        cargv.push_back(const_cast<char*>(a.c_str()));
    cargv.push_back(nullptr);
    for (const std::string& e : env)
        cenv.push_back(const_cast<char*>(e.c_str()));
    cenv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (inFd >= 0)
        posix_spawn_file_actions_adddup2(&fa, inFd, 0);
    else
        posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    if (outFd >= 0)
        posix_spawn_file_actions_adddup2(&fa, outFd, 1);
    else
        posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    const int rc =
        searchPath ? posix_spawnp(&pid, argv[0].c_str(), &fa, nullptr, cargv.data(), cenv.data())
                   : posix_spawn(&pid, argv[0].c_str(), &fa, nullptr, cargv.data(), cenv.data());
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0)
        throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(rc));
    return pid;
}

int StatusOf(int w) {
    if (WIFEXITED(w))
        return WEXITSTATUS(w);
    if (WIFSIGNALED(w))
        return 128 + WTERMSIG(w);
    return -1;
}

Outcome RunAndWait(const std::vector<std::string>& argv, const std::vector<std::string>& unset,
                   bool searchPath) {
    TempDir capture;
    const std::string out = capture / "out", err = capture / "err";
    const pid_t pid = Spawn(argv, out, err, unset, searchPath);
    int w = 0;
    waitpid(pid, &w, 0);
    return {StatusOf(w), ReadFile(out), ReadFile(err)};
}

std::vector<std::string> HostArgv(const std::vector<std::string>& args) {
    std::vector<std::string> argv{OMBRIX_HOST};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

} // namespace

Outcome RunHost(const std::vector<std::string>& args, const std::vector<std::string>& unset) {
    return RunAndWait(HostArgv(args), unset, false);
}

Outcome RunProgram(const std::vector<std::string>& argv) {
    return RunAndWait(argv, {}, true);
}

HostProcess::HostProcess(const std::vector<std::string>& args, int stdinFd, int stdoutFd) {
    char out[] = "/tmp/ombrix-host-out-XXXXXX", err[] = "/tmp/ombrix-host-err-XXXXXX";
    close(mkstemp(out));
    close(mkstemp(err));
    m_OutPath = out;
    m_ErrPath = err;
    m_Pid = Spawn(HostArgv(args), m_OutPath, m_ErrPath, {}, false, stdinFd, stdoutFd);
}

HostProcess::~HostProcess() {
    if (m_Pid > 0) {
        kill(m_Pid, SIGKILL);
        waitpid(m_Pid, nullptr, 0);
    }
    unlink(m_OutPath.c_str());
    unlink(m_ErrPath.c_str());
}

Outcome HostProcess::Finish(double timeoutSeconds) {
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                              std::chrono::duration<double>(timeoutSeconds));
    int w = 0;
    while (waitpid(m_Pid, &w, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(m_Pid, SIGKILL);
            waitpid(m_Pid, &w, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    m_Pid = -1;
    return {StatusOf(w), ReadFile(m_OutPath), ReadFile(m_ErrPath)};
}

std::string Replace(std::string s, const std::string& from, const std::string& to) {
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
    return s;
}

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
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace tooltest
