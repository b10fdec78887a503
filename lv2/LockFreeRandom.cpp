#include "lv2/LockFreeRandom.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>

namespace {
// A counter stepped by the golden ratio and scrambled by the splitmix64 finaliser: every draw is
// one fetch_add, so concurrent draws never repeat a value.
constexpr uint64_t Step = 0x9e3779b97f4a7c15ull;
std::atomic<uint64_t> counter{0x2545f4914f6cdd1dull};
static_assert(std::atomic<uint64_t>::is_always_lock_free);

uint64_t mix(uint64_t z) {
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}
} // namespace

namespace lock_free_random {
void Seed(unsigned value) {
    counter.fetch_add(mix(value) & ~uint64_t{1});
}

int Next() {
    static_assert(RAND_MAX == 0x7fffffff);
    return int(mix(counter.fetch_add(Step, std::memory_order_relaxed) + Step) >> 33);
}
} // namespace lock_free_random

extern "C" int __wrap_rand() {
    return lock_free_random::Next();
}
