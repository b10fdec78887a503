// Counts every heap allocation of the test program: operator new in all its forms and, except
// under AddressSanitizer (which owns malloc), malloc, calloc and realloc too, so that allocations
// inside C libraries such as Xlib count as well.
#pragma once

namespace allocation_counter {

long Count();

// Allocations made while fn runs.
template <class F> long During(F&& fn) {
    const long before = Count();
    fn();
    return Count() - before;
}

// The same between two points: Stop returns the allocations since the last Start.
void Start();
long Stop();

} // namespace allocation_counter

// Every allocation since the program started.
inline long allocation_count() {
    return allocation_counter::Count();
}
