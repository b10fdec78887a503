/*
 * Acts as a small LV2 host for tests, built on lilv. World loads the bundle and finds the plugin;
 * Instance instantiates it, ties its ports to buffers of its own and runs it block by block, with
 * UridMap turning URIs into numbers. Control messages queue up for the next run, and notifications
 * are read back after it. Other helpers save and restore state through callbacks and make, compare
 * and store test signals. A World has to outlive its Instances, which keep a reference to it.
 */
#include "Lv2TestHost.h"

#include <algorithm>

#include "dendrel/dendrel.h"
#include "lv2/dendrelURIs.h"

#include <lv2/atom/atom.h>
#include <lv2/atom/util.h>
#include <lv2/time/time.h>
#include <sndfile.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace lv2test {

// The feature structs point to members of this object and the handles to the object itself, so a
// UridMap must stay at one address. LV2 expects the null that ends the list.
UridMap::UridMap() {
    m_Map.handle = this;
    m_Map.map = map;
    m_Feature.URI = LV2_URID__map;
    m_Feature.data = &m_Map;
    m_Unmap.handle = this;
    m_Unmap.unmap = unmap;
    m_UnmapFeature.URI = LV2_URID__unmap;
    m_UnmapFeature.data = &m_Unmap;
    m_List[0] = &m_Feature;
    m_List[1] = &m_UnmapFeature;
    m_List[2] = nullptr;
}

// Ids are positions plus 1, because LV2 reserves 0. Id 0 and ids not yet given out return null.
const char* UridMap::unmap(LV2_URID_Unmap_Handle handle, LV2_URID urid) {
    auto* self = static_cast<UridMap*>(handle);
    return urid >= 1 && urid <= self->m_Uris.size() ? self->m_Uris[urid - 1].c_str() : nullptr;
}

LV2_URID UridMap::Map(const char* uri) {
    for (size_t k = 0; k < m_Uris.size(); k++)
        if (m_Uris[k] == uri)
            return LV2_URID(k + 1);
    m_Uris.push_back(uri);
    return LV2_URID(m_Uris.size());
}

LV2_URID UridMap::map(LV2_URID_Map_Handle handle, const char* uri) {
    auto* self = static_cast<UridMap*>(handle);
    // Counts requests made through the feature; the host's own lookups call Map directly and leave
    // the count alone.
    self->m_PluginCalls++;
    return self->Map(uri);
}

World::World() : m_World(lilv_world_new()) {
    const std::string folder = std::string("file://") + DENDREL_LV2_BUNDLE + "/";
    LilvNode* bundle = lilv_new_uri(m_World, folder.c_str());
    lilv_world_load_bundle(m_World, bundle);
    lilv_node_free(bundle);
    LilvNode* uri = lilv_new_uri(m_World, dendrel_lv2::PluginURI);
    m_Plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(m_World), uri);
    lilv_node_free(uri);
    if (m_Plugin)
        lilv_world_load_resource(m_World, lilv_plugin_get_uri(m_Plugin));
}

World::~World() {
    lilv_world_free(m_World);
}

