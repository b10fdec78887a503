#include "lv2/PendingState.h"

#include "lv2/SavedState.h"

#include <cstring>

namespace {
// The history a load without one leaves: the step the load records on top of the instance's
// own, unless that is empty (a fresh instance, whose networks were never the user's) or the
// load changes nothing, as the core's patch load records it.
std::string HistoryAfterLoad(const StateSnapshot::State& now, const Patch& loaded) {
    GenerationHistory h;
    if (!h.Deserialise(now.History.data(), now.History.size()))
        return now.History;
    if (h.UndoSteps() == 0 && h.RedoSteps() == 0)
        return now.History;
    if (loaded.Current == now.patch.Current &&
        std::memcmp(loaded.Genome, now.patch.Genome, sizeof loaded.Genome) == 0)
        return now.History;
    Generation before;
    std::memcpy(before.Genome, now.patch.Genome, sizeof before.Genome);
    before.Current = now.patch.Current;
    before.Mutation = now.Mutation;
    h.Record(before);
    return h.Serialise();
}
} // namespace

PendingState::PendingState() : m_States(new State[3]) {}

void PendingState::Offer(const SavedState& state, const StateSnapshot::State& now) {
    std::lock_guard<std::mutex> one(m_Lock);
    State& back = m_States[m_Back];
    back.patch = state.GetPatch();
    back.HasMutation = state.HasMutation();
    back.Mutation = state.Mutation();
    back.HasHistory = state.HasHistory();
    // A damaged history loads as an empty one.
    if (!state.History() || !back.History.Deserialise(state.History(), state.HistorySize()))
        back.History.Clear();
    back.Number = ++m_Offered;

    m_Expected.patch = back.patch;
    // Without a rate of its own the state takes the control's at the next run; until then the
    // rate the instance holds is the best guess.
    m_Expected.Mutation = back.HasMutation ? back.Mutation : now.Mutation;
    m_Expected.History =
        back.HasHistory ? back.History.Serialise() : HistoryAfterLoad(now, back.patch);

    // Before the copy, so that the run taking the copy takes this too, and no later run does.
    OfferRest();
    // Release: the copy's contents go with it; acquire: so does the one taken back.
    m_Back = int(m_Middle.exchange(unsigned(m_Back) | Fresh, std::memory_order_acq_rel) & 3u);
}

PendingState::State* PendingState::Take() {
    if (!(m_Middle.load(std::memory_order_relaxed) & Fresh))
        return nullptr;
    m_Front = int(m_Middle.exchange(unsigned(m_Front), std::memory_order_acq_rel) & 3u);
    return &m_States[m_Front];
}

StateSnapshot::State PendingState::ForSave(StateSnapshot& snapshot) {
    std::lock_guard<std::mutex> one(m_Lock);
    if (m_Applied.load(std::memory_order_acquire) < m_Offered)
        return m_Expected;
    return snapshot.Read();
}
