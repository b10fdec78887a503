#include "OmbrixSound/Sample.h"

#include "OmbrixSound/OmbrixAssert.h"

#include <algorithm>

Sample::Sample(int Length) : m_IsEmpty(true), m_DataGranularity(1), m_Data(nullptr), m_Length(0) {
    if (Length != 0)
        Allocate(Length);
}

Sample::Sample(const Sample& rhs)
    : m_IsEmpty(true), m_DataGranularity(512), m_Data(nullptr), m_Length(0) {
    Allocate(rhs.GetLength());
    std::copy(rhs.m_Data, rhs.m_Data + rhs.m_Length, m_Data);
    m_IsEmpty = rhs.m_IsEmpty;
}

Sample::Sample(float* S, int Length)
    : m_IsEmpty(true), m_DataGranularity(512), m_Data(nullptr), m_Length(0) {
    OMBRIX_ASSERT(S, "Sample::Sample(float *, int)");
    Allocate(Length);
    std::copy(S, S + m_Length, m_Data);
    m_IsEmpty = false;
}

Sample::~Sample() { Clear(); }

bool Sample::Allocate(int Size) {
    Clear();
    if (Size > 0) {
        m_Data = new float[Size]();
        m_Length = Size;
    }
    m_IsEmpty = true;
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
