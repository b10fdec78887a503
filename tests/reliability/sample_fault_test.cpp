// Sample editing with arguments outside the preconditions, drawn at random: every call ends in
// the operation's own assertion report, never in a memory error (which the sanitizer build would
// report instead, and the normal build might not notice at all).
#include "OmbrixSound/Sample.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

// The result goes into a regular expression, and the signatures passed in hold characters with a
// meaning there: "Remove(int, int)" becomes "Remove\(int, int\)", which matches the literal
// brackets.
std::string Escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos)
            out += '\\';
        out += c;
    }
    return out;
}

// Any of the operation's assertions: which one depends on the argument drawn.
std::string AssertionOf(const char* function) {
    // Only the line number and the asserted expression are left open. The signature must match the
    // text assert prints for the function, so a death in another function or from a signal does
    // not pass.
    return "Sample\\.cpp:[0-9]+: " + Escaped(function) + ": Assertion `.*' failed";
}

// The fixed seed matters beyond repeatability: a "threadsafe" death test runs the program again
// from its start, and the child must draw the same faults as its parent to reach the same one.
struct Rng {
    std::mt19937 gen{20261220};
    int In(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(gen); }
    // At or above lo: near it, far from it, or the largest int.
    int AtLeast(int lo) {
        // Needs lo >= 0, or INT_MAX - lo overflows. The middle case caps its offset so that the
        // sum stays an int: lo = 41 gives 41 to 100041.
        switch (In(0, 2)) {
        case 0:
            return lo + In(0, 3);
        case 1:
            return lo + In(0, INT_MAX - lo > 100000 ? 100000 : INT_MAX - lo);
        default:
            return INT_MAX;
        }
    }
    // Strictly below hi: for 0, the value is -1 to -4, -1 to -100001, or INT_MIN.
    int Below(int hi) {
        switch (In(0, 2)) {
        case 0:
            return hi - 1 - In(0, 3);
        case 1:
            return hi - 1 - In(0, 100000);
        default:
            return INT_MIN;
        }
    }
};

// Function is the full signature expected in the assertion report; Op gets the sample under test
// first, then a second one that some operations ignore.
struct Fault {
    std::string Name;
    const char* Function;
    std::function<void(Sample&, Sample&)> Op;
};

