/*
 * Manages the storage of a float sample buffer and cuts, joins, rotates and mixes its contents. An
 * edit that replaces the array checks its arguments, fills a fresh array from the old one and
 * hands it to Replace, which frees the old storage and takes ownership; Add and Expand get there
 * through Insert. Replace goes through Clear, so a caller that wants the edited buffer to count as
 * written must set m_IsEmpty to false afterwards. Pointer and length change together: a null
 * m_Data goes with length 0.
 */
#include "OmbrixSound/Sample.h"

#include "OmbrixSound/OmbrixAssert.h"

#include <algorithm>
#include <climits>
#include <memory>
#include <utility>

Sample::Sample(int Length) : m_IsEmpty(true), m_DataGranularity(1), m_Data(nullptr), m_Length(0) {
    if (Length != 0)
        Allocate(Length);
}

Sample::Sample(const Sample& rhs)
    : m_IsEmpty(true), m_DataGranularity(512), m_Data(nullptr), m_Length(0) {
    Allocate(rhs.GetLength());
    std::copy(rhs.m_Data, rhs.m_Data + rhs.m_Length, m_Data);
    // Must follow Allocate, which sets the flag to true. The granularity is not taken over: a copy
    // of a buffer with step 1 rounds its regions to 512.
    m_IsEmpty = rhs.m_IsEmpty;
}

Sample::Sample(float* S, int Length)
    : m_IsEmpty(true), m_DataGranularity(512), m_Data(nullptr), m_Length(0) {
    OMBRIX_ASSERT(S, "Sample::Sample(float *, int)");
    Allocate(Length);
    // Bounded by m_Length, not Length: a negative Length leaves no storage and m_Length at 0, so
    // nothing is copied.
    std::copy(S, S + m_Length, m_Data);
    m_IsEmpty = false;
}

Sample::~Sample() {
    Clear();
}

bool Sample::Allocate(int Size) {
    Clear();
    if (Size > 0) {
        // The trailing parentheses zero the array, so a new buffer holds silence until something
        // is written.
        m_Data = new float[Size]();
        m_Length = Size;
    }
    m_IsEmpty = true;
    // Also false for a Size of 0 or less, where no storage was asked for.
    return m_Data != nullptr;
}

void Sample::Clear() {
    m_IsEmpty = true;
    if (m_Data) {
        delete[] m_Data;
        m_Data = nullptr;
        m_Length = 0;
    }
}

void Sample::Zero() {
    m_IsEmpty = true;
    std::fill(m_Data, m_Data + m_Length, 0.0f);
}

void Sample::Set(float Value) {
    m_IsEmpty = false;
    std::fill(m_Data, m_Data + m_Length, Value);
}

namespace {

// A buffer without samples holds no storage, so a length of 0 gets no array.
std::unique_ptr<float[]> NewArray(int Length) {
    return std::unique_ptr<float[]>(Length > 0 ? new float[Length] : nullptr);
}

// Called only once the new array is complete, so a failed allocation never reaches it.
void Replace(Sample& s, std::unique_ptr<float[]> Data, int Length) {
    // Has to come first, since it frees the old array and resets the pointer and length set below.
    s.Clear();
    s.m_Data = Data.release();
    s.m_Length = Length;
}

// With a granularity of 512, a distance of 1300 becomes 1300 - 276 = 1024, and one of 500 becomes
// 0. The granularity must not be 0, which callers assert beforehand.
int GranularLength(int Distance, int Granularity) {
    return Distance - Distance % Granularity;
}

} // namespace

// The assertions report their conditions as spelled here, so this part keeps that spacing.
// clang-format off

void Sample::Add(const Sample& Other) {
    Insert(Other, GetLength());
}

void Sample::Insert(const Sample& Other, int Pos) {
    constexpr const char* Fn = "void Sample::Insert(const Sample &, int)";
    OMBRIX_ASSERT(Pos<=GetLength(), Fn);
    OMBRIX_ASSERT(Pos>=0, Fn);
    OMBRIX_ASSERT(Other.GetLength()<=INT_MAX-GetLength(), Fn);
    // Cannot overflow: the assertion above bounds the sum by INT_MAX.
    const int NewLen = m_Length + Other.m_Length;
    std::unique_ptr<float[]> New = NewArray(NewLen);
    // Other may be this buffer: it is read in full before the old array goes.
    float* To = std::copy(m_Data, m_Data + Pos, New.get());
    To = std::copy(Other.m_Data, Other.m_Data + Other.m_Length, To);
    std::copy(m_Data + Pos, m_Data + m_Length, To);
    Replace(*this, std::move(New), NewLen);
}

void Sample::Remove(int Start, int End) {
    constexpr const char* Fn = "void Sample::Remove(int, int)";
    OMBRIX_ASSERT(End<GetLength() && Start<GetLength(), Fn);
    OMBRIX_ASSERT(Start<=End, Fn);
    OMBRIX_ASSERT(m_DataGranularity>0, Fn);
    if (Start < 0)
        Start = 0;
    // Start may have been raised to 0 past a negative End, as with Remove(-5, -3), which then
    // removes nothing. Rounding shortens the span at its end: with 512, Remove(100, 900) drops
    // samples 100 to 611.
    const int L = End < Start ? 0 : GranularLength(End - Start, m_DataGranularity);
    const int NewLen = m_Length - L;
    std::unique_ptr<float[]> New = NewArray(NewLen);
    int ToPos = 0;
    for (int i = 0; i < m_Length; ++i) {
        if (i < Start || i >= Start + L) {
            ++ToPos;
            OMBRIX_ASSERT(ToPos<=NewLen, Fn);
            New[ToPos - 1] = m_Data[i];
        }
    }
    Replace(*this, std::move(New), NewLen);
}

