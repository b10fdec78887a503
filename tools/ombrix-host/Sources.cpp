/*
 * Turns source texts and --in arguments into specs, and specs into objects that write float
 * samples. Parsing needs no sample rate, so checks that depend on it wait for OpenSource, just as
 * the module's input count waits for CheckInputPorts. Each generator keeps its own position
 * between calls, so reading a signal in blocks of any size gives the same samples as reading it at
 * once. Mistakes in the text surface as UsageError with the offending text in the message.
 */
#include "Sources.h"

#include "Args.h"
#include "AudioFiles.h"
#include "Failure.h"
#include "PluginHost.h"
#include "Sine.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>
#include <sys/stat.h>

namespace host {

namespace {

// Shown when a word names neither generator nor file; it has to be kept in step with the prefixes
// ParseSource accepts.
const char* const Generators = "sine:HZ, saw:HZ, square:HZ, noise[:SEED] and const:V";

constexpr double TwoPi = 6.283185307179586476925286766559;

// With a start position of 0, rfind can match only at the beginning, so the rest of the string is
// not searched.
bool StartsWith(const std::string& s, const char* prefix) {
    return s.rfind(prefix, 0) == 0;
}

// Periodic waveforms as a function of the phase in [0, 1). The phase is computed from the
// frame number, not accumulated, so long renders do not drift.
class Periodic : public Source {
public:
    // The step is in cycles per frame: 12000 Hz at a rate of 48000 gives 0.25. OpenSource refuses
    // frequencies above half the rate before it gets here, which keeps the step at 0.5 or less.
    Periodic(SourceSpec::Kind kind, double hz, int rate) : m_Kind(kind), m_Step(hz / rate) {}
    void Read(float* out, int frames) override {
        switch (m_Kind) {
        case SourceSpec::Kind::Sine:
            // The arguments of a stretch first, then their sines: neither loop waits on a call.
            for (int at = 0; at < frames; at += Stretch) {
                // The last stretch may be short: 600 frames go as 256, 256 and 88.
                const int count = std::min(Stretch, frames - at);
                double z[Stretch];
                // A phase below 1 keeps the argument within 0 to 2 pi, the range in which
                // FloatSines seldom has to call std::sin.
                Fill(z, count, [](double phase) { return TwoPi * phase; });
                FloatSines(z, out + at, count);
            }
            break;
        case SourceSpec::Kind::Saw:
            // Rises from -1 at the start of the cycle through 0 at its middle: a phase of 0.75
            // gives 0.5.
            Fill(out, frames, [](double phase) { return static_cast<float>(2.0 * phase - 1.0); });
            break;
        // Square lands here, as OpenSource builds this class for no kind but sine, saw and square.
        // At half the sample rate the phases alternate between 0 and 0.5, giving 1, -1, 1 and so
        // on.
        default:
            Fill(out, frames, [](double phase) { return phase < 0.5 ? 1.0f : -1.0f; });
            break;
        }
    }

private:
    SourceSpec::Kind m_Kind;
    double m_Step;
    // Counts frames over all reads; Fill alone advances it, so each block continues where the last
    // one ended.
    std::uint64_t m_Frame = 0;

    static constexpr int Stretch = 256;

