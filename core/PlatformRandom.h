// The platform's rand() as a random source: never seeded here, so a program that does not seed
// it draws the same numbers on every start. rand() may take a lock: not for real-time threads.
#pragma once

#include "core/RandomSource.h"

#include <cstdlib>

class PlatformRandom : public RandomSource {
public:
    int Next() override { return std::rand(); }
};
