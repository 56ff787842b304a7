/*
 * Works out the engine's path from the plug-in's own file, opens it with dlopen and looks up its
 * entry points. One mutex guards the handle and the entries, and a non-null handle means every
 * entry is set. A working directory given before the engine is open waits in
 * CPluginAPI::m_workingDirectory until Load hands it over; later ones go on at once.
 */
#include "engine_library.h"

#include <dlfcn.h>

#include <cstdio>

#include "module_path.h"

namespace KivoPlugin {

std::string EnginePathFor(const std::string& pluginFile) {
    const std::size_t slash = pluginFile.rfind('/');
    if (!pluginFile.starts_with('/') || slash == std::string::npos) {
        return {};  // never a path the library search or the current folder picks
    }
    // "/opt/x/Foo.dpo" has its last slash at 6, so the stem is "Foo" and the result
    // "/opt/x/FooEngine.so". A name without ".dpo" is kept whole.
    std::string stem = pluginFile.substr(slash + 1);
    if (stem.ends_with(".dpo")) {
        stem.resize(stem.size() - 4);
    }
    if (stem.empty()) {
        return {};
    }
    return pluginFile.substr(0, slash + 1) + stem + kEngineSuffix;
}

EngineLibrary& EngineLibrary::Instance() {
    static EngineLibrary library;
    return library;
}

EngineLibrary::~EngineLibrary() {
    if (m_handle != nullptr) {
        dlclose(m_handle);
    }
}

const EngineEntries* EngineLibrary::Load() noexcept {
    std::lock_guard lock(m_mutex);
    // The entries are written only once, by the first load that succeeds, so the returned pointer
    // can be used after the lock is gone.
    if (m_handle != nullptr) {
        return &m_entries;
    }
    try {
        const std::string path = EnginePathFor(ModuleFile());
        if (path.empty()) {
            std::fprintf(stderr, "kivo: the plug-in cannot tell where its engine is\n");
            return nullptr;
        }
        // RTLD_NOW makes an unresolved function fail here instead of in the middle of a run;
        // RTLD_LOCAL keeps the engine's symbols from libraries loaded later.
        void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            const char* why = dlerror();
            std::fprintf(stderr, "kivo: the plug-in's engine could not be loaded: %s\n",
                         why != nullptr ? why : path.c_str());
            return nullptr;
        }
        EngineEntries entries{
            reinterpret_cast<PFN_EngineCreateObject>(dlsym(handle, kEngineCreateObject)),
            reinterpret_cast<PFN_EngineDestroyObject>(dlsym(handle, kEngineDestroyObject)),
            reinterpret_cast<PFN_EngineSetWorkingDirectory>(
                dlsym(handle, kEngineSetWorkingDirectory)),
            reinterpret_cast<PFN_EngineLastOutcome>(dlsym(handle, kEngineLastOutcome)),
            reinterpret_cast<PFN_EngineCancelOperations>(dlsym(handle, kEngineCancelOperations))};
        // All or nothing: CEngineProxyPlugin calls through these pointers without checking them.
        if (entries.createObject == nullptr || entries.destroyObject == nullptr ||
            entries.setWorkingDirectory == nullptr || entries.lastOutcome == nullptr ||
            entries.cancelOperations == nullptr) {
            std::fprintf(stderr, "kivo: %s is not this plug-in's engine\n", path.c_str());
            dlclose(handle);
            return nullptr;
        }
        entries.setWorkingDirectory(CPluginAPI::m_workingDirectory.c_str());
        m_handle = handle;
        m_entries = entries;
        return &m_entries;
    } catch (...) {  // out of memory building the path: no engine this time
        return nullptr;
    }
}

void EngineLibrary::SetWorkingDirectory(const char16_t* directory) noexcept {
    std::lock_guard lock(m_mutex);
    try {
        CPluginAPI::SetWorkingDirectory(directory);
    } catch (...) {  // out of memory: the folder stays as it was
        return;
    }
    // The stored text is passed, as in Load, so the engine gets the same value whichever came
    // first.
    if (m_handle != nullptr) {
        m_entries.setWorkingDirectory(CPluginAPI::m_workingDirectory.c_str());
    }
}

std::int32_t EngineLibrary::CancelOperations() noexcept {
    PFN_EngineCancelOperations cancel = nullptr;
    {
        std::lock_guard lock(m_mutex);
        if (m_handle != nullptr) {
            // Copied under the lock because Load writes the entries under it.
            cancel = m_entries.cancelOperations;
        }
    }
    // Outside the lock: the engine is closed only as the front itself
    // unloads, which no host does while it calls in.
    return cancel != nullptr ? cancel() : 0;
}

}  // namespace KivoPlugin
