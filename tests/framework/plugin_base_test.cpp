/*
 * Drives OmbrixPlugin through TestPlugin, a subclass that processes nothing and opens up the port
 * tables and the info record. Port counts go in at construction, Initialise takes the host record
 * and builds the ports, and the tests then read and write samples by port and index. The plugin
 * keeps a pointer to the host record and owns its output buffers, while inputs belong to the
 * caller.
 */
#include "framework/OmbrixPlugin.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// The smallest plugin: ports as the test asks, nothing processed.
struct TestPlugin : OmbrixPlugin {
    // Records the wanted counts; the tables themselves stay empty until Initialise.
    TestPlugin(int inputs = 0, int outputs = 0) {
        m_PluginInfo.NumInputs = inputs;
        m_PluginInfo.NumOutputs = outputs;
    }
    void Execute() override {}
    OmbrixPluginGUI* CreateGUI() override { return nullptr; }
    void StreamOut(std::ostream&) override {}
    void StreamIn(std::istream&) override {}

    void NullOutput(int n) {
        // The plugin owns its outputs, so the buffer is freed here before its pointer is lost.
        delete m_Output[n];
        m_Output[n] = nullptr;
    }
    size_t Inputs() const { return m_Input.size(); }
    size_t Outputs() const { return m_Output.size(); }
    PluginInfo& Info() { return m_PluginInfo; }
};

HostInfo Host(int blockSize) {
    HostInfo h;
    h.BlockSize = blockSize;
    return h;
}

TEST(PluginBase, starts_as_an_unnamed_plugin_without_ports_or_host) {
    TestPlugin p;
    EXPECT_EQ(p.GetName(), "BasePlugin");
    EXPECT_EQ(p.Info().Width, 100);
    EXPECT_EQ(p.Info().Height, 100);
    EXPECT_EQ(p.Inputs(), 0u);
    EXPECT_EQ(p.Outputs(), 0u);
    EXPECT_EQ(p.GetID(), -1);
    EXPECT_EQ(p.GetHostInfo(), nullptr);
    EXPECT_FALSE(p.SaveExternalFiles("anywhere"));
}

TEST(PluginBase, value_changed_is_a_test_and_reset_that_starts_set) {
    TestPlugin p;
    // ValueChanged clears the flag as it reads it, so the second call in a row finds it down.
    EXPECT_TRUE(p.ValueChanged());
    EXPECT_FALSE(p.ValueChanged());
    p.SetValueChanged(true);
    EXPECT_TRUE(p.ValueChanged());
    EXPECT_FALSE(p.ValueChanged());
}

TEST(PluginBase, initialise_makes_unconnected_inputs_and_empty_zeroed_outputs) {
    TestPlugin p(8, 8);
    HostInfo h = Host(256);
    PluginInfo& info = p.Initialise(&h);
    EXPECT_EQ(&info, &p.Info());
    EXPECT_EQ(p.GetHostInfo(), &h);
    // ASSERT stops the test here, since the loop below would index past a shorter table.
    ASSERT_EQ(p.Inputs(), 8u);
    ASSERT_EQ(p.Outputs(), 8u);
    for (int n = 0; n < 8; n++) {
        EXPECT_FALSE(p.InputExists(n));
        Sample* out = p.GetOutputBuf(n);
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(out->GetLength(), 256);
        EXPECT_TRUE(out->m_IsEmpty);
        for (int i = 0; i < 256; i++)
            ASSERT_EQ(out->m_Data[i], 0.0f);
    }
}

TEST(PluginBase, initialise_twice_appends_a_second_set_of_ports) {
    TestPlugin p(3, 2);
    HostInfo h = Host(16);
    p.Initialise(&h);
    p.Initialise(&h);
    EXPECT_EQ(p.Inputs(), 6u);
    EXPECT_EQ(p.Outputs(), 4u);
}

TEST(PluginBase, port_tables_grow_and_shrink_and_ignore_removal_when_empty) {
    TestPlugin p;
    p.AddOutput(); // no host record yet: nothing to size a buffer by
    EXPECT_EQ(p.Outputs(), 0u);
    p.RemoveOutput();
    p.RemoveInput();
    HostInfo h = Host(4);
    // Both counts are 0, so this adds no ports and supplies the block size that AddOutput needs.
    p.Initialise(&h);
    p.AddOutput();
    p.AddOutput();
    p.AddInput();
    EXPECT_EQ(p.Outputs(), 2u);
    EXPECT_EQ(p.Inputs(), 1u);
    EXPECT_EQ(p.GetOutputBuf(1)->GetLength(), 4);
    p.RemoveOutput();
    EXPECT_EQ(p.Outputs(), 1u);
    p.RemoveAllOutputs();
    p.RemoveAllInputs();
    EXPECT_EQ(p.Outputs(), 0u);
    EXPECT_EQ(p.Inputs(), 0u);
}

