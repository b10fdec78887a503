#include "dendrel/dendrel.h"

#include "core/HeardInputs.h"
#include "core/NetworkScreen.h"
#include "core/PlatformRandom.h"
#include "dendrel/ScreenWorker.h"
#include "dendrel/dendrelGUI.h"

#include <FL/Fl.H>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <istream>
#include <iterator>
#include <ostream>
#include <string>

using namespace dendrel_shape;

namespace {
// rand() for the worker, the only thread that draws while screening is on.
PlatformRandom g_Random;

// Evaluations per second as the module runs: every 50 samples from the start of each block.
double EvaluationsPerSecond(const HostInfo& host) {
    const int block = host.BlockSize > 0 ? host.BlockSize : 1;
    return double(host.SampleRate) / block * ((block + EvalPeriod - 1) / EvalPeriod);
}

// Instances alive in this process. With a few, everything a block reads stays in the cache from
// one block to the next; with more than the second level cache holds the state of, it starts
// cold, and asking for it ahead pays where with a few it would only cost.
std::atomic<int> g_Instances{0};
constexpr int ManyInstances = 32;

// How much of each output Execute asks for ahead of the fills: a block of the usual sizes, no
// more than the first level cache holds beside the networks.
constexpr int PrefetchedFrames = 256;

constexpr std::uintptr_t LineBytes = 64;

// Every cache line from one address up to another, in order.
void PrefetchLines(const void* from, const void* to) {
    const auto* line = static_cast<const char*>(from) - (std::uintptr_t(from) & (LineBytes - 1));
#pragma GCC unroll 8
    for (; line < static_cast<const char*>(to); line += LineBytes)
        __builtin_prefetch(line);
}

const char* const PortTips[] = {"in 1",  "in 2",  "in 3",  "in 4",  "in 5",  "in 6",
                                "in 7",  "in 8",  "out 1", "out 2", "out 3", "out 4",
                                "out 5", "out 6", "out 7", "out 8"};
} // namespace

dendrel::dendrel() {
    g_Instances.fetch_add(1, std::memory_order_relaxed);
    m_Core.SetRebuildListener(PublishSlot, this);
    m_PluginInfo.Name = "dendrel";
    m_PluginInfo.Width = EditorWidth;
    m_PluginInfo.Height = EditorHeight;
    m_PluginInfo.NumInputs = NumInputs;
    m_PluginInfo.NumOutputs = NumOutputs;
    m_PluginInfo.PortTips.assign(std::begin(PortTips), std::end(PortTips));
}

// The worker goes first: it may still be drawing for this instance.
dendrel::~dendrel() {
    m_Screen.reset();
    g_Instances.fetch_sub(1, std::memory_order_relaxed);
}

PluginInfo& dendrel::Initialise(const HostInfo* Host) {
    return OmbrixPlugin::Initialise(Host);
}

void dendrel::PrefetchState() const {
    // The port tables, the hints beside them and the selected slot; what follows the networks:
    // the processor's record of the last block's buffers and the screening pointers; then the
    // networks.
    PrefetchLines(&m_Input, reinterpret_cast<const char*>(&m_Core) + 1);
    PrefetchLines(&m_Core.GetNet(NumSlots - 1) + 1, &m_Screen + 1);
    // The four networks as the lanes read them: each one's inputs first, then neuron by neuron
    // the four side by side.
    const char* net[NumSlots];
    for (int j = 0; j < NumSlots; j++)
        net[j] = reinterpret_cast<const char*>(&m_Core.GetNet(j));
    for (std::uintptr_t at = 0; at < sizeof(neural_net) + LineBytes - 1; at += LineBytes)
        for (const char* n : net)
            __builtin_prefetch(n + std::min<std::uintptr_t>(at, sizeof(neural_net) - 1));
}

// Allocates nothing, takes no lock; the toolkit's one check per block is its only system call.
void dendrel::Execute() {
    if (!m_HostInfo)
        return;
    const int N = m_HostInfo->BlockSize;
    // With many instances everything below starts cold. What the port walk waits on goes first,
    // then the networks, so that the misses overlap rather than follow one another.
    const bool cold = g_Instances.load(std::memory_order_relaxed) > ManyInstances;
    if (cold) {
        for (const Sample* s : m_OutputHints)
            __builtin_prefetch(s);
        PrefetchState();
    }
    // A port the host removed, left unconnected or sized below the block counts as absent:
    // absent inputs read 0 and absent outputs are skipped, so nothing is touched past a buffer.
    const float* in[NumInputs];
    float* out[NumOutputs];
    Sample* seen[NumOutputs];
    const int inputs = int(m_Input.size()), outputs = int(m_Output.size());
    for (int k = 0; k < NumInputs; k++) {
        const Sample* s = k < inputs ? m_Input[k] : nullptr;
        in[k] = s && s->m_Length >= N ? s->m_Data : nullptr;
    }
    for (int k = 0; k < NumOutputs; k++) {
        Sample* s = k < outputs ? m_Output[k] : nullptr;
        seen[k] = s;
        out[k] = s && s->m_Length >= N ? s->m_Data : nullptr;
        // Stored only when it changes, so that a header stays clean in the cache.
        if (out[k] && N > 0 && s->m_IsEmpty)
            s->m_IsEmpty = false;
    }
    if (!std::equal(std::begin(seen), std::end(seen), m_OutputHints))
        std::copy(std::begin(seen), std::end(seen), m_OutputHints);
    // The outputs' first lines for writing: the evaluations come before the fills, time enough
    // for them to arrive. Further on the processor's own prefetch follows the fill.
    if (cold) {
        const int ahead = std::min(N, PrefetchedFrames);
        for (float* o : out)
            if (o)
#pragma GCC unroll 4
                for (int i = 0; i < ahead; i += int(LineBytes / sizeof(float)))
                    __builtin_prefetch(o + i, 1);
    }
    if (m_Screen)
        m_Heard->Record(in, N, 0);
    m_Core.Process(in, out, N, 0);
    if (m_Screen && m_Screen->Busy()) {
        if (m_Screen->Poll(m_Core)) {
            m_RanOut = m_Screen->LastRanOut();
            ShowValues();
        }
        RunWaiting();
    }

    if (m_GUI)
        m_GUI->redraw();
    Fl::check();
}

