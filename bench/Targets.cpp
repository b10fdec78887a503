/*
 * Collects benchmark results as they are reported and turns them into pass or fail lines at the
 * end of the run. ReportRuns reduces the rows it receives to one figure per benchmark name, in
 * seconds, and keeps the linear fits as ready text. PrintTargets then looks those figures up by
 * name, so it has to come after the benchmarks have run, and a name changed at a registration must
 * be changed here too. A benchmark that left no figure cannot fail a target.
 */
#include "bench/Targets.h"

#include "bench/BenchRig.h"

#include <cstdio>
#include <ostream>

namespace {

// Only the function name and arguments enter the key. Suffixes such as minimum time, repetitions
// or manual time stay out, so "editor/redraw" is found although it is registered with MinTime and
// UseManualTime.
std::string Key(const benchmark::BenchmarkReporter::Run& run) {
    std::string key = run.run_name.function_name;
    if (!run.run_name.args.empty())
        key += "/" + run.run_name.args;
    return key;
}

// The values arrive as doubles, so the format must use floating-point conversions even for whole
// numbers, as "%5.0f" does for a block size. Unused trailing values are ignored, and text beyond
// 199 characters is cut.
std::string Format(const char* format, double a, double b = 0, double c = 0) {
    char text[200];
    std::snprintf(text, sizeof text, format, a, b, c);
    return text;
}

} // namespace

void TargetReporter::ReportRuns(const std::vector<Run>& runs) {
    for (const Run& run : runs) {
        // Skipped before an entry is made, so a benchmark that gave up, for example for want of a
        // display, later reads as not measured rather than as zero seconds.
        if (run.error_occurred)
            continue;
        // Fit rows are aggregates too, so they must be handled before the median test below, which
        // would drop them.
        if (run.report_big_o) {
            fits_.push_back(
                run.run_name.function_name + ": " +
                Format("%.3g ns per sample", run.GetAdjustedRealTime() * 1e9 /
                                                 benchmark::GetTimeUnitMultiplier(run.time_unit)));
            continue;
        }
        // The deviation is already a fraction and needs no time unit. It is appended to the latest
        // fit, so its row must follow the big-O row it belongs to.
        if (run.report_rms) {
            fits_.back() += Format(", deviation from a straight line %.1f %%",
                                   run.GetAdjustedRealTime() * 100.0);
            continue;
        }
        // Of the aggregates only the median is kept; mean and deviation rows are passed over.
        // Without repetitions the plain run supplies the figure.
        const bool median = run.run_type == Run::RT_Aggregate;
        if (median && run.aggregate_name != "median")
            continue;
        Figure& f = figures_[Key(run)];
        // A median, once there, is not replaced by one of the repetitions it came from.
        if (f.median && !median)
            continue;
        // The adjusted time is in the benchmark's own unit: 0.25 in milliseconds is divided by
        // 1000 and stored as 0.00025 s.
        f.seconds = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
        f.median = median;
        for (const auto& [name, counter] : run.counters)
            f.counters[name] = counter.value;
    }
    ConsoleReporter::ReportRuns(runs);
}

const TargetReporter::Figure* TargetReporter::Find(const std::string& name) const {
    const auto it = figures_.find(name);
    return it == figures_.end() ? nullptr : &it->second;
}

