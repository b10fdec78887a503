// Atoms with short or lying sizes on the control port, as a hostile or broken host writes them.
// Each sequence ends where a page the process may not read begins, so any read past it ends the
// run with a fault in every build, not only under a sanitizer.
#include "Lv2TestHost.h"

#include "lv2/dendrelURIs.h"

#include <gtest/gtest.h>
#include <lv2/atom/atom.h>
#include <lv2/time/time.h>

#include <cstdlib>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

using namespace lv2test;

namespace {

// Bytes put just before an unreadable page.
class GuardedBuffer {
public:
    // Maps two adjacent pages and closes the second, so the border between them is where readable
    // memory ends. Protection applies to whole pages, so the system's page size is asked for at
    // run time.
    GuardedBuffer() : m_Page(size_t(sysconf(_SC_PAGESIZE))) {
        void* p =
            mmap(nullptr, 2 * m_Page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            std::abort();
        m_Base = static_cast<uint8_t*>(p);
        // From here on any access to the second page raises a fault. Only the first page stays
        // usable, which limits what Place can take to one page.
        mprotect(m_Base + m_Page, m_Page, PROT_NONE);
    }
    ~GuardedBuffer() { munmap(m_Base, 2 * m_Page); }
    // Copies the bytes so that their last one is the last readable byte; sizes are multiples of
    // 8, so the copy stays aligned as a host's buffer is.
    void* Place(const std::vector<uint8_t>& bytes) {
        // The start is counted back from the border: with 4096-byte pages, a 32-byte sequence
        // begins at offset 4064 and its byte 32 would be the first unreadable one. A longer vector
        // than a page would start before the mapping.
        uint8_t* at = m_Base + m_Page - bytes.size();
        std::memcpy(at, bytes.data(), bytes.size());
        return at;
    }

private:
    size_t m_Page;
    // Start of both pages, owned by this object; pointers from Place end with it.
    uint8_t* m_Base;
};

// Writes atoms' words in the host's byte order.
class Bytes {
public:
    Bytes& U32(uint32_t v) { return Put(&v, 4); }
    Bytes& I64(int64_t v) { return Put(&v, 8); }
    Bytes& F32(float v) { return Put(&v, 4); }
    // An atom header.
    Bytes& Atom(uint32_t size, uint32_t type) { return U32(size).U32(type); }
    // A sequence header whose size covers everything after it, filled in by Done.
    Bytes& Sequence(uint32_t type) { return Atom(0, type).U32(0).U32(0); }
    // The time stamp is only the first half of an event header. Atom must follow to complete it,
    // and a case that omits it leaves the header cut off after 8 bytes.
    Bytes& EventAt(int64_t frames) { return I64(frames); }
    // Returns a copy, so the result outlives the temporary that the calls are chained on. The
    // argument 0 means "work the size out", any other value is written as it is.
    std::vector<uint8_t> Done(uint32_t sequenceSize = 0) {
        // An atom's size leaves out its own 8-byte header: 32 bytes in all give 24. At least a
        // header must have been written, or the subtraction wraps.
        const uint32_t size = sequenceSize ? sequenceSize : uint32_t(m_Bytes.size() - 8);
        // The size is the first word of the buffer, so the sequence's header has to be the first
        // thing written.
        std::memcpy(m_Bytes.data(), &size, 4);
        return m_Bytes;
    }

private:
    // Appends without padding, so callers keep the total a multiple of 8 by writing 4-byte words
    // in pairs.
    Bytes& Put(const void* p, size_t n) {
        const auto* b = static_cast<const uint8_t*>(p);
        m_Bytes.insert(m_Bytes.end(), b, b + n);
        return *this;
    }
    std::vector<uint8_t> m_Bytes;
};

class Lv2Atoms : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no instance is made from a
    // null plugin.
    void SetUp() override { ASSERT_NE(world.Plugin(), nullptr) << "no plugin in the bundle"; }
    LV2_URID U(const char* uri) { return world.Map().Map(uri); }
    World world;
};

TEST_F(Lv2Atoms, EveryReadOfTheControlPortStaysInsideItsEventAndSequence) {
    const LV2_URID seq = U(LV2_ATOM__Sequence), object = U(LV2_ATOM__Object);
    const LV2_URID position = U(LV2_TIME__Position), frame = U(LV2_TIME__frame);
    const LV2_URID speed = U(LV2_TIME__speed), longType = U(LV2_ATOM__Long);
    const LV2_URID floatType = U(LV2_ATOM__Float);
    const LV2_URID select = U("urn:dendrel:lv2:dendrel#Select");
    struct Case {
        const char* what;
        std::vector<uint8_t> sequence;
    };
    // Done gives every sequence but the last its true size, so the fault lies in the events. An
    // object's body takes 8 bytes and a property's header 16: size 24 holds both with an empty
    // value, while 16 stops after key and context, before the value's own header.
    const Case cases[] = {
        {"an Object of size 0", Bytes().Sequence(seq).EventAt(0).Atom(0, object).Done()},
        {"a time:Position whose frame Long has size 0", Bytes()
                                                            .Sequence(seq)
                                                            .EventAt(0)
                                                            .Atom(24, object)
                                                            .U32(0)
                                                            .U32(position)
                                                            .U32(frame)
                                                            .U32(0)
                                                            .Atom(0, longType)
                                                            .Done()},
        {"a time:Position whose speed Float has size 0", Bytes()
                                                             .Sequence(seq)
                                                             .EventAt(0)
                                                             .Atom(24, object)
                                                             .U32(0)
                                                             .U32(position)
                                                             .U32(speed)
                                                             .U32(0)
                                                             .Atom(0, floatType)
                                                             .Done()},
        {"a property header hanging past its object", Bytes()
                                                          .Sequence(seq)
                                                          .EventAt(0)
                                                          .Atom(16, object)
                                                          .U32(0)
                                                          .U32(position)
                                                          .U32(frame)
                                                          .U32(0)
                                                          .Done()},
        {"an editor's message whose property header hangs past its object",
         Bytes()
             .Sequence(seq)
             .EventAt(0)
             .Atom(16, object)
             .U32(0)
             .U32(select)
             .U32(U("urn:dendrel:lv2:dendrel#slot"))
             .U32(0)
             .Done()},
        {"an object whose size runs past the sequence",
         Bytes().Sequence(seq).EventAt(0).Atom(4096, object).Done()},
        {"an event header past the sequence", Bytes().Sequence(seq).EventAt(0).Done()},
        {"a second event past the sequence",
         Bytes().Sequence(seq).EventAt(0).Atom(8, object).U32(0).U32(position).EventAt(1).Done()},
        {"a time:Position of size 0x7fffff00",
         Bytes().Sequence(seq).EventAt(0).Atom(0x7fffff00u, object).U32(0).U32(position).Done()},
        {"a sequence too short for its own header", Bytes().Atom(0, seq).Done(4)},
    };
    for (const Case& c : cases) {
        // All cases share one expectation, so the trace tells which one failed.
        SCOPED_TRACE(c.what);
        // Each case runs in a child process, so a fault ends only that child and the loop goes on.
        // The guarded buffer is connected after the constructor, replacing the control port's
        // earlier connection, and run is called directly on it. The explicit exit is needed
        // because a statement that merely returns counts as a failure; it also skips the
        // destructors of both locals.
        EXPECT_EXIT(
            {
                Instance plugin(world);
                GuardedBuffer buffer;
                lilv_instance_connect_port(plugin.Get(), dendrel_lv2::ControlPort,
                                           buffer.Place(c.sequence));
                lilv_instance_run(plugin.Get(), 256);
                std::exit(0);
            },
            testing::ExitedWithCode(0), "");
    }
}

} // namespace
