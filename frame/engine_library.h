// The front's handle on its engine library: loaded on first need from the
// plug-in's own folder, by absolute path, and closed when the plug-in itself
// unloads (an engine operation still under way keeps its own reference).
#pragma once

#include <mutex>
#include <string>

#include "engine_abi.h"

namespace KivoPlugin {

struct EngineEntries {
    PFN_EngineCreateObject createObject = nullptr;
    PFN_EngineDestroyObject destroyObject = nullptr;
    PFN_EngineSetWorkingDirectory setWorkingDirectory = nullptr;
    PFN_EngineLastOutcome lastOutcome = nullptr;
    PFN_EngineCancelOperations cancelOperations = nullptr;
};

// `<folder>/<plug-in file without ".dpo">Engine.so`; empty when the plug-in's
// own file is unknown.
std::string EnginePathFor(const std::string& pluginFile);

class EngineLibrary {
public:
    static EngineLibrary& Instance();
    ~EngineLibrary();

    // The engine's entries, loading it first; null, after a line on standard
    // error, when it cannot be loaded (tried again on the next call).
    const EngineEntries* Load() noexcept;

    // The host's working directory, handed on now or when the engine loads.
    void SetWorkingDirectory(const char16_t* directory) noexcept;

    // The engine's KivoCancelOperations; 0, never loading it, when it is not
    // loaded.
    std::int32_t CancelOperations() noexcept;

private:
    EngineLibrary() = default;

    std::mutex m_mutex;
    void* m_handle = nullptr;
    EngineEntries m_entries;
};

}  // namespace KivoPlugin
