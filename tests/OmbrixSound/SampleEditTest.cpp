/*
 * Checks the editing operations of Sample, mostly with tables of small worked cases: a loop builds
 * a fresh buffer for each row, applies the operation and compares the samples. The values are
 * exact as floats, so the comparison needs no tolerance. Spans run from Start up to but not
 * including End, and some operations round their length down to a multiple of m_DataGranularity.
 * The tests also pin down when storage is replaced, what becomes of m_IsEmpty, and which arguments
 * stop the program.
 */
#include "SampleTestUtil.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>

namespace {

using V = std::vector<float>;

// Distinct sample values standing for the letters of the examples.
constexpr float a = 1, b = 2, c = 3, d = 4, e = 5;

V Erased(V v, int From, int Count) {
    v.erase(v.begin() + From, v.begin() + From + Count);
    return v;
}

V Slice(const V& v, int From, int Count) {
    return V(v.begin() + From, v.begin() + From + Count);
}

TEST(SampleEditing, AddAppendsTheOtherBuffer) {
    struct Case {
        V Before, Other, After;
    };
    const Case Cases[] = {
        {{a, 0}, {b, c}, {a, 0, b, c}},
        {{a, b}, {}, {a, b}},
        {{}, {b, c}, {b, c}},
    };
    for (const Case& k : Cases) {
        auto s = MakeSample(k.Before);
        s->Add(*MakeSample(k.Other));
        EXPECT_EQ(Values(*s), k.After);
    }
}

// Pos may equal the length of the edited buffer: with 4 samples, 0 puts the other buffer in front
// and 4 puts it behind. A buffer without samples thus accepts only 0.
TEST(SampleEditing, InsertPlacesTheOtherBufferBeforePos) {
    struct Case {
        V Before, Other;
        int Pos;
        V After;
    };
    const V A = {10, 11, 12, 13}, B = {20, 21};
    const Case Cases[] = {
        {A, B, 1, {10, 20, 21, 11, 12, 13}},
        {A, B, 0, {20, 21, 10, 11, 12, 13}},
        {A, B, 4, {10, 11, 12, 13, 20, 21}},
        {A, {}, 2, A},
        {{}, B, 0, B},
    };
    for (const Case& k : Cases) {
        SCOPED_TRACE(k.Pos);
        auto s = MakeSample(k.Before);
        s->Insert(*MakeSample(k.Other), k.Pos);
        EXPECT_EQ(Values(*s), k.After);
    }
}

// The result is a, then the whole of a, b, c, then b, c. Source and target are one object, so the
// old three samples must stay readable until all six are written.
TEST(SampleEditing, InsertOfTheBufferIntoItselfDuplicatesItsSamples) {
    auto s = MakeSample({a, b, c});
    s->Insert(*s, 1);
    EXPECT_EQ(Values(*s), (V{a, a, b, c, b, c}));
}

// The count removed is End - Start rounded down to a multiple of the granularity. At 512, 100 to
// 1000 spans 900 and removes 512, 100 to 400 spans 300 and removes nothing, and 0 to 2047 removes
// 3 * 512 = 1536. A negative Start is first raised to 0, so -3 to 2 removes a and b, not five
// samples.
TEST(SampleEditing, RemoveDropsTheGranularSpanFromStart) {
    struct Case {
        int Granularity;
        V Before;
        int Start, End;
        V After;
    };
    const V R = Ramp(2048);
    const Case Cases[] = {
        {1, {a, b, c, d, e}, 1, 3, {a, d, e}},
        {1, {a, b, c, d, e}, 2, 2, {a, b, c, d, e}},
        {1, {a, b, c, d, e}, -3, 2, {c, d, e}},
        {1, {a, b, c, d, e}, -5, -3, {a, b, c, d, e}}, // End below the clamped Start
        {1, {a, b, c, d, e}, 0, 4, {e}},
        {1, {}, -2, -1, {}},
        {512, R, 100, 1000, Erased(R, 100, 512)},
        {512, R, 100, 400, R},
        {512, R, 0, 2047, Erased(R, 0, 1536)},
    };
    for (const Case& k : Cases) {
        SCOPED_TRACE(testing::Message() << k.Granularity << ": " << k.Start << ", " << k.End);
        auto s = MakeSample(k.Before, k.Granularity);
        s->Remove(k.Start, k.End);
        EXPECT_EQ(Values(*s), k.After);
        EXPECT_EQ(s->m_Data == nullptr, k.After.empty());
    }
}

// Sample i of the other buffer is added at (Pos + i) modulo the length. From 2 in a buffer of 4,
// the values 1, 2, 3 land on 2, 3 and 0. Nine ones from 0 go round twice and once more onto index
// 0, which gets 3 while the others get 2.
TEST(SampleEditing, MixAddsTheOtherBufferFromPosWrappingAround) {
    struct Case {
        V Before, Other;
        int Pos;
        V After;
    };
    const Case Cases[] = {
        {{0, 0, 0, 0}, {1, 2, 3}, 2, {3, 0, 1, 2}},
        {{0, 0, 0, 0}, V(9, 1.0f), 0, {3, 2, 2, 2}},
        {{0.5f, 0.25f}, {1, 1}, 0, {1.5f, 1.25f}},
        {{a, b}, {}, 1, {a, b}},
    };
    for (const Case& k : Cases) {
        SCOPED_TRACE(k.Pos);
        auto s = MakeSample(k.Before);
        s->Mix(*MakeSample(k.Other), k.Pos);
        EXPECT_EQ(Values(*s), k.After);
    }
}

// The 1 is added to the 2, the 2 to the 3, and the 3 wraps round to the 1, giving 4, 3, 5. Reading
// samples already changed would go wrong: the middle one is 3 by the time it is added, and the
// last would become 6.
TEST(SampleEditing, MixOfTheBufferIntoItselfAddsItsOriginalSamples) {
    auto s = MakeSample({1, 2, 3});
    s->Mix(*s, 1);
    EXPECT_EQ(Values(*s), (V{1 + 3, 2 + 1, 3 + 2}));
}

TEST(SampleEditing, ReverseTurnsTheSpanAroundWithoutRounding) {
    struct Case {
        int Granularity;
        V Before;
        int Start, End;
        V After;
    };
    // Granularity plays no part in reversing: a span of 3 samples at 512 is turned whole, which
    // exchanges the first and third and leaves the second in place.
    V Turned = Ramp(1024);
    std::swap(Turned[0], Turned[2]);
    const Case Cases[] = {
        {1, {a, b, c, d, e}, 1, 4, {a, d, c, b, e}},
        {1, {a, b, c, d, e}, 0, 4, {d, c, b, a, e}},
        {1, {a, b, c, d, e}, 2, 2, {a, b, c, d, e}},
        {512, Ramp(1024), 0, 3, Turned},
    };
    for (const Case& k : Cases) {
        SCOPED_TRACE(testing::Message() << k.Start << ", " << k.End);
        auto s = MakeSample(k.Before, k.Granularity);
        s->Reverse(k.Start, k.End);
        EXPECT_EQ(Values(*s), k.After);
    }
}

// The distance is brought into the range 0 to 3, also when negative: -5 leaves the remainder -1,
// which becomes 3, so d comes first. INT_MAX leaves 3 as well, and INT_MIN is a multiple of 4 and
// changes nothing. Negating INT_MIN on the way would overflow.
TEST(SampleEditing, MoveRotatesSoThatTheSampleAtTheDistanceComesFirst) {
    struct Case {
        int Dist;
        V After;
    };
    const Case Cases[] = {
        {1, {b, c, d, a}}, {-1, {d, a, b, c}}, {4, {a, b, c, d}},       {0, {a, b, c, d}},
        {5, {b, c, d, a}}, {-5, {d, a, b, c}}, {INT_MAX, {d, a, b, c}}, {INT_MIN, {a, b, c, d}},
    };
    for (const Case& k : Cases) {
        SCOPED_TRACE(k.Dist);
        auto s = MakeSample({a, b, c, d});
        s->Move(k.Dist);
        EXPECT_EQ(Values(*s), k.After);
    }
}

TEST(SampleEditing, GetRegionReplacesTheDestinationWithTheGranularSpan) {
    struct Case {
        int Granularity;
        V Source;
        int Start, End;
        V Region;
    };
    const V R = Ramp(2048);
    const Case Cases[] = {
        {1, {a, b, c, d, e}, 1, 3, {b, c}},        {1, {a, b, c, d, e}, 2, 2, {}},
        {512, R, 10, 1100, Slice(R, 10, 1024)},    {512, R, 100, 400, {}},
        {512, R, 1024, 1536, Slice(R, 1024, 512)},
    };
    for (const Case& k : Cases) {
        SCOPED_TRACE(testing::Message() << k.Granularity << ": " << k.Start << ", " << k.End);
        // The source is marked empty although it may hold samples, and the destination is marked
        // written. The checks below can so tell a flag set from the size of the region from one
        // copied from the source or left alone.
        auto Source = MakeSample(k.Source, k.Granularity, false);
        auto Dest = MakeSample({9, 9, 9}, 1, true);
        Source->GetRegion(*Dest, k.Start, k.End);
        EXPECT_EQ(Values(*Dest), k.Region);
        EXPECT_EQ(Dest->m_IsEmpty, k.Region.empty());
        EXPECT_EQ(Dest->m_DataGranularity, 1);
        EXPECT_EQ(Values(*Source), k.Source);
        EXPECT_TRUE(Source->m_IsEmpty);
    }
}

TEST(SampleEditing, CropToExpandAndShrinkChangeTheLengthAtTheEnd) {
    struct Case {
        const char* Name;
        std::function<void(Sample&)> Op;
        V Before, After;
    };
    const V ABCD = {a, b, c, d};
    // CropTo takes the length to keep, Shrink and Expand the number of samples to take away or
    // add. CropTo(0) is allowed and leaves no storage, while Shrink must leave at least one
    // sample.
    const Case Cases[] = {
        {"CropTo(2)", [](Sample& s) { s.CropTo(2); }, ABCD, {a, b}},
        {"CropTo(3)", [](Sample& s) { s.CropTo(3); }, ABCD, {a, b, c}},
        {"CropTo(0)", [](Sample& s) { s.CropTo(0); }, ABCD, {}},
        {"Expand(2)", [](Sample& s) { s.Expand(2); }, {a, b}, {a, b, 0, 0}},
        {"Expand(0)", [](Sample& s) { s.Expand(0); }, {a, b}, {a, b}},
        {"Expand(3) of nothing", [](Sample& s) { s.Expand(3); }, {}, {0, 0, 0}},
        {"Shrink(1)", [](Sample& s) { s.Shrink(1); }, ABCD, {a, b, c}},
        {"Shrink(3)", [](Sample& s) { s.Shrink(3); }, ABCD, {a}},
        {"Shrink(0)", [](Sample& s) { s.Shrink(0); }, ABCD, ABCD},
    };
    for (const Case& k : Cases) {
        SCOPED_TRACE(k.Name);
        auto s = MakeSample(k.Before);
        k.Op(*s);
        EXPECT_EQ(Values(*s), k.After);
        EXPECT_EQ(s->m_Data == nullptr, k.After.empty());
    }
}

TEST(SampleEditing, ReplacingOperationsMarkTheBufferEmptyAndInPlaceOnesKeepTheFlag) {
    struct Case {
        const char* Name;
        std::function<void(Sample&)> Op;
        // True for operations that build a new array, even when the samples come out the same, as
        // with Move(0).
        bool Replaces;
    };
    const auto Other = MakeSample({7, 8});
    const auto None = MakeSample({});
    const Case Cases[] = {
        {"Add", [&](Sample& s) { s.Add(*Other); }, true},
        {"Insert", [&](Sample& s) { s.Insert(*Other, 1); }, true},
        {"Insert of nothing", [&](Sample& s) { s.Insert(*None, 1); }, true},
        {"Remove of nothing", [](Sample& s) { s.Remove(2, 2); }, true},
        {"Move(0)", [](Sample& s) { s.Move(0); }, true},
        {"CropTo", [](Sample& s) { s.CropTo(3); }, true},
        {"Expand(0)", [](Sample& s) { s.Expand(0); }, true},
        {"Shrink(0)", [](Sample& s) { s.Shrink(0); }, true},
        {"Mix", [&](Sample& s) { s.Mix(*Other, 3); }, false},
        {"Reverse", [](Sample& s) { s.Reverse(0, 3); }, false},
    };
    for (const Case& k : Cases) {
        for (bool Written : {true, false}) {
            SCOPED_TRACE(testing::Message() << k.Name << (Written ? ", written" : ", empty"));
            auto s = MakeSample({a, b, c, d}, 1, Written);
            const float* Old = s->m_Data;
            k.Op(*s);
            // A replacing operation sets the flag whatever it was. The others leave it: a buffer
            // marked empty keeps the mark even after Mix has added samples to it.
            EXPECT_EQ(s->m_IsEmpty, k.Replaces || !Written);
            // The new array is allocated while the old one is still held, so it cannot reuse it.
            EXPECT_EQ(s->m_Data != Old, k.Replaces);
        }
    }
}

TEST(SampleEditingDeathTest, BadArgumentsStopWithTheirAssertion) {
    struct Case {
        const char* Name;
        std::function<void(Sample&)> Op;
        const char* Condition;
        const char* Function;
    };
    const char* Insert = "void Sample::Insert(const Sample &, int)";
    const char* Remove = "void Sample::Remove(int, int)";
    const char* Mix = "void Sample::Mix(const Sample &, int)";
    const char* Reverse = "void Sample::Reverse(int, int)";
    const char* GetRegion = "void Sample::GetRegion(Sample &, int, int)";
    // End is exclusive and yet must lie below the length, so a span can't include the last sample:
    // with 4 samples, 0 to 4 is refused.
    const char* Span = "End<GetLength() && Start<GetLength()";
    // Shared by the cases through references. Each operation runs in the child process of
    // EXPECT_DEATH, so what it does to them doesn't reach the next case.
    Sample Two(2), Dest(0);
    // Some rows probe the limits of int. Expand(INT_MAX) on 4 samples would overflow the new
    // length, so its condition subtracts instead of adding. Shrink(INT_MIN) asks for 4 +
    // 2147483648 samples, which must be refused and not wrap into a valid length.
    const Case Cases[] = {
        {"Insert past the end", [&](Sample& s) { s.Insert(Two, 5); }, "Pos<=GetLength()", Insert},
        {"Insert before the start", [&](Sample& s) { s.Insert(Two, -1); }, "Pos>=0", Insert},
        {"Insert beyond the largest length",
         [](Sample& s) {
             Sample Huge(0);
             Huge.m_Length = INT_MAX; // never read: the check comes first
             s.Insert(Huge, 0);
         },
         "Other.GetLength()<=INT_MAX-GetLength()", Insert},
        {"Remove up to the end", [](Sample& s) { s.Remove(0, 4); }, Span, Remove},
        {"Remove from the end", [](Sample& s) { s.Remove(4, 4); }, Span, Remove},
        {"Remove backwards", [](Sample& s) { s.Remove(3, 2); }, "Start<=End", Remove},
        {"Remove with no granularity",
         [](Sample& s) {
             s.m_DataGranularity = 0;
             s.Remove(0, 2);
         },
         "m_DataGranularity>0", Remove},
        {"Mix at the end", [&](Sample& s) { s.Mix(Two, 4); }, "Pos<GetLength()", Mix},
        {"Mix before the start", [&](Sample& s) { s.Mix(Two, -1); }, "Pos>=0", Mix},
        {"Reverse up to the end", [](Sample& s) { s.Reverse(0, 4); }, Span, Reverse},
        {"Reverse backwards", [](Sample& s) { s.Reverse(3, 2); }, "Start<=End", Reverse},
        {"Reverse before the start", [](Sample& s) { s.Reverse(-1, 2); }, "Start>=0", Reverse},
        {"GetRegion up to the end", [&](Sample& s) { s.GetRegion(Dest, 1, 4); }, Span, GetRegion},
        {"GetRegion backwards", [&](Sample& s) { s.GetRegion(Dest, 3, 2); }, "Start<=End",
         GetRegion},
        {"GetRegion before the start", [&](Sample& s) { s.GetRegion(Dest, -1, 2); }, "Start>=0",
         GetRegion},
        {"GetRegion into itself", [](Sample& s) { s.GetRegion(s, 0, 2); }, "&Dest!=this",
         GetRegion},
        {"GetRegion with no granularity",
         [&](Sample& s) {
             s.m_DataGranularity = 0;
             s.GetRegion(Dest, 0, 2);
         },
         "m_DataGranularity>0", GetRegion},
        {"CropTo the full length", [](Sample& s) { s.CropTo(4); }, "NewLength<GetLength()",
         "void Sample::CropTo(int)"},
        {"CropTo a negative length", [](Sample& s) { s.CropTo(-1); }, "NewLength>=0",
         "void Sample::CropTo(int)"},
        {"Expand by a negative count", [](Sample& s) { s.Expand(-1); }, "Count>=0",
         "void Sample::Expand(int)"},
        {"Expand beyond the largest length", [](Sample& s) { s.Expand(INT_MAX); },
         "Count<=INT_MAX-GetLength()", "void Sample::Expand(int)"},
        {"Shrink to nothing", [](Sample& s) { s.Shrink(4); },
         "NewLength>0 && NewLength<=GetLength()", "void Sample::Shrink(int)"},
        {"Shrink by a negative count", [](Sample& s) { s.Shrink(-1); },
         "NewLength>0 && NewLength<=GetLength()", "void Sample::Shrink(int)"},
        {"Shrink by the most negative count", [](Sample& s) { s.Shrink(INT_MIN); },
         "NewLength>0 && NewLength<=GetLength()", "void Sample::Shrink(int)"},
    };
    for (const Case& k : Cases) {
        SCOPED_TRACE(k.Name);
        auto s = MakeSample({a, b, c, d});
        EXPECT_DEATH(k.Op(*s), AssertionReport(k.Condition, k.Function));
    }
}

TEST(SampleEditingDeathTest, OperationsOnABufferWithoutSamplesStopWithTheirAssertion) {
    struct Case {
        const char* Name;
        std::function<void(Sample&)> Op;
        const char* Condition;
        const char* Function;
    };
    Sample One(1), Dest(0);
    // With length 0, a span from 0 to 0 fails the check against the length, but -2 to -1 passes it
    // and is in order, so Reverse and GetRegion stop only at Start>=0. Remove accepts such a
    // negative span, which is why its row uses 0 to 0.
    const Case Cases[] = {
        {"Remove", [](Sample& s) { s.Remove(0, 0); }, "End<GetLength() && Start<GetLength()",
         "void Sample::Remove(int, int)"},
        {"Mix at 0", [&](Sample& s) { s.Mix(One, 0); }, "Pos<GetLength()",
         "void Sample::Mix(const Sample &, int)"},
        {"Mix before the start", [&](Sample& s) { s.Mix(One, -1); }, "Pos>=0",
         "void Sample::Mix(const Sample &, int)"},
        {"Reverse", [](Sample& s) { s.Reverse(-2, -1); }, "Start>=0",
         "void Sample::Reverse(int, int)"},
        {"Move", [](Sample& s) { s.Move(1); }, "GetLength()>0", "void Sample::Move(int)"},
        {"GetRegion", [&](Sample& s) { s.GetRegion(Dest, -2, -1); }, "Start>=0",
         "void Sample::GetRegion(Sample &, int, int)"},
        {"CropTo", [](Sample& s) { s.CropTo(0); }, "NewLength<GetLength()",
         "void Sample::CropTo(int)"},
        {"Shrink", [](Sample& s) { s.Shrink(0); }, "NewLength>0 && NewLength<=GetLength()",
         "void Sample::Shrink(int)"},
    };
    for (const Case& k : Cases) {
        SCOPED_TRACE(k.Name);
        Sample s(0);
        EXPECT_DEATH(k.Op(s), AssertionReport(k.Condition, k.Function));
    }
}

} // namespace
