// The plug-in library and its object as the host holds them. A callback may
// destroy the object or close the library in the middle of a run; the next
// run then loads and creates them again.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "kivo/plugin_api.h"
#include "plugin_library.h"
#include "stop_on_signal.h"

namespace kivo::host {

class LoadedPlugin {
public:
    // `observer` hears how each run and sign-in ends, where the plug-in tells.
    LoadedPlugin(std::string plugin, std::uint16_t language, KivoOutcomeObserver observer,
                 void* context)
        : m_plugin(std::move(plugin)),
          m_language(language),
          m_observer(observer),
          m_context(context) {}
    ~LoadedPlugin() { Unload(); }
    LoadedPlugin(const LoadedPlugin&) = delete;
    LoadedPlugin& operator=(const LoadedPlugin&) = delete;

    // The library loaded and an object created, as needed; false after a
    // message on standard error.
    bool Ensure();

    const PluginLibrary& Library() const { return *m_library; }
    KivoPlugin::CPluginAPI* Object() const { return m_object; }
    // Valid once Ensure() has checked the type tag.
    KivoPlugin::CDestinationPluginAPI* Destination() const {
        return static_cast<KivoPlugin::CDestinationPluginAPI*>(m_object);
    }

    // Told the loaded plug-in's cancel, for the signals it stops on.
    void StopOn(StopOnSignal* stop) { m_stop = stop; }

    // Through the plug-in's destructor export, before any unloading.
    void DestroyObject();
    void Unload();

private:
    const std::string m_plugin;
    const std::uint16_t m_language;
    const KivoOutcomeObserver m_observer;
    void* const m_context;
    StopOnSignal* m_stop = nullptr;
    std::unique_ptr<PluginLibrary> m_library;
    KivoPlugin::CPluginAPI* m_object = nullptr;
};

}  // namespace kivo::host
