#include "engine/neural_net.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <limits>

using namespace net_shape;

namespace {

constexpr int FirstNeuronSource = 8; // decoded neurons read neurons 8..16 and the inputs
constexpr float ThresholdStep = 0.02f;
constexpr float SteepnessStep = 0.00390625f;
constexpr float WeightStep = 0.03125f;
constexpr float WeightOffset = 4.0f;
constexpr float OutputLimit = 100.0f;

// Truncation to a 64-bit integer is only defined inside its range; a larger |e| is not treated
// as whole and takes the logarithm path.
bool whole_number(double e, int64_t* n) {
    constexpr double Limit = 9223372036854775808.0; // 2^63
    if (!(e >= -Limit && e < Limit))
        return false;
    *n = static_cast<int64_t>(e);
    return static_cast<double>(*n) == e;
}

double whole_power(float steepness, int64_t n) {
    if (n == 0)
        return 1.0;
    long double x = steepness;
    if (n < 0)
        x = steepness == 0.0f ? std::copysign(std::numeric_limits<long double>::infinity(), x)
                              : 1.0L / x;
    // Negating INT64_MIN overflows; the unsigned form holds its magnitude.
    uint64_t m = n < 0 ? uint64_t{0} - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
    long double result = 1.0L;
    while (m != 0) {
        if (m & 1u)
            result *= x;
        x *= x;
        m >>= 1;
    }
    return static_cast<double>(result);
}

// The reference rules, at long double precision.
double power(float steepness, double e) {
    if (steepness == 0.0f && e > 0.0)
        return 0.0;
    int64_t n = 0;
    if (whole_number(e, &n))
        return whole_power(steepness, n);
    // log2 of 0 is -inf, which would give +inf here; a zero base with a fractional negative
    // exponent has no value.
    if (!(steepness > 0.0f))
        return std::numeric_limits<double>::quiet_NaN();
    return static_cast<double>(
        std::exp2(static_cast<long double>(e) * std::log2(static_cast<long double>(steepness))));
}

float unit(double p) {
    return static_cast<float>(1.0 - 1.0 / (p + 1.0));
}

float from_unit(float u) {
    return 2.0f * u - 1.0f;
}

// Kept out of line, so that the common path needs no stack frame.
[[gnu::noinline]] float reference_result(float steepness, double e) {
    return from_unit(unit(power(steepness, e)));
}

void print_range(float result, float activity, float threshold, float steepness) {
    std::cout << "Error, output =" << result << std::endl;
    std::cout << "Activity =" << activity << std::endl;
    std::cout << "Steepness =" << steepness << std::endl;
    std::cout << "Threshold =" << threshold << std::endl;
    std::cout << std::endl;
}

std::atomic<squash_reporter> g_Reporter{print_range};

// Initial-exec: in a library a host loads, the general model may allocate on a thread's first
// access, which can be an audio thread's.
[[gnu::tls_model("initial-exec")]] thread_local bool t_Muted = false;

[[gnu::noinline, gnu::cold]] void report_range(float result, float activity, float threshold,
                                               float steepness) {
    if (t_Muted)
        return;
    g_Reporter.load(std::memory_order_relaxed)(result, activity, threshold, steepness);
}

// std::log2 of every steepness a genome decodes to, k/256 for k = 1..255, filled by std::log2
// itself when the library loads, so a lookup gives exactly what the call would.
class Log2Table {
public:
    Log2Table() {
        m_Values[0] = 0.0; // never read: steepness 0 takes the reference path
        m_Scaled[0] = 0.0;
        for (int k = 1; k < Entries; k++) {
            m_Values[k] = std::log2(static_cast<double>(static_cast<float>(k) * SteepnessStep));
            m_Scaled[k] = 64.0 * m_Values[k];
        }
    }
    // Anything but a steepness of the table asks std::log2.
    double operator()(float steepness) const {
        double value;
        return Lookup(steepness, &value) ? value : std::log2(static_cast<double>(steepness));
    }
    // Scaling by 256 is exact for every positive float up to the largest, so k is whole and
    // within 1..255 exactly when the steepness is k/256.
    bool Lookup(float steepness, double* value) const {
        int i;
        if (!Index(steepness, &i))
            return false;
        *value = m_Values[i];
        return true;
    }
    // 64 log2 s: scaling by 64 is exact, so e times it is exactly 64 times e log2 s, the
    // argument of the exponential below in 64ths.
    bool LookupScaled(float steepness, double* value) const {
        int i;
        if (!Index(steepness, &i))
            return false;
        *value = m_Scaled[i];
        return true;
    }

private:
    static constexpr int Entries = 256;
    static bool Index(float steepness, int* i) {
        const float k = steepness * static_cast<float>(Entries);
        if (!(k >= 1.0f && k < static_cast<float>(Entries)))
            return false;
        *i = static_cast<int>(k);
        return static_cast<float>(*i) == k;
    }
    double m_Values[Entries];
    double m_Scaled[Entries];
};

const Log2Table g_Log2;

// How far u from double arithmetic can lie from u from the long double power. With y = e log2 s,
// the double power 2^y has a relative error of at most |y| 2^-51 (log2 and the product) plus
// 2^-52 (exp2), and the long double power 2^-52 after rounding to double. u = p / (p + 1) moves by
// at most p / (p + 1)^2 <= 2^-|y| times the relative change of p, so the two us are within 2^-51
// of each other for every y, and each carries at most 2^-51 of rounding of its own: 2^-47 leaves
// a margin of four.
constexpr double UnitSlack = 1.0 / (1LL << 47);

// 2^(i/64) for i = 0..63: exp2 at long double precision, rounded to double, within 2^-53 (1 +
// 2^-10) of the exact power.
class Exp2Table {
public:
    Exp2Table() {
        for (int i = 0; i < Entries; i++)
            m_Values[i] = static_cast<double>(std::exp2(static_cast<long double>(i) / Entries));
    }
    double operator[](int i) const { return m_Values[i]; }
    static constexpr int Entries = 64;

private:
    double m_Values[Entries];
};

const Exp2Table g_Exp2;

// (ln 2 / 64)^i / i! for i = 0..5, each rounded to the nearest double: the Taylor coefficients
// of 2^(t / 64) in t, those of 2^r scaled by 2^(-6 i) exactly.
constexpr double Exp2Coefficients[] = {
    0x1.0000000000000p+0,  0x1.62e42fefa39efp-7,  0x1.ebfbdff82c58fp-15,
    0x1.c6b08d704a0c0p-23, 0x1.3b2ab6fba4e77p-31, 0x1.5d87fe78a6731p-40,
};

// How far u from the lanes' exponential (exp2_64ths, which squash takes too) can lie from u from
// the long double power. y = e log2 s carries a relative error of 2^-52 (the table's log2 and
// the product), which moves 2^y by at most |y| 2^-52.5 relatively. The exponential takes x =
// 64 y (exactly), splits it exactly into k + t, k the whole number nearest x and |t| <= 1/2, and
// takes 2^y = 2^(k div 64) 2^((k mod 64)/64) 2^(t/64): the first factor exact, the second from
// the table (2^-53 (1 + 2^-10)), the third from its Taylor polynomial of degree 5, whose first
// term left out is below 2^-54.7 (|t/64| <= 1/128). The polynomial is evaluated as (c0 + c1 t) +
// t^2 (c2 + c3 t) + t^4 (c4 + c5 t), where no term passes more than 7 roundings (coefficient,
// products, sums), which add at most 7 2^-53 (1 + ...) times the sum of the terms' magnitudes,
// below 2^(1/128) < 1.006: 2^-50.2; the product of the two factors adds 2^-53. In all below
// 2^-49.7 relatively, within the 2^-49.2 of exp2_four_bound (which Horner's scheme needed). As
// for UnitSlack, u = p / (p + 1) moves by at most p / (p + 1)^2 <= 1/4 times the relative change
// of p, and by 2^-|y| |y| 2^-52.5 <= 2^-53 for y's part: 2^-51 in all; with the rounding of u
// here (2^-51) and of the reference u (2^-51) the two us are within 2^-49.4. 2^-46 leaves a
// margin of ten.
constexpr double LaneSlack = 1.0 / (1LL << 46);
// |y| <= 1000, in 64ths: beyond it the exponential is not taken; within it 2^y, p and p + 1 are
// normal doubles.
constexpr double ScaledExponentLimit = 64000.0;

// 2^(x / 64) for |x| <= ScaledExponentLimit, within exp2_four_bound() relatively of the exact
// power (the derivation above). Adding 1.5 2^52 rounds to a whole number (to nearest) for
// magnitudes below 2^51, and the low bits of the sum hold it; the difference is exact. Estrin's
// scheme: the three pairs and the powers of x do not wait for one another.
inline double exp2_64ths(double x) {
    constexpr double Shifter = 0x1.8p52;
    const double shifted = x + Shifter;
    const double k = shifted - Shifter;
    const double t = x - k;
    const double t2 = t * t;
    const double t4 = t2 * t2;
    const double low = Exp2Coefficients[0] + Exp2Coefficients[1] * t;
    const double middle = Exp2Coefficients[2] + Exp2Coefficients[3] * t;
    const double high = Exp2Coefficients[4] + Exp2Coefficients[5] * t;
    const double q = (low + t2 * middle) + t4 * high;
    int64_t shifted_bits, shifter_bits;
    std::memcpy(&shifted_bits, &shifted, sizeof shifted_bits);
    std::memcpy(&shifter_bits, &Shifter, sizeof shifter_bits);
    const int64_t whole = shifted_bits - shifter_bits;
    // An arithmetic shift and a mask: floor division and the remainder, for either sign.
    const double entry = g_Exp2[static_cast<int>(whole & (Exp2Table::Entries - 1))];
    int64_t entry_bits;
    std::memcpy(&entry_bits, &entry, sizeof entry_bits);
    // The entry lies in 1..2, so adding to its exponent scales it by 2^(k div 64) exactly.
    const int64_t scaled_bits =
        entry_bits + static_cast<int64_t>(static_cast<uint64_t>(whole >> 6) << 52);
    double power;
    std::memcpy(&power, &scaled_bits, sizeof power);
    return power * q;
}

// The float that every u within slack of u = 1 - 1 / (p + 1) rounds to, if there is one. The
// result is a monotonic function of u, so when both ends of the interval that holds the reference
// u give the same float, that float is the reference's result. The ends are taken as (1 -+ slack)
// - 1 / (p + 1), one rounding each (at most 2^-53, far inside either slack's margin) instead of
// u's and then their own: one subtraction less on the way to the result.
bool settled(double p, double slack, float* result) {
    const double d = 1.0 / (p + 1.0);
    const float low = from_unit(static_cast<float>((1.0 - slack) - d));
    const float high = from_unit(static_cast<float>((1.0 + slack) - d));
    *result = low;
    return low == high;
}

// A steepness outside the table, or |y| beyond the exponential's domain: std::exp2 and std::log2
// of doubles, which still cost less than one std::pow.
[[gnu::noinline]] float wide_result(float steepness, double e) {
    float result;
    return settled(std::exp2(e * g_Log2(steepness)), UnitSlack, &result)
               ? result
               : reference_result(steepness, e);
}

// The result for a fractional excess and a positive finite steepness, the common case, without
// long double. Where the interval around u does not settle on one float (about one call in a
// million lies that close to a rounding boundary) the result comes from the reference power.
inline float fractional_result(float steepness, double e) {
    double scaled_log2;
    if (!g_Log2.LookupScaled(steepness, &scaled_log2))
        return wide_result(steepness, e);
    const double x = e * scaled_log2;
    if (!(std::fabs(x) <= ScaledExponentLimit))
        return wide_result(steepness, e);
    float result;
    return settled(exp2_64ths(x), LaneSlack, &result) ? result : reference_result(steepness, e);
}

// Every double of magnitude 2^52 or more is whole; below that the truncation to an integer is
// exact and cheap.
bool fractional_excess(double e) {
    constexpr double AllWhole = 4503599627370496.0; // 2^52
    return std::fabs(e) < AllWhole && static_cast<double>(static_cast<int64_t>(e)) != e;
}

bool out_of_range(float value, float limit) {
    return value < -limit || value > limit || std::isnan(value);
}

// Stored indices are valid by construction; anything else reads as "nothing" rather than
// outside the arrays.
float read_source(const neural_net& net, int32_t source) {
    if (source >= 0 && source < NumNeurons)
        return net.neurons[source].output;
    if (source >= FirstInput && source < NumSources)
        return net.inputs[source - FirstInput];
    return 0.0f;
}

int32_t valid_or_none(int value, int end) {
    return value >= 0 && value < end ? value : NoSource;
}

} // namespace

