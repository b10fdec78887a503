#include "lv2/InstanceRandom.h"

#include <cstdlib>

int InstanceRandom::Next() {
    static_assert(RAND_MAX == 0x7fffffff);
    // A counter stepped by the golden ratio and scrambled by the splitmix64 finaliser.
    uint64_t z = (m_State += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return int((z ^ (z >> 31)) >> 33);
}
