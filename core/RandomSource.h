// Where randomising and breeding draw their numbers from. The module passes the platform's
// rand(), so its draws stay those of the C library; a real-time host passes a generator of its
// own that takes no lock.
#pragma once

class RandomSource {
public:
    virtual ~RandomSource() = default;
    // A number in 0 .. RAND_MAX, as rand() gives it.
    virtual int Next() = 0;
};
