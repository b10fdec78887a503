// The random source of the module inside the LV2 binary. The module draws from rand(), whose C
// library form takes a lock; the LV2 binary is linked with every rand() call of the module
// redirected to this generator (-Wl,--wrap=rand), so that randomising and breeding inside run()
// neither lock nor wait, whichever thread or instance draws.
#pragma once

namespace lock_free_random {
// Mixes a value into the generator's state; called when an instance is created.
void Seed(unsigned value);
// 0 .. RAND_MAX, like rand(). Any thread; one atomic addition, no lock, no system call.
int Next();
} // namespace lock_free_random