void Sample::Mix(const Sample& Other, int Pos) {
    constexpr const char* Fn = "void Sample::Mix(const Sample &, int)";
    OMBRIX_ASSERT(Pos<GetLength(), Fn);
    OMBRIX_ASSERT(Pos>=0, Fn);
    if (&Other == this) {
        // Mixing into itself would otherwise read samples it has already added to.
        const Sample Original(Other);
        Mix(Original, Pos);
        return;
    }
    int p = Pos;
    // With 4 samples here, Pos 3 and 6 in Other, the targets are 3, 0, 1, 2, 3, 0, so samples 3
    // and 0 each receive two additions.
    for (int i = 0; i < Other.m_Length; ++i) {
        m_Data[p] += Other.m_Data[i];
        if (++p == m_Length)
            p = 0;
    }
}

void Sample::Reverse(int Start, int End) {
    constexpr const char* Fn = "void Sample::Reverse(int, int)";
    OMBRIX_ASSERT(End<GetLength() && Start<GetLength(), Fn);
    OMBRIX_ASSERT(Start<=End, Fn);
    OMBRIX_ASSERT(Start>=0, Fn);
    const int NewLen = End - Start;
    std::unique_ptr<float[]> Temp = NewArray(NewLen);
    int ToPos = 0;
    // Reads backwards from the last sample before End: Reverse(1, 4) turns 0 1 2 3 4 into 0 3 2 1
    // 4. Equal bounds leave the buffer as it is.
    for (int i = End - 1; i >= Start; --i) {
        ++ToPos;
        OMBRIX_ASSERT(ToPos<=NewLen, Fn);
        Temp[ToPos - 1] = m_Data[i];
    }
    std::copy(Temp.get(), Temp.get() + NewLen, m_Data + Start);
}

void Sample::Move(int Dist) {
    constexpr const char* Fn = "void Sample::Move(int)";
    // A buffer without samples has no position to rotate to (the distance is taken modulo 0).
    OMBRIX_ASSERT(GetLength()>0, Fn);
    // The remainder takes the sign of Dist, so a negative one is lifted into range: for 5 samples,
    // -1 gives -1, then 4, and the last sample comes first.
    int First = Dist % m_Length;
    if (First < 0)
        First += m_Length;
    std::unique_ptr<float[]> New = NewArray(m_Length);
    std::rotate_copy(m_Data, m_Data + First, m_Data + m_Length, New.get());
    // Length is passed by value, so it survives the Clear inside Replace that sets m_Length to 0.
    Replace(*this, std::move(New), m_Length);
}

void Sample::GetRegion(Sample& Dest, int Start, int End) {
    constexpr const char* Fn = "void Sample::GetRegion(Sample &, int, int)";
    OMBRIX_ASSERT(End<GetLength() && Start<GetLength(), Fn);
    OMBRIX_ASSERT(Start<=End, Fn);
    OMBRIX_ASSERT(Start>=0, Fn);
    OMBRIX_ASSERT(&Dest!=this, Fn);
    OMBRIX_ASSERT(m_DataGranularity>0, Fn);
    // The step is this buffer's, not Dest's. A span shorter than one step gives 0, which leaves
    // Dest without samples and still marked empty.
    const int L = GranularLength(End - Start, m_DataGranularity);
    // Allocate clears Dest first: if it fails, Dest is left empty, never half-filled.
    Dest.Allocate(L);
    for (int i = 0; i < L; ++i) {
        Dest.m_Data[i] = m_Data[Start + i];
        Dest.m_IsEmpty = false;
    }
}

void Sample::CropTo(int NewLength) {
    constexpr const char* Fn = "void Sample::CropTo(int)";
    OMBRIX_ASSERT(NewLength<GetLength(), Fn);
    OMBRIX_ASSERT(NewLength>=0, Fn);
    std::unique_ptr<float[]> New = NewArray(NewLength);
    std::copy(m_Data, m_Data + NewLength, New.get());
    Replace(*this, std::move(New), NewLength);
}

void Sample::Expand(int Count) {
    constexpr const char* Fn = "void Sample::Expand(int)";
    OMBRIX_ASSERT(Count>=0, Fn);
    OMBRIX_ASSERT(Count<=INT_MAX-GetLength(), Fn);
    Sample Silence(Count);
    Silence.Zero();
    // Even a Count of 0 takes this path, so the array is replaced and m_IsEmpty becomes true.
    Insert(Silence, GetLength());
}

void Sample::Shrink(int Count) {
    constexpr const char* Fn = "void Sample::Shrink(int)";
    // Wide enough that a negative Count cannot overflow before the check.
    const long long NewLength = static_cast<long long>(GetLength()) - Count;
    // The upper bound rejects a negative Count, the lower one a Count that would leave no samples;
    // CropTo, in contrast, accepts a new length of 0.
    OMBRIX_ASSERT(NewLength>0 && NewLength<=GetLength(), Fn);
    std::unique_ptr<float[]> New = NewArray(static_cast<int>(NewLength));
    std::copy(m_Data, m_Data + NewLength, New.get());
    Replace(*this, std::move(New), static_cast<int>(NewLength));
}

// clang-format on
