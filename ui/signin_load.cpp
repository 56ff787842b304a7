#include "signin_load.h"

#include <utility>

namespace kivo::ui {

using Step = SignInAction::Step;

SignInAction SignInLoad::On(const LoadEvent& event) {
    return std::visit([this](const auto& e) { return Handle(e); }, event);
}

namespace {

constexpr char kBlank[] = "about:blank";

}  // namespace

SignInAction SignInLoad::Handle(const load_event::Started& event) {
    m_endedUnloaded = false;
    m_startedAddress = event.address;
    m_loadFailed = false;
    m_blankInstead = false;
    m_failedAddress.clear();
    m_failedError.clear();
    return {};
}

SignInAction SignInLoad::Handle(const load_event::EndRequested& event) {
    // Stopped before anything it answers can show; its end is no failure.
    m_endedUnloaded = true;
    return {.step = Step::StopAndDecide, .address = event.address};
}

SignInAction SignInLoad::Handle(const load_event::Committed& event) {
    if (event.shown == kBlank && m_startedAddress != kBlank && !m_loadFailed) {
        // Nobody asked for a blank page: the engine put it in place of the
        // one asked for, which it refused to load, and says nothing more.
        m_loadFailed = true;
        m_blankInstead = true;
        m_failedAddress = m_startedAddress;
        m_failedError = "the browser refused to load it";
        return {};
    }
    // A failed load commits the engine's error page, which is no sign-in page.
    m_committed = m_committed || !m_loadFailed;
    return {};
}

SignInAction SignInLoad::Handle(const load_event::Failed& event) {
    if (event.error == LoadError::Cancelled) {
        return {};  // another load took its place
    }
    if (event.error == LoadError::Dropped && m_dropAttempts < kDropAttempts) {
        // Nothing of it reached the user: the same address again once this
        // load has ended, rather than a blank window or a failed sign-in.
        ++m_dropAttempts;
        m_pendingReload = event.address;
        m_pendingDelayMs = kDropBackoffMs * m_dropAttempts;
        return {.handled = true};
    }
    if (event.error == LoadError::EndAddressRefused) {
        if (m_endedUnloaded) {
            // Decided on as it was asked for: the window's refusal of its
            // reply overtook the stop.
            return {.handled = true};
        }
        // The main frame went to an address that ends the sign-in, and was
        // kept from loading it.
        m_endedUnloaded = true;
        return {.step = Step::Decide, .address = event.address, .handled = true};
    }
    m_loadFailed = true;
    m_failedAddress = event.address;
    m_failedError = event.message;
    // Once a page has been shown, the engine's error page tells the user
    // what went wrong; the sign-in page itself failing ends the window.
    return {.handled = !m_committed};
}

SignInAction SignInLoad::Handle(const load_event::TlsRefused& event) {
    if (event.trusted && m_trustAttempts[event.host] < kTrustAttempts) {
        const int attempt = ++m_trustAttempts[event.host];
        m_pendingReload = event.address;  // once this load has ended
        m_pendingDelayMs = attempt == 1 ? 0 : kTrustBackoffMs << (attempt - 2);
        return {.step = Step::Trust, .handled = true};
    }
    m_loadFailed = true;
    m_failedAddress = event.address;
    m_failedError = event.trusted ? "the browser kept refusing the certificate of " + event.host
                                  : "the certificate of " + event.host + " is not trusted";
    return {.handled = !m_committed};
}

SignInAction SignInLoad::Handle(const load_event::Finished& event) {
    if (m_endedUnloaded) {
        return {};  // no page finished
    }
    if (!m_pendingReload.empty()) {
        // The failed load is over: the same address again, its certificate
        // now trusted. Nothing of the failed one can come after this.
        return {.step = Step::Reload,
                .address = std::exchange(m_pendingReload, {}),
                .delayMs = std::exchange(m_pendingDelayMs, 0)};
    }
    if (!m_loadFailed) {
        return {.step = Step::Decide, .address = event.shown};
    }
    if (m_committed && !m_blankInstead) {
        return {};  // the error page that follows reports the address
    }
    // Nothing to show but a blank page: the window can only end.
    return {.step = Step::DecideThenFail,
            .address = m_failedAddress,
            .failure = "the sign-in page could not be loaded: " + m_failedError};
}

SignInAction SignInLoad::Handle(const load_event::WebProcessGone& event) {
    const char* why = event.how == WebProcessEnd::Crashed ? "the web process crashed"
                      : event.how == WebProcessEnd::OutOfMemory
                          ? "the web process ran out of memory"
                          : "the web process was ended";
    return {.step = Step::Fail, .failure = why};
}

}  // namespace kivo::ui
