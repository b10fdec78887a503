// The paths that run once per block allocate nothing: a network run, and the module's Execute
// without an editor, whatever its inputs read (a signal, nothing, its own outputs).
#include "OmbrixSound/Sample.h"
#include "dendrel/dendrel.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

using namespace dendrel_shape;

namespace {

// Measures heap allocation on the per-block paths by preparing networks or modules first,
// repeating only the work under test inside allocation_counter::During, and comparing the count it
// returns with zero. Standard output is captured before each of these measurements and released
// after it, which keeps what the networks print out of the log and the capture's own work out of
// the count. The last test turns the check round and demands a count above zero from deliberate
// allocations. Fixed seeds make the random genomes repeatable.
TEST(RealTimePaths, RunningDecodedNetworksAllocatesNothing) {
    std::srand(5);
    std::vector<neural_net> nets(8);
    for (neural_net& net : nets) {
        unsigned char genome[net_shape::GenomeBytes];
        for (unsigned char& b : genome)
            b = static_cast<unsigned char>(std::rand());
        net.build(genome);
    }
    testing::internal::CaptureStdout();
    const long count = allocation_counter::During([&] {
        for (int run = 0; run < 500; run++)
            for (neural_net& net : nets) {
                // The values stay between -1.00 and 0.99: run 3, input 2 gives (21 + 2) % 200 -
                // 100 = -77, so -0.77.
                for (int k = 0; k < net_shape::NumInputs; k++)
                    net.inputs[k] = 0.01f * float((run * 7 + k) % 200 - 100);
                net.run();
            }
    });
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(count, 0);
}

TEST(RealTimePaths, ExecuteWithoutAnEditorAllocatesNothingAtAnyBlockSize) {
    for (int block : {1, 50, 60, 256, 4096}) {
        HostInfo host{};
        host.BlockSize = block;
        dendrel module;
        module.Initialise(&host);
        std::srand(unsigned(block));
        module.Clear();
        Sample signal(block);
        for (int n = 0; n < block; n++)
            signal.m_Data[n] = float(n % 17) / 8.0f - 1.0f;
        Sample* own = nullptr;
        module.GetOutput(2, &own);
        // k % 3 picks the source: 0 the signal, 1 the module's own output 2, 2 no sample at all,
        // so one run mixes the three.
        for (int k = 0; k < NumInputs; k++)
            module.SetInput(unsigned(k), k % 3 == 0 ? &signal : k % 3 == 1 ? own : nullptr);
        testing::internal::CaptureStdout();
        const long count = allocation_counter::During([&] {
            for (int b = 0; b < 20; b++)
                module.Execute();
        });
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(count, 0) << "block size " << block;
    }
}

// With many instances alive Execute asks for their state ahead; still nothing allocated.
TEST(RealTimePaths, ExecuteAmongManyInstancesAllocatesNothing) {
    constexpr int Instances = 40;
    for (int block : {1, 256}) {
        HostInfo host{};
        host.BlockSize = block;
        // The modules are held by pointer, so they stay at their addresses while the vector grows,
        // and all 40 are alive before counting starts.
        std::vector<std::unique_ptr<dendrel>> modules;
        Sample signal(block);
        signal.Set(0.25f);
        for (int i = 0; i < Instances; i++) {
            modules.push_back(std::make_unique<dendrel>());
            modules.back()->Initialise(&host);
            std::srand(unsigned(i + 1));
            modules.back()->Clear();
            for (int k = 0; k < NumInputs; k += 2)
                modules.back()->SetInput(unsigned(k), &signal);
        }
        testing::internal::CaptureStdout();
        const long count = allocation_counter::During([&] {
            for (int b = 0; b < 5; b++)
                for (auto& m : modules)
                    m->Execute();
        });
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(count, 0) << "block size " << block;
    }
}

// The counter must see what it is meant to catch, or a zero above proves nothing.
TEST(RealTimePaths, TheCounterSeesNewAndMalloc) {
    EXPECT_GT(allocation_counter::During([] {
                  // The volatile pointer keeps the compiler from removing the new and delete pair
                  // as unused.
                  int* volatile p = new int(1);
                  delete p;
              }),
              0);
#if !defined(__SANITIZE_ADDRESS__)
    EXPECT_GT(allocation_counter::During([] {
                  void* volatile p = std::malloc(16);
                  std::free(p);
              }),
              0);
#endif
}

} // namespace
