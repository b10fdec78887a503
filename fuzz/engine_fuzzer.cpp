// The engine under any genome and any finite inputs: after every run each network output and
// each neuron output is finite and within -1 .. 1. The bytes after the genome choose the inputs
// of each run, how many runs follow, and now and then a new genome to rebuild from mid-run.
#include "FuzzInput.h"

#include "engine/neural_net.h"

#include <cmath>
#include <cstdio>

using namespace net_shape;

namespace {

bool InRange(float v) {
    return std::isfinite(v) && v >= -1.0f && v <= 1.0f;
}

float FiniteInput(fuzz::FuzzInput& in) {
    const uint8_t kind = in.Byte();
    if (kind < 64)
        return static_cast<float>(static_cast<int8_t>(in.Byte())) / 16.0f;
    if (kind < 96) // the extremes a port may carry
        return (kind & 1 ? 1.0f : -1.0f) * (kind & 2 ? 3.4028235e38f : 1.0e-45f);
    const float f = in.Float();
    return std::isfinite(f) ? f : 0.0f;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Range diagnostics of the squashing function are expected here and only slow the search.
    if (!std::freopen("/dev/null", "w", stdout))
        return 0;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::FuzzInput in(data, size);
    unsigned char genome[GenomeBytes];
    for (unsigned char& b : genome)
        b = in.Byte();
    neural_net net;
    net.build(genome);

    int runs = 0;
    while (runs < 4000) {
        const uint8_t op = in.Byte();
        if (op == 0xff) { // rebuild from a new genome; the network runs on from its state
            for (unsigned char& b : genome)
                b = in.Byte();
            net.build(genome);
            continue;
        }
        for (float& v : net.inputs)
            v = FiniteInput(in);
        // A run of up to 64 evaluations with the same inputs, as a held control signal gives.
        const int repeat = 1 + op % 64;
        for (int r = 0; r < repeat; r++, runs++) {
            net.run();
            for (int k = 0; k < NumOutputs; k++) {
                FUZZ_CHECK(InRange(net.get_output(k)));
                FUZZ_CHECK(net.get_output(k) == net.outputs[k]);
            }
            for (int j = 0; j < NumNeurons; j++)
                FUZZ_CHECK(InRange(net.get_neuron_output(j)));
        }
        if (in.Empty())
            break;
    }
    return 0;
}
