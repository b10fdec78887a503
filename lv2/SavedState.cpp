/*
 * Fetches a saved state through the host's retrieve function and checks each value before keeping
 * it. The patch is required; the mutation rate and the history may be absent. An error ends the
 * read at once, but members set earlier keep their new values, so they count only after success.
 */
#include "lv2/SavedState.h"

#include "core/GenerationHistory.h"

#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {
// The patch text with its terminating null, or without one; nothing may follow a null.
bool ReadText(const void* value, size_t size, Patch& p) {
    const char* text = static_cast<const char*>(value);
    const size_t length = strnlen(text, size);
    // "ab" with one null has size 3 and passes, as 2 + 1 is not below 3; with two nulls the size
    // is 4 and it is refused.
    if (length + 1 < size)
        return false;
    std::istringstream s(std::string(text, length));
    // Every note is something tolerated that the plugin never writes.
    std::vector<PatchNote> notes;
    return ReadPatch(s, p, &notes) && notes.empty();
}
} // namespace

LV2_State_Status SavedState::Read(LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle,
                                  const StateKeys& keys) {
    size_t size = 0;
    uint32_t type = 0;
    uint32_t flags = 0;
    const void* value = retrieve(handle, keys.Patch, &size, &type, &flags);
    if (!value)
        return LV2_STATE_ERR_NO_PROPERTY;
    if (type != keys.String)
        return LV2_STATE_ERR_BAD_TYPE;
    if (!ReadText(value, size, m_Patch))
        return LV2_STATE_ERR_UNKNOWN;

    value = retrieve(handle, keys.Mutation, &size, &type, &flags);
    m_HasMutation = value != nullptr;
    if (value) {
        if (type != keys.Int || size != sizeof(int32_t))
            return LV2_STATE_ERR_BAD_TYPE;
        // Copied out because the host's pointer need not be aligned for an int32_t.
        int32_t rate;
        std::memcpy(&rate, value, sizeof rate);
        if (rate < 0 || rate > MaxMutation)
            return LV2_STATE_ERR_UNKNOWN;
        m_Mutation = rate;
    }

    value = retrieve(handle, keys.History, &size, &type, &flags);
    m_HasHistory = value != nullptr;
    // A history of another type is treated like a damaged one: m_HasHistory stays set, m_History
    // is not assigned, and the load goes on.
    if (!value || type != keys.Chunk)
        return LV2_STATE_SUCCESS;
    switch (GenerationHistory::Check(value, size, 0, MaxMutation)) {
    case GenerationHistory::Form::Whole:
        // Keeps the host's pointer, not a copy, so the history must be used before the restore
        // call returns.
        m_History = value;
        m_HistorySize = size;
        return LV2_STATE_SUCCESS;
    case GenerationHistory::Form::Damaged:
        return LV2_STATE_SUCCESS;
    default:
        return LV2_STATE_ERR_UNKNOWN;
    }
}
