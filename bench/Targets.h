// The performance targets, each a ratio of two figures of the same run. The reporter prints the
// benchmarks as the console reporter does, keeps every figure, and prints the targets at the end.
#pragma once

#include <benchmark/benchmark.h>

#include <iosfwd>
#include <map>
#include <string>
#include <vector>

class TargetReporter : public benchmark::ConsoleReporter {
public:
    explicit TargetReporter(OutputOptions options) : ConsoleReporter(options) {}

    void ReportRuns(const std::vector<Run>& runs) override;

    // One line per target: the ratio, its limit, PASS or FAIL; a target whose benchmarks were not
    // run (filtered out, skipped) is reported as not measured. True when none failed.
    bool PrintTargets(std::ostream& out) const;

private:
    struct Figure {
        double seconds = 0; // real time per iteration
        std::map<std::string, double> counters;
        bool median = false; // the median of repetitions, not a single run
    };
    // By benchmark name and argument, e.g. "Execute/256".
    const Figure* Find(const std::string& name) const;

    std::map<std::string, Figure> figures_;
    std::vector<std::string> fits_;
};
