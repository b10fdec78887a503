// dendrel.ttl against the code's port table: what a host reads through lilv must be what the
// plugin's code has, port by port, whatever ports there are.
#include "Lv2TestHost.h"

#include "core/dendrelCore.h"
#include "lv2/ConditionedOutputs.h"
#include "lv2/PortTable.h"

#include <gtest/gtest.h>
#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/port-props/port-props.h>
#include <lv2/resize-port/resize-port.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <set>
#include <string>

using namespace lv2test;
using namespace dendrel_lv2;

namespace {

// A port as dendrel.ttl describes it, in the terms of the code's table.
struct TurtlePort {
    std::string Symbol;
    // Empty when the port's classes fit none of the plugin's kinds, such as a control output or a
    // port that is both input and output.
    std::optional<PortKind> Kind;
    // A bound that the description leaves out stays 0, so it goes unnoticed where the table has 0
    // as well.
    float Minimum = 0, Default = 0, Maximum = 0;
    // The bits of PortProperty joined by or, so one comparison finds both missing and surplus
    // properties.
    unsigned Properties = NoProperty;
    std::string Comment;
    bool Sequence = false;
    // Stays 0 when no size is given, which the check for atom outputs then reports.
    int MinimumSize = 0;
};

class Lv2Turtle : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(world.Plugin(), nullptr) << "no plugin in the bundle"; }

    // The fixture keeps every node it makes until the test ends, so the URIs can be used inline in
    // a call. Callers must not free them.
    LilvNode* Uri(const char* uri) {
        m_Nodes.push_back(lilv_new_uri(world.Get(), uri));
        return m_Nodes.back();
    }
    // The destructor's body runs before the members are destroyed, so the nodes are freed while
    // their world still exists.
    ~Lv2Turtle() override {
        for (LilvNode* n : m_Nodes)
            lilv_node_free(n);
    }

    // Collects the ports by index and judges nothing; whatever does not fit is left at the
    // defaults of TurtlePort for the tests to report.
    std::map<unsigned, TurtlePort> Read() {
        const LilvPlugin* p = world.Plugin();
        std::map<unsigned, TurtlePort> ports;
        for (uint32_t i = 0; i < lilv_plugin_get_num_ports(p); i++) {
            const LilvPort* port = lilv_plugin_get_port_by_index(p, i);
            TurtlePort t;
            t.Symbol = lilv_node_as_string(lilv_port_get_symbol(p, port));
            const bool in = lilv_port_is_a(p, port, Uri(LV2_CORE__InputPort));
            const bool out = lilv_port_is_a(p, port, Uri(LV2_CORE__OutputPort));
            // Requiring exactly one direction leaves the kind empty for contradictory ports
            // instead of choosing one.
            if (lilv_port_is_a(p, port, Uri(LV2_CORE__AudioPort)) && in != out)
                t.Kind = in ? PortKind::AudioInput : PortKind::AudioOutput;
            else if (lilv_port_is_a(p, port, Uri(LV2_CORE__ControlPort)) && in && !out)
                t.Kind = PortKind::ControlInput;
            else if (lilv_port_is_a(p, port, Uri(LV2_ATOM__AtomPort)) && in != out)
                t.Kind = in ? PortKind::AtomInput : PortKind::AtomOutput;
            LilvNode *def = nullptr, *min = nullptr, *max = nullptr;
            // lilv fills in nodes that the caller then owns, or leaves null where the description
            // has no value.
            lilv_port_get_range(p, port, &def, &min, &max);
            for (auto [node, value] :
                 {std::pair{def, &t.Default}, {min, &t.Minimum}, {max, &t.Maximum}}) {
                if (node)
                    *value = lilv_node_as_float(node);
                // Freed outside the condition, since lilv_node_free accepts null.
                lilv_node_free(node);
            }
            const std::pair<const char*, PortProperty> properties[] = {
                {LV2_CORE__integer, IntegerProperty},
                {LV2_CORE__enumeration, EnumerationProperty},
                {LV2_CORE__toggled, ToggledProperty},
                {LV2_PORT_PROPS__trigger, TriggerProperty},
                {LV2_CORE__connectionOptional, ConnectionOptionalProperty},
            };
            for (auto [uri, property] : properties)
                if (lilv_port_has_property(p, port, Uri(uri)))
                    t.Properties |= property;
            if (LilvNodes* c = lilv_port_get_value(p, port, Uri(LILV_NS_RDFS "comment"))) {
                // The node belongs to the collection, so its text must be copied before the
                // collection is freed. The same order holds for the two lookups below.
                t.Comment = lilv_node_as_string(lilv_nodes_get_first(c));
                lilv_nodes_free(c);
            }
            if (LilvNodes* b = lilv_port_get_value(p, port, Uri(LV2_ATOM__bufferType))) {
                t.Sequence = lilv_node_equals(lilv_nodes_get_first(b), Uri(LV2_ATOM__Sequence));
                lilv_nodes_free(b);
            }
            if (LilvNodes* s = lilv_port_get_value(p, port, Uri(LV2_RESIZE_PORT__minimumSize))) {
                t.MinimumSize = lilv_node_as_int(lilv_nodes_get_first(s));
                lilv_nodes_free(s);
            }
            ports[i] = t;
        }
        return ports;
    }

    World world;

