// What hosts do that the plugin must live with: rates from 8000 to 192000 Hz at blocks of 1 to
// 4096, a notify port with little room, one buffer for both atom ports, odd transport speeds,
// instances run side by side on threads of their own, and states saved back as they were
// restored.
#include "Lv2TestHost.h"

#include "core/GenerationHistory.h"
#include "lv2/UiMessages.h"
#include "lv2/dendrelURIs.h"

#include <gtest/gtest.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/time/time.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <string>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace lv2test;

namespace {

class Lv2HostHabits : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(world.Plugin(), nullptr) << "no plugin in the bundle"; }
    LV2_URID U(const char* uri) { return world.Map().Map(uri); }
    static void Click(Instance& plugin, const char* control) {
        float& level = plugin.Control(control);
        level = level > 0.0f ? 0.0f : 1.0f;
        plugin.RunFrames(64);
    }
    World world;
};

// Bytes just before a page the process may not touch: a write past them ends the run.
class GuardedRoom {
public:
    explicit GuardedRoom(size_t bytes) : m_Page(size_t(sysconf(_SC_PAGESIZE))) {
        void* p =
            mmap(nullptr, 2 * m_Page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            std::abort();
        m_Base = static_cast<uint8_t*>(p);
        mprotect(m_Base + m_Page, m_Page, PROT_NONE);
        m_At = m_Base + m_Page - bytes;
    }
    ~GuardedRoom() { munmap(m_Base, 2 * m_Page); }
    uint8_t* At() { return m_At; }

private:
    size_t m_Page;
    uint8_t* m_Base;
    uint8_t* m_At;
};

TEST_F(Lv2HostHabits, ANotifyPortWithLittleRoomIsWrittenInsideIt) {
    for (uint32_t room : {8u, 16u, 24u, 32u, 64u, 400u, 640u, 696u, 1024u, 1104u, 4096u}) {
        SCOPED_TRACE("room " + std::to_string(room));
        Instance plugin(world);
        // An editor on, so that the plugin has live values to squeeze in.
        UiMessages messages(world.Map().MapFeature());
        UiMessage on;
        on.kind = UiMessage::UiOn;
        alignas(8) uint8_t buffer[64];
        LV2_Atom_Forge forge;
        messages.InitForge(&forge);
        lv2_atom_forge_set_buffer(&forge, buffer, sizeof buffer);
        ASSERT_TRUE(messages.Write(&forge, on));
        plugin.Send(reinterpret_cast<const LV2_Atom*>(buffer));
        GuardedRoom guard(room);
        auto* seq = reinterpret_cast<LV2_Atom_Sequence*>(guard.At());
        lilv_instance_connect_port(plugin.Get(), dendrel_lv2::NotifyPort, seq);
        for (int r = 0; r < 200; r++) {
            seq->atom.type = U(LV2_ATOM__Chunk);
            seq->atom.size = room - uint32_t(sizeof(LV2_Atom));
            plugin.RunFrames(r % 2 ? 1 : 1024);
            if (seq->atom.type == U(LV2_ATOM__Sequence)) {
                EXPECT_LE(sizeof(LV2_Atom) + seq->atom.size, room);
            }
        }
    }
}

TEST_F(Lv2HostHabits, LiveValuesKeepTheirRateAtEverySampleRateAndBlockSize) {
    for (double rate : {8000.0, 44100.0, 192000.0}) {
        for (int block : {1, 64, 4096}) {
            SCOPED_TRACE(std::to_string(int(rate)) + " Hz, blocks of " + std::to_string(block));
            LilvInstance* instance =
                lilv_plugin_instantiate(world.Plugin(), rate, world.Map().Features());
            ASSERT_NE(instance, nullptr);
            std::vector<std::vector<float>> audio(16, std::vector<float>(4096));
            for (int k = 0; k < 16; k++)
                lilv_instance_connect_port(instance, uint32_t(k), audio[k].data());
            std::vector<uint64_t> notify(512);
            lilv_instance_connect_port(instance, dendrel_lv2::NotifyPort, notify.data());
            // An editor that says it is on with the first run, and nothing after.
            std::vector<uint64_t> control(64);
            lilv_instance_connect_port(instance, dendrel_lv2::ControlPort, control.data());
            UiMessages messages(world.Map().MapFeature());
            LV2_Atom_Forge forge;
            messages.InitForge(&forge);
            lv2_atom_forge_set_buffer(&forge, reinterpret_cast<uint8_t*>(control.data()),
                                      control.size() * 8);
            LV2_Atom_Forge_Frame frame;
            lv2_atom_forge_sequence_head(&forge, &frame, 0);
            UiMessage on;
            on.kind = UiMessage::UiOn;
            lv2_atom_forge_frame_time(&forge, 0);
            ASSERT_TRUE(messages.Write(&forge, on));
            lv2_atom_forge_pop(&forge, &frame);
            lilv_instance_activate(instance);
            int count = 0;
            for (long n = 0; n < long(rate); n += block) {
                auto* seq = reinterpret_cast<LV2_Atom_Sequence*>(notify.data());
                seq->atom.type = U(LV2_ATOM__Chunk);
                seq->atom.size = uint32_t(notify.size() * 8 - 8);
                lilv_instance_run(instance, uint32_t(block));
                reinterpret_cast<LV2_Atom_Sequence*>(control.data())->atom.size =
                    sizeof(LV2_Atom_Sequence_Body);
                if (seq->atom.type != U(LV2_ATOM__Sequence))
                    continue;
                LV2_ATOM_SEQUENCE_FOREACH(seq, ev) {
                    if (messages.Read(&ev->body).kind == UiMessage::Activity)
                        count++;
                }
            }
            lilv_instance_deactivate(instance);
            lilv_instance_free(instance);
            EXPECT_LE(count, 61);
            // At most one a block, and a block's remainder is not carried over.
            EXPECT_GE(count, block == 4096 ? int(rate / 4096) : 40);
        }
    }
}

// One buffer for the control port's events and the notify port's answers, as a host that
// reuses its atom buffers may hand over: every event is read before the answer is written.
TEST_F(Lv2HostHabits, OneBufferForBothAtomPortsActsOnEveryEventFirst) {
    Instance plugin(world);
    plugin.RunFrames(64);
    const std::string before = plugin.SavedText();
    std::vector<uint64_t> shared(512);
    LV2_Atom_Forge forge;
    UiMessages messages(world.Map().MapFeature());
    messages.InitForge(&forge);
    lv2_atom_forge_set_buffer(&forge, reinterpret_cast<uint8_t*>(shared.data()), shared.size() * 8);
    LV2_Atom_Forge_Frame frame;
    lv2_atom_forge_sequence_head(&forge, &frame, 0);
    lv2_atom_forge_frame_time(&forge, 0);
    UiMessage m;
    m.kind = UiMessage::Randomise;
    ASSERT_TRUE(messages.Write(&forge, m));
    lv2_atom_forge_pop(&forge, &frame);
    lilv_instance_connect_port(plugin.Get(), dendrel_lv2::ControlPort, shared.data());
    lilv_instance_connect_port(plugin.Get(), dendrel_lv2::NotifyPort, shared.data());
    lilv_instance_run(plugin.Get(), 64);
    EXPECT_NE(plugin.SavedText(), before) << "the randomise in the shared buffer was not read";
}

TEST_F(Lv2HostHabits, OddTransportPositionsKeepTheOutputsFinite) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        int64_t frame;
        float speed;
    } positions[] = {
        {0, nan},   {0, inf},   {0, -inf},   {-1, -1.0f}, {INT64_MIN, 1.0f}, {INT64_MAX, 1.0f},
        {49, 0.0f}, {1, 1e30f}, {-49, 1.0f}, {25, -2.0f}, {0, 1e-30f},       {7, 0.0f},
    };
    Instance plugin(world);
    const Signals in = TestInputs(4096);
    for (auto p : positions) {
        plugin.SendPosition(p.frame, p.speed, 17);
        const Signals out = plugin.Run(in, {4096});
        for (const auto& channel : out)
            for (float v : channel)
                ASSERT_TRUE(std::isfinite(v)) << "frame " << p.frame << " speed " << p.speed;
    }
}

