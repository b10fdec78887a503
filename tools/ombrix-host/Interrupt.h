// SIGINT, SIGTERM and SIGHUP end every command promptly with status 128 + the signal, removing
// the outputs that were not finished.
//
// Between blocks a signal only sets a flag, so that a command can stop at its next check and
// finish what it must (run saves its state there). A call that may wait without bound (reading a
// FIFO or a terminal, writing to a stalled pipe) runs inside an ExitOnInterrupt scope instead:
// there a signal ends the process from the handler itself, since neither the kernel nor a library
// that retries interrupted calls would bring the command back to its check. A second signal
// always ends the process at once.
#pragma once

#include <string>

namespace host {

// Installs the handlers; command names the command in the message the handler writes.
void CatchInterrupts(const std::string& command);
bool Interrupted();
// The signal that came, or 0.
int InterruptSignal();
// Throws Failure with status 128 + the signal when one came.
void StopIfInterrupted();

// For a command with state to keep (run): from now on a first signal only ever sets the flag,
// inside ExitOnInterrupt scopes too, so the command saves before it ends.
void KeepStateOnInterrupt();

// While one of these lives, a signal ends the process at once.
class ExitOnInterrupt {
public:
    // What a signal that already came does: stop the command here (Failure), or nothing, for a
    // write of what was computed before it, which the command's next check then follows.
    enum class Earlier { Stops, Waits };
    explicit ExitOnInterrupt(Earlier earlier = Earlier::Stops);
    ~ExitOnInterrupt();
    ExitOnInterrupt(const ExitOnInterrupt&) = delete;
    ExitOnInterrupt& operator=(const ExitOnInterrupt&) = delete;

private:
    bool m_Outer;
};

// Unfinished files that an ending by signal removes. Register returns a ticket for Forget, or
// -1 when every place is taken (the file is then left to the ordinary cleanup).
int RegisterUnfinished(const std::string& path);
void ForgetUnfinished(int ticket);

} // namespace host
