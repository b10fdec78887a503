/*
 * Checks how a Sample gets, copies and gives up its storage, and how m_IsEmpty and
 * m_DataGranularity follow. The flag tells whether the buffer counts as written, not whether it
 * has samples: a new or zeroed buffer has a length and is still marked empty. Where no samples are
 * held, the pointer is null and the length 0.
 */
#include "SampleTestUtil.h"

#include <gtest/gtest.h>

namespace {

TEST(SampleStorage, ConstructorByLengthHoldsThatManySilentSamplesMarkedEmpty) {
    struct Case {
        int Length;
        int ExpectedLength;
    };
    // A negative length gets no storage rather than a failed array allocation.
    const Case Cases[] = {{0, 0}, {5, 5}, {-3, 0}};
    for (const Case& c : Cases) {
        SCOPED_TRACE(c.Length);
        const Sample s(c.Length);
        EXPECT_EQ(s.GetLength(), c.ExpectedLength);
        EXPECT_EQ(s.m_Data == nullptr, c.ExpectedLength == 0);
        EXPECT_EQ(Values(s), std::vector<float>(c.ExpectedLength, 0.0f));
        EXPECT_TRUE(s.m_IsEmpty);
        EXPECT_EQ(s.m_DataGranularity, 1);
    }
}

TEST(SampleStorage, CopyHasItsOwnSamplesTheSourceFlagAndGranularity512) {
    // With false, the source holds 1, 2, 3 and is still marked empty, so the copy must take over
    // the mark and not derive it from the samples.
    for (bool Written : {true, false}) {
        SCOPED_TRACE(Written);
        auto Source = MakeSample({1, 2, 3}, 1, Written);
        const Sample Copy(*Source);
        EXPECT_NE(Copy.m_Data, Source->m_Data);
        EXPECT_EQ(Values(Copy), Values(*Source));
        EXPECT_EQ(Copy.m_IsEmpty, !Written);
        EXPECT_EQ(Copy.m_DataGranularity, 512);
    }
    const Sample None(0);
    const Sample CopyOfNone(None);
    EXPECT_EQ(CopyOfNone.m_Data, nullptr);
    EXPECT_EQ(CopyOfNone.GetLength(), 0);
}

TEST(SampleStorage, ConstructorFromDataCopiesItAndIsMarkedWritten) {
    float Data[] = {0.25f, -1.0f, 3.0f};
    const Sample s(Data, 3);
    // Changed after construction, so the comparison below fails if the object merely kept the
    // caller's pointer.
    Data[0] = 9.0f;
    EXPECT_EQ(Values(s), (std::vector<float>{0.25f, -1.0f, 3.0f}));
    EXPECT_FALSE(s.m_IsEmpty);
    EXPECT_EQ(s.m_DataGranularity, 512);
}

TEST(SampleStorageDeathTest, ConstructorFromNullDataStopsWithTheAssertion) {
    EXPECT_DEATH(Sample(nullptr, 4), AssertionReport("S", "Sample::Sample(float *, int)"));
}

TEST(SampleStorage, SetZeroAndClearFollowTheFlagRules) {
    Sample s(4);
    s.Set(0.5f);
    EXPECT_EQ(Values(s), std::vector<float>(4, 0.5f));
    EXPECT_FALSE(s.m_IsEmpty);

    s.Zero();
    EXPECT_EQ(Values(s), std::vector<float>(4, 0.0f));
    EXPECT_TRUE(s.m_IsEmpty);

    s.Set(1.0f);
    s.Clear();
    EXPECT_EQ(s.m_Data, nullptr);
    EXPECT_EQ(s.GetLength(), 0);
    EXPECT_TRUE(s.m_IsEmpty);

    // Without storage they have nothing to touch.
    s.Zero();
    s.Set(2.0f);
    s.Clear();
    EXPECT_EQ(s.GetLength(), 0);
}

TEST(SampleStorage, AllocateReplacesHeldStorageWithSilenceAndReportsWhetherItHoldsAny) {
    Sample s(3);
    s.Set(7.0f);
    EXPECT_TRUE(s.Allocate(6));
    EXPECT_EQ(Values(s), std::vector<float>(6, 0.0f));
    // Set had cleared the flag; Allocate puts it back, since the six new samples are silence.
    EXPECT_TRUE(s.m_IsEmpty);
    EXPECT_EQ(s.m_DataGranularity, 1);

    // Asking for 0 still gives up the six samples held, and false reports that no storage is left.
    EXPECT_FALSE(s.Allocate(0));
    EXPECT_EQ(s.m_Data, nullptr);
    EXPECT_EQ(s.GetLength(), 0);
}

} // namespace
