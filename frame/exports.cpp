// The eight entry points of the host contract (and the optional outcome
// observer and cancel), in the plug-in's front: a small
// library that answers without the window kit or the web engine, which only
// its engine library links. The linker's version script keeps every other
// symbol private.
#include <new>

#include "engine_library.h"
#include "engine_proxy.h"
#include "kivo/plugin_api.h"
#include "module_hold.h"
#include "module_values.h"
#include "outcome_observer.h"

#define KIVO_EXPORT __attribute__((visibility("default")))

using namespace KivoPlugin;

extern "C" {

KIVO_EXPORT CPluginAPI* CPluginObjectConstructor() {
    ReleaseParkedModuleHolds();
    return new (std::nothrow) CEngineProxyPlugin();
}

// The host may destroy the object from a callback of its loop while the
// object runs or signs in; it then goes when that ends.
KIVO_EXPORT void CPluginObjectDestructor(CPluginAPI* pluginObject) {
    ReleaseParkedModuleHolds();
    CEngineProxyPlugin::Destroy(pluginObject);
}

KIVO_EXPORT const char16_t* GetGUID() {
    return ModuleGUID();
}

KIVO_EXPORT const char16_t* GetDestinationUserName() {
    return ModuleUserName();
}

KIVO_EXPORT const char16_t* GetPluginName() {
    return LoadPluginName();
}

KIVO_EXPORT KivoPluginTypeTag GetPluginType() {
    return CPluginAPI::m_PluginType;
}

KIVO_EXPORT bool IsConfigurable(std::uint32_t) {
    return true;
}

KIVO_EXPORT void SetWorkingDirectory(const char16_t* directory) {
    EngineLibrary::Instance().SetWorkingDirectory(directory);
}

KIVO_EXPORT void KivoSetOutcomeObserver(KivoOutcomeObserver observer, void* context) {
    SetOutcomeObserver(observer, context);
}

// Without an engine loaded nothing can be under way.
KIVO_EXPORT std::int32_t KivoCancelOperations() {
    return EngineLibrary::Instance().CancelOperations();
}

}  // extern "C"
