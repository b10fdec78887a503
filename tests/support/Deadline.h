// Waiting in tests for something another process or thread does: poll until it holds, with a
// deadline far beyond what it takes on a busy machine. The verdict is whether it happened, never
// how long it took; the deadline only keeps a test that fails from hanging.
#pragma once

#include <chrono>
#include <thread>

namespace deadline {

// Seconds a test waits for what should happen at once: a window, a port, a process's exit.
constexpr double Generous = 60;

// Calls step (by default a 10 ms sleep) until done() holds; false when seconds pass first.
template <class Done, class Step> bool Until(Done done, double seconds, Step step) {
    const auto end = std::chrono::steady_clock::now() +
                     std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                         std::chrono::duration<double>(seconds));
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return done();
        step();
    }
    return true;
}

template <class Done> bool Until(Done done, double seconds = Generous) {
    return Until(done, seconds, [] { std::this_thread::sleep_for(std::chrono::milliseconds(10)); });
}

} // namespace deadline
