// The benchmarks' input recordings are read window by window and wrapped at their ends. A block
// longer than a recording must still read inside it, at the position the wrap gives.
#include "bench/BenchRig.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Input 4 is the sine of period 441 sqrt 2 over a recording of 8231 samples.
float SineAt(long i) {
    return float(std::sin(6.283185307179586 * double(i % 8231) / (441.0 * std::sqrt(2.0))));
}

TEST(BenchSignals, every_window_reads_the_recording_where_the_wrap_puts_it) {
    for (int block : {1, 256, 8230, 8231, 8232, 12800, 40000}) {
        bench::Signals signals(block, 1);
        long at = 0;
        for (int step = 0; step < 12; step++) {
            const float* w = signals.Window(4);
            ASSERT_EQ(w[0], SineAt(at)) << "block " << block << " step " << step;
            ASSERT_EQ(w[block - 1], SineAt(at + block - 1))
                << "block " << block << " step " << step;
            signals.Advance();
            at = (at + block) % 8231;
        }
    }
}

} // namespace
