// A block of 32-bit float samples: the signal that every port carries. Plugins read and write
// m_Data and m_IsEmpty directly, so the four fields are public and in a fixed order.
//
// The editing operations either rewrite the samples in place (Mix, Reverse) or build a complete
// new array before the old one is released (all others), so an allocation failure leaves the
// buffer as it was. Argument errors stop the program through an assertion; no operation reads or
// writes outside an array.
#pragma once

class Sample {
public:
    explicit Sample(int Length = 0);
    Sample(const Sample& rhs);
    Sample(float* S, int Length);
    ~Sample();

    // Not assignable: a port buffer is handed around by pointer, never by value.
    Sample& operator=(const Sample&) = delete;

    // Releases any storage first; returns whether storage is held afterwards.
    bool Allocate(int Size);
    void Clear();
    void Zero();
    void Set(float Value);
    int GetLength() const { return m_Length; }

    // Spans run from Start up to but not including End. Remove and GetRegion round the span's
    // length down to a multiple of m_DataGranularity. The operations that replace the array leave
    // m_IsEmpty true whatever the new contents; Mix and Reverse leave it alone.
    void Add(const Sample& Other);
    void Insert(const Sample& Other, int Pos);
    void Remove(int Start, int End);
    // Wraps around at the end as often as Other's length needs.
    void Mix(const Sample& Other, int Pos);
    void Reverse(int Start, int End);
    // Rotates so that the sample at Dist (negative counts from the end) becomes the first.
    void Move(int Dist);
    // Dest is cleared first and keeps its own granularity; it is marked written when it got
    // at least one sample.
    void GetRegion(Sample& Dest, int Start, int End);
    void CropTo(int NewLength);
    void Expand(int Count);
    void Shrink(int Count);

    // True until a signal is written; set again by Allocate, Clear and Zero.
    bool m_IsEmpty;
    // Step that the editing operations round region lengths to: 1 when made by length, else 512.
    int m_DataGranularity;
    float* m_Data;
    int m_Length;
};
