// A loaded plug-in library with its eight entry points resolved, and the
// optional outcome observer and cancel where it has them.
#pragma once

#include <memory>
#include <string>

#include "kivo/plugin_api.h"

namespace kivo::host {

struct PluginExports {
    KivoPlugin::PFN_CPluginObjectConstructor CPluginObjectConstructor;
    KivoPlugin::PFN_CPluginObjectDestructor CPluginObjectDestructor;
    KivoPlugin::PFN_GetText GetGUID;
    KivoPlugin::PFN_GetText GetDestinationUserName;
    KivoPlugin::PFN_GetText GetPluginName;
    KivoPlugin::PFN_GetPluginType GetPluginType;
    KivoPlugin::PFN_IsConfigurable IsConfigurable;
    KivoPlugin::PFN_SetWorkingDirectory SetWorkingDirectory;
    KivoPlugin::PFN_KivoSetOutcomeObserver SetOutcomeObserver;  // null: the plug-in tells nothing
    KivoPlugin::PFN_KivoCancelOperations CancelOperations;      // null: it cannot be asked
};

class PluginLibrary {
public:
    // Loads `path`; null with `error` set when the file is missing, cannot be
    // loaded, or lacks one of the entry points.
    static std::unique_ptr<PluginLibrary> Open(const std::string& path, std::string& error);
    ~PluginLibrary();
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;

    const PluginExports& Exports() const { return m_exports; }
    const std::string& Path() const { return m_path; }

private:
    PluginLibrary(void* handle, std::string path) : m_handle(handle), m_path(std::move(path)) {}

    void* m_handle;
    std::string m_path;
    PluginExports m_exports{};
};

// Destroys a plug-in object through the library's own destructor export.
struct PluginObjectDeleter {
    KivoPlugin::PFN_CPluginObjectDestructor destroy;
    void operator()(KivoPlugin::CPluginAPI* object) const { destroy(object); }
};
using PluginObject = std::unique_ptr<KivoPlugin::CPluginAPI, PluginObjectDeleter>;

}  // namespace kivo::host