// Without a map the plugin gets no features at all, and a failed instantiation becomes an
// exception. Ports are connected by class: audio to buffers of MaxBlock samples, atom to the
// message sequences, the others to a float holding the port's default.
Instance::Instance(World& world, bool withMap)
    : m_World(world), m_Instance(lilv_plugin_instantiate(
                          world.Plugin(), Rate, withMap ? world.Map().Features() : nullptr)) {
    if (!m_Instance)
        throw std::runtime_error("the plugin did not instantiate");
    const LilvPlugin* plugin = world.Plugin();
    const uint32_t ports = lilv_plugin_get_num_ports(plugin);
    LilvNode* audio = lilv_new_uri(world.Get(), LV2_CORE__AudioPort);
    LilvNode* input = lilv_new_uri(world.Get(), LV2_CORE__InputPort);
    LilvNode* atom = lilv_new_uri(world.Get(), LV2_ATOM__AtomPort);
    lv2_atom_forge_init(&m_Forge, world.Map().MapFeature());
    // Room for a flood of a few thousand small messages in one run.
    m_Sequence.resize(1 << 14);
    ClearSequence();
    m_Notify.resize(1024);
    ClearNotify();
    m_Controls.resize(ports);
    m_ControlSymbols.resize(ports);
    std::vector<float> defaults(ports);
    lilv_plugin_get_port_ranges_float(plugin, nullptr, nullptr, defaults.data());
    for (uint32_t p = 0; p < ports; p++) {
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin, p);
        if (lilv_port_is_a(plugin, port, audio)) {
            auto& set = lilv_port_is_a(plugin, port, input) ? m_In : m_Out;
            // Growing the outer vector moves the inner ones without moving their samples, so
            // addresses connected earlier stay valid.
            set.emplace_back(MaxBlock, 0.0f);
            lilv_instance_connect_port(m_Instance, p, set.back().data());
        } else if (lilv_port_is_a(plugin, port, atom)) {
            const bool in = lilv_port_is_a(plugin, port, input);
            lilv_instance_connect_port(m_Instance, p, in ? m_Sequence.data() : m_Notify.data());
        } else {
            m_Controls[p] = defaults[p];
            m_ControlSymbols[p] = lilv_node_as_string(lilv_port_get_symbol(plugin, port));
            lilv_instance_connect_port(m_Instance, p, &m_Controls[p]);
        }
    }
    lilv_node_free(audio);
    lilv_node_free(input);
    lilv_node_free(atom);
    lilv_instance_activate(m_Instance);
}

Instance::~Instance() {
    lilv_instance_deactivate(m_Instance);
    lilv_instance_free(m_Instance);
}

// Returns a reference to the float the port is connected to, so a value written through it is what
// the next run reads.
float& Instance::Control(const char* symbol) {
    for (size_t p = 0; p < m_ControlSymbols.size(); p++)
        if (m_ControlSymbols[p] == symbol)
            return m_Controls[p];
    throw std::runtime_error(std::string("no control port ") + symbol);
}

// Points the k-th audio input at the k-th output's buffer, so there must be at least as many
// outputs as inputs. Nothing connects m_In again, so a later Run on this instance would fill
// buffers the plugin no longer reads.
void Instance::ConnectInPlace() {
    const LilvPlugin* plugin = m_World.Plugin();
    LilvNode* audio = lilv_new_uri(m_World.Get(), LV2_CORE__AudioPort);
    LilvNode* input = lilv_new_uri(m_World.Get(), LV2_CORE__InputPort);
    int k = 0;
    for (uint32_t p = 0; p < lilv_plugin_get_num_ports(plugin); p++) {
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin, p);
        if (lilv_port_is_a(plugin, port, audio) && lilv_port_is_a(plugin, port, input))
            lilv_instance_connect_port(m_Instance, p, m_Out[k++].data());
    }
    lilv_node_free(audio);
    lilv_node_free(input);
}

// Starts an empty sequence timed in frames. Its frame stays open, and the forge updates the
// sequence's size as events are written, so the buffer can be run without a closing step.
void Instance::ClearSequence() {
    lv2_atom_forge_set_buffer(&m_Forge, reinterpret_cast<uint8_t*>(m_Sequence.data()),
                              m_Sequence.size() * sizeof(uint64_t));
    lv2_atom_forge_sequence_head(&m_Forge, &m_SequenceFrame, 0);
}

