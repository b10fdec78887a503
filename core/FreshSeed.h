// A seed drawn afresh from the system, for random numbers that differ on every start: the LV2
// plugin's per-instance generator, ombrix-host's draws unless --seed gives one. Makes a system
// call: never from a real-time path.
#pragma once

#include <cstdint>

// The system's randomness; where it cannot give any, the clock and a count of calls, which still
// differ between calls and between starts.
uint64_t FreshSeed();
