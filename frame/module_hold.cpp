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
    // dlclose itself is the callback: no code of this library may run once
    // it returns, as the library may be gone. A one-shot source, so that
    // whatever it returns can never call it again. Its result goes unread:
    // called through a pointer to a function returning nothing, which every
    // ABI GLib runs on allows (the result stays in its register).
    g_idle_add_once(reinterpret_cast<GSourceOnceFunc>(reinterpret_cast<void (*)()>(&dlclose)),
                    m_handle);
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
