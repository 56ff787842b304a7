// The engine's entry points, called only by its own front. Compiled into each
// engine library; the version script keeps every other symbol private.
#include "cancel_request.h"
#include "destination_plugin.h"
#include "engine_abi.h"
#include "module_hold.h"
#include "module_identity.h"

#define KIVO_EXPORT __attribute__((visibility("default")))

using namespace KivoPlugin;

extern "C" {

KIVO_EXPORT CDestinationPluginAPI* KivoEngineCreateObject() {
    ReleaseParkedModuleHolds();
    try {
        return static_cast<CDestinationPluginAPI*>(CreatePluginObject());
    } catch (...) {  // no exception crosses into the front
        return nullptr;
    }
}

// While the object runs or signs in it goes when that ends.
KIVO_EXPORT void KivoEngineDestroyObject(CPluginAPI* object) {
    ReleaseParkedModuleHolds();
    CKivoDestinationPlugin::Destroy(object);
}

KIVO_EXPORT KivoOperationOutcome KivoEngineLastOutcome(CPluginAPI* object,
                                                       std::uint32_t* operations) {
    const auto* plugin = static_cast<const CKivoDestinationPlugin*>(object);
    *operations = plugin->Operations();
    return plugin->LastOutcome();
}

KIVO_EXPORT std::int32_t KivoEngineCancelOperations() {
    return CancelOperationsUnderWay();
}

KIVO_EXPORT void KivoEngineSetWorkingDirectory(const char16_t* directory) {
    try {
        CPluginAPI::SetWorkingDirectory(directory);
    } catch (...) {  // out of memory: the folder stays as it was
    }
}

}  // extern "C"
