// The one format of the messages between the plugin and its editor: what is written reads back,
// and anything malformed reads as Unknown, never past the atom.
#include "../Lv2TestHost.h"

#include "lv2/UiMessages.h"

#include <gtest/gtest.h>
#include <lv2/atom/util.h>

#include <cstring>
#include <functional>
#include <vector>

using namespace dendrel_ui;

namespace {

// A map, the codec built on it and the buffer it writes to. The map stands before messages because
// members are initialised in order of declaration and messages takes its feature from it. The
// buffer is aligned to 8 bytes, as LV2 requires of atoms.
struct Codec {
    lv2test::UridMap map;
    UiMessages messages{map.MapFeature()};
    alignas(8) uint8_t buffer[NotifyBytes];
    LV2_Atom_Forge forge;

    // The atom returned lies in buffer itself, so the next Write overwrites it; read or spoil it
    // first. A size below NotifyBytes makes the forge run out of room early, and null means that
    // the message was refused.
    LV2_Atom* Write(const UiMessage& m, uint32_t size = NotifyBytes) {
        messages.InitForge(&forge);
        lv2_atom_forge_set_buffer(&forge, buffer, size);
        return messages.Write(&forge, m) ? reinterpret_cast<LV2_Atom*>(buffer) : nullptr;
    }
};

std::vector<uint8_t> some_genomes() {
    std::vector<uint8_t> g(PatchGenomeBytes);
    // 7 is odd, so the bytes take all 256 values before they repeat: k = 0 gives 3, k = 36 gives
    // 255 and k = 37 wraps to 6. Genomes read back from a shifted offset would therefore not
    // compare equal.
    for (size_t k = 0; k < g.size(); k++)
        g[k] = uint8_t(k * 7 + 3);
    return g;
}

std::vector<float> some_values() {
    std::vector<float> v(ActivityValues);
    // Rises evenly from -0.5 to just under 0.5, so no two neighbours are equal and both signs
    // occur.
    for (size_t k = 0; k < v.size(); k++)
        v[k] = float(k) / ActivityValues - 0.5f;
    return v;
}

TEST(UiMessages, EveryKindReadsBackAsWritten) {
    const std::vector<uint8_t> genomes = some_genomes();
    const std::vector<float> values = some_values();
    struct Case {
        UiMessage::Kind kind;
        int slot, percent;
        // A case with only three initialisers keeps -1, meaning no count, which differs from a
        // count of 0: {Patch, 2, 7} must read back -1, and {Patch, 1, 3, 0} must read back 0.
        int undos = -1;
    };
    // Both ends of the slot and percent ranges are here, 0 and 3, 0 and 100. Screened is left to a
    // test of its own, since its mask has no column in this table.
    const Case cases[] = {{UiMessage::Select, 3, 0},       {UiMessage::Select, 0, 0},
                          {UiMessage::Mutation, 0, 0},     {UiMessage::Mutation, 0, 100},
                          {UiMessage::Mutation, 0, 29},    {UiMessage::Randomise, 0, 0},
                          {UiMessage::Breed, 0, 0},        {UiMessage::StateRequest, 0, 0},
                          {UiMessage::Patch, 2, 7},        {UiMessage::Patch, 1, 3, 0},
                          {UiMessage::Patch, 3, 0, 12345}, {UiMessage::Activity, 0, 0},
                          {UiMessage::Undo, 0, 0},         {UiMessage::Redo, 0, 0}};
    Codec c;
    for (const Case& k : cases) {
        UiMessage m;
        m.kind = k.kind;
        m.slot = k.slot;
        m.percent = k.percent;
        m.undos = k.undos;
        // Both pointers are set whatever the kind; the checks below compare only the fields that
        // the kind carries.
        m.genomes = genomes.data();
        m.values = values.data();
        const LV2_Atom* atom = c.Write(m);
        ASSERT_NE(atom, nullptr) << "kind " << k.kind;
        const UiMessage r = c.messages.Read(atom);
        EXPECT_EQ(r.kind, k.kind);
        if (k.kind == UiMessage::Select || k.kind == UiMessage::Patch) {
            EXPECT_EQ(r.slot, k.slot) << "kind " << k.kind;
        }
        if (k.kind == UiMessage::Mutation || k.kind == UiMessage::Patch) {
            EXPECT_EQ(r.percent, k.percent) << "kind " << k.kind;
        }
        if (k.kind == UiMessage::Patch) {
            EXPECT_EQ(std::memcmp(r.genomes, genomes.data(), PatchGenomeBytes), 0);
            EXPECT_EQ(r.undos, k.undos) << "a patch without a count reads as -1";
        }
        if (k.kind == UiMessage::Activity) {
            EXPECT_EQ(std::memcmp(r.values, values.data(), ActivityValues * sizeof(float)), 0);
        }
    }
}

TEST(UiMessages, OutOfRangeFieldsAreNotWritten) {
    Codec c;
    UiMessage select;
    select.kind = UiMessage::Select;
    // The first slot past the end: 3 is written in the test above, 4 is not. Likewise 101 below is
    // the first percent refused.
    select.slot = 4;
    EXPECT_EQ(c.Write(select), nullptr);
    UiMessage rate;
    rate.kind = UiMessage::Mutation;
    rate.percent = 101;
    EXPECT_EQ(c.Write(rate), nullptr);
    UiMessage patch;
    patch.kind = UiMessage::Patch;
    // Only the genomes can be the reason here: the same default slot and percent are written once
    // genomes are given, as AMessageThatDoesNotFitIsRefused shows.
    EXPECT_EQ(c.Write(patch), nullptr) << "a patch without genomes";
}

TEST(UiMessages, TheSlotsAScreenTookAfterItsTriesRanOutReadBackAndNoOthers) {
    Codec c;
    // Bit n stands for slot n, so 0b1010 is slots 1 and 3. 0 is a message in its own right, saying
    // that no slot ran out, and must not be refused as empty.
    for (int mask : {0, 0b0001, 0b1010, 0b1111}) {
        UiMessage m;
        m.kind = UiMessage::Screened;
        m.ranOut = mask;
        const LV2_Atom* atom = c.Write(m);
        ASSERT_NE(atom, nullptr) << mask;
        const UiMessage r = c.messages.Read(atom);
        EXPECT_EQ(r.kind, UiMessage::Screened);
        EXPECT_EQ(r.ranOut, mask);
    }
    // 16 is 0b10000, the first bit past the four slots; -1 has every bit set.
    for (int mask : {-1, 16}) {
        UiMessage m;
        m.kind = UiMessage::Screened;
        m.ranOut = mask;
        EXPECT_EQ(c.Write(m), nullptr) << mask;
    }
}

TEST(UiMessages, AMessageThatDoesNotFitIsRefused) {
    Codec c;
    const std::vector<uint8_t> genomes = some_genomes();
    UiMessage patch;
    patch.kind = UiMessage::Patch;
    patch.genomes = genomes.data();
    // The same message goes to both sizes, so the refusal at 200 bytes comes from the room alone.
    // The second write also shows that a refused one leaves the codec usable, as Write sets up the
    // forge anew each time.
    EXPECT_EQ(c.Write(patch, 200), nullptr);
    EXPECT_NE(c.Write(patch, 700), nullptr);
}

// Each case spoils a well-formed message in place; all must read as Unknown.
TEST(UiMessages, MalformedMessagesReadAsUnknown) {
    const std::vector<uint8_t> genomes = some_genomes();
    const std::vector<float> values = some_values();
    using Spoil = std::function<void(LV2_Atom*, Codec&)>;
    // Finds property n, counted from 0 in the order they were written, so the indices below depend
    // on the order in which UiMessages writes them. It checks no bounds: n must exist in the
    // message. Each step uses the size of the property it leaves, so a spoil has to find its
    // property before changing sizes.
    auto prop = [](LV2_Atom* a, int n) {
        auto* obj = reinterpret_cast<LV2_Atom_Object*>(a);
        LV2_Atom_Property_Body* p = lv2_atom_object_begin(&obj->body);
        for (int k = 0; k < n; k++)
            p = lv2_atom_object_next(p);
        return p;
    };
    struct Case {
        const char* what;
        UiMessage::Kind kind;
        Spoil spoil;
    };
    // Spoils get the Codec because a URID means something only in the map the message was written
    // with. In the last case the size is chosen to wrap: a property's 16 header bytes plus
    // 0xfffffff0 make 2^32, which is 0 in 32 bits, so a walk adding them would stay on the same
    // property for ever.
    const Case cases[] = {
        {"not an object", UiMessage::Breed,
         [](LV2_Atom* a, Codec& c) { a->type = c.map.Map(LV2_ATOM__Int); }},
        {"unknown object type", UiMessage::Breed,
         [](LV2_Atom* a, Codec& c) {
             reinterpret_cast<LV2_Atom_Object*>(a)->body.otype = c.map.Map("urn:other");
         }},
        {"object shorter than its header", UiMessage::Breed,
         [](LV2_Atom* a, Codec&) { a->size = 4; }},
        {"slot out of range", UiMessage::Select,
         [&](LV2_Atom* a, Codec&) {
             reinterpret_cast<LV2_Atom_Int*>(&prop(a, 0)->value)->body = -1;
         }},
        {"slot of the wrong type", UiMessage::Select,
         [&](LV2_Atom* a, Codec& c) { prop(a, 0)->value.type = c.map.Map(LV2_ATOM__Float); }},
        {"slot missing", UiMessage::Select,
         [&](LV2_Atom* a, Codec& c) { prop(a, 0)->key = c.map.Map("urn:other"); }},
        {"percent above 100", UiMessage::Mutation,
         [&](LV2_Atom* a, Codec&) {
             // Set directly in the atom, as Write refuses a percent above 100. The integer's body
             // follows the value's atom header, hence the cast from the header's address.
             reinterpret_cast<LV2_Atom_Int*>(&prop(a, 0)->value)->body = 1000;
         }},
        {"genomes a byte short", UiMessage::Patch,
         [&](LV2_Atom* a, Codec&) { prop(a, 2)->value.size -= 1; }},
        {"genomes reaching past the object", UiMessage::Patch,
         [&](LV2_Atom* a, Codec&) { a->size -= 64; }},
        {"values of the wrong element type", UiMessage::Activity,
         [&](LV2_Atom* a, Codec& c) {
             // Int and Float are both 4 bytes wide, so every size still agrees and only the
             // element type gives this one away.
             reinterpret_cast<LV2_Atom_Vector*>(&prop(a, 0)->value)->body.child_type =
                 c.map.Map(LV2_ATOM__Int);
         }},
        {"values a float short", UiMessage::Activity,
         [&](LV2_Atom* a, Codec&) { prop(a, 0)->value.size -= 4; }},
        {"values with a huge size", UiMessage::Activity,
         [&](LV2_Atom* a, Codec&) { prop(a, 0)->value.size = 0xfffffff0u; }},
    };
    for (const Case& k : cases) {
        // A fresh Codec for each case, so that no spoilt bytes or extra mapped URIs reach the
        // next.
        Codec c;
        UiMessage m;
        m.kind = k.kind;
        m.genomes = genomes.data();
        m.values = values.data();
        LV2_Atom* atom = c.Write(m);
        ASSERT_NE(atom, nullptr) << k.what;
        // The message was accepted by Write just above, and its kind reads back in the first test,
        // so Unknown can only come from this change.
        k.spoil(atom, c);
        EXPECT_EQ(c.messages.Read(atom).kind, UiMessage::Unknown) << k.what;
    }
    Codec c;
    // Null stands outside the table because a spoil needs an atom to change.
    EXPECT_EQ(c.messages.Read(nullptr).kind, UiMessage::Unknown);
}

} // namespace
