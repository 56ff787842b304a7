// A library that holds itself as a plug-in's run does, for the hold tests.
#include "module_hold.h"

#define KIVO_TEST_EXPORT extern "C" __attribute__((visibility("default")))

// A run that ended on a thread that owns the main context and keeps it.
KIVO_TEST_EXPORT void KivoHoldUntilLoop() {
    KivoPlugin::ModuleHold hold;
    hold.ReleaseFromLoop();
}

// A run that ended anywhere else.
KIVO_TEST_EXPORT void KivoHoldAndPark() {
    KivoPlugin::ModuleHold hold;
    hold.Park();
}

// What the entry points do when the host calls in.
KIVO_TEST_EXPORT void KivoReleaseParked() {
    KivoPlugin::ReleaseParkedModuleHolds();
}
