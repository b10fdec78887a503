// Screening in the LV2 plugin: a fresh instance's networks move on silence; with the host's
// worker, randomise and breed are screened off the audio thread and land in the next run as one
// undo step, and as that run's one costly action, while the slots play on; everything asked
// meanwhile waits behind them in its order; without a worker, a refused job, or the screen
// control off, they act at once. Driven the way a host drives the worker: schedule_work from
// run, work on another thread, work_response before the next run.
#include "Lv2TestHost.h"
#include "core/Patch.h"
#include "lv2/UiMessages.h"
#include "lv2/dendrelLV2.h"
#include "lv2/dendrelURIs.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>

#include <cmath>
#include <cstring>
#include <sstream>
#include <thread>
#include <vector>

using namespace dendrel_lv2;
using namespace dendrel_shape;

namespace {

constexpr double SampleRate = 44100.0;

// The host's side of the worker: one job at a time, kept until the test works it.
struct FakeWorker {
    LV2_Worker_Schedule schedule{this, &FakeWorker::Schedule};
    std::vector<uint8_t> job;
    int scheduled = 0;
    bool refuse = false;
    // Room for a job beforehand: the host's own allocation is not the plugin's.
    FakeWorker() { job.reserve(256); }
    static LV2_Worker_Status Schedule(LV2_Worker_Schedule_Handle h, uint32_t size,
                                      const void* data) {
        auto* self = static_cast<FakeWorker*>(h);
        if (self->refuse)
            return LV2_WORKER_ERR_NO_SPACE;
        const auto* bytes = static_cast<const uint8_t*>(data);
        self->job.assign(bytes, bytes + size);
        self->scheduled++;
        return LV2_WORKER_SUCCESS;
    }
};

struct Response {
    std::vector<uint8_t> data;
    static LV2_Worker_Status Respond(LV2_Worker_Respond_Handle h, uint32_t size, const void* data) {
        const auto* bytes = static_cast<const uint8_t*>(data);
        static_cast<Response*>(h)->data.assign(bytes, bytes + size);
        return LV2_WORKER_SUCCESS;
    }
};

void Quiet(float, float, float, float) {}

// An instance with every port connected to buffers of its own; inputs silent.
class Plugin {
public:
    Plugin(uint64_t seed, const LV2_Worker_Schedule* schedule)
        : m_In(NumInputs, std::vector<float>(MaxBlock)),
          m_Out(NumOutputs, std::vector<float>(MaxBlock)),
          m_Plugin(m_Map.MapFeature(), seed, SampleRate, schedule) {
        for (int k = 0; k < NumInputs; k++)
            m_Plugin.ConnectPort(FirstAudioInput + k, m_In[size_t(k)].data());
        for (int k = 0; k < NumOutputs; k++)
            m_Plugin.ConnectPort(FirstAudioOutput + k, m_Out[size_t(k)].data());
        for (uint32_t p = SlotPort; p < NumPorts; p++)
            if (p != ControlPort && p != NotifyPort)
                m_Plugin.ConnectPort(p, &m_Controls[p]);
        m_Controls[SlotPort] = 1;
        m_Controls[MutationPort] = 5;
        m_Controls[ScreenPort] = 1;
        m_Plugin.Activate();
    }
    float& Control(uint32_t port) { return m_Controls[port]; }
    // The notify port connected and an editor that says it is on at the next run; after each
    // run, what the editor was told of the screen.
    void ConnectNotify() {
        m_Plugin.ConnectPort(NotifyPort, m_Notify.data());
        UiMessages messages(m_Map.MapFeature());
        LV2_Atom_Forge forge;
        messages.InitForge(&forge);
        lv2_atom_forge_set_buffer(&forge, reinterpret_cast<uint8_t*>(m_Control.data()),
                                  m_Control.size() * sizeof(uint64_t));
        LV2_Atom_Forge_Frame frame;
        lv2_atom_forge_sequence_head(&forge, &frame, 0);
        UiMessage on;
        on.kind = UiMessage::UiOn;
        lv2_atom_forge_frame_time(&forge, 0);
        messages.Write(&forge, on);
        lv2_atom_forge_pop(&forge, &frame);
        m_Plugin.ConnectPort(ControlPort, m_Control.data());
    }
    // The ran-out slots of the last Screened message of the last run, or -1 without one.
    int ToldRanOut() {
        UiMessages messages(m_Map.MapFeature());
        const auto* seq = reinterpret_cast<const LV2_Atom_Sequence*>(m_Notify.data());
        int told = -1;
        LV2_ATOM_SEQUENCE_FOREACH(seq, event) {
            const UiMessage m = messages.Read(&event->body);
            if (m.kind == UiMessage::Screened)
                told = m.ranOut;
        }
        return told;
    }
    void RunNotifying(int frames) {
        auto* seq = reinterpret_cast<LV2_Atom_Sequence*>(m_Notify.data());
        seq->atom.type = 0;
        seq->atom.size = uint32_t(m_Notify.size() * sizeof(uint64_t) - sizeof(LV2_Atom));
        m_Plugin.Run(uint32_t(frames));
        // The editor's "on" went with the first run.
        reinterpret_cast<LV2_Atom_Sequence*>(m_Control.data())->atom.size =
            sizeof(LV2_Atom_Sequence_Body);
    }
    // In runs of at most the buffers' length.
    void Run(int frames) {
        for (int done = 0; done < frames; done += MaxBlock)
            m_Plugin.Run(uint32_t(std::min(MaxBlock, frames - done)));
    }
    // A trigger flipped for one run, as a host's switch does.
    void Click(uint32_t port) {
        m_Controls[port] = m_Controls[port] > 0 ? 0.0f : 1.0f;
        Run(64);
    }
    dendrelLV2& Get() { return m_Plugin; }
    std::string Patch() {
        std::string text;
        auto store = [](LV2_State_Handle h, uint32_t key, const void* value, size_t size, uint32_t,
                        uint32_t) -> LV2_State_Status {
            auto* self = static_cast<Plugin*>(h);
            if (key == self->m_Map.Map(PatchURI))
                // The text without its terminating null, which Restore adds.
                self->m_Saved.assign(static_cast<const char*>(value),
                                     strnlen(static_cast<const char*>(value), size));
            return LV2_STATE_SUCCESS;
        };
        m_Plugin.Save(store, this, nullptr);
        return m_Saved;
    }
    LV2_State_Status Restore(const std::string& text) {
        m_Restoring = text;
        auto retrieve = [](LV2_State_Handle h, uint32_t key, size_t* size, uint32_t* type,
                           uint32_t* flags) -> const void* {
            auto* self = static_cast<Plugin*>(h);
            if (key != self->m_Map.Map(PatchURI))
                return nullptr;
            *size = self->m_Restoring.size() + 1;
            *type = self->m_Map.Map(LV2_ATOM__String);
            *flags = 0;
            return self->m_Restoring.c_str();
        };
        return m_Plugin.Restore(retrieve, this, nullptr);
    }
    // Works the scheduled job on a thread of its own and hands the answer back, as a host does
    // between two runs.
    void WorkAndRespond(FakeWorker& worker) {
        Response r;
        std::thread t([&] {
            m_Plugin.Work(&Response::Respond, &r, uint32_t(worker.job.size()), worker.job.data());
        });
        t.join();
        m_Plugin.WorkResponse(uint32_t(r.data.size()), r.data.data());
    }
    // The largest output standard deviation over the last second of 1.5 s from now on.
    float Spread() {
        const int frames = int(SampleRate * 1.5), judged = int(SampleRate);
        std::vector<double> sum(NumOutputs), squares(NumOutputs);
        for (int done = 0; done < frames;) {
            const int n = std::min(MaxBlock, frames - done);
            m_Plugin.Run(uint32_t(n));
            for (int i = 0; i < n; i++)
                if (done + i >= frames - judged)
                    for (int k = 0; k < NumOutputs; k++) {
                        const double v = m_Out[size_t(k)][size_t(i)];
                        sum[size_t(k)] += v;
                        squares[size_t(k)] += v * v;
                    }
            done += n;
        }
        float widest = 0;
        for (int k = 0; k < NumOutputs; k++) {
            const double mean = sum[size_t(k)] / judged;
            widest = std::max(
                widest, float(std::sqrt(std::max(0.0, squares[size_t(k)] / judged - mean * mean))));
        }
        return widest;
    }

private:
    static constexpr int MaxBlock = 512;
    lv2test::UridMap m_Map;
    std::vector<std::vector<float>> m_In, m_Out;
    float m_Controls[NumPorts] = {};
    std::string m_Saved, m_Restoring;
    std::vector<uint64_t> m_Notify = std::vector<uint64_t>(1024);
    std::vector<uint64_t> m_Control = std::vector<uint64_t>(16);
    dendrelLV2 m_Plugin;
};

class Lv2Screen : public ::testing::Test {
protected:
    void TearDown() override { set_squash_reporter(nullptr); }
};

TEST_F(Lv2Screen, TheBundleOffersTheScreenControlLastAndTheWorkerAsOptional) {
    lv2test::World world;
    ASSERT_NE(world.Plugin(), nullptr);
    LilvNode* symbol = lilv_new_string(world.Get(), "screen");
    const LilvPort* port = lilv_plugin_get_port_by_symbol(world.Plugin(), symbol);
    lilv_node_free(symbol);
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(uint32_t(ScreenPort), lilv_port_get_index(world.Plugin(), port));
    EXPECT_EQ(uint32_t(NumPorts), lilv_plugin_get_num_ports(world.Plugin()));
    LilvNode* schedule = lilv_new_uri(world.Get(), LV2_WORKER__schedule);
    LilvNode* interface = lilv_new_uri(world.Get(), LV2_WORKER__interface);
    LilvNodes* optional = lilv_plugin_get_optional_features(world.Plugin());
    LilvNodes* required = lilv_plugin_get_required_features(world.Plugin());
    EXPECT_TRUE(lilv_nodes_contains(optional, schedule));
    EXPECT_FALSE(lilv_nodes_contains(required, schedule));
    EXPECT_TRUE(lilv_plugin_has_extension_data(world.Plugin(), interface));
    lilv_nodes_free(optional);
    lilv_nodes_free(required);
    lilv_node_free(schedule);
    lilv_node_free(interface);
}

TEST_F(Lv2Screen, FreshInstancesFedSilenceMove) {
    int moving = 0;
    for (uint64_t seed = 1; seed <= 40; seed++) {
        Plugin p(seed, nullptr);
        set_squash_reporter(Quiet);
        moving += p.Spread() >= 0.02f;
    }
    // Each slot takes its last candidate only after 64 still ones; slot 1 plays.
    EXPECT_GE(moving, 38) << moving << " of 40";
}

TEST_F(Lv2Screen, TheEditorIsToldWhichSlotsWereTakenAfterTheTriesRanOutAndTheyAreStill) {
    int marked = 0;
    for (uint64_t seed = 1; seed <= 160; seed++) {
        Plugin p(seed, nullptr);
        set_squash_reporter(Quiet);
        p.ConnectNotify();
        p.RunNotifying(64);
        const int told = p.ToldRanOut();
        ASSERT_GE(told, 0) << "seed " << seed << ": nothing told";
        for (int n = 0; n < NumSlots; n++) {
            if (!((told >> n) & 1))
                continue;
            marked++;
            Plugin again(seed, nullptr);
            again.Control(SlotPort) = float(n + 1);
            EXPECT_LT(again.Spread(), 0.02f) << "seed " << seed << " slot " << n;
        }
        // Told once; a new message only when it changes.
        p.RunNotifying(64);
        EXPECT_EQ(-1, p.ToldRanOut());
    }
    EXPECT_GE(marked, 1);
}

TEST_F(Lv2Screen, WithAWorkerARandomiseLandsInRunAsOneUndoStepWhileTheSlotsPlayOn) {
    FakeWorker worker;
    Plugin p(7, &worker.schedule);
    set_squash_reporter(Quiet);
    p.Run(4410); // a tenth of a second of silence heard
    const std::string start = p.Patch();
    EXPECT_EQ(0, allocation_counter::During([&] { p.Click(RandomisePort); }))
        << "scheduling from run allocates nothing";
    ASSERT_EQ(1, worker.scheduled);
    p.Run(256);
    EXPECT_EQ(start, p.Patch()) << "nothing lands before the worker answers";
    p.Click(UndoPort); // waits behind the randomise
    EXPECT_EQ(start, p.Patch());
    long allocations = -1;
    {
        Response r;
        std::thread t([&] {
            p.Get().Work(&Response::Respond, &r, uint32_t(worker.job.size()), worker.job.data());
        });
        t.join();
        allocations = allocation_counter::During([&] {
            p.Get().WorkResponse(uint32_t(r.data.size()), r.data.data());
            p.Run(64);
        });
    }
    EXPECT_EQ(0, allocations) << "answering and landing allocate nothing";
    // The randomise landed, as that run's one costly action: the undo waits for the next run.
    const std::string randomised = p.Patch();
    EXPECT_TRUE(start != randomised);
    p.Run(64);
    EXPECT_EQ(start, p.Patch()) << "the undo behind it takes it back, one step each";
    p.Click(RedoPort);
    EXPECT_EQ(randomised, p.Patch());
    EXPECT_EQ(1, worker.scheduled) << "undo and redo need no worker";
    // Every slot of it moves on the silence it was screened on.
    EXPECT_GE(p.Spread(), 0.02f);
}

TEST_F(Lv2Screen, WithoutAWorkerARefusedJobOrTheScreenOffRandomiseActsAtOnce) {
    FakeWorker refusing;
    refusing.refuse = true;
    FakeWorker worker;
    for (int way = 0; way < 3; way++) {
        Plugin p(9, way == 0 ? nullptr : way == 1 ? &refusing.schedule : &worker.schedule);
        set_squash_reporter(Quiet);
        if (way == 2)
            p.Control(ScreenPort) = 0;
        p.Run(64); // the first run only notes the switches' levels
        const std::string start = p.Patch();
        p.Click(RandomisePort);
        EXPECT_TRUE(start != p.Patch()) << "way " << way;
    }
    EXPECT_EQ(0, worker.scheduled);
}

TEST_F(Lv2Screen, ABreedDoneOnTheWorkerAfterARestoreIsDropped) {
    FakeWorker worker;
    Plugin p(11, &worker.schedule);
    set_squash_reporter(Quiet);
    p.Run(64);
    p.Click(BreedPort);
    ASSERT_EQ(1, worker.scheduled);
    // The host restores a session meanwhile (never during run).
    Plugin other(12, nullptr);
    const std::string restored = other.Patch();
    ASSERT_EQ(LV2_STATE_SUCCESS, p.Restore(restored));
    p.WorkAndRespond(worker);
    p.Run(64);
    EXPECT_EQ(restored, p.Patch());
    // Nothing waits for it any more: the next breed goes to the worker.
    p.Click(BreedPort);
    EXPECT_EQ(2, worker.scheduled);
}

TEST_F(Lv2Screen, ASlotChosenWhileABreedIsScreenedComesAfterTheBreed) {
    FakeWorker worker;
    Plugin p(13, &worker.schedule);
    set_squash_reporter(Quiet);
    p.Run(64);
    const std::string start = p.Patch();
    p.Click(BreedPort); // from slot 1
    ASSERT_EQ(1, worker.scheduled);
    p.Control(SlotPort) = 3;
    p.Run(64);
    EXPECT_EQ(start, p.Patch()) << "the slot waits behind the breed";
    p.WorkAndRespond(worker);
    p.Run(64); // the breed lands
    p.Run(64); // then the slot
    // The breed was kept, its parent slot 1 and its children the other three, and then slot 3
    // was selected: a select acted on at once would have dropped the children, meant for a
    // parent no longer selected.
    const std::string bred = p.Patch();
    std::istringstream text(bred);
    Patch patch;
    ASSERT_TRUE(ReadPatch(text, patch));
    EXPECT_EQ(2, patch.Current);
    std::istringstream before(start);
    Patch first;
    ASSERT_TRUE(ReadPatch(before, first));
    EXPECT_EQ(0, std::memcmp(first.Genome[0], patch.Genome[0], GenomeBytes)) << "the parent stays";
    for (int n = 1; n < NumSlots; n++)
        EXPECT_NE(0, std::memcmp(first.Genome[n], patch.Genome[n], GenomeBytes)) << "child " << n;
}

} // namespace
