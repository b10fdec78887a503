// SIGINT, SIGTERM and SIGHUP held back from the calling thread while one of these lives; they
// arrive when it ends. Threads started meanwhile keep them held for good, so an audio device's
// threads never run the handler: the signals go to the toolkit's thread, which ends the session.
#pragma once

#include <csignal>
#include <pthread.h>

namespace host {

class HeldSignals {
public:
    HeldSignals() {
        sigset_t set;
        sigemptyset(&set);
        for (int s : {SIGINT, SIGTERM, SIGHUP})
            sigaddset(&set, s);
        pthread_sigmask(SIG_BLOCK, &set, &m_Before);
    }
    ~HeldSignals() { pthread_sigmask(SIG_SETMASK, &m_Before, nullptr); }
    HeldSignals(const HeldSignals&) = delete;
    HeldSignals& operator=(const HeldSignals&) = delete;

private:
    sigset_t m_Before;
};

} // namespace host
