// The benchmark program: Google Benchmark's flags, the usual console table, then the targets.
// The exit status is 1 when a measured target failed.
#include "bench/Targets.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>

#include <unistd.h>

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    // The editor writes FLTK's preferences under $HOME: a run leaves the user's own alone.
    char home[] = "/tmp/dendrel-bench-home-XXXXXX";
    if (!mkdtemp(home)) {
        std::perror("mkdtemp");
        return 1;
    }
    setenv("HOME", home, 1);

    // Colours only on a terminal: a saved run reads as plain text.
    TargetReporter reporter(isatty(STDOUT_FILENO) ? benchmark::ConsoleReporter::OO_ColorTabular
                                                  : benchmark::ConsoleReporter::OO_Tabular);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const bool pass = reporter.PrintTargets(std::cout);
    std::cout.flush();
    benchmark::Shutdown();
    std::filesystem::remove_all(home);
    return pass ? 0 : 1;
}