    // One loop per waveform, without a choice per sample; the waveform gives the value stored.
    template <class Value, class Wave> void Fill(Value* out, int frames, Wave wave) {
        for (int n = 0; n < frames; n++, m_Frame++) {
            // With a step of 0.25, frame 5 gives x = 1.25, and taking off the whole cycles leaves
            // a phase of 0.25.
            const double x = static_cast<double>(m_Frame) * m_Step;
            // m_Step is at most 0.5 and no run reaches 2^63 frames (380,000 years at the
            // highest rate), so x is never negative and below 2^62: truncation is floor, without
            // a library call.
            const double phase = x - static_cast<double>(static_cast<std::int64_t>(x));
            out[n] = wave(phase);
        }
    }
};

// Uniform noise in [-1, 1) from splitmix64: the same seed gives the same samples everywhere.
class Noise : public Source {
public:
    explicit Noise(std::uint64_t seed) : m_State(seed) {}
    void Read(float* out, int frames) override {
        for (int n = 0; n < frames; n++) {
            // The state only ever grows by this constant, wrapping as unsigned arithmetic does;
            // the mixing below works on a copy and never feeds back into it.
            std::uint64_t z = (m_State += 0x9e3779b97f4a7c15ULL);
            z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
            z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
            // The top 24 bits of the result become the sample: 0 gives -1, 8388608 gives 0, and
            // the largest, 16777215, stays just below 1.
            z ^= z >> 31;
            // 24 bits fill a float's mantissa exactly.
            out[n] = static_cast<float>(static_cast<double>(z >> 40) / 8388608.0 - 1.0);
        }
    }

private:
    std::uint64_t m_State;
};

class Constant : public Source {
public:
    explicit Constant(float v) : m_Value(v) {}
    void Read(float* out, int frames) override {
        for (int n = 0; n < frames; n++)
            out[n] = m_Value;
    }

private:
    float m_Value;
};

class FileChannel : public Source {
public:
    FileChannel(const SourceSpec& wanted, int rate)
        : m_Reader(wanted.Path, wanted.Channel, rate, wanted.Loop) {
        // The reader does the conversion, as it was given the wanted rate; this only tells the
        // user, once, when the source is opened.
        if (m_Reader.FileRate() != rate)
            std::cerr << "ombrix-host: note: converting " << wanted.Path << " from "
                      << m_Reader.FileRate() << " Hz to " << rate << " Hz\n";
    }
    void Read(float* out, int frames) override { m_Reader.Read(out, frames); }
    // Has to be forwarded, since the base class would answer false even for a file whose read can
    // wait.
    bool MayWait() const override { return m_Reader.MayWait(); }

private:
    AudioChannelReader m_Reader;
};

double Frequency(const std::string& text, const std::string& source) {
    const double hz = ParseReal(text, "the frequency of " + source);
    // Written as a negation so that a NaN would be refused too. The upper limit depends on the
    // sample rate and is checked in OpenSource.
    if (!(hz > 0))
        throw UsageError("the frequency of " + source + " must be above 0 Hz");
    return hz;
}

} // namespace

// The order matters: generator texts are tried first, then bare generator words get a hint, and
// what remains is a file. Hence a file called noise has to be given as ./noise.
SourceSpec ParseSource(const std::string& text) {
    SourceSpec s;
    using K = SourceSpec::Kind;
    const struct {
        const char* Prefix;
        K Kind;
    } periodic[] = {{"sine:", K::Sine}, {"saw:", K::Saw}, {"square:", K::Square}};
    for (const auto& p : periodic) {
        if (StartsWith(text, p.Prefix)) {
            s.Type = p.Kind;
            s.Value = Frequency(text.substr(std::string(p.Prefix).size()), text);
            return s;
        }
    }
    // Plain noise keeps the default seed of 1, so it gives the same samples as noise:1.
    if (text == "noise" || StartsWith(text, "noise:")) {
        s.Type = K::Noise;
        if (text != "noise")
            s.Seed = ParseUnsigned(text.substr(6), "the seed of " + text);
        return s;
    }
    if (StartsWith(text, "const:")) {
        s.Type = K::Const;
        s.Value = ParseReal(text.substr(6), "the value of " + text);
        // Just under the largest float, so the cast in OpenSource cannot overflow.
        if (std::fabs(s.Value) > 3.4e38)
            throw UsageError("the value of " + text + " does not fit a 32-bit float");
        return s;
    }
    if (text.empty())
        throw UsageError("an input source must not be empty");
    for (const char* name : {"sine", "saw", "square"})
        if (text == name || text == std::string(name) + ":")
            throw UsageError(std::string(name) + " needs a frequency, as in " + name + ":440");
    if (text == "const" || text == "const:")
        throw UsageError("const needs a value, as in const:0.5");
    s.Type = K::File;
    s.Path = text;
    // Only a last colon followed by nothing but digits marks a channel: a.wav:2 is channel 2 of
    // a.wav, while take:2.wav and a.wav: remain whole paths.
    const size_t colon = text.rfind(':');
    if (colon != std::string::npos && colon + 1 < text.size() &&
        text.find_first_not_of("0123456789", colon + 1) == std::string::npos) {
        s.Path = text.substr(0, colon);
        s.Channel = static_cast<int>(
            ParseInteger(text.substr(colon + 1), "the channel of " + text, 1, 65535));
        if (s.Path.empty())
            throw UsageError("the input source " + text + " names no file");
    }
    // A bare word that is no file was meant for a generator.
    struct stat st;
    // For sin:440 the path has become sin, and if no such file exists the message names the word
    // sin. A name such as drums.wav has a dot and passes, so a missing file of that kind shows
    // only when it is opened.
    const std::string word = text.substr(0, text.find(':'));
    if (!word.empty() &&
        word.find_first_not_of("abcdefghijklmnopqrstuvwxyz") == std::string::npos &&
        stat(s.Path.c_str(), &st) != 0)
        throw UsageError("no generator or file named '" + word + "'; the generators are " +
                         Generators);
    return s;
}

std::unique_ptr<Source> OpenSource(const SourceSpec& wanted, int rate) {
    using K = SourceSpec::Kind;
    switch (wanted.Type) {
    case K::File:
        return std::make_unique<FileChannel>(wanted, rate);
    case K::Noise:
        return std::make_unique<Noise>(wanted.Seed);
    case K::Const:
        return std::make_unique<Constant>(static_cast<float>(wanted.Value));
    default:
        // Dividing by 2.0 keeps the half: a rate of 11025 allows up to 5512.5 Hz. Exactly half the
        // rate is accepted, and Periodic::Fill relies on this limit.
        if (wanted.Value > rate / 2.0)
            throw UsageError("a frequency of " + PlainNumber(wanted.Value) +
                             " Hz is above half the sample rate of " + std::to_string(rate) +
                             " Hz");
        return std::make_unique<Periodic>(wanted.Type, wanted.Value, rate);
    }
}

std::vector<InputArg> ParseInputArgs(const std::vector<std::string>& texts, bool allowCapture) {
    std::vector<InputArg> inputs;
    for (const std::string& text : texts) {
        // The first equals sign separates, so a path may hold further ones: 1=a=b.wav feeds input
        // 1 from a=b.wav.
        const size_t eq = text.find('=');
        if (eq == std::string::npos)
            throw UsageError("--in wants K=SOURCE, not '" + text + "'");
        InputArg in;
        // Any whole number here: the module's own count of inputs, known later, bounds it.
        in.Port = static_cast<int>(
            ParseInteger(text.substr(0, eq), "the input number of --in " + text,
                         std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
        const std::string source = text.substr(eq + 1);
        // Where capture is not allowed, the text goes to ParseSource like any other and is read as
        // a possible file name.
        if (allowCapture && StartsWith(source, "capture:")) {
            // The device's own count bounds it, once the device is open.
            in.Capture = static_cast<int>(
                ParseInteger(source.substr(8), "the capture channel of " + source,
                             std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
            // Zero must not pass: in InputArg it means that Signal feeds the input.
            if (in.Capture < 1)
                throw UsageError("the capture channel of " + source +
                                 " is no channel: capture channels count from 1");
            if (in.Capture > MaxPorts)
                throw UsageError("the capture channel of " + source + " is beyond any device's " +
                                 std::to_string(MaxPorts) + " channels");
        } else
            in.Signal = ParseSource(source);
        // Ports alone are compared, so a capture channel and a source for the same input clash as
        // well.
        for (const InputArg& earlier : inputs)
            if (earlier.Port == in.Port)
                throw UsageError("input " + std::to_string(in.Port) + " is given more than once");
        inputs.push_back(in);
    }
    return inputs;
}

// Zero and negative numbers, which ParseInputArgs lets through, are refused here. For a module
// without inputs any --in fails.
void CheckInputPorts(const std::vector<InputArg>& inputs, int moduleInputs) {
    for (const InputArg& in : inputs)
        if (in.Port < 1 || in.Port > moduleInputs)
            throw UsageError(
                "input " + std::to_string(in.Port) + " of --in is outside the module's " +
                (moduleInputs == 0   ? std::string("no inputs")
                 : moduleInputs == 1 ? std::string("one input (1)")
                                     : std::to_string(moduleInputs) + " inputs (1 to " +
                                           std::to_string(moduleInputs) + ")"));
}

} // namespace host
