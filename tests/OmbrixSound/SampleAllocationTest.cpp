// Every array allocation of this binary goes through the operator below, so a test can make the
// n-th one from now fail.
#include "SampleTestUtil.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>

namespace {
// Goes down by one with each array allocation while it is above 0. std::vector takes its memory
// through the single-object operator new, so the vectors in these tests use up no count.
int g_FailingAllocation = 0; // 0: none fails
} // namespace

void* operator new[](std::size_t Size) {
    // With 2, the first allocation lowers the count to 1 and succeeds, and the second reaches 0
    // and throws. At 0 nothing is counted, so later allocations succeed again.
    if (g_FailingAllocation > 0 && --g_FailingAllocation == 0)
        throw std::bad_alloc();
    // Memory comes from the single-object form, so both delete[] operators below must give it back
    // through the matching delete.
    return ::operator new(Size);
}
void operator delete[](void* p) noexcept {
    ::operator delete(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    ::operator delete(p);
}

namespace {

using V = std::vector<float>;

void FailAllocation(int n) {
    g_FailingAllocation = n;
}

TEST(SampleAllocationFailure, LeavesTheEditedBufferAsItWas) {
    struct Case {
        const char* Name;
        std::function<void(Sample&)> Op;
        int FailingAllocation;
    };
    const auto Other = MakeSample({8, 9});
    const Case Cases[] = {
        {"Add", [&](Sample& s) { s.Add(*Other); }, 1},
        {"Insert", [&](Sample& s) { s.Insert(*Other, 2); }, 1},
        {"Remove", [](Sample& s) { s.Remove(1, 3); }, 1},
        {"Mix into itself", [](Sample& s) { s.Mix(s, 1); }, 1},
        {"Reverse", [](Sample& s) { s.Reverse(1, 4); }, 1},
        {"Move", [](Sample& s) { s.Move(2); }, 1},
        {"CropTo", [](Sample& s) { s.CropTo(2); }, 1},
        {"Expand, making the silence", [](Sample& s) { s.Expand(3); }, 1},
        {"Expand, appending the silence", [](Sample& s) { s.Expand(3); }, 2},
        {"Shrink", [](Sample& s) { s.Shrink(1); }, 1},
    };
    const V Before = {1, 2, 3, 4, 5};
    for (const Case& k : Cases) {
        SCOPED_TRACE(testing::Message() << k.Name << ", allocation " << k.FailingAllocation);
        auto s = MakeSample(Before);
        const float* Old = s->m_Data;
        // Armed only after MakeSample, so that allocation 1 is the first one made by the operation
        // itself.
        FailAllocation(k.FailingAllocation);
        EXPECT_THROW(k.Op(*s), std::bad_alloc);
        // If the operation allocated less often than expected, a count left over would make a
        // later allocation fail.
        FailAllocation(0);
        EXPECT_EQ(s->m_Data, Old);
        EXPECT_EQ(Values(*s), Before);
        EXPECT_FALSE(s->m_IsEmpty);
        EXPECT_EQ(s->m_DataGranularity, 1);
    }
}

TEST(SampleAllocationFailure, GetRegionLeavesTheSourceAsItWasAndTheDestinationWithoutStorage) {
    auto Source = MakeSample({1, 2, 3, 4, 5});
    auto Dest = MakeSample({7, 7});
    FailAllocation(1);
    EXPECT_THROW(Source->GetRegion(*Dest, 1, 3), std::bad_alloc);
    FailAllocation(0);
    EXPECT_EQ(Values(*Source), (V{1, 2, 3, 4, 5}));
    // The old contents {7, 7} are gone after the failure, so pointer, length and flag must agree
    // that nothing is held.
    EXPECT_EQ(Dest->m_Data, nullptr);
    EXPECT_EQ(Dest->GetLength(), 0);
    EXPECT_TRUE(Dest->m_IsEmpty);
}

TEST(SampleAllocationFailure, AllocateLeavesABufferWithoutStorageThatCanBeUsedAgain) {
    auto s = MakeSample({1, 2, 3});
    FailAllocation(1);
    EXPECT_THROW(s->Allocate(8), std::bad_alloc);
    FailAllocation(0);
    EXPECT_EQ(s->m_Data, nullptr);
    EXPECT_EQ(s->GetLength(), 0);
    EXPECT_TRUE(s->Allocate(2));
    EXPECT_EQ(Values(*s), (V{0, 0}));
}

} // namespace
