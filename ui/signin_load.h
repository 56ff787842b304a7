// How the sign-in window follows the web engine's loads, with neither the
// engine nor the window in sight: the engine's events go in, and out comes
// what the window is to do. The window carries that out, and feeds nothing
// in once it has ended, except the start and commit of a load.
//
// Addresses are the engine's own, UTF-8.
#pragma once

#include <map>
#include <string>
#include <variant>

namespace kivo::ui {

// Why a load failed, as far as the sign-in is concerned.
enum class LoadError {
    Cancelled,            // another load took its place, or the window stopped it
    InterruptedByPolicy,  // its redirect or reply was refused
    // Refused by the window at an address that ends the sign-in (a server's
    // redirect there, or what the address answered). Only the main frame's
    // loads fail where the window sees it: the main frame went there.
    EndAddressRefused,
    // The engine gave the load up on its own, with no other in its place (an
    // I/O cancel of its own, seen now and then while it starts up under load).
    Dropped,
    Other,  // no connection, a name not found, a page refused...
};

// How the engine's web process went.
enum class WebProcessEnd { Crashed, OutOfMemory, Ended };

namespace load_event {

// A load of the main frame starts; `address`: the one the view names then,
// which for the window's own loads is the one asked for.
struct Started {
    std::string address{};
};
// The main frame's page is being asked for at `address`, which ends the
// sign-in: a page's own navigation there, which the engine let go as it
// could not tell the main frame's from a frame's.
struct EndRequested {
    std::string address;
};
// The load shows its page: the one asked for, the engine's error page, or a
// blank page the engine puts in place of one it refuses to load by itself
// (a port browsers keep away from), without a word of failure.
struct Committed {
    std::string shown{};
};
struct Failed {
    std::string address;
    LoadError error = LoadError::Other;
    std::string message;  // the engine's, without the address
};
// The engine refused the certificate the server of `address` (on `host`)
// presented; `trusted`: one of our extra authorities vouches for it for
// that very server.
struct TlsRefused {
    std::string address;
    std::string host;
    bool trusted = false;
};
// The load ended, failed or not; `shown`: the address of the page shown.
struct Finished {
    std::string shown;
};
struct WebProcessGone {
    WebProcessEnd how = WebProcessEnd::Ended;
};

}  // namespace load_event

using LoadEvent = std::variant<load_event::Started, load_event::EndRequested, load_event::Committed,
                               load_event::Failed, load_event::TlsRefused, load_event::Finished,
                               load_event::WebProcessGone>;

struct SignInAction {
    enum class Step {
        Nothing,
        // Allow the refused certificate for its host, in this window only;
        // the address comes again once the failed load has ended.
        Trust,
        // Load `address` again, after `delayMs`.
        Reload,
        // The destination decides on `address` once the connection is known
        // to be there; without one the user hears so and the window stays.
        Decide,
        // Stop the load under way, which goes to `address`, then Decide.
        StopAndDecide,
        // The sign-in page at `address` could not be loaded: the destination
        // still decides on it when the connection is there, and the window
        // then ends as failed with `failure`, unless that ended it. Offline
        // the window says nothing: the destination tells of the failed page.
        DecideThenFail,
        // End as failed with `failure`: a blank window could only be closed.
        Fail,
    };
    Step step = Step::Nothing;
    std::string address{};
    std::string failure{};  // why, without the address
    int delayMs = 0;        // of a reload
    // Of a failure: the engine is to do no more about it (no error page of
    // its own; a refused certificate is no failed load).
    bool handled = false;

    bool operator==(const SignInAction&) const = default;
};

class SignInLoad {
public:
    // The engine hears of a certificate exception on its own channel, which
    // a load started at once can overtake: a trusted certificate may be
    // refused a few times more, though never for good.
    static constexpr int kTrustAttempts = 5;
    // Each attempt after the first waits twice as long as the one before,
    // from this, so that the exception can get there first.
    static constexpr int kTrustBackoffMs = 100;
    // A load the engine dropped is tried again this often in a window, each
    // time a little later.
    static constexpr int kDropAttempts = 3;
    static constexpr int kDropBackoffMs = 100;

    SignInAction On(const LoadEvent& event);

    // The address of the current load when it failed; empty otherwise.
    std::string FailedAddress() const { return m_loadFailed ? m_failedAddress : std::string(); }

private:
    SignInAction Handle(const load_event::Started& event);
    SignInAction Handle(const load_event::EndRequested& event);
    SignInAction Handle(const load_event::Committed& event);
    SignInAction Handle(const load_event::Failed& event);
    SignInAction Handle(const load_event::TlsRefused& event);
    SignInAction Handle(const load_event::Finished& event);
    SignInAction Handle(const load_event::WebProcessGone& event);

    bool m_committed = false;      // a page has been shown
    bool m_endedUnloaded = false;  // this load ended at an address that ends the sign-in
    std::string m_startedAddress;  // where this load started
    bool m_loadFailed = false;     // the current load failed
    bool m_blankInstead = false;   // as the engine refused it by itself
    std::string m_failedAddress;   // and its address
    std::string m_failedError;     // and why, without the address
    std::string m_pendingReload;   // an address to load again, its certificate now trusted
    int m_pendingDelayMs = 0;      // and how long to wait first
    int m_dropAttempts = 0;        // loads dropped by the engine and tried again
    std::map<std::string, int> m_trustAttempts;  // per host, certificates trusted so far
};

}  // namespace kivo::ui
