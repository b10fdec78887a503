// The LV2 entry point: the only symbol the plugin binary exports (see exports.map).
#include "core/FreshSeed.h"
#include "lv2/dendrelLV2.h"
#include "lv2/dendrelURIs.h"

#include <lv2/core/lv2_util.h>

#include <cstring>
#include <new>

namespace {

// Adapts the host's C calls to one dendrelLV2 object per plugin instance. The descriptor table
// gives the host its functions; instantiate returns the new object as an opaque handle, which self
// casts back in the later callbacks. State and worker callbacks are reached separately, through
// extension_data. cleanup deletes the object, so no callback may use the handle after it.
dendrelLV2* self(LV2_Handle instance) {
    return static_cast<dendrelLV2*>(instance);
}

LV2_Handle instantiate(const LV2_Descriptor*, double rate, const char*,
                       const LV2_Feature* const* features) {
    // An absent feature gives a null pointer, which the constructor accepts for both, so neither
    // is required here.
    const auto* map = static_cast<const LV2_URID_Map*>(lv2_features_data(features, LV2_URID__map));
    const auto* schedule =
        static_cast<const LV2_Worker_Schedule*>(lv2_features_data(features, LV2_WORKER__schedule));
    try {
        // Each instance's first networks and its breeding draw from a seed of their own.
        return new dendrelLV2(map, FreshSeed(), rate, schedule);
    } catch (const std::bad_alloc&) {
        // Null is how LV2 reports a failed instantiation; the exception must not pass into the
        // host's C code.
        return nullptr;
    }
}

void connect_port(LV2_Handle instance, uint32_t port, void* data) {
    self(instance)->ConnectPort(port, data);
}

void activate(LV2_Handle instance) {
    self(instance)->Activate();
}

void run(LV2_Handle instance, uint32_t frames) {
    self(instance)->Run(frames);
}

void deactivate(LV2_Handle instance) {
    self(instance)->Deactivate();
}

void cleanup(LV2_Handle instance) {
    delete self(instance);
}

LV2_State_Status save(LV2_Handle instance, LV2_State_Store_Function store, LV2_State_Handle handle,
                      uint32_t, const LV2_Feature* const* features) {
    return self(instance)->Save(store, handle, features);
}

LV2_State_Status restore(LV2_Handle instance, LV2_State_Retrieve_Function retrieve,
                         LV2_State_Handle handle, uint32_t, const LV2_Feature* const* features) {
    return self(instance)->Restore(retrieve, handle, features);
}

LV2_Worker_Status work(LV2_Handle instance, LV2_Worker_Respond_Function respond,
                       LV2_Worker_Respond_Handle handle, uint32_t size, const void* data) {
    return self(instance)->Work(respond, handle, size, data);
}

LV2_Worker_Status work_response(LV2_Handle instance, uint32_t size, const void* data) {
    return self(instance)->WorkResponse(size, data);
}

const void* extension_data(const char* uri) {
    // Static, because the host keeps using the returned pointer after this call.
    static const LV2_State_Interface state = {save, restore};
    // The null is the optional end_run: a response waits for the next Run, so the end of a cycle
    // needs no work.
    static const LV2_Worker_Interface worker = {work, work_response, nullptr};
    if (std::strcmp(uri, LV2_STATE__interface) == 0)
        return &state;
    if (std::strcmp(uri, LV2_WORKER__interface) == 0)
        return &worker;
    return nullptr;
}

// Filled by position, so the order must stay that of LV2_Descriptor's fields.
const LV2_Descriptor descriptor = {
    dendrel_lv2::PluginURI, instantiate, connect_port, activate, run, deactivate, cleanup,
    extension_data,
};
} // namespace

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) {
    // Hosts count index up from 0 until they get null: 0 gives the one plugin, 1 ends the search.
    return index == 0 ? &descriptor : nullptr;
}