// Queues a transport position at a frame offset within the block. LV2 wants events in time order,
// so offsets must not go backwards. The pop closes the object and leaves the sequence open.
void Instance::SendPosition(int64_t frame, float speed, uint32_t at) {
    UridMap& map = m_World.Map();
    LV2_Atom_Forge_Frame object;
    lv2_atom_forge_frame_time(&m_Forge, at);
    lv2_atom_forge_object(&m_Forge, &object, 0, map.Map(LV2_TIME__Position));
    lv2_atom_forge_key(&m_Forge, map.Map(LV2_TIME__frame));
    lv2_atom_forge_long(&m_Forge, frame);
    lv2_atom_forge_key(&m_Forge, map.Map(LV2_TIME__speed));
    lv2_atom_forge_float(&m_Forge, speed);
    lv2_atom_forge_pop(&m_Forge, &object);
}

void Instance::Send(const LV2_Atom* atom) {
    if (!lv2_atom_forge_frame_time(&m_Forge, 0) ||
        !lv2_atom_forge_write(&m_Forge, atom, uint32_t(sizeof(LV2_Atom) + atom->size)))
        throw std::runtime_error("control sequence full");
}

void Instance::ClearNotify() {
    auto* seq = reinterpret_cast<LV2_Atom_Sequence*>(m_Notify.data());
    // LV2's convention for an output sequence: before the run the host sets the type Chunk and the
    // room after the header, here 8192 - 8 = 8184 bytes. A non-zero m_NotifyRoom can lower that,
    // not raise it.
    seq->atom.type = m_World.Map().Map(LV2_ATOM__Chunk);
    seq->atom.size = uint32_t(m_Notify.size() * sizeof(uint64_t) - sizeof(LV2_Atom));
    if (m_NotifyRoom)
        seq->atom.size = std::min(seq->atom.size, m_NotifyRoom);
}

std::vector<std::vector<uint8_t>> Instance::Notifications() {
    std::vector<std::vector<uint8_t>> events;
    const auto* seq = reinterpret_cast<const LV2_Atom_Sequence*>(m_Notify.data());
    if (seq->atom.type != m_World.Map().Map(LV2_ATOM__Sequence))
        return events;
    LV2_ATOM_SEQUENCE_FOREACH(seq, ev) {
        // Copies header and body, 8 bytes plus the body's size, so the events outlast the next
        // run.
        const auto* at = reinterpret_cast<const uint8_t*>(&ev->body);
        events.emplace_back(at, at + sizeof(LV2_Atom) + ev->body.size);
    }
    return events;
}

void Instance::RunFrames(int frames) {
    // The order matters: the plugin needs the room set before it runs, and clearing the queue
    // afterwards keeps messages from being delivered twice. Notifications stay readable until the
    // next run.
    ClearNotify();
    lilv_instance_run(m_Instance, uint32_t(frames));
    ClearSequence();
}

Signals Instance::Run(const Signals& in, const std::vector<int>& blocks) {
    return RunThrough(m_In, in, blocks);
}

Signals Instance::RunInPlace(const Signals& in, const std::vector<int>& blocks) {
    ConnectInPlace();
    return RunThrough(m_Out, in, blocks);
}

// Cuts the input into blocks, starting the list over when it runs out: 300 frames with blocks 64
// and 128 run as 64, 128, 64 and 44. The list must not be empty, and no block may exceed MaxBlock.
// Queued messages reach the first block, and afterwards just the last block's notifications
// remain.
Signals Instance::RunThrough(std::vector<std::vector<float>>& inputs, const Signals& in,
                             const std::vector<int>& blocks) {
    const size_t frames = in.empty() ? 0 : in[0].size();
    Signals out(m_Out.size(), std::vector<float>(frames));
    size_t done = 0;
    for (size_t b = 0; done < frames; b++) {
        const size_t n = std::min<size_t>(size_t(blocks[b % blocks.size()]), frames - done);
        for (size_t k = 0; k < inputs.size() && k < in.size(); k++)
            std::memcpy(inputs[k].data(), in[k].data() + done, n * sizeof(float));
        RunFrames(int(n));
        for (size_t k = 0; k < m_Out.size(); k++)
            std::memcpy(out[k].data() + done, m_Out[k].data(), n * sizeof(float));
        done += n;
    }
    return out;
}

