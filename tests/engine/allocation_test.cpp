/*
 * Checks that one build and 100 runs leave the count of operator new calls unchanged. The genome
 * and the network are on the stack and exist before the count is first read.
 */
#include "engine/neural_net.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

namespace {

TEST(Allocation, BuildingAndRunningANetworkAllocatesNothing) {
    unsigned char genome[net_shape::GenomeBytes];
    for (int i = 0; i < net_shape::GenomeBytes; ++i)
        genome[i] = static_cast<unsigned char>(i * 29 + 3);
    neural_net net;
    const long before = allocation_count();
    net.build(genome);
    for (int run = 0; run < 100; ++run) {
        for (int k = 0; k < net_shape::NumInputs; ++k)
            net.inputs[k] = 0.01f * (run - k);
        net.run();
    }
    EXPECT_EQ(allocation_count(), before);
}

} // namespace
