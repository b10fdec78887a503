/*
 * Opens a module's shared library and resolves its entry points once, in the constructor, into
 * function pointers that the rest of the host calls through. A missing required function ends
 * construction with a Failure, while a missing optional one leaves a null pointer for callers to
 * test.
 */
#include "ModuleLibrary.h"

#include "Failure.h"

#include <dlfcn.h>

namespace host {

ModuleLibrary::ModuleLibrary(const std::string& path) : m_Path(path) {
    // A name without a slash would make the loader search the system's library folders; the
    // user means the file they named.
    const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
    // Clears any older loader error, so the message read after a failed dlopen belongs to that
    // call.
    dlerror();
    // RTLD_NOW makes an unresolved function fail here, with a message, rather than at its first
    // call; RTLD_LOCAL keeps the module's symbols from resolving those of libraries loaded later.
    m_Handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m_Handle) {
        const char* why = dlerror();
        throw Failure("cannot load module " + path + ": " + (why ? why : "unknown error"));
    }
    std::string missing;
    // Gathers every missing name instead of stopping at the first, so one message can read "GetID,
    // GetIcon".
    auto find = [&](const char* name) {
        void* sym = dlsym(m_Handle, name);
        if (!sym)
            missing += missing.empty() ? name : std::string(", ") + name;
        return sym;
    };
    m_CreateInstance = reinterpret_cast<CreateInstanceFn>(find("CreateInstance"));
    m_GetID = reinterpret_cast<GetIDFn>(find("GetID"));
    m_GetIcon = reinterpret_cast<GetIconFn>(find("GetIcon"));
    if (!missing.empty()) {
        dlclose(m_Handle);
        throw Failure(path + " is not a module: it does not export " + missing);
    }
    // The optional functions bypass find, so their absence is not counted as missing.
    m_SetRangeReporter = reinterpret_cast<SetRangeReporterFn>(dlsym(m_Handle, "SetRangeReporter"));
    m_EnableScreening = reinterpret_cast<EnableScreeningFn>(dlsym(m_Handle, "EnableScreening"));
    m_StreamOutHistory = reinterpret_cast<StreamOutHistoryFn>(dlsym(m_Handle, "StreamOutHistory"));
    m_StreamInHistory = reinterpret_cast<StreamInHistoryFn>(dlsym(m_Handle, "StreamInHistory"));
    m_CheckState = reinterpret_cast<CheckStateFn>(dlsym(m_Handle, "CheckState"));
    // Half a pair is dropped, since history that can be written but not read back, or the reverse,
    // is of no use.
    if (!m_StreamOutHistory || !m_StreamInHistory)
        m_StreamOutHistory = nullptr, m_StreamInHistory = nullptr;
}

OmbrixPlugin* ModuleLibrary::CreateInstance() const {
    OmbrixPlugin* p = m_CreateInstance();
    if (!p)
        throw Failure(m_Path + ": CreateInstance returned no instance");
    return p;
}

} // namespace host
