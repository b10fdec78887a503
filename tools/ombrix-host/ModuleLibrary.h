// A module library loaded the way a host loads it: by path, through its three exported C
// functions, and the optional ones it may offer. The host includes no header of any module.
#pragma once

#include <iosfwd>
#include <string>

class OmbrixPlugin;

namespace host {

class ModuleLibrary {
public:
    using CreateInstanceFn = OmbrixPlugin* (*)();
    using GetIDFn = int (*)();
    using GetIconFn = const char** (*)();
    // Optional: the instance's history of edits, which the host keeps beside its state.
    using StreamOutHistoryFn = void (*)(OmbrixPlugin*, std::ostream&);
    using StreamInHistoryFn = bool (*)(OmbrixPlugin*, std::istream&);
    // Optional: SetRangeReporter(report) sends the module's reports of values outside its
    // range to report(slot, result, activity, threshold, steepness) instead of its own default;
    // null restores the default.
    using RangeReporterFn = void (*)(int, float, float, float, float);
    using SetRangeReporterFn = void (*)(RangeReporterFn);
    // Optional: EnableScreening(instance, start, frames) makes randomise and breed try new
    // networks before they reach a slot; start holds the inputs from the session's beginning.
    using EnableScreeningFn = bool (*)(OmbrixPlugin*, const float* const*, int);
    // Optional: CheckState(state, note, context) reads a state text as the module's StreamIn
    // would and calls note(context, line) once for each thing that reading ignores or changes.
    using StateNoteFn = void (*)(void*, const char*);
    using CheckStateFn = void (*)(std::istream&, StateNoteFn, void*);

    // Throws Failure with the loader's own message, or naming the missing functions.
    explicit ModuleLibrary(const std::string& path);
    ModuleLibrary(const ModuleLibrary&) = delete;
    ModuleLibrary& operator=(const ModuleLibrary&) = delete;
    // The library stays loaded until the process ends: windows and timers that a module gave
    // the toolkit may outlive its instances, and unloading the code they point at is unsafe.
    ~ModuleLibrary() = default;

    const std::string& Path() const { return m_Path; }
    // The caller owns the instance; Failure when the factory returns none.
    OmbrixPlugin* CreateInstance() const;
    int TypeNumber() const { return m_GetID(); }
    const char** Icon() const { return m_GetIcon(); }
    // Both null unless the module offers both.
    StreamOutHistoryFn StreamOutHistory() const { return m_StreamOutHistory; }
    StreamInHistoryFn StreamInHistory() const { return m_StreamInHistory; }
    // Null when the module does not offer it.
    SetRangeReporterFn RangeReporterSetter() const { return m_SetRangeReporter; }
    EnableScreeningFn ScreeningEnabler() const { return m_EnableScreening; }
    CheckStateFn StateChecker() const { return m_CheckState; }

private:
    std::string m_Path;
    void* m_Handle = nullptr;
    CreateInstanceFn m_CreateInstance = nullptr;
    GetIDFn m_GetID = nullptr;
    GetIconFn m_GetIcon = nullptr;
    StreamOutHistoryFn m_StreamOutHistory = nullptr;
    StreamInHistoryFn m_StreamInHistory = nullptr;
    SetRangeReporterFn m_SetRangeReporter = nullptr;
    EnableScreeningFn m_EnableScreening = nullptr;
    CheckStateFn m_CheckState = nullptr;
};

} // namespace host
