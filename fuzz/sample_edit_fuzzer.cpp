// Random sequences of sample editing operations with valid arguments, each checked against a
// plain vector model of what the operation must do: the samples, the length, the empty flag and
// the granularity. Arguments outside the preconditions are never made here (they end in an
// assertion, which the death tests of the reliability suite check).
#include "FuzzInput.h"

#include "OmbrixSound/Sample.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr int MaxLength = 3000;

struct Model {
    std::vector<float> data;
    bool empty = true;
    int granularity = 1;
};

// Bit for bit, except that any two NaNs match: both sides add the same floats in the same
// order, but a compiler may swap the operands of an addition, which picks the other NaN's payload.
bool SameSamples(const float* a, const std::vector<float>& b) {
    if (b.empty() || std::memcmp(a, b.data(), b.size() * sizeof(float)) == 0)
        return true;
    for (size_t i = 0; i < b.size(); i++)
        if (std::memcmp(&a[i], &b[i], sizeof(float)) != 0 &&
            !(std::isnan(a[i]) && std::isnan(b[i])))
            return false;
    return true;
}

void Check(const Sample& s, const Model& m) {
    FUZZ_CHECK(s.GetLength() == static_cast<int>(m.data.size()));
    FUZZ_CHECK(s.m_IsEmpty == m.empty);
    FUZZ_CHECK(s.m_DataGranularity == m.granularity);
    FUZZ_CHECK((s.m_Data == nullptr) == m.data.empty());
    FUZZ_CHECK(SameSamples(s.m_Data, m.data));
}

float Value(fuzz::FuzzInput& in) {
    // Mostly small values, whose sums stay exact enough to be interesting; sometimes any float.
    const uint8_t kind = in.Byte();
    if (kind < 200)
        return static_cast<float>(static_cast<int8_t>(in.Byte())) / 8.0f;
    return in.Float();
}

// A buffer made as a plugin makes one: by length (granularity 1) or from data (512).
void Make(fuzz::FuzzInput& in, Sample*& s, Model& m) {
    delete s;
    const int length = static_cast<int>(in.Range(0, 1100));
    std::vector<float> values(static_cast<size_t>(length));
    for (float& v : values)
        v = Value(in);
    if (in.Byte() & 1) {
        s = new Sample(length);
        m = Model{std::vector<float>(static_cast<size_t>(length), 0.0f), true, 1};
        if (length > 0 && (in.Byte() & 1)) {
            std::copy(values.begin(), values.end(), s->m_Data);
            s->m_IsEmpty = false;
            m.data = values;
            m.empty = false;
        }
    } else if (length > 0) {
        s = new Sample(values.data(), length);
        m = Model{values, false, 512};
    } else {
        Sample none(0);
        s = new Sample(none);
        m = Model{{}, true, 512};
    }
}

