#include "dendrel/dendrel.h"

#include "dendrel/dendrelGUI.h"

#include <FL/Fl.H>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <istream>
#include <ostream>

using namespace dendrel_shape;

namespace {
// Relaxed: it only labels a diagnostic, and costs one plain store per slot and evaluation.
std::atomic<int> g_EvaluatedSlot{0};

const char* const PortTips[] = {"in 1",  "in 2",  "in 3",  "in 4",  "in 5",  "in 6",
                                "in 7",  "in 8",  "out 1", "out 2", "out 3", "out 4",
                                "out 5", "out 6", "out 7", "out 8"};

// The hold fills are most of a block's stores: four samples a store, then the rest one by one.
void Hold(float* o, int from, int to, float v) {
    const float four[4] = {v, v, v, v};
    int i = from;
    for (; i + 4 <= to; i += 4)
        std::memcpy(o + i, four, sizeof four);
    for (; i < to; i++)
        o[i] = v;
}
} // namespace

dendrel::dendrel() : m_Current(0), m_Mutation(2) {
    // Nothing reads the genomes before the first randomise, breed or patch, except a patch
    // written before then: it holds zeros rather than whatever memory held.
    std::memset(m_Genome, 0, sizeof(m_Genome));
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
    }
    Process(in, out, N, 0);

    if (m_GUI)
        m_GUI->redraw();
    Fl::check();
}

void dendrel::Process(const float* const* in, float* const* out, int Frames, long Offset) {
    // Read directly, not through get_output: k is always in range here, and a call per store
    // would keep the values out of registers.
    const float* held = m_Net[m_Current].outputs;
    int phase = int(Offset % EvalPeriod);
    if (phase < 0)
        phase += EvalPeriod;
    for (int n = 0; n < Frames;) {
        if (phase == 0) {
            for (int slot = 0; slot < NumSlots; slot++) {
                neural_net& net = m_Net[slot];
                g_EvaluatedSlot.store(slot, std::memory_order_relaxed);
                for (int k = 0; k < NumInputs; k++)
                    net.inputs[k] = in[k] ? in[k][n] : 0.0f;
                net.run();
                // Written after every slot's step: an input wired to one of our own outputs must
                // see, at the next slot, the value the step before it left.
                for (int k = 0; k < NumOutputs; k++)
                    if (out[k])
                        out[k][n] = held[k];
            }
            n++;
            phase = 1;
        }
        // Between evaluations every output holds the current network's last outputs.
        const int end = std::min(Frames, n + (EvalPeriod - phase));
        for (int k = 0; k < NumOutputs; k++)
            if (out[k])
                Hold(out[k], n, end, held[k]);
        phase = (phase + end - n) % EvalPeriod;
        n = end;
    }
}

int dendrel::EvaluatedSlot() {
    return g_EvaluatedSlot.load(std::memory_order_relaxed);
}

OmbrixPluginGUI* dendrel::CreateGUI() {
    m_GUI = new dendrelGUI(m_PluginInfo.Width, m_PluginInfo.Height, this, m_HostInfo);
    m_GUI->hide();
    Clear();
    return m_GUI;
}

void dendrel::Clear() {
    for (int i = 0; i < NumSlots; i++) {
        for (unsigned char& b : m_Genome[i])
            b = static_cast<unsigned char>(rand() & 0xff);
        RebuildSlot(i);
    }
}

void dendrel::Breed() {
    for (int i = 0; i < NumSlots; i++) {
        if (i == m_Current)
            continue;
        for (int j = 0; j < GenomeBytes; j++) {
            if (rand() % 100 < m_Mutation)
                m_Genome[i][j] = static_cast<unsigned char>(rand() & 0xff);
            else
                m_Genome[i][j] = m_Genome[m_Current][j];
        }
        RebuildSlot(i);
    }
}

void dendrel::SetMutation(float s) {
    // Truncated, not rounded: the float nearest 0.02 lies below it and gives 1 percent.
    const double percent = double(s) * 100.0;
    if (std::isnan(percent))
        m_Mutation = 0;
    else
        m_Mutation = int(std::clamp(percent, double(INT_MIN), double(INT_MAX)));
}

void dendrel::RebuildSlot(int i) {
    neural_net& net = m_Net[i];
    net.build(m_Genome[i]);
    auto* gui = static_cast<dendrelGUI*>(m_GUI);
    if (!gui)
        return;
    gui->SetNeuron(i, &net);
    gui->ClearConnections(i);
    for (int j = 0; j < net_shape::NumNeurons; j++)
        for (int source : net.neurons[j].sources)
            if (source != net_shape::NoSource)
                gui->AddConnection(i, source, j);
    for (int k = 0; k < NumOutputs; k++)
        if (net.output_sources[k] != net_shape::NoSource)
            gui->AddConnection(i, net.output_sources[k], net_shape::NumNeurons + k);
}

void dendrel::StreamOut(std::ostream& s) {
    s << m_Version << " " << m_Current << " ";
    for (const auto& genome : m_Genome) {
        for (unsigned char b : genome)
            s << unsigned(b) << " ";
        s << std::endl;
    }
}

void dendrel::StreamIn(std::istream& s) {
    // Everything is read before anything is applied, so a patch that is not whole loses nothing.
    int numbers[PatchNumbers];
    for (int& n : numbers)
        if (!(s >> n))
            return;

    // numbers[0] is the version: any value is accepted.
    SetCurrent(numbers[1]);
    auto* gui = static_cast<dendrelGUI*>(m_GUI);
    if (gui)
        gui->SetCurrent(m_Current);
    const int* byte = numbers + 2;
    for (int i = 0; i < NumSlots; i++) {
        for (unsigned char& b : m_Genome[i])
            b = static_cast<unsigned char>(unsigned(*byte++) & 0xff);
        RebuildSlot(i);
    }
    if (gui) {
        gui->UpdateValues();
        gui->redraw();
    }
}
