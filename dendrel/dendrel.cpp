#include "dendrel/dendrel.h"

#include "core/PlatformRandom.h"
#include "dendrel/dendrelGUI.h"

#include <FL/Fl.H>

#include <istream>
#include <iterator>
#include <ostream>
#include <string>

using namespace dendrel_shape;

namespace {
const char* const PortTips[] = {"in 1",  "in 2",  "in 3",  "in 4",  "in 5",  "in 6",
                                "in 7",  "in 8",  "out 1", "out 2", "out 3", "out 4",
                                "out 5", "out 6", "out 7", "out 8"};
} // namespace

dendrel::dendrel() {
    m_Core.SetRebuildListener(PublishSlot, this);
    m_PluginInfo.Name = "dendrel";
    m_PluginInfo.Width = EditorWidth;
    m_PluginInfo.Height = EditorHeight;
    m_PluginInfo.NumInputs = NumInputs;
    m_PluginInfo.NumOutputs = NumOutputs;
    m_PluginInfo.PortTips.assign(std::begin(PortTips), std::end(PortTips));
}

dendrel::~dendrel() = default;

PluginInfo& dendrel::Initialise(const HostInfo* Host) {
    return OmbrixPlugin::Initialise(Host);
}

void dendrel::Execute() {
    if (!m_HostInfo)
        return;
    const int N = m_HostInfo->BlockSize;
    // With many instances everything below starts cold: the networks and the outputs' headers
    // are fetched at once rather than one miss after another. (The inputs are mostly other
    // modules' outputs, written just before.)
    m_Core.PrefetchNetworks();
    for (const Sample* s : m_Output)
        __builtin_prefetch(s);
    // A port the host removed, left unconnected or sized below the block counts as absent:
    // absent inputs read 0 and absent outputs are skipped, so nothing is touched past a buffer.
    const float* in[NumInputs];
    float* out[NumOutputs];
    for (int k = 0; k < NumInputs; k++) {
        const Sample* s = k < int(m_Input.size()) ? m_Input[k] : nullptr;
        in[k] = s && s->m_Length >= N ? s->m_Data : nullptr;
    }
    for (int k = 0; k < NumOutputs; k++) {
        Sample* s = k < int(m_Output.size()) ? m_Output[k] : nullptr;
        out[k] = s && s->m_Length >= N ? s->m_Data : nullptr;
        if (out[k] && N > 0)
            s->m_IsEmpty = false;
        // The start of each output for writing; the processor's own prefetch follows the fill.
        if (out[k])
            __builtin_prefetch(out[k], 1);
    }
    m_Core.Process(in, out, N, 0);

    if (m_GUI)
        m_GUI->redraw();
    Fl::check();
}

OmbrixPluginGUI* dendrel::CreateGUI() {
    m_GUI = new dendrelGUI(m_PluginInfo.Width, m_PluginInfo.Height, this, m_HostInfo);
    m_GUI->hide();
    Clear();
    // The genomes before the first randomise were never the user's: nothing to go back to.
    m_Core.GetHistory().Clear();
    return m_GUI;
}

void dendrel::Clear() {
    PlatformRandom random;
    m_Core.Clear(random);
}

void dendrel::Breed() {
    PlatformRandom random;
    m_Core.Breed(random);
}

void dendrel::SetMutation(float s) {
    m_Core.SetMutationPercent(dendrelCore::TruncatedPercent(s));
}

void dendrel::PublishSlot(void* self, int i) {
    auto* module = static_cast<dendrel*>(self);
    auto* gui = static_cast<dendrelGUI*>(module->m_GUI);
    if (!gui)
        return;
    const neural_net& net = module->m_Core.GetNet(i);
    gui->SetNeuron(i, &net);
    gui->ClearConnections(i);
    for_each_connection(net, [&](int from, int to) { gui->AddConnection(i, from, to); });
}

void dendrel::StreamOut(std::ostream& s) {
    WritePatch(s, m_Core.GetPatch(), m_Version);
}

void dendrel::StreamIn(std::istream& s) {
    Patch p = m_Core.GetPatch();
    if (!ReadPatch(s, p))
        return;
    // The version is read and ignored; the editor shows the slot before the genomes change. The
    // reader kept the slot already held if the patch's lies outside 0..3.
    auto* gui = static_cast<dendrelGUI*>(m_GUI);
    if (gui)
        gui->SetCurrent(p.Current);
    m_Core.SetPatch(p);
    ShowValues();
}

void dendrel::Undo() {
    if (m_Core.Undo())
        ShowValues();
}

void dendrel::Redo() {
    if (m_Core.Redo())
        ShowValues();
}

void dendrel::ShowValues() {
    auto* gui = static_cast<dendrelGUI*>(m_GUI);
    if (!gui)
        return;
    gui->SetCurrent(m_Core.GetCurrent());
    gui->UpdateValues();
    gui->redraw();
}

void dendrel::StreamOutHistory(std::ostream& s) {
    const std::string form = m_Core.GetHistory().Serialise(m_Core.Now());
    s.write(form.data(), std::streamsize(form.size()));
}

bool dendrel::StreamInHistory(std::istream& s) {
    const std::string form{std::istreambuf_iterator<char>(s), std::istreambuf_iterator<char>()};
    // A history saved with other genomes or another slot belongs to another patch: left beside
    // it by a session whose history could not be written, or by another session's.
    Generation saved;
    const bool tied = GenerationHistory::LiveStateOf(form.data(), form.size(), saved);
    Generation now = m_Core.Now();
    if (tied) {
        now.Mutation = saved.Mutation;
        if (saved != now)
            return false;
    }
    if (!m_Core.GetHistory().Deserialise(form.data(), form.size()))
        return false;
    // The patch holds no rate; the history's live state does.
    if (tied) {
        m_Core.SetMutationPercent(saved.Mutation);
        ShowValues();
    }
    return true;
}