float Instance::AsFloat(const void* value, uint32_t type) {
    UridMap& map = m_World.Map();
    if (type == map.Map(LV2_ATOM__Int))
        return float(*static_cast<const int32_t*>(value));
    if (type == map.Map(LV2_ATOM__Double))
        return float(*static_cast<const double*>(value));
    if (type == map.Map(LV2_ATOM__Float))
        return *static_cast<const float*>(value);
    throw std::runtime_error("port value of an unexpected type");
}

const LV2_State_Interface* Instance::State() const {
    return static_cast<const LV2_State_Interface*>(
        lilv_instance_get_extension_data(m_Instance, LV2_STATE__interface));
}

namespace {
struct Retrieval {
    const std::string* Text;
    LV2_URID Key;
    LV2_URID Type;
};

const void* retrieve(LV2_State_Handle handle, uint32_t key, size_t* size, uint32_t* type,
                     uint32_t* flags) {
    auto* r = static_cast<Retrieval*>(handle);
    if (key != r->Key)
        return nullptr;
    *size = r->Text->size() + 1;
    *type = r->Type;
    *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
    return r->Text->c_str();
}

struct Storage {
    LV2_URID Key;
    std::string Text;
};

LV2_State_Status store(LV2_State_Handle handle, uint32_t key, const void* value, size_t size,
                       uint32_t, uint32_t) {
    auto* s = static_cast<Storage*>(handle);
    // Drops the terminating zero: abc stored as 4 bytes becomes a text of 3 characters. Without
    // the size test, 0 - 1 would wrap to a huge length.
    if (key == s->Key && size > 0)
        s->Text.assign(static_cast<const char*>(value), size - 1);
    return LV2_STATE_SUCCESS;
}
// Keeps the bytes as they come, terminator included, so retrieve_from can hand back exactly what
// was saved.
LV2_State_Status store_all(LV2_State_Handle handle, uint32_t key, const void* value, size_t size,
                           uint32_t type, uint32_t flags) {
    (*static_cast<Properties*>(handle))[key] = {std::string(static_cast<const char*>(value), size),
                                                type, flags};
    return LV2_STATE_SUCCESS;
}

const void* retrieve_from(LV2_State_Handle handle, uint32_t key, size_t* size, uint32_t* type,
                          uint32_t* flags) {
    const auto& properties = *static_cast<const Properties*>(handle);
    auto found = properties.find(key);
    if (found == properties.end())
        return nullptr;
    *size = found->second.value.size();
    *type = found->second.type;
    *flags = found->second.flags;
    return found->second.value.data();
}
} // namespace

Properties Instance::SaveAll() {
    Properties p;
    if (State()->save(lilv_instance_get_handle(m_Instance), store_all, &p, 0,
                      m_World.Map().Features()) != LV2_STATE_SUCCESS)
        throw std::runtime_error("the plugin did not save");
    return p;
}

LV2_State_Status Instance::RestoreAll(const Properties& properties) {
    return State()->restore(lilv_instance_get_handle(m_Instance), retrieve_from,
                            const_cast<Properties*>(&properties), 0, m_World.Map().Features());
}

// Type 0 selects an atom String; another value offers the same text under a different type.
LV2_State_Status Instance::RestoreText(const std::string& text, LV2_URID type) {
    UridMap& map = m_World.Map();
    Retrieval r{&text, map.Map(dendrel_lv2::PatchURI), type ? type : map.Map(LV2_ATOM__String)};
    return State()->restore(lilv_instance_get_handle(m_Instance), retrieve, &r, 0, map.Features());
}

std::string Instance::SavedText() {
    UridMap& map = m_World.Map();
    Storage s{map.Map(dendrel_lv2::PatchURI), {}};
    State()->save(lilv_instance_get_handle(m_Instance), store, &s, 0, map.Features());
    return s.Text;
}

