// The LV2 form of the module, loaded through lilv from its bundle as a host loads it.
#include "Lv2TestHost.h"

#include "dendrel/dendrel.h"
#include "lv2/dendrelURIs.h"

#include <gtest/gtest.h>
#include <lv2/atom/atom.h>
#include <lv2/port-props/port-props.h>
#include <lv2/time/time.h>
#include <lv2/units/units.h>

#include <cmath>
#include <cstring>
#include <dlfcn.h>
#include <fstream>
#include <map>
#include <sstream>

using namespace lv2test;

namespace {

// GoogleTest builds a new fixture for each test, so each test loads a World of its own. Instances
// declared in a test body are destroyed before the fixture is, so the world they were made from
// outlives them.
class Lv2Plugin : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests may use the
    // plugin pointer without checking it again.
    void SetUp() override { ASSERT_NE(world.Plugin(), nullptr) << "no plugin in the bundle"; }
    World world;
};

// All four slots alike: neuron 8 reads input 1 with weight 1 (the other two inputs weigh 0),
// threshold 1 and the given steepness byte, and feeds output 1.
std::string FollowerPatch(int steepness) {
    // The text opens with version 1 and current slot 0, counted from 0. The four genomes follow as
    // decimal numbers with one space before each, the same form that parse() reads back.
    std::string patch = "1 0";
    for (int slot = 0; slot < 4; slot++)
        for (int b = 0; b < dendrel_shape::GenomeBytes; b++) {
            // Bytes not named below stay 0. Neuron 8's eight bytes start at 8 * 8 = 64: byte 65 is
            // the steepness, 66 to 68 the three weights and 69 to 71 the sources they apply to.
            // The three sources are all input 1, so only the weight at byte 66 may differ from 0,
            // or the input would count more than once.
            int v = 0;
            if (b == 8 * 8 + 1)
                v = steepness;
            else if (b == 8 * 8 + 2)
                v = 160; // weight 1
            else if (b == 8 * 8 + 3 || b == 8 * 8 + 4)
                v = 128; // weight 0
            else if (b >= 8 * 8 + 5 && b <= 8 * 8 + 7)
                v = 9; // input 1
            else if (b == 136)
                v = 8; // output 1 from neuron 8
            patch += " " + std::to_string(v);
        }
    return patch;
}

// The block ends fall after 1, 8, 57, 107, 158, 491, 1515 samples and so on, 2229 for the whole
// list. The neighbours 49, 50 and 51 and the single-sample block shift the boundaries, so state
// kept per block instead of per sample would show as a difference from a render in other blocks.
const std::vector<int> UnevenBlocks = {1, 7, 49, 50, 51, 333, 1024, 13, 99, 2, 600};

TEST_F(Lv2Plugin, BundleOffersTheModulesAudioPortsUnderItsOwnLabels) {
    const LilvPlugin* p = world.Plugin();
    // The port count is checked fatally before the loop below indexes ports 0 to 15.
    ASSERT_EQ(lilv_plugin_get_num_ports(p), uint32_t(dendrel_lv2::NumPorts));
    LilvNode* audio = lilv_new_uri(world.Get(), LV2_CORE__AudioPort);
    LilvNode* input = lilv_new_uri(world.Get(), LV2_CORE__InputPort);
    LilvNode* output = lilv_new_uri(world.Get(), LV2_CORE__OutputPort);
    for (uint32_t i = 0; i < 16; i++) {
        // The port belongs to the plugin and is not freed, unlike the name node below, which lilv
        // hands over to the caller.
        const LilvPort* port = lilv_plugin_get_port_by_index(p, i);
        const bool isInput = i < 8;
        // Labels count from 1 within each direction: port 0 is "in 1", port 7 "in 8", port 8 "out
        // 1" and port 15 "out 8". Other tests rely on this order when they connect audio buffers
        // by index.
        const std::string label = (isInput ? "in " : "out ") + std::to_string(i % 8 + 1);
        LilvNode* name = lilv_port_get_name(p, port);
        EXPECT_EQ(lilv_node_as_string(name), label);
        lilv_node_free(name);
        EXPECT_TRUE(lilv_port_is_a(p, port, audio)) << label;
        EXPECT_TRUE(lilv_port_is_a(p, port, isInput ? input : output)) << label;
    }
    lilv_node_free(audio);
    lilv_node_free(input);
    lilv_node_free(output);
}