namespace {
// squash's value alone.
inline float squash_value(float activity, float threshold, float steepness) {
    const double e = static_cast<double>(threshold) - static_cast<double>(activity);
    // Everything but a fractional excess with a positive, finite steepness keeps to the
    // reference rules (an infinite or not-a-number excess is not fractional).
    const bool fast =
        steepness > 0.0f && steepness <= std::numeric_limits<float>::max() && fractional_excess(e);
    return fast ? fractional_result(steepness, e) : reference_result(steepness, e);
}

// The lanes' way out, kept apart so that squash's own copy stays inline.
[[gnu::noinline]] float squash_value_outline(float activity, float threshold, float steepness) {
    return squash_value(activity, threshold, steepness);
}
} // namespace

float squash(float activity, float threshold, float steepness) {
    const float result = squash_value(activity, threshold, steepness);
    if (out_of_range(result, 1.0f))
        report_range(result, activity, threshold, steepness);
    return result;
}

squash_reports_muted::squash_reports_muted() : m_Before(t_Muted) {
    t_Muted = true;
}

squash_reports_muted::~squash_reports_muted() {
    t_Muted = m_Before;
}

void set_squash_reporter(squash_reporter report) {
    g_Reporter.store(report ? report : print_range, std::memory_order_relaxed);
}

