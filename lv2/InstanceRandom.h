// Each plugin instance's own random source for randomising and breeding inside run(): splitmix64
// on a state only the audio thread steps, so a draw takes no lock, waits for nothing and makes no
// system call, and instances never disturb one another's sequence.
#pragma once

#include "core/RandomSource.h"

#include <cstdint>

class InstanceRandom : public RandomSource {
public:
    explicit InstanceRandom(uint64_t seed) : m_State(seed) {}
    // 0 .. RAND_MAX, like rand().
    int Next() override;

private:
    uint64_t m_State;
};
