/*
 * Turns a path into a loaded library with its entry points resolved, or into null and a message.
 * Open checks the file, loads it and looks up each export by name; the PluginLibrary it returns
 * owns the handle and closes it on destruction. The function pointers in its exports are valid
 * only as long as that object lives.
 */
#include "plugin_library.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace kivo::host {

std::unique_ptr<PluginLibrary> PluginLibrary::Open(const std::string& path, std::string& error) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        error = "cannot open '" + path + "': " + std::strerror(errno);
        return nullptr;
    }
    if (!S_ISREG(st.st_mode)) {
        error = "'" + path + "' is not a file";
        return nullptr;
    }
    // An absolute path, so dlopen never searches the library path for it.
    char resolved[PATH_MAX];
    std::string absolute = realpath(path.c_str(), resolved) != nullptr ? resolved : path;
    // RTLD_NOW makes an unresolved function fail here rather than in the middle of a run;
    // RTLD_LOCAL keeps the plug-in's symbols from libraries loaded later.
    void* handle = dlopen(absolute.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = dlerror();
        error = "'" + path + "' is not a plug-in: " + (why != nullptr ? why : "cannot be loaded");
        return nullptr;
    }
    // Owns the handle from here on, so the early return below also closes the library.
    std::unique_ptr<PluginLibrary> library(new PluginLibrary(handle, absolute));
    auto resolve = [&](const char* name, auto& slot) {
        void* symbol = dlsym(handle, name);
        // Only the first missing name is reported; later ones find the error already set.
        if (symbol == nullptr && error.empty()) {
            error = "'" + path + "' is not a plug-in: it does not export " + name;
        }
        slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(symbol);
    };
    PluginExports& e = library->m_exports;
    // Text left from an earlier call would otherwise count as a missing export.
    error.clear();
    resolve("CPluginObjectConstructor", e.CPluginObjectConstructor);
    resolve("CPluginObjectDestructor", e.CPluginObjectDestructor);
    resolve("GetGUID", e.GetGUID);
    resolve("GetDestinationUserName", e.GetDestinationUserName);
    resolve("GetPluginName", e.GetPluginName);
    resolve("GetPluginType", e.GetPluginType);
    resolve("IsConfigurable", e.IsConfigurable);
    resolve("SetWorkingDirectory", e.SetWorkingDirectory);
    if (!error.empty()) {
        return nullptr;
    }
    // Looked up after the check, since these two may be null without failing the load.
    e.SetOutcomeObserver = reinterpret_cast<KivoPlugin::PFN_KivoSetOutcomeObserver>(
        dlsym(handle, KivoPlugin::kSetOutcomeObserver));
    e.CancelOperations = reinterpret_cast<KivoPlugin::PFN_KivoCancelOperations>(
        dlsym(handle, KivoPlugin::kCancelOperations));
    return library;
}

PluginLibrary::~PluginLibrary() {
    dlclose(m_handle);
}

}  // namespace kivo::host
