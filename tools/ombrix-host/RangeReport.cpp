/*
 * Tallies a module's out-of-range evaluations for as long as a RangeReport exists. The constructor
 * hands Count to the module, which calls it for each such value, and Summary turns the tallies
 * into text without resetting them. A module without the setter never calls Count, so its summary
 * stays empty.
 */
#include "RangeReport.h"

#include "Args.h"
#include "ModuleLibrary.h"

#include <atomic>
#include <cstdint>
#include <cstdio>

namespace host {

namespace {

// The module's reporter is a plain function, so the counts live here; one report at a time.
constexpr int MaxSlots = 64;
std::atomic<std::uint64_t> g_Counts[MaxSlots + 1]; // the last counts slots beyond the others
std::atomic<bool> g_Verbose{false};

void Count(int slot, float result, float activity, float threshold, float steepness) {
    // Slots 0 to 63 have their own count; -1 or 64 would land in the shared one at index 64.
    const int at = slot >= 0 && slot < MaxSlots ? slot : MaxSlots;
    g_Counts[at].fetch_add(1, std::memory_order_relaxed);
    if (g_Verbose.load(std::memory_order_relaxed))
        std::fprintf(stderr,
                     "slot %d: Error, output =%g\nActivity =%g\nSteepness =%g\nThreshold =%g\n\n",
                     slot + 1, result, activity, steepness, threshold);
}

} // namespace

RangeReport::RangeReport(const ModuleLibrary& module, bool verbose) : m_Module(module) {
    // Counts and verbosity are set before Count is installed, so nothing left by an earlier report
    // is included.
    for (auto& c : g_Counts)
        c.store(0, std::memory_order_relaxed);
    g_Verbose.store(verbose, std::memory_order_relaxed);
    if (auto set = m_Module.RangeReporterSetter())
        set(Count);
}

RangeReport::~RangeReport() {
    if (auto set = m_Module.RangeReporterSetter())
        set(nullptr);
}

std::string RangeReport::Summary() const {
    std::string lines;
    for (int s = 0; s <= MaxSlots; s++) {
        const std::uint64_t n = g_Counts[s].load(std::memory_order_relaxed);
        if (n == 0)
            continue;
        lines += (s < MaxSlots ? "slot " + std::to_string(s + 1) : "other slots") + ": " +
                 Thousands(n) + (n == 1 ? " evaluation" : " evaluations") +
                 " outside the module's range\n";
    }
    return lines;
}

} // namespace host
