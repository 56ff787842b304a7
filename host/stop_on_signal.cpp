#include "stop_on_signal.h"

#include <glib-unix.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>

namespace kivo::host {

StopOnSignal::StopOnSignal(const OutcomeTally& outcomes) : m_outcomes(outcomes) {
    for (Watch* watch : {&m_term, &m_int}) {
        watch->source = g_unix_signal_add(watch->signal, &StopOnSignal::OnSignal, watch);
    }
}

StopOnSignal::~StopOnSignal() {
    for (guint source : {m_term.source, m_int.source, m_bound}) {
        if (source != 0) {
            g_source_remove(source);
        }
    }
}

ExitStatus StopOnSignal::StoppedStatus(ExitStatus outcomes) {
    return outcomes != kExitSucceeded ? outcomes : kExitCancelled;
}

gboolean StopOnSignal::OnSignal(gpointer data) {
    auto* watch = static_cast<Watch*>(data);
    StopOnSignal& self = *watch->self;
    const char* name = sigabbrev_np(watch->signal);
    int none = 0;
    if (!self.m_signal.compare_exchange_strong(none, watch->signal)) {
        self.ExitNow((std::string("SIG") + name + " again").c_str());
    }
    const KivoPlugin::PFN_KivoCancelOperations cancel = self.m_cancel.load();
    if (cancel == nullptr || cancel() == 0) {
        // A sign-in, a final message or nothing at all: nothing is left open
        // on a service by ending now.
        self.ExitNow((std::string("SIG") + name + ", no upload under way").c_str());
    }
    std::cerr << "kivo-host: SIG" << name << ": the run under way is cancelled" << std::endl;
    self.m_bound = g_timeout_add(kRunEndsWithinMs, &StopOnSignal::OnBoundPassed, &self);
    return G_SOURCE_CONTINUE;
}

gboolean StopOnSignal::OnBoundPassed(gpointer data) {
    static_cast<StopOnSignal*>(data)->ExitNow("the cancelled run did not end in time");
}

void StopOnSignal::ExitNow(const char* why) {
    std::cerr << "kivo-host: " << why << ": exiting" << std::endl;
    std::cout.flush();
    std::fflush(nullptr);
    // Not exit(): the plug-in's threads may still run, and its libraries'
    // destructors must not run under them.
    _exit(StoppedStatus(m_outcomes.Status()));
}

}  // namespace kivo::host
