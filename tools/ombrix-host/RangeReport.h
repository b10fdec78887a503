// The host's own report of the values a module finds outside its range, for a module that
// exports SetRangeReporter.
// The module's default prints four lines on standard output for every one of them, which floods
// a render's summary or an audio stream; here they are counted per slot and told once, one line
// per slot on standard error, when the command ends. Verbose adds the full report of each, also
// on standard error. A module without the optional export keeps its own report.
#pragma once

#include <string>

namespace host {

class ModuleLibrary;

class RangeReport {
public:
    // Installs the counting reporter in the module, when it offers the way to.
    RangeReport(const ModuleLibrary& module, bool verbose);
    // Restores the module's default.
    ~RangeReport();
    RangeReport(const RangeReport&) = delete;
    RangeReport& operator=(const RangeReport&) = delete;

    // "slot 2: 14,337 evaluations outside the module's range" for each slot that had any, slots
    // counted from 1; empty when there were none.
    std::string Summary() const;

private:
    const ModuleLibrary& m_Module;
};

} // namespace host
