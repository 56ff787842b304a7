// kivo-host's exit status: what the runs it started did, so that a script, a
// file manager or a scan application calling it can tell.
#pragma once

#include <atomic>

#include "kivo/plugin_api.h"

namespace kivo::host {

enum ExitStatus : int {
    kExitSucceeded = 0,       // every run ended in success (one with nothing to send too)
    kExitRunFailed = 1,       // a run failed: its final message names the reason
    kExitUsage = 2,           // bad options, or a plug-in that cannot be loaded
    kExitCancelled = 3,       // the user cancelled a run
    kExitSignInRefused = 4,   // the user refused or closed the sign-in: nothing sent
    kExitFileUnsendable = 5,  // a handed-over file cannot be sent
    kExitNoWindow = 6,        // no window could open: nothing done
};

ExitStatus ExitStatusFor(KivoOperationOutcome outcome);

// The outcomes the plug-in reports, from whichever thread: the first that
// was not a success decides.
class OutcomeTally {
public:
    void Note(KivoOperationOutcome outcome);
    ExitStatus Status() const { return static_cast<ExitStatus>(m_status.load()); }

    // For KivoSetOutcomeObserver; `context` is the tally.
    static void Observe(void* context, KivoPlugin::CPluginAPI* object, bool run,
                        KivoOperationOutcome outcome);

private:
    std::atomic<int> m_status{kExitSucceeded};
};

}  // namespace kivo::host