// All arguments are drawn here and captured by value, so a fault's name and its call agree. Adding
// or reordering draws changes all the later ones.
std::vector<Fault> RandomFaults(Rng& r, int length) {
    const int L = length;
    std::vector<Fault> f;
    auto add = [&](std::string name, const char* fn, std::function<void(Sample&, Sample&)> op) {
        f.push_back({std::move(name) + " on " + std::to_string(L) + " samples", fn, op});
    };
    const char* Insert = "void Sample::Insert(const Sample &, int)";
    const char* Remove = "void Sample::Remove(int, int)";
    const char* Mix = "void Sample::Mix(const Sample &, int)";
    const char* Reverse = "void Sample::Reverse(int, int)";
    const char* GetRegion = "void Sample::GetRegion(Sample &, int, int)";
    const char* CropTo = "void Sample::CropTo(int)";
    const char* Expand = "void Sample::Expand(int)";
    const char* Shrink = "void Sample::Shrink(int)";

    // Position L is left out because inserting there appends; for L = 10 the first fault is 11.
    int p = r.AtLeast(L + 1), q = r.Below(0);
    add("Insert past the end at " + std::to_string(p), Insert,
        [p](Sample& s, Sample& o) { s.Insert(o, p); });
    add("Insert before the start at " + std::to_string(q), Insert,
        [q](Sample& s, Sample& o) { s.Insert(o, q); });

    // start never exceeds end, so the range is not backwards; what is surely wrong is its end, at
    // L or later.
    int end = r.AtLeast(L), start = r.In(INT_MIN / 2, end);
    add("Remove up to " + std::to_string(end), Remove,
        [start, end](Sample& s, Sample&) { s.Remove(start, end); });
    start = r.AtLeast(L), end = r.In(-5, L + 5);
    add("Remove from " + std::to_string(start), Remove,
        [start, end](Sample& s, Sample&) { s.Remove(start, end); });
    // Both indices are inside the sample and only their order is wrong, which takes two samples: L
    // = 2 gives end 0 and start 1.
    if (L > 1) {
        end = r.In(0, L - 2), start = r.In(end + 1, L - 1);
        add("Remove backwards", Remove, [start, end](Sample& s, Sample&) { s.Remove(start, end); });
    }

    p = r.AtLeast(L), q = r.Below(0);
    add("Mix at " + std::to_string(p), Mix, [p](Sample& s, Sample& o) { s.Mix(o, p); });
    add("Mix at " + std::to_string(q), Mix, [q](Sample& s, Sample& o) { s.Mix(o, q); });

    end = r.AtLeast(L), start = r.In(0, 3);
    add("Reverse up to " + std::to_string(end), Reverse,
        [start, end](Sample& s, Sample&) { s.Reverse(start, end); });
    // An empty sample has no valid last index, and In(0, -1) would be an invalid range, hence the
    // -1.
    start = r.Below(0), end = L > 0 ? r.In(0, L - 1) : -1;
    add("Reverse from " + std::to_string(start), Reverse,
        [start, end](Sample& s, Sample&) { s.Reverse(start, end); });

    end = r.AtLeast(L);
    add("GetRegion up to " + std::to_string(end), GetRegion,
        [end](Sample& s, Sample& o) { s.GetRegion(o, 0, end); });
    start = r.Below(0), end = L > 0 ? r.In(0, L - 1) : -1;
    add("GetRegion from " + std::to_string(start), GetRegion,
        [start, end](Sample& s, Sample& o) { s.GetRegion(o, start, end); });
    // The range is the whole sample and valid, so the shared source and destination is the only
    // fault.
    if (L > 0)
        add("GetRegion into itself", GetRegion,
            [L](Sample& s, Sample&) { s.GetRegion(s, 0, L - 1); });

    p = r.AtLeast(L), q = r.Below(0);
    add("CropTo " + std::to_string(p), CropTo, [p](Sample& s, Sample&) { s.CropTo(p); });
    add("CropTo " + std::to_string(q), CropTo, [q](Sample& s, Sample&) { s.CropTo(q); });
    add("Expand by " + std::to_string(q), Expand, [q](Sample& s, Sample&) { s.Expand(q); });
    // L plus this argument is INT_MAX + 1. With L = 0 the argument itself would overflow, hence
    // the condition.
    if (L > 0)
        add("Expand to beyond the largest length", Expand,
            [L](Sample& s, Sample&) { s.Expand(INT_MAX - L + 1); });
    p = r.AtLeast(L), q = r.Below(0);
    add("Shrink by " + std::to_string(p), Shrink, [p](Sample& s, Sample&) { s.Shrink(p); });
    add("Shrink by " + std::to_string(q), Shrink, [q](Sample& s, Sample&) { s.Shrink(q); });
    return f;
}

TEST(SampleFaultsDeathTest, random_arguments_outside_the_preconditions_end_in_the_assertion) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Rng r;
    for (int round = 0; round < 12; round++) {
        // The first round covers the empty sample, where several faults are left out or take other
        // bounds.
        const int length = round == 0 ? 0 : r.In(1, 40);
        for (const Fault& k : RandomFaults(r, length)) {
            SCOPED_TRACE(k.Name);
            // The block runs only in the child, so its draw for the second sample does not advance
            // the parent's generator.
            EXPECT_DEATH(
                {
                    // Made from data (granularity 512) or by length (1), as plugins make them.
                    std::vector<float> v(static_cast<size_t>(length) + 1, 0.25f);
                    Sample s(length);
                    Sample fromData(v.data(), length);
                    Sample& target = round % 2 ? fromData : s;
                    Sample other(r.In(0, 9));
                    k.Op(target, other);
                },
                AssertionOf(k.Function));
        }
    }
}

// The input that first found the division by zero of a Move on a buffer without samples.
TEST(SampleFaultsDeathTest, moving_a_buffer_without_samples_stops_with_its_assertion) {
    // Even a distance of 0 must stop on an empty buffer; INT_MIN is the one int whose negation
    // does not fit.
    for (int dist : {0, 1, -1, INT_MIN}) {
        Sample s(0);
        EXPECT_DEATH(s.Move(dist), AssertionOf("void Sample::Move(int)")) << dist;
    }
}

} // namespace