TEST_F(Lv2Plugin, ControlPortsHaveTheirRangesDefaultsAndProperties) {
    struct Case {
        const char* symbol;
        float min, max, def;
        const char* property;
    };
    // A null property means that none is checked, as for level. The ranges and defaults here are
    // what a host reads before it makes an instance, so changing one in the bundle means changing
    // it here too.
    const Case cases[] = {
        {"slot", 1, 4, 1, LV2_CORE__integer},
        {"mutation", 0, 100, 2, LV2_CORE__integer},
        {"randomise", 0, 1, 0, LV2_PORT_PROPS__trigger},
        {"breed", 0, 1, 0, LV2_PORT_PROPS__trigger},
        {"output", 0, 1, 0, LV2_CORE__enumeration},
        {"level", -60, 12, -6, nullptr},
        {"screen", 0, 1, 1, LV2_CORE__toggled},
    };
    const LilvPlugin* p = world.Plugin();
    LilvNode* control = lilv_new_uri(world.Get(), LV2_CORE__ControlPort);
    LilvNode* input = lilv_new_uri(world.Get(), LV2_CORE__InputPort);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.symbol);
        LilvNode* symbol = lilv_new_string(world.Get(), c.symbol);
        const LilvPort* port = lilv_plugin_get_port_by_symbol(p, symbol);
        // The symbol node serves only the lookup. The port found by it is owned by the plugin and
        // stays valid after the node is freed.
        lilv_node_free(symbol);
        ASSERT_NE(port, nullptr);
        EXPECT_TRUE(lilv_port_is_a(p, port, control));
        EXPECT_TRUE(lilv_port_is_a(p, port, input));
        LilvNode *def, *min, *max;
        // lilv returns the three nodes as copies for the caller to free. The order of the
        // arguments is default, minimum, maximum, which differs from the order in Case.
        lilv_port_get_range(p, port, &def, &min, &max);
        EXPECT_FLOAT_EQ(lilv_node_as_float(min), c.min);
        EXPECT_FLOAT_EQ(lilv_node_as_float(max), c.max);
        EXPECT_FLOAT_EQ(lilv_node_as_float(def), c.def);
        lilv_node_free(def);
        lilv_node_free(min);
        lilv_node_free(max);
        if (c.property) {
            LilvNode* prop = lilv_new_uri(world.Get(), c.property);
            EXPECT_TRUE(lilv_port_has_property(p, port, prop));
            lilv_node_free(prop);
        }
    }
    lilv_node_free(control);
    lilv_node_free(input);
}

// What a DAW shows of the plugin: its category, maker, description and version, the two port
// groups that keep all 8 channels together, the slot's four labels and the unit of mutation.
TEST_F(Lv2Plugin, DescribesItselfToADawUser) {
    LilvWorld* w = world.Get();
    const LilvPlugin* p = world.Plugin();
    const LilvNode* self = lilv_plugin_get_uri(p);
    auto uri = [&](const char* text) { return lilv_new_uri(w, text); };
    // Asks whether the loaded bundle data holds exactly this subject, predicate and object. The
    // two nodes made for the question are freed before the answer is returned.
    auto has = [&](const LilvNode* subject, const char* predicate, const char* object) {
        LilvNode *pred = uri(predicate), *obj = uri(object);
        const bool yes = lilv_world_ask(w, subject, pred, obj);
        lilv_node_free(pred);
        lilv_node_free(obj);
        return yes;
    };
    // Returns the object of the statement as text, or an empty string where there is none, so a
    // missing statement fails the comparison that follows rather than crashing. The text is copied
    // out before its node is freed.
    auto value = [&](const LilvNode* subject, const char* predicate) {
        LilvNode* pred = uri(predicate);
        LilvNode* v = lilv_world_get(w, subject, pred, nullptr);
        lilv_node_free(pred);
        std::string text = v ? lilv_node_as_string(v) : "";
        lilv_node_free(v);
        return text;
    };
    const std::string rdf = "http://www.w3.org/1999/02/22-rdf-syntax-ns#type";
    const std::string pg = "http://lv2plug.in/ns/ext/port-groups#";
    EXPECT_TRUE(has(self, rdf.c_str(), LV2_CORE__GeneratorPlugin));
    LilvNode* maker = lilv_plugin_get_author_name(p);
    ASSERT_NE(maker, nullptr);
    EXPECT_STREQ(lilv_node_as_string(maker), "The dendrel developers");
    lilv_node_free(maker);
    // The project names no home page, so the plugin claims none.
    LilvNode* homepage = lilv_plugin_get_author_homepage(p);
    EXPECT_EQ(homepage, nullptr);
    lilv_node_free(homepage);
    EXPECT_NE(value(self, "http://www.w3.org/2000/01/rdf-schema#comment").find("8 input signals"),
              std::string::npos);
    // The version is pinned, so raising it in the bundle needs the same change in these two lines.
    EXPECT_EQ(value(self, LV2_CORE__minorVersion), "2");
    EXPECT_EQ(value(self, LV2_CORE__microVersion), "0");

    // The plugin names its main input and output groups by URI. These texts are used twice below:
    // to check the class of each group, and to check that the audio ports belong to it.
    const std::string inputs = value(self, (pg + "mainInput").c_str());
    const std::string outputs = value(self, (pg + "mainOutput").c_str());
    ASSERT_FALSE(inputs.empty());
    ASSERT_FALSE(outputs.empty());
    LilvNode* in = uri(inputs.c_str());
    LilvNode* out = uri(outputs.c_str());
    // The temporary strings made by the additions live until the end of the whole expression, so
    // the pointers from c_str() are still valid inside the call.
    EXPECT_TRUE(has(in, rdf.c_str(), (pg + "InputGroup").c_str()));
    EXPECT_TRUE(has(out, rdf.c_str(), (pg + "OutputGroup").c_str()));
    lilv_node_free(in);
    lilv_node_free(out);
    LilvNode* group = uri((pg + "group").c_str());
    for (uint32_t i = 0; i < 16; i++) {
        // lilv_port_get gives back a node to free, or null where the port names no group. The
        // fatal check must therefore come before the node is read as a string.
        LilvNode* g = lilv_port_get(p, lilv_plugin_get_port_by_index(p, i), group);
        ASSERT_NE(g, nullptr) << "port " << i;
        EXPECT_EQ(lilv_node_as_string(g), i < 8 ? inputs : outputs) << "port " << i;
        lilv_node_free(g);
    }
    lilv_node_free(group);

    LilvNode* slotSymbol = lilv_new_string(w, "slot");
    const LilvPort* slot = lilv_plugin_get_port_by_symbol(p, slotSymbol);
    lilv_node_free(slotSymbol);
    LilvNode* enumeration = uri(LV2_CORE__enumeration);
    EXPECT_TRUE(lilv_port_has_property(p, slot, enumeration));
    lilv_node_free(enumeration);
    // The collection must outlive the loop, since the points and their value and label nodes are
    // borrowed from it. The labels are copied into the map before it is freed.
    LilvScalePoints* points = lilv_port_get_scale_points(p, slot);
    std::map<float, std::string> labels;
    LILV_FOREACH(scale_points, i, points) {
        const LilvScalePoint* point = lilv_scale_points_get(points, i);
        labels[lilv_node_as_float(lilv_scale_point_get_value(point))] =
            lilv_node_as_string(lilv_scale_point_get_label(point));
    }
    lilv_scale_points_free(points);
    // Comparing whole maps also catches an extra or a missing label. Floats work as exact keys
    // here because small whole numbers have exact float values.
    EXPECT_EQ(labels, (std::map<float, std::string>{{1.0f, "1 (top left)"},
                                                    {2.0f, "2 (top right)"},
                                                    {3.0f, "3 (bottom left)"},
                                                    {4.0f, "4 (bottom right)"}}));

    LilvNode* mutationSymbol = lilv_new_string(w, "mutation");
    const LilvPort* mutation = lilv_plugin_get_port_by_symbol(p, mutationSymbol);
    lilv_node_free(mutationSymbol);
    LilvNode* unit = uri(LV2_UNITS__unit);
    LilvNode* percent = lilv_port_get(p, mutation, unit);
    ASSERT_NE(percent, nullptr);
    EXPECT_STREQ(lilv_node_as_uri(percent), LV2_UNITS__pc);
    lilv_node_free(percent);
    lilv_node_free(unit);
}

