// The host's observer of how runs and sign-ins end (KivoSetOutcomeObserver),
// kept by the front for the whole plug-in.
#pragma once

#include "kivo/plugin_api.h"

namespace KivoPlugin {

void SetOutcomeObserver(KivoOutcomeObserver observer, void* context) noexcept;

// Tells the host's observer, if any, how a call on `object` ended.
void NotifyOutcome(CPluginAPI* object, bool run, KivoOperationOutcome outcome) noexcept;

}  // namespace KivoPlugin