// The same state on two instances run on threads of their own, each with saves of its own
// thread beside it, gives each the outputs it gives alone.
TEST_F(Lv2HostHabits, InstancesRunSideBySideOnThreadsSoundAsEachAlone) {
    Instance source(world);
    source.RunFrames(64);
    Click(source, "breed");
    const Properties state = source.SaveAll();
    const Signals in = TestInputs(48000);

    auto alone = [&] {
        Instance plugin(world);
        EXPECT_EQ(plugin.RestoreAll(state), LV2_STATE_SUCCESS);
        return plugin.Run(in, {256, 77, 1024});
    };
    const Signals expected = alone();

    Instance a(world), b(world);
    ASSERT_EQ(a.RestoreAll(state), LV2_STATE_SUCCESS);
    ASSERT_EQ(b.RestoreAll(state), LV2_STATE_SUCCESS);
    Signals outA, outB;
    std::atomic<bool> done{false};
    std::thread ta([&] { outA = a.Run(in, {256, 77, 1024}); });
    std::thread tb([&] { outB = b.Run(in, {256, 77, 1024}); });
    std::thread saver([&] {
        // The save runs beside run, as the state extension allows; with its own map calls.
        while (!done.load()) {
            LilvState* s = lilv_state_new_from_instance(
                world.Plugin(), a.Get(), world.Map().MapFeature(), nullptr, nullptr, nullptr,
                nullptr, nullptr, nullptr, 0, nullptr);
            lilv_state_free(s);
        }
    });
    ta.join();
    tb.join();
    done = true;
    saver.join();
    std::string where;
    EXPECT_TRUE(SameSamples(outA, expected, &where)) << where;
    EXPECT_TRUE(SameSamples(outB, expected, &where)) << where;
}

