#include "bench/CpuShare.h"

#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The X server of $DISPLAY: a process whose name starts with X and one of whose arguments is
// the display, ":99" for DISPLAY=:99.
long FindServer() {
    if (const char* pid = std::getenv("DENDREL_X_SERVER_PID"))
        return std::atol(pid);
    const char* display = std::getenv("DISPLAY");
    if (!display)
        return 0;
    std::string wanted = display;
    wanted = wanted.substr(0, wanted.find('.', wanted.find(':')));
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream in(entry.path() / "cmdline");
        std::vector<std::string> args;
        for (std::string arg; std::getline(in, arg, '\0');)
            args.push_back(arg);
        if (args.empty())
            continue;
        const std::string program = std::filesystem::path(args[0]).filename();
        if (program.empty() || program[0] != 'X')
            continue;
        for (size_t i = 1; i < args.size(); i++)
            if (args[i] == wanted)
                return std::atol(name.c_str());
    }
    return 0;
}

// utime + stime from /proc/PID/stat: counted in clock ticks, a hundredth of a second here.
double TickSeconds(long pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    if (close == std::string::npos || close + 2 > text.size())
        return -1;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    // The fields after the name start at the third; utime and stime are the 14th and 15th.
    for (int n = 3; n <= 15 && fields >> field; n++) {
        if (n == 14)
            utime = std::stoull(field);
        if (n == 15)
            stime = std::stoull(field);
    }
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

} // namespace

double CpuSeconds(long pid) {
    // The process's own CPU clock: every thread's run time to the nanosecond, those that have
    // ended included, where a sum over the threads living now would lose them. A frame's few
    // hundred microseconds add up to a share the ticks could only guess at within a run.
    clockid_t clock;
    timespec t;
    if (clock_getcpuclockid(pid_t(pid), &clock) == 0 && clock_gettime(clock, &t) == 0)
        return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
    return TickSeconds(pid);
}

double WallSeconds() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

CpuShare::CpuShare() : m_Server(FindServer()) {}

void CpuShare::Start() {
    m_Wall = WallSeconds();
    m_Self = CpuSeconds(getpid());
    m_ServerCpu = m_Server > 0 ? CpuSeconds(m_Server) : 0;
}

void CpuShare::Stop() {
    const double wall = WallSeconds() - m_Wall;
    if (wall <= 0)
        return;
    m_Span = wall;
    m_Client = (CpuSeconds(getpid()) - m_Self) / wall;
    m_ServerShare = m_Server > 0 ? (CpuSeconds(m_Server) - m_ServerCpu) / wall : 0;
}