TEST_F(Lv2Plugin, ControlPortTakesTheHostsTimePosition) {
    const LilvPlugin* p = world.Plugin();
    const LilvPort* port = lilv_plugin_get_port_by_index(p, dendrel_lv2::ControlPort);
    ASSERT_NE(port, nullptr);
    EXPECT_STREQ(lilv_node_as_string(lilv_port_get_symbol(p, port)), "control");
    for (const char* type : {LV2_ATOM__AtomPort, LV2_CORE__InputPort}) {
        LilvNode* t = lilv_new_uri(world.Get(), type);
        EXPECT_TRUE(lilv_port_is_a(p, port, t)) << type;
        lilv_node_free(t);
    }
    LilvNode* position = lilv_new_uri(world.Get(), LV2_TIME__Position);
    EXPECT_TRUE(lilv_port_supports_event(p, port, position));
    lilv_node_free(position);
    LilvNode* designation = lilv_new_uri(world.Get(), LV2_CORE__control);
    // With a null port class lilv looks for the designation among ports of any class. Comparing
    // pointers is enough, as both lookups return the port object that the plugin owns.
    EXPECT_EQ(lilv_plugin_get_port_by_designation(p, nullptr, designation), port);
    lilv_node_free(designation);
}

TEST_F(Lv2Plugin, BinaryExportsNothingButTheDescriptor) {
    const LilvNode* lib = lilv_plugin_get_library_uri(world.Plugin());
    // The library is named by a file URI, which has to be turned into a plain path for dlopen. The
    // path is allocated by lilv and so is released with lilv_free.
    char* path = lilv_file_uri_parse(lilv_node_as_uri(lib), nullptr);
    // RTLD_NOW resolves the undefined functions at once, so an unresolved one fails here and not
    // at its first call. RTLD_LOCAL keeps the library's symbols out of the lookups of libraries
    // loaded later.
    void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    lilv_free(path);
    ASSERT_NE(handle, nullptr) << dlerror();
    EXPECT_NE(dlsym(handle, "lv2_descriptor"), nullptr);
    // The mangled names are dendrel::Clear(), dendrel::Breed() and neural_net::run(). The lookup
    // must find none of them through the handle: an exported internal name could clash with the
    // same name in another library of the host's process.
    for (const char* symbol : {"_ZN7dendrel5ClearEv", "_ZN7dendrel5BreedEv", "CreateInstance",
                               "_ZN10neural_net3runEv", "__wrap_rand"})
        EXPECT_EQ(dlsym(handle, symbol), nullptr) << symbol;
    dlclose(handle);
}