void weight(float* w, float factor) {
    *w = *w * factor;
}

neuron::neuron()
    : sources{NoSource, NoSource, NoSource}, threshold(1.0f),
      steepness(0.001f), inputs{0.0f, 0.0f, 0.0f}, weights{1.0f, 1.0f, 1.0f}, output(0.0f) {}

float neuron::calculate() {
    double sum = 0.0;
    for (int k = 0; k < NeuronInputs; ++k)
        sum += static_cast<double>(inputs[k]) * static_cast<double>(weights[k]);
    output = squash(static_cast<float>(sum), threshold, steepness);
    // A runaway value is dropped here so that it never feeds the rest of the network.
    if (out_of_range(output, OutputLimit))
        output = 0.0f;
    return output;
}

void neuron::update_inputs(float a, float b, float c) {
    inputs[0] = a;
    inputs[1] = b;
    inputs[2] = c;
}

void neuron::print_info() {
    std::cerr << "----------------------------" << std::endl;
    std::cerr << "Threshold=" << threshold << std::endl;
    std::cerr << "Steepness=" << steepness << std::endl;
    for (int k = 0; k < NeuronInputs; ++k)
        std::cerr << "Weight #" << k + 1 << "=" << weights[k] << std::endl;
    for (int k = 0; k < NeuronInputs; ++k)
        std::cerr << "Source #" << k + 1 << "=" << sources[k] << std::endl;
    std::cerr << "Output   =" << output << std::endl;
    std::cerr << "----------------------------" << std::endl;
}

