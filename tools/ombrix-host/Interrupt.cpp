#include "Interrupt.h"

#include "Failure.h"

#include <csignal>

namespace host {

namespace {
volatile std::sig_atomic_t g_Interrupted = 0;
extern "C" void OnSignal(int) {
    g_Interrupted = 1;
}
} // namespace

void CatchInterrupts() {
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

bool Interrupted() {
    return g_Interrupted != 0;
}

void StopIfInterrupted() {
    if (Interrupted())
        throw Failure("interrupted: no output was written", StatusInterrupted);
}

} // namespace host
