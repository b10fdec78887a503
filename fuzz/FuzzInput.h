// Shared by the fuzzers: reading typed values off the front of the fuzzer's bytes, and the check
// that ends an input which broke a property (libFuzzer keeps it as a crash; a replay test fails).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace fuzz {

class FuzzInput {
public:
    FuzzInput(const uint8_t* data, size_t size) : m_Data(data), m_Left(size) {}

    size_t Left() const { return m_Left; }
    bool Empty() const { return m_Left == 0; }

    // Past the end every read gives zeros, so any byte string is a complete input.
    uint8_t Byte() {
        if (m_Left == 0)
            return 0;
        m_Left--;
        return *m_Data++;
    }
    uint32_t Word() {
        uint32_t v = 0;
        for (int i = 0; i < 4; i++)
            v = v << 8 | Byte();
        return v;
    }
    // A whole number in lo..hi (lo <= hi).
    long long Range(long long lo, long long hi) {
        const unsigned long long span = static_cast<unsigned long long>(hi - lo) + 1;
        const unsigned long long v = (static_cast<unsigned long long>(Word()) << 32) | Word();
        return span == 0 ? lo + static_cast<long long>(v) : lo + static_cast<long long>(v % span);
    }
    float Float() {
        const uint32_t bits = Word();
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return f;
    }

private:
    const uint8_t* m_Data;
    size_t m_Left;
};

[[noreturn]] inline void Broken(const char* what, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: property broken: %s\n", file, line, what);
    std::fflush(stderr);
    std::abort();
}

} // namespace fuzz

#define FUZZ_CHECK(cond) ((cond) ? static_cast<void>(0) : fuzz::Broken(#cond, __FILE__, __LINE__))