neural_net::neural_net() : inputs{}, outputs{} {
    for (int32_t& source : output_sources)
        source = NoSource;
}

void neural_net::build(const unsigned char* genome) {
    for (int j = 0; j < NumNeurons; ++j) {
        const unsigned char* gene = genome + j * GeneBytes;
        // 0.02f is not 0.02: the product with the float constant and the sum are rounded once.
        const float threshold =
            static_cast<float>(1.0 + static_cast<double>(gene[0]) * double{ThresholdStep});
        const float steepness = gene[1] * SteepnessStep;
        float w[NeuronInputs];
        int s[NeuronInputs];
        for (int k = 0; k < NeuronInputs; ++k) {
            w[k] = gene[2 + k] * WeightStep - WeightOffset;
            s[k] = gene[5 + k] % NumNeurons + FirstNeuronSource;
        }
        setup_neuron(j, threshold, steepness, w[0], w[1], w[2], s[0], s[1], s[2]);
    }
    const unsigned char* output_genes = genome + NumNeurons * GeneBytes;
    for (int k = 0; k < NumOutputs; ++k)
        setup_output(k, output_genes[k] % NumNeurons);
}

void neural_net::run() {
    for (neuron& n : neurons) {
        // Read and stored one at a time: a neuron reading itself sees its previous output.
        for (int k = 0; k < NeuronInputs; ++k)
            n.inputs[k] = read_source(*this, n.sources[k]);
        n.calculate();
    }
    update_outputs();
}

void neural_net::update_outputs() {
    for (int k = 0; k < NumOutputs; ++k) {
        const int32_t source = output_sources[k];
        outputs[k] = source >= 0 && source < NumNeurons ? neurons[source].output : 0.0f;
    }
}

void neural_net::setup_neuron(int index, float threshold, float steepness, float w1, float w2,
                              float w3, int s1, int s2, int s3) {
    if (index < 0 || index >= NumNeurons)
        return;
    neuron& n = neurons[index];
    n.threshold = threshold;
    n.steepness = steepness;
    n.weights[0] = w1;
    n.weights[1] = w2;
    n.weights[2] = w3;
    n.sources[0] = valid_or_none(s1, NumSources);
    n.sources[1] = valid_or_none(s2, NumSources);
    n.sources[2] = valid_or_none(s3, NumSources);
}

void neural_net::setup_output(int index, int neuron) {
    if (index < 0 || index >= NumOutputs)
        return;
    output_sources[index] = valid_or_none(neuron, NumNeurons);
}