TEST(PluginBase, range_checked_accessors_refuse_an_index_past_the_table) {
    TestPlugin p(2, 2);
    HostInfo h = Host(8);
    p.Initialise(&h);
    Sample s(8);
    Sample* got = &s;
    // With two ports the valid indexes are 0 and 1, so 2 is the first one out of range. got starts
    // at &s to show that a refusal leaves the caller's pointer alone.
    EXPECT_FALSE(p.GetOutput(2, &got));
    EXPECT_EQ(got, &s);
    EXPECT_TRUE(p.GetOutput(1, &got));
    EXPECT_EQ(got, p.GetOutputBuf(1));
    EXPECT_FALSE(p.SetInput(2, &s));
    EXPECT_TRUE(p.SetInput(1, &s));
    EXPECT_EQ(p.GetInput(1u), &s);
    EXPECT_TRUE(p.SetInput(1, nullptr));
    EXPECT_FALSE(p.InputExists(1));
}

TEST(PluginBase, sample_accessors_read_zero_from_unconnected_inputs_and_skip_null_outputs) {
    TestPlugin p(1, 1);
    HostInfo h = Host(4);
    p.Initialise(&h);
    EXPECT_EQ(p.GetInput(0, 3), 0.0f);
    // An unconnected pitch input reads 0 Hz, unlike a connected one holding sample 0, which reads
    // 6500 Hz.
    EXPECT_EQ(p.GetInputPitch(0, 3), 0.0f);

    Sample in(4);
    in.m_Data[2] = 0.25f;
    p.SetInput(0, &in);
    EXPECT_EQ(p.GetInput(0, 2), 0.25f);

    Sample* out = p.GetOutputBuf(0);
    p.SetOutput(0, 1, 0.5f);
    EXPECT_FALSE(out->m_IsEmpty);
    EXPECT_EQ(out->m_Data[1], 0.5f);
    // Set back by hand to show that MixOutput clears the flag itself. It adds to what is there:
    // 0.5 + 0.25 = 0.75, exact in binary.
    out->m_IsEmpty = true;
    p.MixOutput(0, 1, 0.25f);
    EXPECT_FALSE(out->m_IsEmpty);
    EXPECT_EQ(out->m_Data[1], 0.75f);

    // A null slot in the table: every writer skips it.
    p.NullOutput(0);
    p.SetOutput(0, 0, 1.0f);
    p.MixOutput(0, 0, 1.0f);
    p.SetOutputPitch(0, 0, 100.0f);
    EXPECT_FALSE(p.OutputExists(0));
}

TEST(PluginBase, pitch_is_carried_linearly_from_minus_one_at_0_Hz_to_one_at_13000_Hz) {
    TestPlugin p(1, 1);
    HostInfo h = Host(4);
    p.Initialise(&h);
    Sample* out = p.GetOutputBuf(0);
    // The mapping is Hz * 2 / 13000 - 1, so 6500 Hz lands in the middle; reading goes back with
    // (sample + 1) * 6500.
    p.SetOutputPitch(0, 0, 0.0f);
    p.SetOutputPitch(0, 1, 6500.0f);
    p.SetOutputPitch(0, 2, 13000.0f);
    EXPECT_EQ(out->m_Data[0], -1.0f);
    // The scale is 1/13000 rounded to a float, so the centre misses 0 by a hair.
    EXPECT_NE(out->m_Data[1], 0.0f);
    EXPECT_LT(std::fabs(out->m_Data[1]), 2e-8f);
    EXPECT_NEAR(out->m_Data[2], 1.0f, 1e-6f);
    EXPECT_FALSE(out->m_IsEmpty);

    Sample in(2);
    in.m_Data[0] = 0.0f;
    in.m_Data[1] = -1.0f;
    p.SetInput(0, &in);
    EXPECT_EQ(p.GetInputPitch(0, 0), 6500.0f);
    EXPECT_EQ(p.GetInputPitch(0, 1), 0.0f);
}

int g_CalledWith = 0;
void* g_CalledInfo = nullptr;
// A free function has no object to keep its arguments in, so they go into globals for the test to
// inspect.
void RecordUpdate(int id, void* info) {
    g_CalledWith = id;
    g_CalledInfo = info;
}

TEST(PluginBase, plugin_info_update_reaches_the_host_only_when_a_callback_is_set) {
    TestPlugin p;
    g_CalledWith = 0;
    p.UpdatePluginInfoWithHost();
    EXPECT_EQ(g_CalledWith, 0);
    // The id given here replaces the initial -1 and comes back as the callback's first argument.
    p.SetUpdateInfoCallback(42, RecordUpdate);
    EXPECT_EQ(p.GetID(), 42);
    p.UpdatePluginInfoWithHost();
    EXPECT_EQ(g_CalledWith, 42);
    EXPECT_EQ(g_CalledInfo, &p.Info());
}

// The sanitizer build checks both halves: a deleted input is a double free, a kept output a leak.
TEST(PluginBase, destruction_deletes_every_output_and_no_input) {
    // Outlives the plugin, so the write after the block would touch freed memory if the plugin had
    // deleted it.
    Sample* input = new Sample(4);
    {
        TestPlugin p(1, 1);
        HostInfo h = Host(4);
        p.Initialise(&h);
        p.SetInput(0, input);
        p.AddOutput();
        p.AddOutput();
    }
    input->Set(1.0f);
    EXPECT_EQ(input->m_Data[3], 1.0f);
    delete input;
}

} // namespace
