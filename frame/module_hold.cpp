#include "module_hold.h"

#include <dlfcn.h>
#include <glib.h>

#include <mutex>
#include <new>
#include <vector>

namespace KivoPlugin {
namespace {

struct Parked {
    std::mutex mutex;
    std::vector<void*> handles;
};

Parked& ParkedHolds() {
    static Parked parked;
    return parked;
}

}  // namespace

ModuleHold::ModuleHold() noexcept {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&ReleaseParkedModuleHolds), &info) != 0 &&
        info.dli_fname != nullptr) {
        // RTLD_NOLOAD: a reference on the library as it is mapped, never a new load.
        m_handle = dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
    }
}

ModuleHold::~ModuleHold() {
    Park();
}

void ModuleHold::ReleaseFromLoop() noexcept {
    if (m_handle == nullptr) {
        return;
    }
    GSource* source = g_idle_source_new();
    // dlclose returns 0 on success: G_SOURCE_REMOVE.
    g_source_set_callback(source, &dlclose, m_handle, nullptr);
    g_source_attach(source, nullptr);
    g_source_unref(source);
    m_handle = nullptr;
}

void ModuleHold::Park() noexcept {
    if (m_handle == nullptr) {
        return;
    }
    Parked& parked = ParkedHolds();
    std::lock_guard lock(parked.mutex);
    try {
        parked.handles.push_back(m_handle);
    } catch (const std::bad_alloc&) {
        // Kept for good: the library merely stays loaded.
    }
    m_handle = nullptr;
}

void ReleaseParkedModuleHolds() noexcept {
    std::vector<void*> handles;
    {
        Parked& parked = ParkedHolds();
        std::lock_guard lock(parked.mutex);
        handles.swap(parked.handles);
    }
    for (void* handle : handles) {
        dlclose(handle);
    }
}

}  // namespace KivoPlugin