std::string EvolvedPatch(unsigned seed, int slot) {
    // Seeded before the dendrel is built, so draws from std::rand during its construction would
    // follow from the seed too.
    std::srand(seed);
    dendrel m;
    m.Clear();
    m.SetCurrent(slot);
    m.SetMutation(0.1f);
    m.Breed();
    std::ostringstream s;
    m.StreamOut(s);
    return s.str();
}

// Compares bits, so 0 and -0 differ while NaNs with equal bits match. b must be at least as large
// as a. The first difference is described in where, with channels counted from 1 and samples from
// 0.
bool SameSamples(const Signals& a, const Signals& b, std::string* where) {
    for (size_t k = 0; k < a.size(); k++)
        for (size_t n = 0; n < a[k].size(); n++)
            if (std::memcmp(&a[k][n], &b[k][n], sizeof(float)) != 0) {
                *where = "out " + std::to_string(k + 1) + " sample " + std::to_string(n) + ": " +
                         std::to_string(a[k][n]) + " vs " + std::to_string(b[k][n]);
                return false;
            }
    return true;
}

// Different sines on every input, and noise on the last one, all below full scale.
Signals TestInputs(int frames) {
    Signals in(Channels, std::vector<float>(size_t(frames)));
    unsigned noise = 12345;
    for (int n = 0; n < frames; n++) {
        for (int k = 0; k < Channels - 1; k++)
            in[k][n] = float(0.8 * std::sin(2.0 * M_PI * (70.0 + 45.0 * k) * n / Rate));
        // Unsigned arithmetic wraps, and the fixed start makes the noise repeatable. The upper 24
        // bits fit a float exactly: 8388608 / 2^24 = 0.5, and 0.5 * 1.6 - 0.8 = 0.
        noise = noise * 1103515245u + 12345u;
        in[Channels - 1][n] = float(noise >> 8) / float(1u << 24) * 1.6f - 0.8f;
    }
    return in;
}

// Needs at least one channel, with the others no shorter than the first. Sample n of channel c
// goes to n * channels + c, so with two channels frame 3 of channel 1 is at 7. The float format
// stores samples without quantising them.
void WriteWav(const std::string& path, const Signals& channels, int rate) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = int(channels.size());
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f)
        throw std::runtime_error("cannot write " + path);
    const size_t frames = channels[0].size();
    std::vector<float> interleaved(frames * channels.size());
    for (size_t n = 0; n < frames; n++)
        for (size_t c = 0; c < channels.size(); c++)
            interleaved[n * channels.size() + c] = channels[c][n];
    sf_writef_float(f, interleaved.data(), sf_count_t(frames));
    sf_close(f);
}

Signals ReadWav(const std::string& path, int* rate) {
    // Zeroed because libsndfile wants format 0 when it opens a file for reading.
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f)
        throw std::runtime_error("cannot read " + path);
    std::vector<float> interleaved(size_t(info.frames) * size_t(info.channels));
    sf_readf_float(f, interleaved.data(), info.frames);
    sf_close(f);
    if (rate)
        *rate = info.samplerate;
    Signals out(size_t(info.channels), std::vector<float>(size_t(info.frames)));
    for (size_t n = 0; n < size_t(info.frames); n++)
        for (size_t c = 0; c < size_t(info.channels); c++)
            out[c][n] = interleaved[n * size_t(info.channels) + c];
    return out;
}

std::string TempPath(const std::string& name) {
    const char* dir = std::getenv("TMPDIR");
    // The process id keeps test processes running side by side from sharing a file.
    return std::string(dir ? dir : "/tmp") + "/dendrel-lv2-" + std::to_string(getpid()) + "-" +
           name;
}

int RunCommand(const std::string& command) {
    const int status = std::system(command.c_str());
    // std::system returns a wait status, from which the exit code has to be extracted; a shell
    // that did not exit normally gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace lv2test
