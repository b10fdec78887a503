// A built module library opened as a host opens it: dlopen, then its three exported functions,
// and any other function it may export.
#pragma once

#include "framework/OmbrixPlugin.h"

#include <dlfcn.h>

#include <stdexcept>
#include <string>

class LoadedModule {
public:
    explicit LoadedModule(const char* path) {
        m_Lib = dlopen(path, RTLD_NOW | RTLD_LOCAL);
        if (!m_Lib)
            throw std::runtime_error(dlerror());
        Create = reinterpret_cast<OmbrixPlugin* (*)()>(dlsym(m_Lib, "CreateInstance"));
        GetID = reinterpret_cast<int (*)()>(dlsym(m_Lib, "GetID"));
        GetIcon = reinterpret_cast<const char** (*)()>(dlsym(m_Lib, "GetIcon"));
        if (!Create || !GetID || !GetIcon)
            throw std::runtime_error(std::string(path) + " lacks an exported function");
    }
    ~LoadedModule() { dlclose(m_Lib); }
    LoadedModule(const LoadedModule&) = delete;
    LoadedModule& operator=(const LoadedModule&) = delete;

    // An optional exported function, or null.
    template <class F> F Find(const char* name) const {
        return reinterpret_cast<F>(dlsym(m_Lib, name));
    }
    // Any symbol the library shows, or null.
    void* Symbol(const char* name) const { return dlsym(m_Lib, name); }

    OmbrixPlugin* (*Create)() = nullptr;
    int (*GetID)() = nullptr;
    const char** (*GetIcon)() = nullptr;

private:
    void* m_Lib = nullptr;
};

// Whether the library is still mapped into the process.
inline bool IsLoaded(const char* path) {
    void* lib = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
    if (lib)
        dlclose(lib);
    return lib != nullptr;
}