int GranularLength(int distance, int granularity) {
    return distance - distance % granularity;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::FuzzInput in(data, size);
    Sample* a = nullptr;
    Sample* b = nullptr;
    Model ma, mb;
    Make(in, a, ma);
    Make(in, b, mb);

    for (int step = 0; step < 64 && !in.Empty(); step++) {
        const bool swap = in.Byte() & 1;
        Sample*& s = swap ? b : a;
        Model& m = swap ? mb : ma;
        Sample* other = swap ? a : b;
        Model& mo = swap ? ma : mb;
        const int slen = static_cast<int>(m.data.size());
        switch (in.Byte() % 14) {
        case 0:
            Make(in, s, m);
            break;
        case 1: // Add, also of the buffer to itself
            if (slen + static_cast<int>(mo.data.size()) <= MaxLength) {
                const bool self = in.Byte() & 1;
                const std::vector<float> added = self ? m.data : mo.data;
                s->Add(self ? *s : *other);
                m.data.insert(m.data.end(), added.begin(), added.end());
                m.empty = true;
            }
            break;
        case 2: // Insert
            if (slen + static_cast<int>(mo.data.size()) <= MaxLength) {
                const int pos = static_cast<int>(in.Range(0, slen));
                const bool self = in.Byte() & 1;
                const std::vector<float> inserted = self ? m.data : mo.data;
                s->Insert(self ? *s : *other, pos);
                m.data.insert(m.data.begin() + pos, inserted.begin(), inserted.end());
                m.empty = true;
            }
            break;
        case 3: // Remove, with a Start that may be negative
            if (slen > 0) {
                const int end = static_cast<int>(in.Range(0, slen - 1));
                const int start = static_cast<int>(in.Range(-slen, end));
                s->Remove(start, end);
                const int from = std::max(start, 0);
                const int l = end < from ? 0 : GranularLength(end - from, m.granularity);
                m.data.erase(m.data.begin() + from, m.data.begin() + from + l);
                m.empty = true;
            }
            break;
        case 4: // Mix, wrapping around, also into itself
            if (slen > 0) {
                const int pos = static_cast<int>(in.Range(0, slen - 1));
                const bool self = in.Byte() & 1;
                const std::vector<float> mixed = self ? m.data : mo.data;
                s->Mix(self ? *s : *other, pos);
                int p = pos;
                for (float v : mixed) {
                    m.data[static_cast<size_t>(p)] += v;
                    if (++p == slen)
                        p = 0;
                }
            }
            break;
        case 5: // Reverse
            if (slen > 0) {
                const int end = static_cast<int>(in.Range(0, slen - 1));
                const int start = static_cast<int>(in.Range(0, end));
                s->Reverse(start, end);
                std::reverse(m.data.begin() + start, m.data.begin() + end);
            }
            break;
        case 6: // Move by any distance, negative ones counting from the end
            if (slen > 0) {
                const int dist = static_cast<int>(in.Word());
                s->Move(dist);
                int first = dist % slen;
                if (first < 0)
                    first += slen;
                std::rotate(m.data.begin(), m.data.begin() + first, m.data.end());
                m.empty = true;
            }
            break;
        case 7: // GetRegion into the other buffer
            if (slen > 0) {
                const int end = static_cast<int>(in.Range(0, slen - 1));
                const int start = static_cast<int>(in.Range(0, end));
                s->GetRegion(*other, start, end);
                const int l = GranularLength(end - start, m.granularity);
                mo.data.assign(m.data.begin() + start, m.data.begin() + start + l);
                mo.empty = l == 0;
            }
            break;
        case 8: // CropTo
            if (slen > 0) {
                const int n = static_cast<int>(in.Range(0, slen - 1));
                s->CropTo(n);
                m.data.resize(static_cast<size_t>(n));
                m.empty = true;
            }
            break;
        case 9: // Expand
            if (slen < MaxLength) {
                const int n = static_cast<int>(in.Range(0, MaxLength - slen));
                s->Expand(n);
                m.data.resize(m.data.size() + static_cast<size_t>(n), 0.0f);
                m.empty = true;
            }
            break;
        case 10: // Shrink, keeping at least one sample
            if (slen > 1) {
                const int n = static_cast<int>(in.Range(0, slen - 1));
                s->Shrink(n);
                m.data.resize(static_cast<size_t>(slen - n));
                m.empty = true;
            }
            break;
        case 11: { // Set
            const float v = Value(in);
            s->Set(v);
            std::fill(m.data.begin(), m.data.end(), v);
            m.empty = false;
            break;
        }
        case 12: // Zero
            s->Zero();
            std::fill(m.data.begin(), m.data.end(), 0.0f);
            m.empty = true;
            break;
        default: { // Allocate
            const int n = static_cast<int>(in.Range(0, 1100));
            const bool held = s->Allocate(n);
            FUZZ_CHECK(held == (n > 0));
            m.data.assign(static_cast<size_t>(n), 0.0f);
            m.empty = true;
            break;
        }
        }
        Check(*a, ma);
        Check(*b, mb);
    }
    delete a;
    delete b;
    return 0;
}