private:
    std::vector<LilvNode*> m_Nodes;
};

// Kinds are compared through these words so that a failure prints them instead of bare numbers.
// The text for an empty kind matches no real one, so an unrecognised port always fails the
// comparison.
const char* KindName(std::optional<PortKind> kind) {
    if (!kind)
        return "no kind the plugin has";
    switch (*kind) {
    case PortKind::AudioInput:
        return "audio input";
    case PortKind::AudioOutput:
        return "audio output";
    case PortKind::ControlInput:
        return "control input";
    case PortKind::AtomInput:
        return "atom input";
    case PortKind::AtomOutput:
        return "atom output";
    }
    return "?";
}

// The unsigned char parameter matters: std::tolower is undefined for negative values, which bytes
// of non-ASCII text can be where char is signed.
std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

// The other tests look rows up by enumerator, as in Ports[SlotPort], which is right only while
// each row stands at its own index.
TEST(PortTable, holds_every_index_of_the_port_enumeration_once_in_order) {
    // The two sizes can differ when a port is added to the enumeration without a row; the test
    // then stops here with that message.
    ASSERT_EQ(std::size(Ports), size_t(NumPorts))
        << "the port enumeration has " << NumPorts << " ports, the table " << std::size(Ports)
        << " rows: give each port its row";
    std::set<std::string> symbols;
    for (size_t i = 0; i < std::size(Ports); i++) {
        EXPECT_EQ(Ports[i].Index, i) << Ports[i].Symbol;
        // The insertion reports false for a symbol already in the set, so the second of two equal
        // symbols is the one named.
        EXPECT_TRUE(symbols.insert(Ports[i].Symbol).second) << "symbol twice: " << Ports[i].Symbol;
    }
}

TEST(PortTable, defaults_are_what_a_new_module_starts_with) {
    const dendrelCore core;
    // The core counts its slots from 0 and the port from 1, so a core starting at slot 0 needs a
    // default of 1.
    EXPECT_EQ(Ports[SlotPort].Default, float(core.GetCurrent() + 1));
    EXPECT_EQ(Ports[MutationPort].Default, float(core.GetMutationPercent()));
}

TEST(PortTable, output_and_level_have_the_conditionings_values_and_range) {
    EXPECT_EQ(Ports[OutputModePort].Default, float(ConditionedOutputs::Conditioned));
    EXPECT_EQ(Ports[OutputModePort].Maximum, float(ConditionedOutputs::Raw));
    EXPECT_EQ(Ports[LevelPort].Minimum, ConditionedOutputs::MinLevelDb);
    EXPECT_EQ(Ports[LevelPort].Default, ConditionedOutputs::DefaultLevelDb);
    EXPECT_EQ(Ports[LevelPort].Maximum, ConditionedOutputs::MaxLevelDb);
}

