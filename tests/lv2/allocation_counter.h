// Counts allocations through the global operator new while counting is switched on.
#pragma once

namespace allocation_counter {
void Start();
// Stops counting and returns the allocations since Start.
long Stop();
} // namespace allocation_counter
