// What a drawing benchmark reports of its run: the CPU shares of the client and of the X server
// as percentages of one core (together only when the server was found), and the X requests the
// client sent per frame.
#pragma once

#include "bench/CpuShare.h"

#include <benchmark/benchmark.h>

inline void ReportDrawing(benchmark::State& state, const CpuShare& share, unsigned long requests) {
    state.counters["client_pct"] = share.Client() * 100;
    state.counters["server_pct"] = share.Server() * 100;
    if (share.HaveServer())
        state.counters["pct"] = (share.Client() + share.Server()) * 100;
    state.counters["requests"] = double(requests) / double(state.iterations());
}
