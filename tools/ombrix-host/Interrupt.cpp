#include "Interrupt.h"

#include "Failure.h"

#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace host {

namespace {

volatile std::sig_atomic_t g_Signal = 0;
volatile std::sig_atomic_t g_ExitAtOnce = 0;
bool g_KeepState = false;

// Fixed storage: the handler may only read memory that is never freed or moved.
constexpr int MaxUnfinished = 8;
char g_Unfinished[MaxUnfinished][PATH_MAX];
volatile std::sig_atomic_t g_InUse[MaxUnfinished];
char g_Prefix[256] = "ombrix-host";

const char* SignalName(int sig) {
    switch (sig) {
    case SIGINT:
        return "SIGINT";
    case SIGTERM:
        return "SIGTERM";
    default:
        return "SIGHUP";
    }
}

void Say(const char* text) {
    // Nothing more can be done when standard error is gone.
    if (write(STDERR_FILENO, text, std::strlen(text)) < 0)
        return;
}

extern "C" void OnSignal(int sig) {
    const bool again = g_Signal != 0;
    if (!again)
        g_Signal = sig;
    if (!again && !g_ExitAtOnce)
        return;
    // Only async-signal-safe calls from here on.
    for (int i = 0; i < MaxUnfinished; i++)
        if (g_InUse[i])
            unlink(g_Unfinished[i]);
    Say(g_Prefix);
    Say(": interrupted by ");
    Say(SignalName(sig));
    Say("\n");
    _exit(128 + sig);
}

} // namespace

void CatchInterrupts(const std::string& command) {
    std::snprintf(g_Prefix, sizeof g_Prefix, "ombrix-host %s", command.c_str());
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    // The three are handled alike, and one handler at a time.
    for (int sig : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&sa.sa_mask, sig);
    // No SA_RESTART: a blocked call returns EINTR, so the command sees the signal.
    for (int sig : {SIGINT, SIGTERM, SIGHUP})
        sigaction(sig, &sa, nullptr);
}

bool Interrupted() {
    return g_Signal != 0;
}

int InterruptSignal() {
    return g_Signal;
}

void StopIfInterrupted() {
    if (Interrupted())
        throw Failure(std::string("interrupted by ") + SignalName(g_Signal), 128 + g_Signal);
}

void KeepStateOnInterrupt() {
    g_KeepState = true;
}

ExitOnInterrupt::ExitOnInterrupt(Earlier earlier) : m_Outer(g_ExitAtOnce == 0 && !g_KeepState) {
    if (g_KeepState)
        return;
    g_ExitAtOnce = 1;
    // A signal that came just before the scope found the flag clear and only set its own. Any
    // signal after it ends the process from the handler, so a write can go on without a check.
    if (Interrupted() && earlier == Earlier::Stops) {
        if (m_Outer)
            g_ExitAtOnce = 0;
        StopIfInterrupted();
    }
}

ExitOnInterrupt::~ExitOnInterrupt() {
    if (m_Outer)
        g_ExitAtOnce = 0;
}

int RegisterUnfinished(const std::string& path) {
    if (path.size() >= PATH_MAX)
        return -1;
    for (int i = 0; i < MaxUnfinished; i++) {
        if (!g_InUse[i]) {
            std::memcpy(g_Unfinished[i], path.c_str(), path.size() + 1);
            g_InUse[i] = 1;
            return i;
        }
    }
    return -1;
}

void ForgetUnfinished(int ticket) {
    if (ticket >= 0 && ticket < MaxUnfinished)
        g_InUse[ticket] = 0;
}

} // namespace host