// Returns the whole file, or an empty string if it cannot be opened. Its caller looks for a line
// that a real report contains, so an absent log fails the test.
std::string FileText(const std::string& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The bundle against the LV2 specifications' own schemas.
TEST_F(Lv2Plugin, BundlePassesLv2ValidateWithoutErrorsOrWarnings) {
    const std::string log = TempPath("validate.txt");
    // The shell expands the pattern, so the command takes in each Turtle file at the top of the
    // bundle. Standard error goes to the same log, which lets the test see messages from either
    // stream.
    const std::string command =
        std::string("lv2_validate ") + DENDREL_LV2_BUNDLE + "/*.ttl > " + log + " 2>&1";
    const int status = RunCommand(command);
    std::string report = FileText(log);
    std::remove(log.c_str());
    EXPECT_EQ(status, 0) << report;
    EXPECT_NE(report.find("Found 0 errors"), std::string::npos) << report;
    // Collects what is left of the report after the lines that start with "Skipping" or "Found"
    // are dropped; rfind with position 0 matches only at the start of a line. A clean exit status
    // and "Found 0 errors" would still allow warnings, so this remainder has to be empty.
    std::string lines;
    std::istringstream all(report);
    for (std::string line; std::getline(all, line);)
        if (line.rfind("Skipping", 0) != 0 && line.rfind("Found", 0) != 0)
            lines += line + "\n";
    EXPECT_EQ(lines, "") << "warnings or errors";
}

// A render server needs no X libraries, and loading the plugin starts no toolkit.
TEST_F(Lv2Plugin, DspBinaryDependsOnNoGuiLibrary) {
    // ldd lists indirect dependencies as well as direct ones, so a toolkit pulled in by another
    // library is found too.
    const LilvNode* lib = lilv_plugin_get_library_uri(world.Plugin());
    char* path = lilv_file_uri_parse(lilv_node_as_uri(lib), nullptr);
    const std::string listing = TempPath("ldd.txt");
    ASSERT_EQ(RunCommand(std::string("ldd ") + path + " > " + listing), 0);
    lilv_free(path);
    std::ifstream file(listing);
    std::string dependencies, line;
    while (std::getline(file, line))
        dependencies += line + "\n";
    std::remove(listing.c_str());
    // The C library has to appear in the listing. Without this check an empty listing would pass
    // the search for GUI names below, which only looks for absence.
    EXPECT_NE(dependencies.find("libc.so"), std::string::npos) << dependencies;
    for (const char* gui : {"fltk", "X11", "Xft", "Xext", "Xrender", "Xinerama", "Xfixes",
                            "Xcursor", "xcb", "fontconfig", "freetype", "gtk", "GL"})
        EXPECT_EQ(dependencies.find(gui), std::string::npos) << gui << " in\n" << dependencies;
}

TEST_F(Lv2Plugin, FreshInstanceMakesASignalAtOnce) {
    Instance plugin(world);
    const Signals out = plugin.Run(TestInputs(2000), {256});
    // Each sample is compared with the first of its own channel, so a constant output does not
    // count as a signal, whatever its level. One moving channel is enough.
    bool moving = false;
    for (const auto& channel : out)
        for (float v : channel)
            moving = moving || v != channel[0];
    EXPECT_TRUE(moving) << "every output held one value";
}

TEST_F(Lv2Plugin, InstancesInOneProcessStartWithDifferentNetworks) {
    // The states are saved before any run, so the networks must already differ when the instances
    // are made. All three pairs are compared, since a differing from b and from c says nothing
    // about b against c.
    Instance a(world), b(world), c(world);
    const std::string first = a.SavedText();
    EXPECT_NE(first, b.SavedText());
    EXPECT_NE(first, c.SavedText());
    EXPECT_NE(b.SavedText(), c.SavedText());
}

TEST_F(Lv2Plugin, OutputsInUnevenBlocksMatchOmbrixHostRenderBitForBit) {
    const std::string patch = EvolvedPatch(7, 2);
    const std::string statePath = TempPath("state.txt"), inPath = TempPath("in.wav"),
                      outPath = TempPath("render.wav");
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the command below reads it.
    std::ofstream(statePath) << patch;
    // One second at 48000 Hz, which must agree with the --seconds and --rate given to the
    // renderer; the size check on the result depends on it.
    const int frames = 48000;
    const Signals in = TestInputs(frames);
    WriteWav(inPath, in, int(Rate));
    // The renderer works in blocks of 200 and the plugin in UnevenBlocks, so equal samples also
    // show that the result does not depend on the block size.
    std::string command = std::string(OMBRIX_HOST) + " render " + DENDREL_MODULE +
                          " --seconds 1 --rate 48000 --block-size 200 --state " + statePath +
                          " --out " + outPath;
    // Each --in argument joins an input to a channel of the same file, both counted from 1: input
    // 3 takes channel 3 of in.wav.
    for (int k = 1; k <= Channels; k++)
        command += " --in " + std::to_string(k) + "=" + inPath + ":" + std::to_string(k);
    ASSERT_EQ(RunCommand(command + " > /dev/null"), 0) << command;
    int rate = 0;
    const Signals expected = ReadWav(outPath, &rate);
    ASSERT_EQ(rate, int(Rate));
    ASSERT_EQ(expected.size(), size_t(Channels));
    ASSERT_EQ(expected[0].size(), size_t(frames));

    Instance plugin(world);
    ASSERT_EQ(plugin.RestoreText(patch), LV2_STATE_SUCCESS);
    plugin.Control("slot") = 3;   // the patch's current slot, 2, counted from 1
    // The reference is the module's own output without the conditioning for a mix, so only the raw
    // mode can match it bit for bit.
    plugin.Control("output") = 1; // raw
    const Signals out = plugin.Run(in, UnevenBlocks);
    std::string where;
    EXPECT_TRUE(SameSamples(out, expected, &where)) << where;
    std::remove(statePath.c_str());
    std::remove(inPath.c_str());
    std::remove(outPath.c_str());
}

// A host may give an input and an output the same buffer (Ardour always does): that is its
// optimisation, not a cable, so every slot must sound as with separate buffers.
TEST_F(Lv2Plugin, SharedAndSeparateBuffersGiveBitIdenticalOutputsOnEverySlot) {
    const std::string patch = EvolvedPatch(11, 1);
    const Signals in = TestInputs(6000);
    for (int slot = 1; slot <= 4; slot++) {
        SCOPED_TRACE(slot);
        // Both instances are new for each slot, so neither carries over signals from the slot
        // tested before.
        Instance separate(world), shared(world);
        for (Instance* plugin : {&separate, &shared}) {
            ASSERT_EQ(plugin->RestoreText(patch), LV2_STATE_SUCCESS);
            // A cycle after the restore: the slot set next is a choice, not a saved level.
            plugin->RunFrames(0);
            plugin->Control("slot") = float(slot);
        }
        std::string where;
        // The two runs get equal input, patch and blocks and differ only in their buffers. If
        // writing an output destroyed an input still to be read, the samples would part here.
        EXPECT_TRUE(SameSamples(shared.RunInPlace(in, UnevenBlocks), separate.Run(in, UnevenBlocks),
                                &where))
            << where;
    }
}

// Every slot's network follows input 1 on output 1: two inputs give two outputs on every slot,
// with buffers shared as with separate ones.
TEST_F(Lv2Plugin, EverySlotHearsItsInputOnSharedBuffers) {
    const std::string patch = FollowerPatch(128); // steepness 0.5
    // The second variable starts as a copy of the first, and then only channel 1 is raised to 0.5.
    // The other seven inputs stay at -0.5 in both, so a difference in the output can come from
    // input 1 alone.
    Signals low(Channels, std::vector<float>(2000, -0.5f)), high = low;
    for (float& v : high[0])
        v = 0.5f;
    for (int slot = 1; slot <= 4; slot++) {
        SCOPED_TRACE(slot);
        float last[2];
        int i = 0;
        for (const Signals* in : {&low, &high}) {
            Instance plugin(world);
            ASSERT_EQ(plugin.RestoreText(patch), LV2_STATE_SUCCESS);
            plugin.RunFrames(0); // the slot set next is a choice, not a saved level
            plugin.Control("slot") = float(slot);
            plugin.Control("output") = 1; // raw
            // Only the last of the 2000 samples is kept, when the output has had time to settle.
            // The first pass stores the result for the low input and the second that for the high
            // one.
            last[i++] = plugin.RunInPlace(*in, {256})[0].back();
        }
        // The weight is positive, so a higher input must give a higher output. Two equal values
        // would mean that the network does not hear its input on this slot.
        EXPECT_LT(last[0], last[1]);
    }
}

TEST_F(Lv2Plugin, SlotChangeBetweenRunsTakesEffectAtTheNextRun) {
    const std::string patch = EvolvedPatch(5, 0);
    const Signals in = TestInputs(1000);
    Instance plugin(world);
    ASSERT_EQ(plugin.RestoreText(patch), LV2_STATE_SUCCESS);
    plugin.Control("output") = 1; // raw
    // The reference: the module's own seam with the slot switched after 437 samples.
    dendrel m;
    std::istringstream s(patch);
    m.StreamIn(s);
    // The reference is written into one buffer of 1000 samples by two calls, through pointers that
    // are moved on between them.
    Signals expected(Channels, std::vector<float>(1000));
    const float* inp[Channels];
    float* outp[Channels];
    for (int k = 0; k < Channels; k++) {
        inp[k] = in[k].data();
        outp[k] = expected[k].data();
    }
    // The last argument is the position of the first sample: 0 here and 437 in the second call.
    // The two calls therefore form one continuous run of 1000 samples.
    m.Process(inp, outp, 437, 0);
    // The module counts slots from 0 and the plugin's control from 1, so index 3 here matches the
    // control value 4 below.
    m.SetCurrent(3);
    for (int k = 0; k < Channels; k++) {
        inp[k] += 437;
        outp[k] += 437;
    }
    m.Process(inp, outp, 1000 - 437, 437);

    Signals head(Channels, std::vector<float>(437)), tail(Channels, std::vector<float>(563));
    for (int k = 0; k < Channels; k++) {
        head[k].assign(in[k].begin(), in[k].begin() + 437);
        tail[k].assign(in[k].begin() + 437, in[k].end());
    }
    // The control is changed only after these 437 samples are done, so the switch falls at the
    // same sample as in the reference. The tail holds the remaining 563.
    Signals out = plugin.Run(head, {437});
    plugin.Control("slot") = 4;
    const Signals rest = plugin.Run(tail, {563});
    for (int k = 0; k < Channels; k++)
        out[k].insert(out[k].end(), rest[k].begin(), rest[k].end());
    std::string where;
    EXPECT_TRUE(SameSamples(out, expected, &where)) << where;
}

TEST_F(Lv2Plugin, SlotValuesOutsideTheRangeSelectTheNearestSlot) {
    const std::string patch = EvolvedPatch(5, 0);
    struct Case {
        float value;
        int slot;
    };
    // The value is rounded and then kept within 1 to 4, while the saved index counts from 0. So
    // 2.4 becomes slot 2 and index 1, 2.6 becomes slot 3 and index 2, -3 ends at index 0 and 9 at
    // index 3.
    for (const Case c :
         {Case{-3.0f, 0}, Case{0.6f, 0}, Case{2.4f, 1}, Case{2.6f, 2}, Case{9.0f, 3}}) {
        SCOPED_TRACE(c.value);
        Instance plugin(world);
        ASSERT_EQ(plugin.RestoreText(patch), LV2_STATE_SUCCESS);
        plugin.RunFrames(0); // the slot set next is a choice, not a saved level
        plugin.Control("slot") = c.value;
        plugin.RunFrames(1);
        // Only the first two numbers of the patch text are needed. If the text were empty, current
        // would keep its -1, which matches none of the cases.
        std::istringstream saved(plugin.SavedText());
        int version = 0, current = -1;
        saved >> version >> current;
        EXPECT_EQ(current, c.slot);
    }
}

// The patch text holds version, slot and genomes; these read it back.
struct Patch {
    int current = -1;
    std::vector<int> genomes[4];
};

// Expects a whole patch and reports no error: numbers missing at the end would read as 0. The
// tests pass it text from EvolvedPatch or SavedText, whose form other tests check.
Patch parse(const std::string& text) {
    std::istringstream s(text);
    Patch p;
    int version;
    s >> version >> p.current;
    for (auto& g : p.genomes) {
        g.resize(dendrel_shape::GenomeBytes);
        for (int& b : g)
            s >> b;
    }
    return p;
}

TEST_F(Lv2Plugin, SavedStateIsTheModulesOwnPatchText) {
    const std::string patch = EvolvedPatch(3, 2);
    Instance plugin(world);
    ASSERT_EQ(plugin.RestoreText(patch), LV2_STATE_SUCCESS);
    // The comparison is of the text itself, spacing included. Tests that look for a changed
    // network by comparing saved texts depend on this exact round trip.
    EXPECT_EQ(plugin.SavedText(), patch);
}

// Called by lilv for each control port while it builds a state, with the Instance as user data.
// The value is static so that the returned pointer outlives the call; the next call overwrites it,
// so a value must be used before the next is asked for.
const void* port_value(const char* symbol, void* user, uint32_t* size, uint32_t* type) {
    auto* plugin = static_cast<Instance*>(user);
    static float value;
    value = plugin->Control(symbol);
    *size = sizeof(float);
    *type = plugin->FloatType();
    return &value;
}

// The counterpart for restoring: lilv calls it for each port value held in the state. The value
// may be stored as another number type than float, so the type is passed on for AsFloat to convert
// by.
void set_port_value(const char* symbol, void* user, const void* value, uint32_t, uint32_t type) {
    auto* plugin = static_cast<Instance*>(user);
    plugin->Control(symbol) = plugin->AsFloat(value, type);
}

TEST_F(Lv2Plugin, StateSavedByLilvRestoresIntoAnotherInstanceThroughASessionText) {
    const std::string patch = EvolvedPatch(9, 1);
    Instance a(world);
    ASSERT_EQ(a.RestoreText(patch), LV2_STATE_SUCCESS);
    // Control value 2 is the same slot as the patch's index 1, so the run below leaves the saved
    // text equal to the patch.
    a.Control("slot") = 2;
    a.Run(TestInputs(500), {128});

    LilvState* saved = lilv_state_new_from_instance(
        world.Plugin(), a.Get(), world.Map().MapFeature(), nullptr, nullptr, nullptr, nullptr,
        port_value, &a, 0, world.Map().Features());
    ASSERT_NE(saved, nullptr);
    char* session =
        lilv_state_to_string(world.Get(), world.Map().MapFeature(), world.Map().UnmapFeature(),
                             saved, "urn:dendrel:test:session", nullptr);
    // The first state is gone before the text is parsed, so what b receives can have come only
    // through the text.
    lilv_state_free(saved);
    ASSERT_NE(session, nullptr);
    LilvState* loaded = lilv_state_new_from_string(world.Get(), world.Map().MapFeature(), session);
    lilv_free(session);
    ASSERT_NE(loaded, nullptr);

    Instance b(world);
    // Starts at another value than the saved one; the 2 found after the restore must then have
    // been set by it.
    b.Control("slot") = 4;
    lilv_state_restore(loaded, b.Get(), set_port_value, &b, 0, world.Map().Features());
    lilv_state_free(loaded);
    EXPECT_EQ(b.Control("slot"), 2.0f);
    EXPECT_EQ(b.SavedText(), patch);
    // From rest, b now runs exactly as a fresh instance given the same patch.
    Instance c(world);
    ASSERT_EQ(c.RestoreText(patch), LV2_STATE_SUCCESS);
    c.Control("slot") = 2;
    const Signals in = TestInputs(3000);
    std::string where;
    EXPECT_TRUE(SameSamples(b.Run(in, UnevenBlocks), c.Run(in, UnevenBlocks), &where)) << where;
}

TEST_F(Lv2Plugin, RestoringAPatchThatIsNotWholeChangesNothing) {
    const std::string good = EvolvedPatch(4, 0);
    const std::string other = EvolvedPatch(8, 3);
    struct Case {
        const char* what;
        std::string text;
        bool asString;
    };
    // The first case cuts the text at a space, so whole numbers go missing and none is broken in
    // the middle. The third keeps a valid version and slot and fails at the fourth item. The last
    // is a complete patch that is refused for its type alone.
    const Case cases[] = {
        {"one number short", other.substr(0, other.rfind(' ', other.size() - 3)), true},
        {"only a version", "1 ", true},
        {"a word among the numbers", "1 2 3 x " + other.substr(6), true},
        {"empty", "", true},
        {"a value that is no string", other, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Instance plugin(world);
        ASSERT_EQ(plugin.RestoreText(good), LV2_STATE_SUCCESS);
        // Type 0 leaves the value marked as a string; the one case that is no string is labelled
        // as a chunk instead.
        const LV2_URID type = c.asString ? 0 : world.Map().Map(LV2_ATOM__Chunk);
        EXPECT_NE(plugin.RestoreText(c.text, type), LV2_STATE_SUCCESS);
        // Several of the broken texts begin with valid numbers. The old patch survives them only
        // if the new one is read to its end before anything is replaced.
        EXPECT_EQ(plugin.SavedText(), good);
    }
}

TEST_F(Lv2Plugin, WithoutAnURIDMapStateIsRefusedButProcessingRuns) {
    // The second argument makes an instance without the URID map feature. The state interface must
    // still be offered, so that a host gets an error code from it and not a null pointer.
    Instance plugin(world, false);
    plugin.Run(TestInputs(100), {100});
    const LV2_State_Interface* state = plugin.State();
    ASSERT_NE(state, nullptr);
    // Answers null to any request. The expected code names the missing feature, so a missing
    // property cannot be what the restore reports.
    auto never = [](LV2_State_Handle, uint32_t, size_t*, uint32_t*, uint32_t*) -> const void* {
        return nullptr;
    };
    EXPECT_EQ(state->restore(lilv_instance_get_handle(plugin.Get()), never, nullptr, 0, nullptr),
              LV2_STATE_ERR_NO_FEATURE);
}

// Hosts show both controls as latching switches: each click flips the value and acts once. A
// host that honours the trigger property raises it for one run and puts it back: one action.
TEST_F(Lv2Plugin, TriggersActOncePerFlipAndOncePerOneRunPulse) {
    for (const char* trigger : {"randomise", "breed"}) {
        SCOPED_TRACE(trigger);
        Instance plugin(world);
        ASSERT_EQ(plugin.RestoreText(EvolvedPatch(2, 0)), LV2_STATE_SUCCESS);
        // At 50 percent a breed that leaves the text as it was is practically impossible, so an
        // unchanged text means that nothing acted.
        plugin.Control("mutation") = 50;
        // This run lets the plugin see both triggers at 0 after the restore. Without it the first
        // step would raise a trigger before any level had been seen, which does not act.
        plugin.RunFrames(10);
        std::string before = plugin.SavedText();
        struct Step {
            float level;
            int runs;
            bool acts;
        };
        // Any level above 0 counts as on, so 0.3 and 2 are on while -1 and NaN are off. How long a
        // trigger was on decides what its fall means: after three runs at 1 the fall to 0 acts,
        // after a single run it is the host putting the pulse back and does not. Two runs at 0.3
        // are already long enough for the fall to NaN to act.
        const Step steps[] = {
            {1.0f, 3, true},                    // switched on
            {0.5f, 2, false},                   // still on
            {0.0f, 2, true},                    // switched off
            {-1.0f, 1, false}, {1.0f, 1, true}, // a pulse: on for one run...
            {0.0f, 3, false},                   // ...and back by the host
            {0.3f, 2, true},   {NAN, 1, true},  // NaN counts as off
            {0.0f, 1, false},  {2.0f, 1, true}, {2.0f, 4, false},
        };
        for (const Step& step : steps) {
            SCOPED_TRACE(step.level);
            plugin.Control(trigger) = step.level;
            for (int r = 0; r < step.runs; r++)
                plugin.RunFrames(10);
            const std::string after = plugin.SavedText();
            EXPECT_EQ(after != before, step.acts);
            // The comparison text moves on with each step, so a step is judged by its own effect
            // and not by that of an earlier one.
            before = after;
        }
    }
}

TEST_F(Lv2Plugin, SwitchesRestoredOnWithAStateDoNotAct) {
    Instance plugin(world);
    // The triggers are seen at 0 here, before the restore. The levels of 1 set below would
    // therefore look like clicks if the restore did not make the plugin take the next levels as
    // its starting point.
    plugin.RunFrames(10);
    const std::string patch = EvolvedPatch(3, 1);
    ASSERT_EQ(plugin.RestoreText(patch), LV2_STATE_SUCCESS);
    plugin.Control("slot") = 2;
    plugin.Control("randomise") = 1.0f;
    plugin.Control("breed") = 1.0f;
    plugin.RunFrames(10);
    // The second run shows that the action is not merely put off by one run. It also makes the
    // switch on for longer than a pulse, so that the fall below counts as a click.
    plugin.RunFrames(10);
    EXPECT_EQ(plugin.SavedText(), patch);
    plugin.Control("breed") = 0.0f; // the user's next click
    plugin.RunFrames(10);
    // Breeding overwrites the other three slots from the current one, so the text changes even at
    // the low default mutation.
    EXPECT_NE(plugin.SavedText(), patch);
}

TEST_F(Lv2Plugin, TriggerAlreadyRaisedAtTheFirstRunDoesNotFire) {
    Instance plugin(world);
    const std::string patch = EvolvedPatch(2, 0);
    ASSERT_EQ(plugin.RestoreText(patch), LV2_STATE_SUCCESS);
    // Unlike the test before, there has been no run at all, so no earlier level exists to compare
    // with. The first run may only take note of the levels.
    plugin.Control("randomise") = 1.0f;
    plugin.Control("breed") = 1.0f;
    plugin.RunFrames(10);
    EXPECT_EQ(plugin.SavedText(), patch);
}

TEST_F(Lv2Plugin, BreedCopiesTheCurrentSlotAtMutationZeroAndKeepsIt) {
    Instance plugin(world);
    const std::string patch = EvolvedPatch(6, 0);
    ASSERT_EQ(plugin.RestoreText(patch), LV2_STATE_SUCCESS);
    plugin.RunFrames(0); // the controls set next are choices, not saved levels
    plugin.Control("slot") = 3;
    plugin.Control("mutation") = 0.0f;
    // The slot is taken up in a run of its own before the trigger is raised, so the breed that
    // follows starts from slot 3.
    plugin.RunFrames(1);
    plugin.Control("breed") = 1.0f;
    plugin.RunFrames(1);
    // Control value 3 is index 2. At mutation 0 no byte is redrawn, so all four genomes, the
    // parent's included, must equal the old genome 2.
    const Patch before = parse(patch), after = parse(plugin.SavedText());
    EXPECT_EQ(after.current, 2);
    for (const auto& g : after.genomes)
        EXPECT_EQ(g, before.genomes[2]);
}

// One press as a trigger-aware host makes it: raised for one run, then back at 0.
void Press(Instance& plugin, const char* trigger) {
    plugin.Control(trigger) = 1.0f;
    plugin.RunFrames(1);
    plugin.Control(trigger) = 0.0f;
    plugin.RunFrames(1);
}

// The control is whole percent, applied as it is: each byte of the three bred slots is drawn
// afresh with that chance (and then differs from the parent's with chance 255/256).
TEST_F(Lv2Plugin, MutationPercentIsTheChanceOfAFreshByte) {
    constexpr int Breeds = 40;
    // The number of bytes drawn per percentage: three bred slots in each of 40 breeds. The current
    // slot is the parent and is left out.
    constexpr int Bytes = Breeds * 3 * dendrel_shape::GenomeBytes;
    for (const int percent : {0, 1, 2, 3, 10, 29, 50, 90, 99, 100}) {
        SCOPED_TRACE(percent);
        Instance plugin(world);
        ASSERT_EQ(plugin.RestoreText(EvolvedPatch(6, 0)), LV2_STATE_SUCCESS);
        plugin.Control("mutation") = float(percent);
        // Sets the starting level of the trigger after the restore; without this run the first
        // press would be taken for a restored level and would not act.
        plugin.RunFrames(1);
        int differing = 0;
        for (int n = 0; n < Breeds; n++) {
            // The parent in slot 0 is never changed by breeding, so each press gives three new
            // copies of the same genome. The differences therefore do not pile up from one breed
            // to the next.
            Press(plugin, "breed");
            const Patch after = parse(plugin.SavedText());
            for (int slot = 1; slot < 4; slot++)
                for (int b = 0; b < dendrel_shape::GenomeBytes; b++)
                    differing += after.genomes[slot][b] != after.genomes[0][b];
        }
        // For 2 percent this is 0.02 * 255 / 256, about 0.0199; for 100 percent it is about 0.996,
        // as a fresh byte may repeat the old one. The count of differing bytes is then binomial,
        // which gives the mean and deviation below.
        const double p = percent / 100.0 * 255.0 / 256.0;
        const double mean = Bytes * p, sigma = std::sqrt(Bytes * p * (1.0 - p));
        // With no chance of a fresh byte the count must be exactly 0, so no tolerance is allowed.
        if (percent == 0) {
            EXPECT_EQ(differing, 0);
        } else {
            // Five standard deviations: one percent less or more lies outside from 1 to 3.
            EXPECT_NEAR(differing, mean, 5.0 * sigma + 1.0);
        }
    }
}

TEST_F(Lv2Plugin, EveryPresetRestoresItsPatchAndSlotAndRunsWithoutDiagnostics) {
    LilvNode* presetClass = lilv_new_uri(world.Get(), "http://lv2plug.in/ns/ext/presets#Preset");
    LilvNodes* presets = lilv_plugin_get_related(world.Plugin(), presetClass);
    lilv_node_free(presetClass);
    // Without a minimum, a bundle whose presets were not found would pass with an empty loop.
    ASSERT_GE(lilv_nodes_size(presets), 3u);
    LILV_FOREACH(nodes, i, presets) {
        const LilvNode* uri = lilv_nodes_get(presets, i);
        SCOPED_TRACE(lilv_node_as_uri(uri));
        // A preset's contents have to be loaded into the world before a state can be made from its
        // URI; the list of related resources gives only the URIs.
        lilv_world_load_resource(world.Get(), uri);
        LilvState* state = lilv_state_new_from_world(world.Get(), world.Map().MapFeature(), uri);
        ASSERT_NE(state, nullptr);
        EXPECT_NE(lilv_state_get_label(state), nullptr);
        Instance plugin(world);
        lilv_state_restore(state, plugin.Get(), set_port_value, &plugin, 0, world.Map().Features());
        lilv_state_free(state);
        // The slot is read from the restored patch before any run and compared after one, when the
        // slot control has been applied. A preset with index 1 in its patch must set the control
        // to 2, or the run would move it to another slot.
        const Patch p = parse(plugin.SavedText());
        plugin.RunFrames(1);
        EXPECT_EQ(parse(plugin.SavedText()).current, p.current) << "the preset's slot control";
        // GoogleTest redirects the process's standard output itself, so text printed inside the
        // plugin's library is caught as well. Each capture has to be ended by GetCapturedStdout
        // before the next one starts.
        testing::internal::CaptureStdout();
        plugin.Run(TestInputs(48000), {512});
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    }
    lilv_nodes_free(presets);
}

// Neuron 8 follows input 0 with steepness 0: a fractional excess puts it off its curve at almost
// every evaluation, which the module reports on standard output; the plugin's run may not.
TEST_F(Lv2Plugin, NetworksOffTheirCurvePrintNothingFromRun) {
    const std::string patch = FollowerPatch(0); // steepness 0
    Instance plugin(world);
    ASSERT_EQ(plugin.RestoreText(patch), LV2_STATE_SUCCESS);
    // The capture starts after the restore, so the check covers the ten blocks of run and nothing
    // before them.
    testing::internal::CaptureStdout();
    plugin.Run(TestInputs(4800), {480});
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

} // namespace
