/*
 * Fixes the behaviour of the network from genome to output. A build turns genome bytes into
 * thresholds, steepnesses, weights and source numbers and leaves the running state alone; a run
 * then evaluates the neurons in index order, in place, and passes chosen neuron outputs on to the
 * network outputs. Tests that need a small known circuit bypass the genome and wire neurons by
 * hand. Source numbers share one range: 0 to 16 are neurons, 17 to 24 network inputs, and -1 reads
 * as 0. Floats are mostly compared for equality, so a change in the order or precision of the
 * arithmetic shows.
 */
#include "engine/neural_net.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace net_shape;

namespace {

// Wrapped in a struct so that filled() can return the bytes by value, which a plain array does not
// allow.
struct Genome {
    unsigned char bytes[GenomeBytes];
};

Genome filled(unsigned char value) {
    Genome g;
    for (unsigned char& b : g.bytes)
        b = value;
    return g;
}

// A network whose neurons all read nothing; tests wire up only the neurons they need.
neural_net unwired() {
    neural_net net;
    // With threshold 0 an activity of 0 squashes to 0, so these neurons stay at rest. Default
    // neurons have threshold 1 and would settle near -1 instead.
    for (int i = 0; i < NumNeurons; ++i)
        net.setup_neuron(i, 0.0f, 0.5f, 1.0f, 1.0f, 1.0f, -1, -1, -1);
    return net;
}

// What one byte value must decode to in each place of the genome where it can stand; a genome
// filled with that value tests those places together.
struct DecodeCase {
    unsigned char byte;
    float threshold;
    float steepness;
    float weight;
    int source;
    int output_source;
};

TEST(Build, DecodesEveryByteByTheGenomeTable) {
    // For a byte b the threshold is 1 + b * 0.02, the steepness b / 256, a weight b / 32 - 4, a
    // neuron source b % 17 + 8 and an output source b % 17. Byte 25 gives 1.5, 0.09765625,
    // -3.21875, 8 + 8 = 16 and 8. Decoded neuron sources therefore run from 8 to 24, so neurons 0
    // to 7 can feed outputs but no other neuron. Hexadecimal values name one exact float where the
    // last bit depends on the rounding.
    const DecodeCase cases[] = {
        {0, 1.0f, 0.0f, -4.0f, 8, 0},
        {9, 0x1.2e147ap+0f, 0.03515625f, -3.71875f, 17, 9},
        // 1 + 16 * 0.02f rounded once lies below the float nearest to 1.32.
        {16, 0x1.51eb84p+0f, 0.0625f, -3.5f, 24, 16},
        {25, 1.5f, 0.09765625f, -3.21875f, 16, 8},
        // Rounding the product to float first would give 0x1.b33334p+0.
        {35, 0x1.b33332p+0f, 0.13671875f, -2.90625f, 9, 1},
        {128, 0x1.c7ae14p+1f, 0.5f, 0.0f, 17, 9},
        {255, 6.1f, 0.99609375f, 3.96875f, 8, 0},
    };
    for (const DecodeCase& c : cases) {
        neural_net net;
        const Genome g = filled(c.byte);
        net.build(g.bytes);
        for (int j = 0; j < NumNeurons; ++j) {
            const neuron& n = net.neurons[j];
            SCOPED_TRACE(testing::Message() << "byte " << int(c.byte) << ", neuron " << j);
            EXPECT_EQ(n.threshold, c.threshold);
            EXPECT_EQ(n.steepness, c.steepness);
            for (int k = 0; k < NeuronInputs; ++k) {
                EXPECT_EQ(n.weights[k], c.weight);
                EXPECT_EQ(n.sources[k], c.source);
            }
        }
        for (int k = 0; k < NumOutputs; ++k)
            EXPECT_EQ(net.output_sources[k], c.output_source) << "byte " << int(c.byte);
    }
}

TEST(Build, TakesEachFieldFromItsOwnByteOfTheGene) {
    Genome g;
    for (int i = 0; i < GenomeBytes; ++i)
        g.bytes[i] = static_cast<unsigned char>(i);
    neural_net net;
    net.build(g.bytes);

    // A gene is eight bytes: threshold, steepness, three weights, three sources. The 17 genes fill
    // bytes 0 to 135 and the output sources take the eight bytes after them. Byte 45 gives 45 % 17
    // + 8 = 19, which is network input 2.
    const neuron& n = net.neurons[5]; // bytes 40..47
    // The product and the sum are formed in double and rounded to float once, at the end.
    EXPECT_EQ(n.threshold, static_cast<float>(1.0 + 40 * double{0.02f}));
    EXPECT_EQ(n.steepness, 41.0f / 256);
    EXPECT_EQ(n.weights[0], 42.0f / 32 - 4);
    EXPECT_EQ(n.weights[1], 43.0f / 32 - 4);
    EXPECT_EQ(n.weights[2], 44.0f / 32 - 4);
    EXPECT_EQ(n.sources[0], 45 % 17 + 8);
    EXPECT_EQ(n.sources[1], 46 % 17 + 8);
    EXPECT_EQ(n.sources[2], 47 % 17 + 8);
    // 136 is 8 * 17, so output k comes from neuron k here.
    for (int k = 0; k < NumOutputs; ++k)
        EXPECT_EQ(net.output_sources[k], (136 + k) % 17);
}

TEST(Build, KeepsThePreviousStateUntilTheNextRun) {
    neural_net net;
    const Genome first = filled(0);
    net.build(first.bytes);
    // The third run of this genome leaves the outputs at -1, so a build that cleared them would be
    // noticed.
    for (int i = 0; i < 3; ++i)
        net.run();
    // Set after the last run, so the values the neurons hold as their own inputs are not these;
    // the build must keep both.
    for (int k = 0; k < NumInputs; ++k)
        net.inputs[k] = 0.125f * k;
    const neural_net before = net;

    Genome second;
    for (int i = 0; i < GenomeBytes; ++i)
        second.bytes[i] = static_cast<unsigned char>(37 * i + 11);
    net.build(second.bytes);

    for (int k = 0; k < NumInputs; ++k)
        EXPECT_EQ(net.inputs[k], before.inputs[k]);
    for (int k = 0; k < NumOutputs; ++k)
        EXPECT_EQ(net.outputs[k], before.outputs[k]) << "output " << k;
    for (int i = 0; i < NumNeurons; ++i) {
        EXPECT_EQ(net.neurons[i].output, before.neurons[i].output) << "neuron " << i;
        for (int k = 0; k < NeuronInputs; ++k)
            EXPECT_EQ(net.neurons[i].inputs[k], before.neurons[i].inputs[k]) << "neuron " << i;
    }

    // The new genome feeds outputs 0..7 from neurons 11, 14, 0, 3, 6, 9, 12, 15.
    net.run();
    // One output that differs is enough to show that the run used the new genome.
    bool changed = false;
    for (int k = 0; k < NumOutputs; ++k) {
        EXPECT_EQ(net.outputs[k], net.neurons[net.output_sources[k]].output);
        changed = changed || net.outputs[k] != before.outputs[k];
    }
    EXPECT_TRUE(changed);
}

TEST(Run, AllZeroGenomeAlternatesEveryOutputBetweenMinusOneAndOne) {
    neural_net net;
    const Genome g = filled(0);
    net.build(g.bytes);
    // Each neuron reads neuron 8 three times with weight -4, and the outputs all come from neuron
    // 0. In the first run neuron 8 still holds 0, and an activity of 0 under threshold 1 gives -1.
    // Neuron 0 is evaluated before neuron 8 and so sees its value from the run before: -1 makes an
    // activity of 12 and an output of 1, which next makes -12 and -1 again.
    float expected = -1.0f;
    for (int run = 0; run < 6; ++run) {
        net.run();
        for (int k = 0; k < NumOutputs; ++k)
            EXPECT_EQ(net.get_output(k), expected) << "run " << run << ", output " << k;
        expected = -expected;
    }
}

TEST(Run, FreshNetworkGivesZeroOutputsWhileItsNeuronsSettleNearMinusOne) {
    neural_net net;
    for (int k = 0; k < NumOutputs; ++k)
        EXPECT_EQ(net.get_output(k), 0.0f);
    // Takes the float 0.001, the default steepness, and goes on in double. A neuron that reads
    // nothing has activity 0 against threshold 1, which gives (0.001 - 1) / (0.001 + 1), about
    // -0.998. The outputs have no source and stay 0 whatever the neurons do.
    const double p = 0.001f;
    const float settled = static_cast<float>((p - 1) / (p + 1));
    for (int run = 0; run < 3; ++run) {
        net.run();
        for (int k = 0; k < NumOutputs; ++k)
            EXPECT_EQ(net.get_output(k), 0.0f) << "run " << run;
        for (int i = 0; i < NumNeurons; ++i) {
            EXPECT_FLOAT_EQ(net.get_neuron_output(i), settled) << "run " << run;
            EXPECT_NEAR(net.get_neuron_output(i), -0.998f, 1e-4);
        }
    }
}

TEST(Run, UpdatesNeuronsInPlaceInIndexOrder) {
    neural_net net = unwired();
    const int Input0 = FirstInput;
    const int Input7 = FirstInput + 7;
    // Neuron 1 sees what neuron 0 has just produced in the same run. Neuron 2 reads neuron 3,
    // which is evaluated later, so it gets the value of the previous run, 0 at first. Evaluating
    // into a second buffer, or in another order, would give other numbers here.
    net.setup_neuron(0, 0.0f, 0.5f, 1.0f, 1.0f, 1.0f, Input0, -1, -1);
    net.setup_neuron(1, 0.0f, 0.5f, 1.0f, 1.0f, 1.0f, 0, -1, -1); // reads an earlier neuron
    net.setup_neuron(2, 0.0f, 0.5f, 1.0f, 1.0f, 1.0f, 3, -1, -1); // reads a later neuron
    net.setup_neuron(3, 0.0f, 0.5f, 1.0f, 1.0f, 1.0f, Input0, -1, -1);
    net.setup_neuron(4, 0.0f, 0.5f, 1.0f, 1.0f, 1.0f, 4, 4, Input7); // reads itself twice
    net.setup_output(0, 1);
    net.setup_output(1, 2);
    net.setup_output(2, 4);
    net.inputs[0] = 1.0f;
    net.inputs[7] = 0.5f;

    const float direct = squash(1.0f, 0.0f, 0.5f);
    net.run();
    EXPECT_EQ(net.get_neuron_output(0), direct);
    EXPECT_EQ(net.get_neuron_output(1), squash(direct, 0.0f, 0.5f));
    EXPECT_EQ(net.get_neuron_output(2), 0.0f);
    EXPECT_EQ(net.get_neuron_output(3), direct);
    const float self1 = squash(0.5f, 0.0f, 0.5f);
    EXPECT_EQ(net.get_neuron_output(4), self1);
    // These are the values read during the run: both self reads took the output from before it was
    // replaced.
    EXPECT_EQ(net.neurons[4].inputs[0], 0.0f);
    EXPECT_EQ(net.neurons[4].inputs[1], 0.0f);
    EXPECT_EQ(net.neurons[4].inputs[2], 0.5f);

    net.run();
    EXPECT_EQ(net.get_neuron_output(2), squash(direct, 0.0f, 0.5f));
    // Twice the neuron's own previous output plus the 0.5 of input 7, summed in double and
    // narrowed to float once.
    const float self2 = squash(static_cast<float>(2.0 * self1 + 0.5), 0.0f, 0.5f);
    EXPECT_EQ(net.get_neuron_output(4), self2);

    EXPECT_EQ(net.get_output(0), net.get_neuron_output(1));
    EXPECT_EQ(net.get_output(1), net.get_neuron_output(2));
    EXPECT_EQ(net.get_output(2), self2);
    for (int k = 3; k < NumOutputs; ++k)
        EXPECT_EQ(net.get_output(k), 0.0f) << "unfed output " << k;
}

TEST(Run, ReadsEveryNetworkInputThroughItsSourceIndex) {
    neural_net net = unwired();
    for (int k = 0; k < NumInputs; ++k) {
        net.setup_neuron(k, 0.0f, 0.5f, 1.0f, 0.0f, 0.0f, FirstInput + k, -1, -1);
        net.setup_output(k, k);
        // Goes from -1 to 0.75 in steps of 0.25, so the inputs all differ and a source index off
        // by one would show.
        net.inputs[k] = 0.25f * (k - 4);
    }
    net.run();
    for (int k = 0; k < NumInputs; ++k) {
        EXPECT_EQ(net.neurons[k].inputs[0], 0.25f * (k - 4));
        EXPECT_EQ(net.get_output(k), squash(0.25f * (k - 4), 0.0f, 0.5f)) << "input " << k;
    }
}

TEST(Accessors, ReturnZeroOutsideTheirRange) {
    neural_net net;
    for (int k = 0; k < NumOutputs; ++k)
        net.outputs[k] = 1.0f + k;
    for (int i = 0; i < NumNeurons; ++i)
        net.neurons[i].output = 0.5f;
    EXPECT_EQ(net.get_output(0), 1.0f);
    EXPECT_EQ(net.get_output(7), 8.0f);
    EXPECT_EQ(net.get_neuron_output(0), 0.5f);
    EXPECT_EQ(net.get_neuron_output(16), 0.5f);
    const int outside_outputs[] = {-1, 8, 17, 1 << 30, -(1 << 30)};
    for (int n : outside_outputs)
        EXPECT_EQ(net.get_output(n), 0.0f) << n;
    // 17 and 25 are tried because source numbers go on past the neurons: 17 is a valid source,
    // network input 0, but no neuron, so it gives 0 here.
    const int outside_neurons[] = {-1, 17, 25, 1 << 30};
    for (int n : outside_neurons)
        EXPECT_EQ(net.get_neuron_output(n), 0.0f) << n;
}

struct SourceCase {
    int given;
    int stored;
};

TEST(Setup, NeuronStoresValidSourcesAndMarksOthersAsNone) {
    // Sources 0 to 24 are kept and the rest become -1, with no clamping to the nearest valid
    // number. The other numbers are stored as given, even a weight of 100, although a genome byte
    // can give 3.96875 at most.
    const SourceCase cases[] = {{-2, -1}, {-1, -1}, {0, 0},   {16, 16},
                                {17, 17}, {24, 24}, {25, -1}, {1000, -1}};
    for (const SourceCase& c : cases) {
        neural_net net;
        net.setup_neuron(3, 2.5f, -0.75f, 0.5f, -8.0f, 100.0f, c.given, 5, c.given);
        const neuron& n = net.neurons[3];
        EXPECT_EQ(n.sources[0], c.stored) << "source " << c.given;
        EXPECT_EQ(n.sources[1], 5);
        EXPECT_EQ(n.sources[2], c.stored) << "source " << c.given;
        EXPECT_EQ(n.threshold, 2.5f);
        EXPECT_EQ(n.steepness, -0.75f);
        EXPECT_EQ(n.weights[0], 0.5f);
        EXPECT_EQ(n.weights[1], -8.0f);
        EXPECT_EQ(n.weights[2], 100.0f);
    }
}

TEST(Setup, OutputStoresValidNeuronsAndMarksOthersAsNone) {
    // An output takes a neuron and nothing else: 17 and 24 are good sources for a neuron, but they
    // are network inputs, so here they become -1.
    const SourceCase cases[] = {{-5, -1}, {-1, -1}, {0, 0}, {16, 16}, {17, -1}, {24, -1}};
    for (const SourceCase& c : cases) {
        neural_net net;
        net.setup_output(6, c.given);
        EXPECT_EQ(net.output_sources[6], c.stored) << "neuron " << c.given;
    }
}

TEST(Setup, IgnoresAnIndexOutsideTheNetwork) {
    neural_net net;
    net.setup_neuron(17, 2.0f, 0.5f, 1.0f, 1.0f, 1.0f, 0, 0, 0);
    net.setup_neuron(-1, 2.0f, 0.5f, 1.0f, 1.0f, 1.0f, 0, 0, 0);
    net.setup_output(8, 3);
    net.setup_output(-1, 3);
    const neural_net fresh;
    // Neurons end at 16 and outputs at 7, so the calls above miss by one at either end and must
    // write nothing. An untouched network serves as the reference.
    for (int i = 0; i < NumNeurons; ++i) {
        EXPECT_EQ(net.neurons[i].threshold, fresh.neurons[i].threshold);
        EXPECT_EQ(net.neurons[i].sources[0], -1);
    }
    for (int k = 0; k < NumOutputs; ++k)
        EXPECT_EQ(net.output_sources[k], -1);
}

TEST(Neuron, StartsUnconnectedWithUnitWeights) {
    const neuron n;
    for (int k = 0; k < NeuronInputs; ++k) {
        EXPECT_EQ(n.sources[k], -1);
        EXPECT_EQ(n.inputs[k], 0.0f);
        EXPECT_EQ(n.weights[k], 1.0f);
    }
    EXPECT_EQ(n.threshold, 1.0f);
    EXPECT_EQ(n.steepness, 0.001f);
    EXPECT_EQ(n.output, 0.0f);
}

TEST(Neuron, SumsItsWeightedInputsAtDoublePrecision) {
    neuron n;
    n.threshold = 1.0f;
    n.steepness = 0.5f;
    n.weights[1] = 0.5f;
    // In float, 1e8 + 0.5 loses the 0.5 and the activity would be 0.
    n.update_inputs(1e8f, 1.0f, -1e8f);
    // The values are kept unweighted: inputs[1] is 1 although its weight is 0.5. With the other
    // two weights at their default of 1, the activity is 1e8 + 0.5 - 1e8 = 0.5.
    EXPECT_EQ(n.inputs[0], 1e8f);
    EXPECT_EQ(n.inputs[1], 1.0f);
    EXPECT_EQ(n.inputs[2], -1e8f);
    const float expected = squash(0.5f, 1.0f, 0.5f);
    EXPECT_EQ(n.calculate(), expected);
    EXPECT_EQ(n.output, expected);
}

struct RunawayCase {
    const char* what;
    float steepness;
    float activity;
    bool kept;
};

TEST(Neuron, StoresZeroForAnOutputBeyondHundredOrNotANumber) {
    // With activity 0 and threshold 1, squash gives (s - 1) / (s + 1) for steepness s. -1.0201
    // gives -2.0201 / -0.0201, about 100.5, which is dropped; -1.0203 gives about 99.5, which is
    // kept. At -1 the divisor is 0 and the result infinite. The pairs on both sides of 100 and
    // -100 pin the limit for either sign.
    const RunawayCase cases[] = {
        {"100.5", -1.0201f, 0.0f, false},    {"99.5", -1.0203f, 0.0f, true},
        {"-100.5", -0.9803f, 0.0f, false},   {"-99.5", -0.9801f, 0.0f, true},
        {"infinite", -1.0f, 0.0f, false},    {"3", -2.0f, 0.0f, true},
        {"not a number", 0.0f, 2.5f, false}, {"-1", 0.0f, 0.0f, true},
    };
    for (const RunawayCase& c : cases) {
        neuron n;
        n.threshold = 1.0f;
        n.steepness = c.steepness;
        n.update_inputs(c.activity, 0.0f, 0.0f);
        // A result that is not a number is reported on standard output; capturing keeps that
        // report out of the test log.
        testing::internal::CaptureStdout();
        const float squashed = squash(c.activity, 1.0f, c.steepness);
        const float result = n.calculate();
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(result, c.kept ? squashed : 0.0f) << c.what;
        EXPECT_EQ(n.output, result) << c.what;
    }
}

TEST(Neuron, EvaluatedToNotANumberReportsItAndStoresZero) {
    neural_net net = unwired();
    // Steepness 0 with an activity of 2.5 against threshold 1 gives NaN. Neuron 0 reports it and
    // stores 0, so neuron 1 gets an activity of 0 and has nothing to report, and the captured text
    // must hold exactly one report. A stored NaN would spread to whatever reads this neuron.
    net.setup_neuron(0, 1.0f, 0.0f, 1.0f, 0.0f, 0.0f, FirstInput, -1, -1);
    net.setup_neuron(1, 0.0f, 0.5f, 1.0f, 0.0f, 0.0f, 0, -1, -1);
    net.setup_output(0, 0);
    net.inputs[0] = 2.5f;
    testing::internal::CaptureStdout();
    net.run();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Error, output =nan\nActivity =2.5\nSteepness =0\nThreshold =1\n\n");
    EXPECT_EQ(net.get_neuron_output(0), 0.0f);
    EXPECT_EQ(net.get_neuron_output(1), 0.0f); // the zero, not the NaN, travels on
    EXPECT_EQ(net.get_output(0), 0.0f);
}

TEST(Weight, ScalesTheValueInPlace) {
    float w = 3.0f;
    weight(&w, -0.5f);
    EXPECT_EQ(w, -1.5f);
    weight(&w, 0.1f);
    EXPECT_EQ(w, -1.5f * 0.1f);
}

// What print_info() writes for a neuron as constructed. Numbers appear with up to six significant
// digits, so the 0.99609375 used further down is printed as 0.996094.
const char* const DefaultNeuronDump = "----------------------------\n"
                                      "Threshold=1\n"
                                      "Steepness=0.001\n"
                                      "Weight #1=1\n"
                                      "Weight #2=1\n"
                                      "Weight #3=1\n"
                                      "Source #1=-1\n"
                                      "Source #2=-1\n"
                                      "Source #3=-1\n"
                                      "Output   =0\n"
                                      "----------------------------\n";

TEST(Dump, NeuronWritesElevenLinesToStandardError) {
    neural_net net;
    net.setup_neuron(2, 1.5f, 0.25f, -4.0f, 0.5f, 3.96875f, 8, -1, 24);
    net.neurons[2].output = -0.998002f;
    // Standard output is captured as well, to show that the dump leaves it empty.
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    net.neurons[2].print_info();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "----------------------------\n"
                                                      "Threshold=1.5\n"
                                                      "Steepness=0.25\n"
                                                      "Weight #1=-4\n"
                                                      "Weight #2=0.5\n"
                                                      "Weight #3=3.96875\n"
                                                      "Source #1=8\n"
                                                      "Source #2=-1\n"
                                                      "Source #3=24\n"
                                                      "Output   =-0.998002\n"
                                                      "----------------------------\n");
}

