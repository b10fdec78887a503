/*
 * Takes the seed from getrandom, falling back to the clock mixed with a call count when that
 * fails.
 */
#include "core/FreshSeed.h"

#include <atomic>
#include <chrono>
#include <sys/random.h>

uint64_t FreshSeed() {
    uint64_t seed = 0;
    if (getrandom(&seed, sizeof seed, 0) == ssize_t(sizeof seed))
        return seed;
    static std::atomic<uint64_t> calls{0};
    // The odd multiplier keeps different counts different and spreads them over the high bits.
    return uint64_t(std::chrono::steady_clock::now().time_since_epoch().count()) ^
           (calls.fetch_add(1) * 0x9e3779b97f4a7c15ull);
}
