// A minimal LV2 host for the tests, on lilv: loads the bundle by URI from its folder, maps URIDs,
// instantiates the plugin with every port connected, runs blocks and reaches its state interface.
#pragma once

#include <lilv/lilv.h>
#include <lv2/atom/forge.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace lv2test {

constexpr int Channels = 8;
constexpr double Rate = 48000.0;
using Signals = std::vector<std::vector<float>>; // one vector per port

class UridMap {
public:
    UridMap();
    LV2_URID Map(const char* uri);
    const LV2_Feature* const* Features() const { return m_List; }
    LV2_URID_Map* MapFeature() { return &m_Map; }
    LV2_URID_Unmap* UnmapFeature() { return &m_Unmap; }
    // Calls made through the feature, by the plugin or its UI: a host's map may lock, so run
    // must not call it.
    long PluginCalls() const { return m_PluginCalls; }

private:
    static LV2_URID map(LV2_URID_Map_Handle handle, const char* uri);
    static const char* unmap(LV2_URID_Unmap_Handle handle, LV2_URID urid);
    std::vector<std::string> m_Uris;
    long m_PluginCalls = 0;
    LV2_URID_Map m_Map;
    LV2_URID_Unmap m_Unmap;
    LV2_Feature m_Feature, m_UnmapFeature;
    const LV2_Feature* m_List[3];
};

class World {
public:
    World();
    ~World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;
    LilvWorld* Get() const { return m_World; }
    // Null when the bundle does not offer the plugin.
    const LilvPlugin* Plugin() const { return m_Plugin; }
    UridMap& Map() { return m_Map; }

private:
    LilvWorld* m_World;
    const LilvPlugin* m_Plugin = nullptr;
    UridMap m_Map;
};

// Every property a save hands over, by key.
struct Property {
    std::string value;
    uint32_t type = 0;
    uint32_t flags = 0;
    bool operator==(const Property& o) const {
        return value == o.value && type == o.type && flags == o.flags;
    }
};
using Properties = std::map<uint32_t, Property>;

class Instance {
public:
    // withMap false instantiates as a host without the URID map feature does.
    explicit Instance(World& world, bool withMap = true);
    ~Instance();
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    LilvInstance* Get() const { return m_Instance; }
    float& Control(const char* symbol);
    // Runs the inputs through in blocks of the given lengths, repeated as needed.
    Signals Run(const Signals& in, const std::vector<int>& blocks);
    // One run of frames samples on the connected buffers (inputs silent unless written).
    void RunFrames(int frames);
    float* InputBuffer(int k) { return m_In[k].data(); }
    float* OutputBuffer(int k) { return m_Out[k].data(); }
    // Connects input k to output k's buffer, as an in-place host does.
    void ConnectInPlace();
    // Run on buffers connected in place: each block's input is copied into the output buffers.
    Signals RunInPlace(const Signals& in, const std::vector<int>& blocks);
    // Queues a time:Position (timeline frame and speed) on the control port for the next run, at
    // sample offset at of that run. The queue empties after each run.
    void SendPosition(int64_t frame, float speed, uint32_t at = 0);
    // Queues atom as an event at time 0 on the control port for the next run.
    void Send(const LV2_Atom* atom);
    // The room the notify port offers at each run from now on, as a host whose buffer towards
    // the editor has filled offers less; 0 gives it the whole buffer again.
    void NotifyRoom(uint32_t bytes) { m_NotifyRoom = bytes; }
    // The events the plugin wrote to its notify port in the last run, each a whole atom.
    std::vector<std::vector<uint8_t>> Notifications();
    // The value of control port index, as a UI writes it.
    float& ControlAt(uint32_t index) { return m_Controls.at(index); }

    LV2_URID FloatType() { return m_World.Map().Map("http://lv2plug.in/ns/ext/atom#Float"); }
    // A port value as lilv hands it over, which follows the literal's type.
    float AsFloat(const void* value, uint32_t type);
    const LV2_State_Interface* State() const;
    // Restores a patch text given as a value of the given type through the state interface.
    LV2_State_Status RestoreText(const std::string& text, LV2_URID type = 0);
    // The patch text that save hands over, or "" when it stores nothing.
    std::string SavedText();
    // Every property save hands over; and a restore from such properties.
    Properties SaveAll();
    LV2_State_Status RestoreAll(const Properties& properties);

private:
    World& m_World;
    LilvInstance* m_Instance;
    std::vector<std::vector<float>> m_In, m_Out;
    std::vector<float> m_Controls;
    // The control port's sequence, with room for thousands of small messages per run.
    std::vector<uint64_t> m_Sequence;
    LV2_Atom_Forge m_Forge;
    LV2_Atom_Forge_Frame m_SequenceFrame;
    void ClearSequence();
    // The notify port's sequence, given its whole room before every run.
    std::vector<uint64_t> m_Notify;
    uint32_t m_NotifyRoom = 0;
    void ClearNotify();
    // Runs in blocks, each block of in copied into the given input buffers first.
    Signals RunThrough(std::vector<std::vector<float>>& inputs, const Signals& in,
                       const std::vector<int>& blocks);
    std::vector<std::string> m_ControlSymbols;
    static constexpr int MaxBlock = 8192;
};

// The text the module itself writes for the state made by randomising from rand() seeded with
// seed, selecting slot and breeding once from it.
std::string EvolvedPatch(unsigned seed, int slot);

Signals TestInputs(int frames);
// True when every sample of a and b is the same bit for bit; else where the first differs.
bool SameSamples(const Signals& a, const Signals& b, std::string* where);
void WriteWav(const std::string& path, const Signals& channels, int rate);
Signals ReadWav(const std::string& path, int* rate = nullptr);
std::string TempPath(const std::string& name);
int RunCommand(const std::string& command);

} // namespace lv2test
