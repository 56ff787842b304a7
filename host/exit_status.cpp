#include "exit_status.h"

namespace kivo::host {

ExitStatus ExitStatusFor(KivoOperationOutcome outcome) {
    switch (outcome) {
        case KivoOutcomeSucceeded:
            return kExitSucceeded;
        case KivoOutcomeFailed:
            return kExitRunFailed;
        case KivoOutcomeCancelled:
            return kExitCancelled;
        case KivoOutcomeSignInRefused:
            return kExitSignInRefused;
        case KivoOutcomeFileUnsendable:
            return kExitFileUnsendable;
        case KivoOutcomeNoWindow:
            return kExitNoWindow;
    }
    return kExitRunFailed;  // a value of a later plug-in: not a success at least
}

void OutcomeTally::Note(KivoOperationOutcome outcome) {
    int none = kExitSucceeded;
    m_status.compare_exchange_strong(none, ExitStatusFor(outcome));
}

void OutcomeTally::Observe(void* context, KivoPlugin::CPluginAPI*, bool,
                           KivoOperationOutcome outcome) {
    static_cast<OutcomeTally*>(context)->Note(outcome);
}

}  // namespace kivo::host