TEST_F(Lv2HostHabits, ARestoredStateSavesBackByteForByte) {
    Instance source(world);
    source.RunFrames(64);
    // Pulses, as a host that honours the trigger property sends them.
    auto press = [&](const char* control) {
        source.Control(control) = 1.0f;
        source.RunFrames(64);
        source.Control(control) = 0.0f;
        source.RunFrames(64);
    };
    for (int k = 0; k < 300; k++)
        press(k % 3 ? "breed" : "randomise");
    for (int k = 0; k < 100; k++)
        press("undo");
    source.Control("mutation") = 55;
    source.RunFrames(64);
    const Properties full = source.SaveAll();
    ASSERT_EQ(full.at(U(dendrel_lv2::HistoryURI)).value.size(),
              GenerationHistory::HeaderBytes + 256 * GenerationHistory::StepBytes);

    Instance fresh(world);
    fresh.RunFrames(64);
    for (const Properties* state : {&full}) {
        Instance plugin(world);
        plugin.RunFrames(64);
        ASSERT_EQ(plugin.RestoreAll(*state), LV2_STATE_SUCCESS);
        EXPECT_TRUE(plugin.SaveAll() == *state) << "saved before a run";
        for (int r = 0; r < 3; r++)
            plugin.RunFrames(64);
        EXPECT_TRUE(plugin.SaveAll() == *state) << "saved after runs";
    }
}

TEST_F(Lv2HostHabits, ZeroLengthRunsAndNullBuffersBetweenRunsAreHarmless) {
    Instance plugin(world);
    plugin.RunFrames(0);
    for (int k = 0; k < 16; k++)
        lilv_instance_connect_port(plugin.Get(), uint32_t(k), nullptr);
    plugin.RunFrames(0);
    lilv_instance_run(plugin.Get(), 4096);
    for (uint32_t p = dendrel_lv2::SlotPort; p < dendrel_lv2::NumPorts; p++)
        lilv_instance_connect_port(plugin.Get(), p, nullptr);
    lilv_instance_run(plugin.Get(), 4096);
    lilv_instance_run(plugin.Get(), 0);
    lilv_instance_connect_port(plugin.Get(), 1000, nullptr);
    SUCCEED();
}

// A host's map as the URID extension asks it to be: callable from any thread.
class LockedMap {
public:
    LockedMap() {
        m_Map = {this, map};
        m_Feature = {LV2_URID__map, &m_Map};
    }
    const LV2_Feature* const* Features() const { return m_List; }

private:
    static LV2_URID map(LV2_URID_Map_Handle handle, const char* uri) {
        auto* self = static_cast<LockedMap*>(handle);
        std::lock_guard<std::mutex> lock(self->m_Lock);
        return self->m_Uris.emplace(uri, LV2_URID(self->m_Uris.size() + 1)).first->second;
    }
    std::mutex m_Lock;
    std::map<std::string, LV2_URID> m_Uris;
    LV2_URID_Map m_Map;
    LV2_Feature m_Feature;
    const LV2_Feature* m_List[2] = {&m_Feature, nullptr};
};

// Hosts load sessions on several threads: instances made, run and freed at once on each, through
// the descriptor itself (lilv's own loading is not made for threads).
TEST_F(Lv2HostHabits, InstantiationsOnSeveralThreadsAtOnceStayApart) {
    Instance first(world);
    const LV2_Descriptor* descriptor = lilv_instance_get_descriptor(first.Get());
    LockedMap map;
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < 4; t++)
        threads.emplace_back([&] {
            std::vector<float> audio(256);
            for (int k = 0; k < 100; k++) {
                LV2_Handle instance = descriptor->instantiate(descriptor, 48000.0,
                                                              DENDREL_LV2_BUNDLE, map.Features());
                if (!instance) {
                    failures++;
                    continue;
                }
                for (uint32_t p = 0; p < 16; p++)
                    descriptor->connect_port(instance, p, audio.data());
                descriptor->activate(instance);
                descriptor->run(instance, 256);
                descriptor->cleanup(instance);
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(failures.load(), 0);
}

} // namespace
