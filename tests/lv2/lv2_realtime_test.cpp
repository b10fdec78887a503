// What run may not do: allocate. Counted through the replaced operator new of this program.
#include "Lv2TestHost.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <malloc.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace lv2test;

namespace {

// Checks that run neither allocates nor enters the kernel, and that creating and freeing instances
// leaves heap use level. Two tests drive a restored instance through the same eight rounds of
// seven block lengths: one sums the allocations counted around each run, the other runs in a
// forked child under a system call filter and reads the verdict from its exit status. The last
// test counts a save, which has to allocate, so that a zero from the counter carries weight.
TEST(Lv2Realtime,
     RunAllocatesNothingWhileProcessingSwitchingSlotsFiringTriggersLocatingAndConditioning) {
    World world;
    ASSERT_NE(world.Plugin(), nullptr);
    Instance plugin(world);
    ASSERT_EQ(plugin.RestoreText(EvolvedPatch(1, 0)), LV2_STATE_SUCCESS);
    const int blocks[] = {1, 49, 50, 51, 256, 1000, 4096};
    long allocations = 0;
    for (int round = 0; round < 8; round++) {
        plugin.Control("slot") = float(round % 4 + 1);
        plugin.Control("mutation") = float(round * 13 % 101);
        plugin.Control("randomise") = round % 3 == 1 ? 1.0f : 0.0f;
        plugin.Control("breed") = round % 2 == 1 ? 1.0f : 0.0f;
        plugin.Control("output") = round % 4 == 2 ? 1.0f : 0.0f;
        plugin.Control("level") = -6.0f - float(round);
        for (int n : blocks) {
            // Sent before the count starts, so whatever the test's own message building allocates
            // is not charged to run.
            plugin.SendPosition(int64_t(round) * 4801 + n, round % 4 == 3 ? 0.0f : 1.0f,
                                uint32_t(n / 2));
            allocation_counter::Start();
            plugin.RunFrames(n);
            allocations += allocation_counter::Stop();
        }
    }
    EXPECT_EQ(allocations, 0);
}

// The same runs, the first applying a restored state, in a child process that the kernel kills
// at its first system call other than the exit at the end.
TEST(Lv2Realtime, RunMakesNoSystemCallWhileProcessingSwitchingSlotsFiringTriggersAndLocating) {
    World world;
    ASSERT_NE(world.Plugin(), nullptr);
    Instance plugin(world);
    ASSERT_EQ(plugin.RestoreText(EvolvedPatch(1, 0)), LV2_STATE_SUCCESS);
    plugin.RunFrames(64);
    // Waiting for the first run below, which applies it.
    ASSERT_EQ(plugin.RestoreText(EvolvedPatch(2, 1)), LV2_STATE_SUCCESS);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The jump falls through to ALLOW when the number is __NR_exit and skips one instruction
        // to KILL_PROCESS otherwise.
        sock_filter only_exit[] = {
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_exit, 0, 1),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
        };
        sock_fprog program = {sizeof only_exit / sizeof only_exit[0], only_exit};
        // Without no_new_privs an unprivileged process may not install a filter. Status 2 keeps a
        // failed setup apart from a killed run.
        if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
            prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
            syscall(SYS_exit, 2);
        for (int round = 0; round < 8; round++) {
            plugin.Control("slot") = float(round % 4 + 1);
            plugin.Control("mutation") = float(round * 13 % 101);
            plugin.Control("randomise") = round % 3 == 1 ? 1.0f : 0.0f;
            plugin.Control("breed") = round % 2 == 1 ? 1.0f : 0.0f;
            plugin.Control("output") = round % 4 == 2 ? 1.0f : 0.0f;
            plugin.Control("level") = -6.0f - float(round);
            for (int n : {1, 49, 50, 51, 256, 1000, 4096}) {
                // The filter already holds here, so the test's own helpers must stay out of the
                // kernel too.
                plugin.SendPosition(int64_t(round) * 4801 + n, round % 4 == 3 ? 0.0f : 1.0f,
                                    uint32_t(n / 2));
                plugin.RunFrames(n);
            }
        }
        // The raw call matters: glibc's _exit uses exit_group, which the filter kills. It also
        // keeps the child from returning into the test runner.
        syscall(SYS_exit, 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << "no seccomp filter here";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "run made a system call (killed by signal "
        << (WIFSIGNALED(status) ? WTERMSIG(status) : 0) << ")";
}

// Each instantiation once started a GUI toolkit inside the binary, which kept some of its memory.
TEST(Lv2Lifecycle, TwoThousandInstantiationsLeaveTheHeapAsItWas) {
    World world;
    ASSERT_NE(world.Plugin(), nullptr);
    // A failed ASSERT returns from the lambda only, so the loops below would carry on.
    auto cycle = [&] {
        LilvInstance* instance =
            lilv_plugin_instantiate(world.Plugin(), Rate, world.Map().Features());
        ASSERT_NE(instance, nullptr);
        lilv_instance_free(instance);
    };
    // Warm-up, so that memory allocated once and kept is already in the baseline.
    for (int i = 0; i < 50; i++)
        cycle();
    const size_t before = mallinfo2().uordblks;
    if (before == 0)
        GTEST_SKIP() << "this allocator keeps no heap figures (a sanitizer build); LeakSanitizer "
                        "checks the same cycles";
    for (int i = 0; i < 2000; i++)
        cycle();
    // Signed, so a heap that shrank gives a negative number instead of wrapping. 16384 bytes over
    // 2000 cycles is about 8 each: a steady leak of 9 bytes makes 18000 and fails.
    EXPECT_LT(long(mallinfo2().uordblks) - long(before), 16 * 1024);
}

TEST(Lv2Realtime, CounterSeesAllocationsOfThePluginBinary) {
    // Saving formats text, which allocates: proof that the plugin's allocations reach the counter.
    World world;
    Instance plugin(world);
    // Started after the instance exists, so only the save is counted.
    allocation_counter::Start();
    const std::string text = plugin.SavedText();
    EXPECT_GT(allocation_counter::Stop(), 0);
    EXPECT_FALSE(text.empty());
}

} // namespace