bool TargetReporter::PrintTargets(std::ostream& out) const {
    bool all = true;
    // The pointers only tell whether the figures exist; the caller has already computed the ratio,
    // passing a placeholder when they don't. A target resting on one benchmark passes the same
    // pointer twice. An unmeasured target leaves the overall result unchanged.
    auto line = [&](const std::string& what, const Figure* a, const Figure* b, double ratio,
                    double limit, const std::string& detail) {
        char text[300];
        if (!a || !b) {
            std::snprintf(text, sizeof text, "%-58s  not measured\n", what.c_str());
        } else {
            // The unrounded ratio is compared, and the limit itself passes. A ratio of 1.0504
            // against 1.05 therefore fails although it prints as 1.050.
            const bool pass = ratio <= limit;
            all = all && pass;
            std::snprintf(text, sizeof text, "%-58s %7.3f <= %-5.3g %s  (%s)\n", what.c_str(),
                          ratio, limit, pass ? "PASS" : "FAIL", detail.c_str());
        }
        out << text;
    };

    out << "\nTargets (ratios of this run";
    const Figure* any = Find("target/Execute_vs_essential/256");
    out << (any && any->median ? ", medians of repetitions" : "") << "):\n";

    // Each ratio comes from its paired benchmark, where both sides alternate; the separate
    // benchmarks give the figures quoted beside it.
    auto ratio = [&](const char* pair) -> const Figure* {
        // A figure lacking the counter counts as absent, which keeps the later at("ratio") calls
        // from throwing.
        const Figure* f = Find(pair);
        return f && f->counters.count("ratio") ? f : nullptr;
    };
    // Microseconds divided by per, or "?" when not run. Passing the number of calls times 1e-3
    // gives nanoseconds per call: 20 us over 1000 calls is 20 / 1 = 20 ns.
    auto us = [&](const char* name, double per) {
        const Figure* f = Find(name);
        return f ? Format("%.2f", f->seconds * 1e6 / per) : std::string("?");
    };

    // The essential work counts the one Fl::check() per block that the synthesiser asks for.
    for (int block : {1, 50, 60, 256}) {
        const std::string n = std::to_string(block);
        const Figure* execute = ratio(("target/Execute_vs_essential/" + n).c_str());
        line("Execute / its essential work, block " + n, execute, execute,
             execute ? execute->counters.at("ratio") : 0, 1.05,
             "alone: " + us(("Execute/" + n).c_str(), 1) + " us / " +
                 us(("EssentialWork/" + n).c_str(), 1) + " us");
    }

    const Figure* squash = ratio("target/squash_vs_pow");
    line("squash / std::pow, arguments recorded from networks", squash, squash,
         squash ? squash->counters.at("ratio") : 0, 1.0,
         "alone: " + us("squash/recorded", bench::RecordedCalls * 1e-3) + " ns / " +
             us("std_pow/recorded", bench::RecordedCalls * 1e-3) + " ns per call");

    const Figure* four = Find("squash_four/recorded");
    const Figure* pow = Find("std_pow/recorded");
    // Beside the target, no target itself: the lanes run inside Execute, whose targets hold them.
    if (four && pow)
        out << Format("  squash in four lanes / std::pow, recorded arguments: %.3f (%.2f ns per "
                      "call)\n",
                      four->seconds / pow->seconds, four->seconds * 1e9 / bench::RecordedCalls);

    // Uses the median over single redraws that the benchmark stores as a counter, not the mean
    // time per iteration. At 256 samples and 44100 Hz the period is about 5805 us, so the limit is
    // about 580 us.
    const Figure* redraw = Find("editor/redraw");
    const double period = bench::TargetBlock / bench::SampleRate;
    const double median = redraw ? redraw->counters.at("median_us") * 1e-6 : 0;
    line("editor redraw, median / block period (256 at 44100 Hz)", redraw, redraw, median / period,
         0.10, Format("%.1f us of %.1f us", median * 1e6, period * 1e6));

    const Figure* scale = ratio("target/scale_vs_one/1000");
    line("per-instance cost, 1000 instances / 1 instance", scale, scale,
         scale ? scale->counters.at("ratio") : 0, 1.10,
         "alone: " + us("Scale/1000", 1000) + " us / " + us("Scale/1", 1) +
             " us per instance and block");

    // Judged by the slow tail rather than the mean: 0.005 of the same period is about 29 us.
    const Figure* run = Find("lv2/run/256");
    const double p99 = run ? run->counters.at("p99_us") * 1e-6 : 0;
    line("LV2 run() of 256 frames, p99 / block period", run, run, p99 / period, 0.005,
         Format("p99 %.1f us, median %.1f us of %.1f us", p99 * 1e6,
                run ? run->counters.at("median_us") : 0, period * 1e6));

    const Figure* lv2 = ratio("target/lv2_conditioned_vs_raw");
    line("LV2 run(), conditioned output / raw, block 256", lv2, lv2,
         lv2 ? lv2->counters.at("ratio") : 0, 1.05,
         "alone: " + us("lv2/output/raw:0", 1) + " us / " + us("lv2/output/raw:1", 1) + " us");

    const Figure* quiet = Find("Lv2Run/0");
    const Figure* flood = Find("Lv2Run/10000");
    // 256 / 48000 is about 5333 us, so the messages may add about 53 us. With 60 us against 20 us,
    // the extra 40 us gives 0.0075 and passes.
    const double lv2Period = 256 / 48000.0;
    line("LV2 run, 10000 messages' extra work / 256 frames at 48 kHz", flood, quiet,
         flood && quiet ? (flood->seconds - quiet->seconds) / lv2Period : 0, 0.01,
         flood && quiet ? Format("%.1f us with the messages, %.1f us without, of %.0f us",
                                 flood->seconds * 1e6, quiet->seconds * 1e6, lv2Period * 1e6)
                        : "");

    // A share of CPU time, the median of runs of 10 s: not a ratio of paired benchmarks.
    for (const char* scale : {"100", "200"}) {
        const Figure* editor = Find(std::string("lv2_editor/60fps/") + scale);
        // The "pct" counter exists only when the X server's process was found. Without it the
        // target is reported as not measured, since the client's share alone would look too cheap.
        const bool whole = editor && editor->counters.count("pct");
        const Figure* module = Find("editor/60fps");
        // The value is already a percentage, so the limit of 1.0 means one percent of a core. The
        // module's editor is quoted for comparison only and may be absent.
        line(std::string("LV2 editor drawing at 60 frames a second, at ") + scale +
                 " %, client and X server, % of one core",
             whole ? editor : nullptr, editor, whole ? editor->counters.at("pct") : 0, 1.0,
             whole ? Format("client %.2f %%, X server %.2f %%, %.0f X requests a frame",
                            editor->counters.at("client_pct"), editor->counters.at("server_pct"),
                            editor->counters.at("requests")) +
                         (module && module->counters.count("pct")
                              ? Format("; the module's editor: %.2f %%, %.0f requests",
                                       module->counters.at("pct"), module->counters.at("requests"))
                              : std::string())
                   : std::string());
    }

    // Fixed text, printed whatever was run; the named tests cover this, not the benchmarks.
    out << "No heap allocation in Execute, neural_net::run, a view's draw: tests "
           "realtime_allocation_test, view_allocation_test\n";

    // Nothing from here on affects the returned result, and lines whose figures are absent are
    // left out.
    out << "\nFor reference:\n";
    for (int block : {1, 50, 60, 256, 4096}) {
        const std::string n = std::to_string(block);
        const Figure* e = Find("Execute/" + n);
        const Figure* w = Find("EssentialWork/" + n);
        if (e && w)
            out << Format("  block %5.0f: Execute / essential work %.3f, real-time factor %.0f\n",
                          block, e->seconds / w->seconds, e->counters.at("rtf"));
    }
    const Figure* one = Find("Scale/1");
    for (int count : {10, 100, 1000}) {
        const Figure* m = Find("Scale/" + std::to_string(count));
        if (one && m)
            out << Format("  %4.0f instances: per-instance cost / 1 instance %.3f\n", count,
                          (m->seconds / count) / one->seconds);
    }
    // Near 1 when cost grows in proportion to block length: 32 times the samples in 32 times the
    // time gives exactly 1.
    const Figure* small = Find("ExecuteBySize/400");
    const Figure* large = Find("ExecuteBySize/12800");
    if (small && large)
        out << Format("  cost per sample, block 12800 / block 400: %.3f\n",
                      (large->seconds / 12800) / (small->seconds / 400));
    // What a frame costs when the core sleeps between frames, and when it does not.
    for (const char* scale : {"100", "200"}) {
        // The last figure projects the 600-a-second frame cost onto 60 frames: 100 us * 60 is 6000
        // us in each second, and times 1e-4 that is 0.6 % of a core.
        const Figure* slept = Find(std::string("lv2_editor/60fps/") + scale);
        const Figure* warm = Find(std::string("lv2_editor/600fps/") + scale);
        if (slept && warm && slept->counters.count("frame_us") && warm->counters.count("frame_us"))
            out << "  LV2 editor at " << scale
                << Format(" %%, a frame's CPU time, client and X server: %.0f us at 60 frames a "
                          "second, %.0f us at 600 (that is %.2f %% of one core at 60)\n",
                          slept->counters.at("frame_us"), warm->counters.at("frame_us"),
                          warm->counters.at("frame_us") * 60 * 1e-4);
    }
    for (const std::string& fit : fits_)
        out << "  linear fit, " << fit << "\n";
    return all;
}
