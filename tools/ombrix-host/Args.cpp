/*
 * Turns a command line into positionals and option values, then turns their texts into checked
 * numbers. ParseArgs fills a ParsedArgs, and the option functions at the end read it by name,
 * returning a default when the option is absent. A text that does not fit ends in a UsageError
 * naming the option or value. Output pairs are handled in two steps: the syntax is parsed first,
 * and the range is checked by a separate call that needs the module's output count.
 */
#include "Args.h"

#include "Failure.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace host {

std::string ParsedArgs::Value(const std::string& name, const std::string& fallback) const {
    auto it = Options.find(name);
    // back() needs a non-empty list: ParseArgs creates an entry only together with its first
    // value. A repeatable option yields its last value here.
    return it == Options.end() ? fallback : it->second.back();
}

const std::vector<std::string>& ParsedArgs::Values(const std::string& name) const {
    // Static, because the caller gets a reference that must outlive this call.
    static const std::vector<std::string> none;
    auto it = Options.find(name);
    return it == Options.end() ? none : it->second;
}

const std::string& ParsedArgs::Module() const {
    if (Positional.size() != 1)
        throw UsageError(Positional.empty() ? "no module given" : "only one module, please");
    return Positional[0];
}

ParsedArgs ParseArgs(const std::vector<std::string>& args, const std::vector<OptionSpec>& options) {
    ParsedArgs out;
    // This pass sees raw arguments, so -h counts even where it stands as an option's value. The
    // result then holds no positionals or options.
    for (const std::string& a : args) {
        if (a == "-h" || a == "--help") {
            out.Help = true;
            return out;
        }
    }
    for (size_t i = 0; i < args.size(); i++) {
        const std::string& a = args[i];
        // An empty argument, a lone "-" and "--" are positionals; "--" does not end the options. A
        // text such as "-5" is taken for an option and refused below.
        if (a.size() < 2 || a[0] != '-' || a == "--") {
            out.Positional.push_back(a);
            continue;
        }
        if (a.compare(0, 2, "--") != 0)
            throw UsageError("unknown option " + a);
        std::string name = a.substr(2);
        std::string value;
        bool inlineValue = false;
        // Splits at the first '=', so --name=a=b gives the value "a=b", and --name= counts as
        // given with an empty value.
        if (auto eq = name.find('='); eq != std::string::npos) {
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
            inlineValue = true;
        }
        const OptionSpec* option = nullptr;
        for (const OptionSpec& s : options)
            if (s.Name == name)
                option = &s;
        if (!option)
            throw UsageError("unknown option --" + name);
        if (option->TakesValue && !inlineValue) {
            if (i + 1 >= args.size())
                throw UsageError("--" + name + " needs a value");
            // The next argument is taken whatever it looks like, so "--gain -6" works. Advancing i
            // keeps it from being parsed again as an option.
            value = args[++i];
        } else if (!option->TakesValue && inlineValue) {
            throw UsageError("--" + name + " takes no value");
        }
        if (!option->Repeatable && out.Has(name))
            throw UsageError("--" + name + " given more than once");
        out.Options[name].push_back(value);
    }
    return out;
}

long long ParseInteger(const std::string& text, const std::string& what, long long min,
                       long long max) {
    long long v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // from_chars takes no leading space or '+', and stops at the first character that does not
    // fit: "12x" leaves end at the x. A number too long for long long still has all its digits
    // consumed, so it passes here and gets the range message below.
    if (text.empty() || ec == std::errc::invalid_argument || end != text.data() + text.size())
        throw UsageError(what + " must be a whole number, not '" + text + "'");
    // On overflow from_chars leaves v at 0, which may lie within min and max, so ec has to be
    // tested too.
    if (ec == std::errc::result_out_of_range || v < min || v > max)
        throw UsageError(what + " must be from " + std::to_string(min) + " to " +
                         std::to_string(max) + ", not " + text);
    return v;
}

std::uint64_t ParseUnsigned(const std::string& text, const std::string& what) {
    std::uint64_t v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // For an unsigned type from_chars does not accept a minus sign, so "-1" is refused instead of
    // wrapping to a huge number.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size())
        throw UsageError(what + " must be a whole number from 0 to 18446744073709551615, not '" +
                         text + "'");
    return v;
}

