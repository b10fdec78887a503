// Counts every allocation of the test program, so that the engine's calls can be checked to make
// none.
#include "engine/neural_net.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<long> allocations{0};
}

void* operator new(std::size_t size) {
    ++allocations;
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

TEST(Allocation, BuildingAndRunningANetworkAllocatesNothing) {
    unsigned char genome[net_shape::GenomeBytes];
    for (int i = 0; i < net_shape::GenomeBytes; ++i)
        genome[i] = static_cast<unsigned char>(i * 29 + 3);
    neural_net net;
    const long before = allocations.load();
    net.build(genome);
    for (int run = 0; run < 100; ++run) {
        for (int k = 0; k < net_shape::NumInputs; ++k)
            net.inputs[k] = 0.01f * (run - k);
        net.run();
    }
    EXPECT_EQ(allocations.load(), before);
}

} // namespace
