// The few C entry points a plug-in's engine library offers its front (the
// .dpo the host loads). The front answers the host's questions about identity
// and names by itself and loads the engine, with the window kit and the web
// engine it links, only when a run or a sign-in needs it.
#pragma once

#include "kivo/plugin_api.h"

namespace KivoPlugin {

// `<plug-in file name without ".dpo">Engine.so`, beside the plug-in.
inline constexpr const char* kEngineSuffix = "Engine.so";

inline constexpr const char* kEngineCreateObject = "KivoEngineCreateObject";
inline constexpr const char* kEngineDestroyObject = "KivoEngineDestroyObject";
inline constexpr const char* kEngineSetWorkingDirectory = "KivoEngineSetWorkingDirectory";
inline constexpr const char* kEngineLastOutcome = "KivoEngineLastOutcome";
inline constexpr const char* kEngineCancelOperations = "KivoEngineCancelOperations";

using PFN_EngineCreateObject = CDestinationPluginAPI* (*)();
using PFN_EngineDestroyObject = void (*)(CPluginAPI*);
using PFN_EngineSetWorkingDirectory = void (*)(const char16_t*);
// How the last run or sign-in of an engine object ended; `operations` how
// many took place, so that a call that had no effect can be told apart.
using PFN_EngineLastOutcome = KivoOperationOutcome (*)(CPluginAPI* object,
                                                       std::uint32_t* operations);
// KivoCancelOperations, for the engine's runs.
using PFN_EngineCancelOperations = std::int32_t (*)();

}  // namespace KivoPlugin
