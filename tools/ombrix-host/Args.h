// Command-line parsing: options of the form --name VALUE or --name=VALUE in any order, one
// positional argument (the module), and strict number parsing. Every mistake is a UsageError.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace host {

// Limits that keep a mistyped number from asking for absurd buffers or files.
constexpr int MaxBlockSize = 65536;
constexpr int MinRate = 1000;
constexpr int MaxRate = 768000;
constexpr double MaxSeconds = 86400.0;

constexpr int DefaultBlockSize = 256;
constexpr int DefaultRate = 44100;

struct OptionSpec {
    std::string Name; // without the leading dashes
    bool TakesValue;
    bool Repeatable;
};

struct ParsedArgs {
    bool Help = false;
    std::vector<std::string> Positional;
    // Every value given for an option, in command-line order; a flag holds one empty value.
    std::map<std::string, std::vector<std::string>> Options;

    bool Has(const std::string& name) const { return Options.count(name) != 0; }
    // The single value of an option, or fallback when it was not given.
    std::string Value(const std::string& name, const std::string& fallback = "") const;
    const std::vector<std::string>& Values(const std::string& name) const;
    // The one module every command takes; none or several is a usage error.
    const std::string& Module() const;
};

// -h and --help anywhere set Help and stop parsing, so help never depends on the rest being valid.
ParsedArgs ParseArgs(const std::vector<std::string>& args, const std::vector<OptionSpec>& options);

// Strict decimal parsing: the whole text must be the number. What names the number in the
// message, e.g. "--block-size".
long long ParseInteger(const std::string& text, const std::string& what, long long min,
                       long long max);
std::uint64_t ParseUnsigned(const std::string& text, const std::string& what);
double ParseReal(const std::string& text, const std::string& what);

// The shortest text that reads back as v: 30000, 0.5, 1e-07.
std::string PlainNumber(double v);
// A count with thousands separated: 14,337.
std::string Thousands(std::uint64_t n);

// Two outputs of a module, A,B, counted from 1, e.g. for --listen; bounded by the module's count
// once it is known (CheckOutputPair). option names it in messages, e.g. "--listen".
std::pair<int, int> ParseOutputPair(const std::string& text, const std::string& option);
// A UsageError when either output of the pair is not one of the module's outputs.
void CheckOutputPair(std::pair<int, int> outputs, int moduleOutputs, const std::string& option);

// The monitor gain in decibels, --gain, and its default.
constexpr double DefaultGainDb = -6.0;
double GainOption(const ParsedArgs& args);

// --block-size and --rate with their defaults and limits.
int BlockSizeOption(const ParsedArgs& args);
int RateOption(const ParsedArgs& args);

} // namespace host