TEST(Dump, NetworkWritesInputsNeuronsOutputsAndSourcesToStandardError) {
    neural_net net;
    net.inputs[0] = 0.5f;
    net.inputs[7] = -1.25f;
    net.setup_neuron(16, 6.1f, 0.99609375f, 1.0f, 1.0f, 1.0f, 17, 17, 17);
    net.setup_output(0, 16);
    net.setup_output(7, 3);
    // Set by hand, with no run after it: the dump shows stored values, so output 0 prints 0.75
    // although its source, neuron 16, still holds 0.
    net.outputs[0] = 0.75f;

    std::string expected = "Dumping all data\n"
                           "Net input values ->\n"
                           "0.5 0 0 0 0 0 0 -1.25 \n"
                           "Neuron info ->\n";
    // Neurons 0 to 15 were not touched, so each prints the default block under its own number.
    for (int i = 0; i < 16; ++i)
        expected += "Neuron no. " + std::to_string(i) + "\n" + DefaultNeuronDump;
    expected += "Neuron no. 16\n"
                "----------------------------\n"
                "Threshold=6.1\n"
                "Steepness=0.996094\n"
                "Weight #1=1\n"
                "Weight #2=1\n"
                "Weight #3=1\n"
                "Source #1=17\n"
                "Source #2=17\n"
                "Source #3=17\n"
                "Output   =0\n"
                "----------------------------\n"
                "Net output values->\n"
                "0.75 0 0 0 0 0 0 0 \n"
                "Net output source no.s->\n"
                "16 -1 -1 -1 -1 -1 -1 3 \n"
                "End\n";

    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    net.printall();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), expected);
}

} // namespace