TEST(PortTable, every_message_kind_travels_on_one_atom_port) {
    // Goes through the kinds by number rather than through the table's rows, so a kind without a
    // row is found with a count of 0, and one listed twice with 2.
    for (int k = UiMessage::Unknown + 1; k <= UiMessage::LastKind; k++) {
        const auto n = std::count_if(std::begin(Messages), std::end(Messages),
                                     [k](const MessageOnPort& m) { return m.Kind == k; });
        EXPECT_EQ(n, 1) << "message kind " << k << " is listed " << n << " times";
    }
    for (const MessageOnPort& m : Messages)
        EXPECT_TRUE(m.Port == ControlPort || m.Port == NotifyPort) << m.Words;
}

TEST_F(Lv2Turtle, describes_every_port_of_the_code_with_its_symbol_kind_range_and_properties) {
    const std::map<unsigned, TurtlePort> turtle = Read();
    for (const PortInfo& code : Ports) {
        SCOPED_TRACE("port " + std::to_string(code.Index) + " \"" + code.Symbol + "\"");
        const auto it = turtle.find(code.Index);
        if (it == turtle.end()) {
            ADD_FAILURE() << "dendrel.ttl has no port with this index";
            // Goes on to the next row, so one missing port does not hide differences in the
            // others.
            continue;
        }
        const TurtlePort& t = it->second;
        EXPECT_EQ(t.Symbol, code.Symbol);
        // One side is made a std::string because comparing two const char pointers with EXPECT_EQ
        // would compare addresses, not words.
        EXPECT_EQ(KindName(t.Kind), std::string(KindName(code.Kind)));
        EXPECT_EQ(t.Properties, code.Properties) << "port properties, as bits of PortProperty";
        // Only control inputs have a range to compare; for the other kinds the table's numbers are
        // not looked at.
        if (code.Kind == PortKind::ControlInput) {
            EXPECT_EQ(t.Minimum, code.Minimum) << "lv2:minimum";
            EXPECT_EQ(t.Default, code.Default) << "lv2:default";
            EXPECT_EQ(t.Maximum, code.Maximum) << "lv2:maximum";
        }
        if (code.Kind == PortKind::AtomInput || code.Kind == PortKind::AtomOutput) {
            EXPECT_TRUE(t.Sequence) << "atom:bufferType atom:Sequence";
        }
        if (code.Kind == PortKind::AtomOutput) {
            // The description must ask hosts for exactly the buffer size the code names, so
            // changing NotifyBytes means changing dendrel.ttl as well.
            EXPECT_EQ(t.MinimumSize, dendrel_ui::NotifyBytes) << "rsz:minimumSize";
        }
    }
    // The opposite direction: the loop above starts from the table and cannot see surplus ports.
    // As the table's indices run from 0 without gaps, a surplus port has an index at or past its
    // size.
    for (const auto& [index, t] : turtle)
        EXPECT_LT(index, std::size(Ports)) << "dendrel.ttl has port " << index << " \"" << t.Symbol
                                           << "\", which the code's port table has not";
}

TEST_F(Lv2Turtle, names_each_message_kind_in_the_description_of_its_port) {
    const std::map<unsigned, TurtlePort> turtle = Read();
    for (const MessageOnPort& m : Messages) {
        const auto it = turtle.find(m.Port);
        // Stops the test before the iterator is used below, since a port missing from the
        // description gives nothing to read.
        ASSERT_NE(it, turtle.end());
        // Only the description is lowered, so the table's words have to be in lower case to be
        // found.
        EXPECT_NE(Lower(it->second.Comment).find(m.Words), std::string::npos)
            << "the description of \"" << it->second.Symbol << "\" does not name " << m.Words
            << ":\n"
            << it->second.Comment;
    }
}

} // namespace
