// The editor's cost figures rest on CpuSeconds: the CPU time of a whole process, every thread it
// ran, counted when read, for this process and for another one (the X server). Threads that ended
// before the reading still count, as they do in the process's own clock; a process that is gone
// reads -1.
#include "bench/CpuShare.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <thread>

namespace {

double ClockSeconds(clockid_t clock) {
    timespec t;
    clock_gettime(clock, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Runs on the calling thread until that thread has had at least seconds of CPU time, however
// long that takes on a busy machine; returns the time it had.
double Burn(double seconds) {
    volatile unsigned sink = 0;
    double used = 0;
    while ((used = ClockSeconds(CLOCK_THREAD_CPUTIME_ID)) < seconds)
        for (int i = 0; i < 10000; i++)
            sink = sink + unsigned(i);
    return used;
}

// A thread of its own, ended and joined: the CPU time it had, as it read it last.
double BurnInThread(double seconds) {
    double used = 0;
    std::thread([&] { used = Burn(seconds); }).join();
    return used;
}

TEST(CpuSeconds, counts_the_threads_that_ended_since_the_last_reading) {
    const double before = CpuSeconds(getpid());
    ASSERT_GE(before, 0);
    const double burned = BurnInThread(0.05) + BurnInThread(0.05);
    const double after = CpuSeconds(getpid());
    EXPECT_GE(after - before, burned * 0.99)
        << "two threads had " << burned << " s of CPU between the readings";
}

TEST(CpuSeconds, reads_another_process_with_its_ended_threads_and_a_gone_one_as_minus_one) {
    int ready[2], release[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(release), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Like a server that started a worker thread and let it go: the time stays the process's.
        close(ready[0]);
        close(release[1]);
        const double burned = BurnInThread(0.05);
        (void)!write(ready[1], &burned, sizeof burned);
        char c;
        (void)!read(release[0], &c, 1);
        _exit(0);
    }
    close(ready[1]);
    close(release[0]);
    double burned = 0;
    ASSERT_EQ(read(ready[0], &burned, sizeof burned), ssize_t(sizeof burned));
    EXPECT_GE(CpuSeconds(child), burned * 0.99);
    close(release[1]);
    close(ready[0]);
    ASSERT_EQ(waitpid(child, nullptr, 0), child);
    // Reaped: its number names no process now.
    EXPECT_EQ(CpuSeconds(child), -1);
}

} // namespace
