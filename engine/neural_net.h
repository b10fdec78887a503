// A small recurrent network of fixed shape (17 neurons, 8 inputs, 8 outputs) and its decoding
// from a 144-byte genome. Plain records with embedded arrays: nothing allocates, locks or makes
// a virtual call, so run() is safe inside audio processing.
#pragma once

#include <cstdint>

// One source index space names everything a neuron can read: -1 nothing, 0..16 a neuron's
// output, 17..24 a network input. A connection's end uses 0..16 for a neuron and 17..24 for a
// network output.
namespace net_shape {
constexpr int NumNeurons = 17;
constexpr int NumInputs = 8;
constexpr int NumOutputs = 8;
constexpr int NeuronInputs = 3;
constexpr int FirstInput = NumNeurons;             // source index of network input 0
constexpr int NumSources = NumNeurons + NumInputs; // valid sources are -1 and 0..24
constexpr int GeneBytes = 8;
constexpr int GenomeBytes = NumNeurons * GeneBytes + NumOutputs; // 144
constexpr int NoSource = -1;
} // namespace net_shape

// The tanh-shaped curve (p - 1) / (p + 1) with p = steepness ^ (threshold - activity). A result
// outside -1..1 or not a number is reported on standard output and returned unchanged.
float squash(float activity, float threshold, float steepness);

// Where squash reports a result outside -1..1: by default the four diagnostic lines on standard
// output. A host that may make no system call while processing installs its own; null restores
// the default.
using squash_reporter = void (*)(float result, float activity, float threshold, float steepness);
void set_squash_reporter(squash_reporter report);

// While one lives, squash reports nothing on this thread: a probe of a candidate network on a
// copy is none of the module's playing, and its results are not the user's to hear about.
class squash_reports_muted {
public:
    squash_reports_muted();
    ~squash_reports_muted();
    squash_reports_muted(const squash_reports_muted&) = delete;
    squash_reports_muted& operator=(const squash_reports_muted&) = delete;

private:
    bool m_Before;
};

// Multiplies *w by factor in place.
void weight(float* w, float factor);

struct neuron {
    neuron();

    // Evaluates the stored inputs; an output beyond +-100 or not a number is stored as 0.
    float calculate();
    void update_inputs(float a, float b, float c);
    // Debugging dump to standard error.
    void print_info();

    int32_t sources[net_shape::NeuronInputs];
    float threshold;
    float steepness;
    float inputs[net_shape::NeuronInputs];
    float weights[net_shape::NeuronInputs];
    float output;
};

struct neural_net {
    neural_net();

    // Sets every source, weight, threshold and steepness from the genome; the neurons' outputs
    // and the network's inputs and outputs keep their values, so the net runs on from its state.
    void build(const unsigned char* genome);
    // Updates the neurons in place, in order, then the outputs: neuron i sees this run's outputs
    // of the neurons before it and last run's of itself and those after it.
    void run();
    void update_outputs();
    // Sources outside 0..24 (neuron) and 0..16 (output) are stored as -1.
    void setup_neuron(int index, float threshold, float steepness, float w1, float w2, float w3,
                      int s1, int s2, int s3);
    void setup_output(int index, int neuron);
    // Debugging dump to standard error.
    void printall();
    // Both return 0 for an index out of range.
    float get_output(int n) const;
    float get_neuron_output(int n) const;

    // Written by the caller before every run.
    float inputs[net_shape::NumInputs];
    float outputs[net_shape::NumOutputs];
    int32_t output_sources[net_shape::NumOutputs];
    neuron neurons[net_shape::NumNeurons];
};

// squash of four arguments at once: the same four results, reported in the same order.
void squash_four(const float activity[4], const float threshold[4], const float steepness[4],
                 float result[4]);
// The four lanes' 2^y for |y| <= 1000, and the bound of its relative error there (its derivation
// is beside the code); exposed for its test.
void exp2_four(const double y[4], double p[4]);
double exp2_four_bound();

// Four networks run as four run() calls in order would run them, with the same values bit for
// bit, each neuron computed for the four at once. Results outside squash's range are reported
// after all four have run, in the order the four calls would report them, each after
// before_report(user, i) names the network i (0..3) it comes from; before_report may be null.
// Allocates nothing.
using lane_listener = void (*)(void* user, int net);
void run_four(neural_net* const nets[4], lane_listener before_report = nullptr,
              void* user = nullptr);

// Calls connect(from, to) for every wire of the network, as its views draw them: each neuron's
// sources in neuron order, then each output's neuron, the outputs numbered from NumNeurons on.
template <class Connect> void for_each_connection(const neural_net& net, Connect&& connect) {
    for (int j = 0; j < net_shape::NumNeurons; j++)
        for (int source : net.neurons[j].sources)
            if (source != net_shape::NoSource)
                connect(int(source), j);
    for (int k = 0; k < net_shape::NumOutputs; k++)
        if (net.output_sources[k] != net_shape::NoSource)
            connect(int(net.output_sources[k]), net_shape::NumNeurons + k);
}
