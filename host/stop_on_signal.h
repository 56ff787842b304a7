// SIGTERM and SIGINT while kivo-host drives a plug-in. The plug-in runs in
// the host's process, so the signal is the host's to handle: the first asks
// the plug-in to cancel the run under way (KivoCancelOperations: a Box
// upload session is aborted, nothing of the file stays stored) and lets that
// run end, for kRunEndsWithinMs at most; nothing more is started. With
// nothing under way to cancel, a second signal, or once the bound has
// passed, the process ends at once. Handled from the default main context,
// which the plug-in's windows and its runs keep dispatching.
#pragma once

#include <glib.h>

#include <atomic>

#include "exit_status.h"
#include "kivo/plugin_api.h"

namespace kivo::host {

class StopOnSignal {
public:
    // How long a cancelled run may take to end: its transfer stops within a
    // second or two, then its upload session is aborted.
    static constexpr guint kRunEndsWithinMs = 3000;

    // Watches for the signals from now on; `outcomes` gives the status of an
    // exit at once.
    explicit StopOnSignal(const OutcomeTally& outcomes);
    ~StopOnSignal();
    StopOnSignal(const StopOnSignal&) = delete;
    StopOnSignal& operator=(const StopOnSignal&) = delete;

    // The loaded plug-in's KivoCancelOperations; null while none is loaded,
    // or when it has none.
    void SetCancel(KivoPlugin::PFN_KivoCancelOperations cancel) { m_cancel = cancel; }

    // A signal came: start nothing more.
    bool Stopping() const { return m_signal.load() != 0; }

    // The exit status of runs a signal stopped: the first that did not
    // succeed, else kExitCancelled.
    static ExitStatus StoppedStatus(ExitStatus outcomes);

private:
    struct Watch {
        StopOnSignal* self;
        int signal;
        guint source;
    };
    static gboolean OnSignal(gpointer watch);
    static gboolean OnBoundPassed(gpointer self);
    [[noreturn]] void ExitNow(const char* why);

    const OutcomeTally& m_outcomes;
    std::atomic<KivoPlugin::PFN_KivoCancelOperations> m_cancel{nullptr};
    std::atomic<int> m_signal{0};
    Watch m_term{this, SIGTERM, 0};
    Watch m_int{this, SIGINT, 0};
    guint m_bound = 0;
};

}  // namespace kivo::host
