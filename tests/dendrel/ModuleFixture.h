// A module initialised as a host would, with its patch text built from genomes the test chooses.
#pragma once

#include "dendrel/dendrel.h"

#include <array>
#include <sstream>
#include <string>
#include <vector>

using Genome = std::array<unsigned char, dendrel_shape::GenomeBytes>;

// The patch text of a module holding `slot` and these genomes, as the module writes it.
inline std::string PatchText(int slot, const std::array<Genome, 4>& genomes, int version = 1) {
    std::ostringstream s;
    s << version << " " << slot << " ";
    for (const Genome& g : genomes) {
        for (unsigned char b : g)
            s << unsigned(b) << " ";
        s << "\n";
    }
    return s.str();
}

// Neuron 8 reads input `in` with weight 1 (the other two inputs weigh 0), threshold 1 and
// steepness 0.5, and feeds output 0: output 0 rises strictly with that input.
inline Genome FollowerGenome(int in = 0) {
    Genome g{};
    unsigned char* gene = g.data() + 8 * 8;
    gene[0] = 0;                          // threshold 1
    gene[1] = 128;                        // steepness 0.5
    gene[2] = 160;                        // weight 1
    gene[3] = gene[4] = 128;              // weight 0
    gene[5] = gene[6] = gene[7] = 9 + in; // source 17 + in
    g[net_shape::NumNeurons * 8] = 8;     // output 0 from neuron 8
    return g;
}

struct ModuleFixture {
    explicit ModuleFixture(int blockSize = 256) {
        host.BlockSize = blockSize;
        host.SampleRate = 44100;
        module.Initialise(&host);
    }
    void Load(const std::string& text) {
        std::istringstream s(text);
        module.StreamIn(s);
    }
    std::string Saved() {
        std::ostringstream s;
        module.StreamOut(s);
        return s.str();
    }
    Sample* Out(int k) {
        Sample* s = nullptr;
        module.GetOutput(k, &s);
        return s;
    }

    HostInfo host{};
    dendrel module;
};
