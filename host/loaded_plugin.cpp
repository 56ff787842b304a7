/*
 * Loads the plug-in library and creates its object on demand, and takes both down in the reverse
 * order. Ensure does only what is lacking, so it can precede each run even after a callback
 * destroyed the object or unloaded the library. Unload ends with both pointers null, which makes
 * the next Ensure start afresh.
 */
#include "loaded_plugin.h"

#include <unistd.h>

#include <climits>
#include <iostream>

#include "generalfns.h"

namespace kivo::host {

bool LoadedPlugin::Ensure() {
    if (m_library == nullptr) {
        std::string error;
        m_library = PluginLibrary::Open(m_plugin, error);
        if (m_library == nullptr) {
            std::cerr << "kivo-host: " << error << "\n";
            return false;
        }
        // Done once per load, not per object; StopOn must therefore come before the Ensure that
        // loads.
        if (m_library->Exports().SetOutcomeObserver != nullptr && m_observer != nullptr) {
            m_library->Exports().SetOutcomeObserver(m_observer, m_context);
        }
        if (m_stop != nullptr) {
            m_stop->SetCancel(m_library->Exports().CancelOperations);
        }
    }
    if (m_object != nullptr) {
        return true;
    }
    const PluginExports& e = m_library->Exports();
    m_object = e.CPluginObjectConstructor();
    if (m_object == nullptr) {
        std::cerr << "kivo-host: the plug-in could not create its object\n";
        return false;
    }
    // The type tag says which contract the object implements; RTTI does not
    // cross the plug-in boundary reliably, since the plug-in's symbols are private.
    if (e.GetPluginType() != KivoPlugin::KivoPluginTypeDestination) {
        std::cerr << "kivo-host: the plug-in is not a destination\n";
        return false;
    }
    m_object->SetUILanguage(m_language);
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd) != nullptr) {
        e.SetWorkingDirectory(generalfns::PathToUtf16(cwd).c_str());
    }
    return true;
}

void LoadedPlugin::DestroyObject() {
    if (m_object != nullptr) {
        KivoPlugin::CPluginAPI* object = m_object;
        // Cleared before the call, so a nested DestroyObject finds null and does not destroy
        // twice.
        m_object = nullptr;
        m_library->Exports().CPluginObjectDestructor(object);
    }
}

void LoadedPlugin::Unload() {
    // The cancel function lies in the library, so it is withdrawn before the library closes.
    if (m_stop != nullptr) {
        m_stop->SetCancel(nullptr);
    }
    DestroyObject();
    m_library.reset();
}

}  // namespace kivo::host