double ParseReal(const std::string& text, const std::string& what) {
    // Plain decimal notation only: strtod alone would also take hex floats, "inf" and "nan".
    const bool plain = !text.empty() &&
                       text.find_first_not_of("0123456789.-+eE") == std::string::npos &&
                       text.find_first_of("0123456789") != std::string::npos;
    char* end = nullptr;
    // strtod sets errno on a range error but never clears it, so an older ERANGE would otherwise
    // refuse a good number.
    errno = 0;
    const double v = plain ? std::strtod(text.c_str(), &end) : 0.0;
    // The character check lets "1-2" through; strtod stops after the 1, and the end test refuses
    // it. "1e999" is refused through ERANGE.
    if (!plain || end != text.c_str() + text.size() || errno == ERANGE || !std::isfinite(v))
        throw UsageError(what + " must be a number, not '" + text + "'");
    return v;
}

std::string PlainNumber(double v) {
    char buf[64];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    // to_chars writes no terminating zero, so the string is built from the range buf to end.
    return ec == std::errc() ? std::string(buf, end) : std::to_string(v);
}

std::string Thousands(std::uint64_t n) {
    std::string digits = std::to_string(n);
    // Works from the right, so an insertion never shifts the places still to come: 1234567 becomes
    // 1234,567 and then 1,234,567. Stopping at 3 keeps 123 free of a leading comma.
    for (size_t at = digits.size(); at > 3; at -= 3)
        digits.insert(at - 3, ",");
    return digits;
}

std::pair<int, int> ParseOutputPair(const std::string& text, const std::string& option) {
    // Only the first comma splits: "1,2,3" leaves "2,3" for the right output, which ParseInteger
    // refuses.
    const size_t comma = text.find(',');
    if (comma == std::string::npos)
        throw UsageError(option + " wants two outputs, A,B, not '" + text + "'");
    // Any whole number here: the module's count of outputs bounds them.
    constexpr long long Least = std::numeric_limits<int>::min();
    constexpr long long Most = std::numeric_limits<int>::max();
    const int a = static_cast<int>(
        ParseInteger(text.substr(0, comma), "the left output of " + option, Least, Most));
    const int b = static_cast<int>(
        ParseInteger(text.substr(comma + 1), "the right output of " + option, Least, Most));
    return {a, b};
}

void CheckOutputPair(std::pair<int, int> outputs, int moduleOutputs, const std::string& option) {
    // The first output is tested first, so it is the one named when both are wrong. With a count
    // of 0 every number fails.
    for (int heard : {outputs.first, outputs.second})
        if (heard < 1 || heard > moduleOutputs)
            throw UsageError(
                "output " + std::to_string(heard) + " of " + option + " is outside the module's " +
                (moduleOutputs == 0   ? std::string("no outputs")
                 : moduleOutputs == 1 ? std::string("one output (1)")
                                      : std::to_string(moduleOutputs) + " outputs (1 to " +
                                            std::to_string(moduleOutputs) + ")"));
}

double GainOption(const ParsedArgs& args) {
    if (!args.Has("gain"))
        return DefaultGainDb;
    const double db = ParseReal(args.Value("gain"), "--gain");
    // ParseReal has already refused infinities and NaN, which matters because a NaN would pass
    // both comparisons.
    if (db < -120 || db > 40)
        throw UsageError("--gain must be from -120 to 40 dB, not " + args.Value("gain"));
    return db;
}

int BlockSizeOption(const ParsedArgs& args) {
    if (!args.Has("block-size"))
        return DefaultBlockSize;
    // The upper limit is an int constant, so the cast loses nothing.
    return static_cast<int>(
        ParseInteger(args.Value("block-size"), "--block-size", 1, MaxBlockSize));
}

int RateOption(const ParsedArgs& args) {
    if (!args.Has("rate"))
        return DefaultRate;
    return static_cast<int>(ParseInteger(args.Value("rate"), "--rate", MinRate, MaxRate));
}

} // namespace host
