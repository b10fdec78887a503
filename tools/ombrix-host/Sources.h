// Signals for a module's inputs: a channel of an audio file, or a generated test signal.
// A source is parsed from its text when the command line is read (mistakes are usage errors)
// and opened once the sample rate is known (an unreadable file is a failure).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace host {

struct SourceSpec {
    enum class Kind { File, Sine, Saw, Square, Noise, Const };
    Kind Type = Kind::Const;
    std::string Path; // File
    int Channel = 1;  // File, counted from 1
    double Value = 0; // frequency in Hz, or the constant
    std::uint64_t Seed = 1;
    bool Loop = false; // File: start again at its end instead of going silent
};

// sine:HZ, saw:HZ, square:HZ, noise[:SEED], const:V, or an audio file, PATH or PATH:CH.
// A path that would read as one of the generators can be given as ./PATH.
SourceSpec ParseSource(const std::string& text);

class Source {
public:
    virtual ~Source() = default;
    // The next frames samples of the signal.
    virtual void Read(float* out, int frames) = 0;
    // True when a read may wait without bound for its writer (a FIFO).
    virtual bool MayWait() const { return false; }
};

// Failure for an audio file that cannot be read, has another rate or lacks the channel; a
// UsageError for a frequency above half the rate.
std::unique_ptr<Source> OpenSource(const SourceSpec& wanted, int rate);

// One --in K=SOURCE: input K (from 1) and what feeds it. With capture allowed (run, which plays
// on a device), capture:C names capture channel C (from 1) of the device instead of a source.
struct InputArg {
    int Port;
    int Capture = 0; // 0: Signal feeds the input
    SourceSpec Signal;
};

// Every --in text, in order; a UsageError for a malformed one or an input given twice.
std::vector<InputArg> ParseInputArgs(const std::vector<std::string>& texts, bool allowCapture);
// A UsageError for an input beyond the module's.
void CheckInputPorts(const std::vector<InputArg>& inputs, int moduleInputs);

} // namespace host