void neural_net::printall() {
    std::cerr << "Dumping all data" << std::endl;
    std::cerr << "Net input values ->" << std::endl;
    for (float value : inputs)
        std::cerr << value << " ";
    std::cerr << std::endl << "Neuron info ->" << std::endl;
    for (int i = 0; i < NumNeurons; ++i) {
        std::cerr << "Neuron no. " << i << std::endl;
        neurons[i].print_info();
    }
    std::cerr << "Net output values->" << std::endl;
    for (float value : outputs)
        std::cerr << value << " ";
    std::cerr << std::endl << "Net output source no.s->" << std::endl;
    for (int32_t source : output_sources)
        std::cerr << source << " ";
    std::cerr << std::endl << "End" << std::endl;
}

float neural_net::get_output(int n) const {
    return n >= 0 && n < NumOutputs ? outputs[n] : 0.0f;
}

float neural_net::get_neuron_output(int n) const {
    return n >= 0 && n < NumNeurons ? neurons[n].output : 0.0f;
}

namespace {

// A neuron's value as calculate() stores it.
float limited(float result) {
    return out_of_range(result, OutputLimit) ? 0.0f : result;
}

struct range_event {
    float result, activity, threshold, steepness;
};

} // namespace

void exp2_four(const double y[4], double p[4]) {
    for (int l = 0; l < 4; l++)
        p[l] = exp2_64ths(y[l] * Exp2Table::Entries);
}

double exp2_four_bound() {
    return std::ldexp(1.0, -49) * 0.8706; // 2^-49.2
}

namespace {

// squash of four arguments without reporting: each lane's result is the reference's float
// wherever the interval of LaneSlack around its u rounds to one float, and squash's value
// otherwise. A lane outside the lanes' domain gets a harmless argument meanwhile.
void squash_values_four(const float activity[4], const float threshold[4], const float steepness[4],
                        float result[4]) {
    double x[4];
    bool lane[4];
    for (int l = 0; l < 4; l++) {
        const double e = static_cast<double>(threshold[l]) - static_cast<double>(activity[l]);
        double scaled_log2 = 0.0;
        lane[l] = g_Log2.LookupScaled(steepness[l], &scaled_log2) && fractional_excess(e);
        x[l] = lane[l] ? e * scaled_log2 : 0.0;
        if (!(std::fabs(x[l]) <= ScaledExponentLimit)) {
            lane[l] = false;
            x[l] = 0.0;
        }
    }
    double p[4];
    for (int l = 0; l < 4; l++)
        p[l] = exp2_64ths(x[l]);
    for (int l = 0; l < 4; l++) {
        float settled_result;
        result[l] = lane[l] && settled(p[l], LaneSlack, &settled_result)
                        ? settled_result
                        : squash_value_outline(activity[l], threshold[l], steepness[l]);
    }
}

} // namespace

void squash_four(const float activity[4], const float threshold[4], const float steepness[4],
                 float result[4]) {
    squash_values_four(activity, threshold, steepness, result);
    for (int l = 0; l < 4; l++)
        if (out_of_range(result[l], 1.0f))
            report_range(result[l], activity[l], threshold[l], steepness[l]);
}

void run_four(neural_net* const nets[4], lane_listener before_report, void* user) {
    range_event events[4][NumNeurons];
    int reported[4] = {0, 0, 0, 0};
    for (int j = 0; j < NumNeurons; j++) {
        float activity[4], threshold[4], steepness[4], result[4];
        for (int l = 0; l < 4; l++) {
            neural_net& net = *nets[l];
            neuron& n = net.neurons[j];
            // As run() and calculate(): read and stored one at a time, summed in order.
            for (int k = 0; k < NeuronInputs; k++)
                n.inputs[k] = read_source(net, n.sources[k]);
            double sum = 0.0;
            for (int k = 0; k < NeuronInputs; ++k)
                sum += static_cast<double>(n.inputs[k]) * static_cast<double>(n.weights[k]);
            activity[l] = static_cast<float>(sum);
            threshold[l] = n.threshold;
            steepness[l] = n.steepness;
        }
        squash_values_four(activity, threshold, steepness, result);
        for (int l = 0; l < 4; l++) {
            if (out_of_range(result[l], 1.0f))
                events[l][reported[l]++] = {result[l], activity[l], threshold[l], steepness[l]};
            nets[l]->neurons[j].output = limited(result[l]);
        }
    }
    for (int l = 0; l < 4; l++) {
        nets[l]->update_outputs();
        for (int i = 0; i < reported[l]; i++) {
            if (before_report)
                before_report(user, l);
            const range_event& e = events[l][i];
            report_range(e.result, e.activity, e.threshold, e.steepness);
        }
    }
}