OmbrixPluginGUI* dendrel::CreateGUI() {
    m_GUI = new dendrelGUI(m_PluginInfo.Width, m_PluginInfo.Height, this, m_HostInfo);
    m_GUI->hide();
    if (m_Screen) {
        // The first networks are screened here, on the session's start, before any block.
        NetworkScreen screen(EvaluationsPerSecond(*m_HostInfo));
        screen.SetInputs(m_StartFrames.get(), m_StartCount, true);
        ScreenResult result;
        screen.Randomise(g_Random, m_Core, result);
        m_Core.ApplyScreened(result);
        for (int n = 0; n < NumSlots; n++)
            if (result.RanOut[n])
                m_RanOut |= 1 << n;
        m_StartFrames.reset();
    } else {
        Clear();
    }
    // The genomes before the first randomise were never the user's: nothing to go back to.
    m_Core.GetHistory().Clear();
    return m_GUI;
}

void dendrel::Clear() {
    if (m_Screen) {
        Ask(Action::Randomise);
        return;
    }
    PlatformRandom random;
    m_Core.Clear(random);
}

void dendrel::Breed() {
    if (m_Screen) {
        Ask(Action::Breed);
        return;
    }
    PlatformRandom random;
    m_Core.Breed(random);
}

bool dendrel::EnableScreening(const float* const* start, int frames) {
    if (!m_HostInfo || m_Screen)
        return false;
    const double perSecond = EvaluationsPerSecond(*m_HostInfo);
    const int block = std::max(m_HostInfo->BlockSize, 1);
    // The start's evaluation samples, block by block as Execute will take them.
    const int wanted = NetworkScreen(perSecond).InputCapacity();
    HeardInputs first(wanted + block);
    for (int at = 0; start && at < frames && first.Count() < wanted; at += block) {
        const float* in[NumInputs];
        for (int k = 0; k < NumInputs; k++)
            in[k] = start[k] ? start[k] + at : nullptr;
        first.Record(in, std::min(block, frames - at), 0);
    }
    m_StartFrames.reset(new float[size_t(first.Capacity()) * NumInputs]);
    m_StartCount = first.CopyLatest(m_StartFrames.get(), first.Capacity());
    m_Heard = std::make_unique<HeardInputs>(int(std::lround(perSecond)));
    m_Screen = std::make_unique<ScreenWorker>(perSecond, g_Random);
    return true;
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
    Settle();
    WritePatch(s, m_Core.GetPatch(), m_Version);
}

void dendrel::StreamIn(std::istream& s) {
    Settle();
    Patch p = m_Core.GetPatch();
    if (!ReadPatch(s, p))
        return;
    // The version is read and ignored; the editor shows the slot before the genomes change. The
    // reader kept the slot already held if the patch's lies outside 0..3.
    auto* gui = static_cast<dendrelGUI*>(m_GUI);
    if (gui)
        gui->SetCurrent(p.Current);
    m_Core.SetPatch(p);
    m_RanOut = 0;
    ShowValues();
}

void dendrel::Undo() {
    if (m_Screen) {
        Ask(Action::Undo);
        return;
    }
    if (m_Core.Undo())
        ShowValues();
}

void dendrel::Redo() {
    if (m_Screen) {
        Ask(Action::Redo);
        return;
    }
    if (m_Core.Redo())
        ShowValues();
}

void dendrel::Ask(Action a) {
    // A flood of clicks beyond what waits already is dropped rather than kept without bound.
    if (m_NumWaiting == MaxWaiting)
        return;
    m_Waiting[(m_FirstWaiting + m_NumWaiting) % MaxWaiting] = a;
    m_NumWaiting++;
    RunWaiting();
}

void dendrel::RunWaiting() {
    while (m_NumWaiting > 0 && !m_Screen->Busy()) {
        const Action a = m_Waiting[m_FirstWaiting];
        m_FirstWaiting = (m_FirstWaiting + 1) % MaxWaiting;
        m_NumWaiting--;
        switch (a) {
        case Action::Randomise:
            m_Screen->Request(ScreenResult::Kind::Randomise, m_Core, *m_Heard);
            break;
        case Action::Breed:
            m_Screen->Request(ScreenResult::Kind::Breed, m_Core, *m_Heard);
            break;
        case Action::Undo:
        case Action::Redo:
            if (a == Action::Undo ? m_Core.Undo() : m_Core.Redo()) {
                m_RanOut = 0;
                ShowValues();
            }
            break;
        }
    }
}

void dendrel::Settle() {
    if (!m_Screen)
        return;
    while (m_Screen->Busy() || m_NumWaiting > 0) {
        if (m_Screen->Finish(m_Core)) {
            m_RanOut = m_Screen->LastRanOut();
            ShowValues();
        }
        RunWaiting();
    }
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
    Settle();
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
