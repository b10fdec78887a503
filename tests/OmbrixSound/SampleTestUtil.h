// Building buffers from values and matching the assertion report in death tests.
#pragma once

#include "OmbrixSound/Sample.h"

#include <memory>
#include <string>
#include <vector>

// A buffer as plugins get one: granularity 1 from the length constructor, 512 from data. Written
// says whether it is marked as holding a signal.
inline std::unique_ptr<Sample> MakeSample(const std::vector<float>& Values, int Granularity = 1,
                                          bool Written = true) {
    const int Length = static_cast<int>(Values.size());
    std::unique_ptr<Sample> s;
    if (Granularity == 512) {
        s = std::make_unique<Sample>(const_cast<float*>(Values.data()), Length);
    } else {
        s = std::make_unique<Sample>(Length);
        for (int i = 0; i < Length; ++i)
            s->m_Data[i] = Values[i];
    }
    s->m_IsEmpty = !Written;
    return s;
}

inline std::vector<float> Values(const Sample& s) {
    return std::vector<float>(s.m_Data, s.m_Data + s.GetLength());
}

// 0, 1, 2, ...: every sample tells where it came from.
inline std::vector<float> Ramp(int Length) {
    std::vector<float> v(Length);
    for (int i = 0; i < Length; ++i)
        v[i] = static_cast<float>(i);
    return v;
}

// The C library's report: "<program>: <file>:<line>: <function>: Assertion `<condition>' failed."
inline std::string AssertionReport(const std::string& Condition, const std::string& Function) {
    auto Escape = [](const std::string& Text) {
        std::string Out;
        for (char c : Text) {
            if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos)
                Out += '\\';
            Out += c;
        }
        return Out;
    };
    return "Sample\\.cpp:[0-9]+: " + Escape(Function) + ": Assertion `" + Escape(Condition) +
           "' failed";
}
