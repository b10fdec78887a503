// Reading a state that an LV2 host saved: the patch text, the mutation rate and the history of
// generations, each taken only if it holds nothing this plugin never writes. Everything is read
// and checked before anything is applied, so a refused state leaves the instance as it was.
//
// Stricter than the module's patch reading in the synthesiser, which tolerates what a user may
// have typed: a state a host saved came from this plugin, so a slot outside 0..3, genome numbers
// outside 0..255, another version, text after the patch or a rate outside 0..100 mean damage.
//
// Called on the host's thread for state (restore); allocates.
#pragma once

#include "core/Patch.h"

#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <cstddef>

struct StateKeys {
    LV2_URID Patch = 0, String = 0;
    LV2_URID History = 0, Chunk = 0;
    LV2_URID Mutation = 0, Int = 0;
};

class SavedState {
public:
    // Success, or why the state is refused: no patch, a value of the wrong type, or one that
    // is not what the plugin writes.
    LV2_State_Status Read(LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle,
                          const StateKeys& keys);

    const Patch& GetPatch() const { return m_Patch; }
    // A state saved before the rate was part of it has none: the host's control holds it.
    bool HasMutation() const { return m_HasMutation; }
    int Mutation() const { return m_Mutation; }
    // The history's compact form, valid until restore returns; null when the state has none or
    // a damaged one (cut short, another header), which loads as an empty history.
    const void* History() const { return m_History; }
    std::size_t HistorySize() const { return m_HistorySize; }
    // The state holds a history, whole or damaged (any type); without one it is a preset or was
    // saved before there was one.
    bool HasHistory() const { return m_HasHistory; }

    static constexpr int MaxMutation = 100;

private:
    Patch m_Patch;
    bool m_HasMutation = false;
    int m_Mutation = 0;
    const void* m_History = nullptr;
    std::size_t m_HistorySize = 0;
    bool m_HasHistory = false;
};
