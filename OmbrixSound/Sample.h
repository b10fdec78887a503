// A block of 32-bit float samples: the signal that every port carries. Plugins read and write
// m_Data and m_IsEmpty directly, so the four fields are public and in a fixed order.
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

    // True until a signal is written; set again by Allocate, Clear and Zero.
    bool m_IsEmpty;
    // Step that the editing operations round region lengths to: 1 when made by length, else 512.
    int m_DataGranularity;
    float* m_Data;
    int m_Length;
};
