// Many instances in one process, and the module library loaded and unloaded again and again, as
// a host does over a long run: every instance works, and nothing is left behind. The heap in
// use is compared between rounds (the sanitizer build leaves that to LeakSanitizer at exit).
#include "QuietStdout.h"
#include "tests/support/LoadedModule.h"

#include "framework/OmbrixPluginGUI.h"

#include <gtest/gtest.h>

#include <FL/Fl.H>

#include <malloc.h>
#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int BlockSize = 64;
constexpr int NumPorts = 8;

size_t HeapInUse() {
    return mallinfo2().uordblks;
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool HeapCounted = false; // the sanitizer's allocator keeps its own books
#else
constexpr bool HeapCounted = true;
#endif

// The editor saves FLTK's preferences under $HOME: a fresh one for this program. The program uses
// the toolkit itself, as every host that shows editors does, so the toolkit stays loaded while
// the module comes and goes (loaded and unloaded with the module, the toolkit's own start-up
// leaves 1.7 KB behind each time).
class FreshHome : public testing::Environment {
public:
    void SetUp() override {
        ASSERT_GE(Fl::version(), 1.03);
        char home[] = "/tmp/dendrel-scale-home-XXXXXX";
        ASSERT_NE(mkdtemp(home), nullptr);
        m_Home = home;
        setenv("HOME", home, 1);
    }
    void TearDown() override { std::filesystem::remove_all(m_Home); }

private:
    std::string m_Home;
};
const auto* const Home = testing::AddGlobalTestEnvironment(new FreshHome);

// One instance as a host drives it: created through the factory, initialised, its editor made,
// inputs connected to a signal and to its own outputs.
struct Instance {
    explicit Instance(const LoadedModule& m) {
        host.BlockSize = BlockSize;
        host.SampleRate = 44100;
        plugin = m.Create();
        plugin->Initialise(&host);
        editor = plugin->CreateGUI();
        for (int k = 0; k < NumPorts; k++)
            plugin->GetOutput(k, &out[k]);
        for (int i = 0; i < BlockSize; i++)
            signal.m_Data[i] = std::sin(0.1f * static_cast<float>(i));
        signal.m_IsEmpty = false;
        plugin->SetInput(0, &signal);
        plugin->SetInput(1, out[3]);
    }
    // The host's order: the editor first, then the inputs it owns, then the instance.
    ~Instance() {
        delete editor;
        for (int k = 0; k < NumPorts; k++)
            plugin->SetInput(k, nullptr);
        delete plugin;
    }
    bool OutputsInRange() {
        for (Sample* s : out)
            for (int i = 0; i < s->m_Length; i++)
                if (!(std::isfinite(s->m_Data[i]) && std::fabs(s->m_Data[i]) <= 1.0f))
                    return false;
        return true;
    }
    std::string State() {
        std::ostringstream s;
        plugin->StreamOut(s);
        return s.str();
    }

    HostInfo host{};
    OmbrixPlugin* plugin = nullptr;
    OmbrixPluginGUI* editor = nullptr;
    Sample signal{BlockSize};
    Sample* out[NumPorts] = {};
};

TEST(Scale, a_thousand_instances_live_side_by_side_run_and_go_without_a_trace) {
    LoadedModule module(DENDREL_MODULE_PATH);
    QuietStdout quiet;
    size_t afterFirst = 0;
    for (int round = 0; round < 3; round++) {
        std::vector<std::unique_ptr<Instance>> all;
        for (int n = 0; n < 1000; n++)
            all.push_back(std::make_unique<Instance>(module));
        for (int block = 0; block < 10; block++)
            for (auto& i : all)
                i->plugin->Execute();
        for (size_t n = 0; n < all.size(); n++) {
            ASSERT_TRUE(all[n]->OutputsInRange()) << "instance " << n;
            // Each keeps its own state: one loaded into its neighbour reads back the same.
            const std::string state = all[n]->State();
            Instance& next = *all[(n + 1) % all.size()];
            std::istringstream in(state);
            next.plugin->StreamIn(in);
            ASSERT_EQ(next.State(), state) << "instance " << n;
        }
        all.clear();
        if (round == 0) {
            afterFirst = HeapInUse();
        } else if (HeapCounted) {
            EXPECT_LE(HeapInUse(), afterFirst + 64 * 1024) << "round " << round;
        }
    }
}

TEST(Scale, the_module_loaded_and_unloaded_200_times_works_each_time_and_leaves_nothing) {
    size_t afterTen = 0;
    for (int cycle = 0; cycle < 200; cycle++) {
        {
            LoadedModule module(DENDREL_MODULE_PATH);
            ASSERT_EQ(module.GetID(), 101) << "cycle " << cycle;
            ASSERT_STREQ(module.GetIcon()[0], "36 36 165 2") << "cycle " << cycle;
            Instance i(module);
            for (int block = 0; block < 5; block++)
                i.plugin->Execute();
            ASSERT_TRUE(i.OutputsInRange()) << "cycle " << cycle;
        }
        ASSERT_FALSE(IsLoaded(DENDREL_MODULE_PATH)) << "still loaded after cycle " << cycle;
        if (cycle == 9)
            afterTen = HeapInUse();
    }
    if (HeapCounted) {
        EXPECT_LE(HeapInUse(), afterTen + 64 * 1024);
    }
}

} // namespace
