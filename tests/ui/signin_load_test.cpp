// How the sign-in window follows the engine's loads: sequences of the
// engine's events, in the order WebKitGTK emits them, and what the window is
// to do after each.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "signin_load.h"

namespace kivo::ui {

void PrintTo(const SignInAction& action, std::ostream* os) {
    static const char* const kSteps[] = {"Nothing",       "Trust",          "Reload", "Decide",
                                         "StopAndDecide", "DecideThenFail", "Fail"};
    *os << kSteps[static_cast<int>(action.step)] << " address=\"" << action.address
        << "\" failure=\"" << action.failure << "\" handled=" << action.handled
        << " delayMs=" << action.delayMs;
}

}  // namespace kivo::ui

namespace {

using kivo::ui::LoadError;
using kivo::ui::LoadEvent;
using kivo::ui::SignInAction;
using kivo::ui::SignInLoad;
using kivo::ui::WebProcessEnd;
using Step = SignInAction::Step;
namespace ev = kivo::ui::load_event;

const std::string kHost = "127.0.0.1";
const std::string kOtherHost = "127.0.0.2";
const std::string kSignIn = "https://127.0.0.1:8443/signin";
const std::string kNext = "https://127.0.0.1:8443/next";
const std::string kCallback = "https://127.0.0.1:8443/callback?oauth_verifier=v";
const std::string kOther = "https://127.0.0.2:8443/page";
const std::string kDownload = "https://127.0.0.1:8443/invoice.pdf";
const std::string kRefusedPort = "https://127.0.0.1:9/signin";
const std::string kBlank = "about:blank";

struct Beat {
    LoadEvent event;
    SignInAction expected;
};
using Beats = std::vector<Beat>;

struct Case {
    const char* what;
    Beats beats;
};

const SignInAction kNothing{};
const SignInAction kHandled{.handled = true};
const SignInAction kTrust{.step = Step::Trust, .handled = true};

SignInAction Reload(const std::string& address, int delayMs = 0) {
    return {.step = Step::Reload, .address = address, .delayMs = delayMs};
}
SignInAction Decide(const std::string& address) {
    return {.step = Step::Decide, .address = address};
}
// The main frame's load refused at an address that ends the sign-in.
SignInAction DecideRefused(const std::string& address) {
    return {.step = Step::Decide, .address = address, .handled = true};
}
SignInAction DecideThenFail(const std::string& address, const std::string& why) {
    return {.step = Step::DecideThenFail,
            .address = address,
            .failure = "the sign-in page could not be loaded: " + why};
}
SignInAction Fail(const std::string& why) {
    return {.step = Step::Fail, .failure = why};
}

Beats Join(std::initializer_list<Beats> pieces) {
    Beats all;
    for (const Beats& piece : pieces) {
        all.insert(all.end(), piece.begin(), piece.end());
    }
    return all;
}

// A page that loads and is shown.
Beats Shows(const std::string& address) {
    return {{ev::Started{address}, kNothing},
            {ev::Committed{address}, kNothing},
            {ev::Finished{address}, Decide(address)}};
}

// A page of its own leaves `shown` for `address` (as the engine has it, the
// view still names the page shown as such a load starts).
Beats LeavesFor(const std::string& shown, const std::string& address, LoadError error,
                const SignInAction& expected) {
    return {{ev::Started{shown}, kNothing},
            {ev::Failed{address, error, "Frame load interrupted"}, expected},
            {ev::Finished{shown}, kNothing}};
}

// The engine's blank page in place of `address`, which it refused by itself.
Beats BlankInstead(const std::string& address) {
    return {{ev::Started{address}, kNothing},
            {ev::Committed{kBlank}, kNothing},
            {ev::Finished{kBlank}, DecideThenFail(address, "the browser refused to load it")}};
}

// A load refused a certificate our authorities vouch for: trusted, and the
// address loaded again once the failed load has ended, after `delayMs`.
Beats RefusedThenTrusted(const std::string& address, const std::string& host, int delayMs = 0) {
    return {{ev::Started{}, kNothing},
            {ev::TlsRefused{address, host, true}, kTrust},
            {ev::Finished{""}, Reload(address, delayMs)}};
}

// `times` refusals of the same host's certificate, from attempt `first` on:
// each reload waits twice as long as the one before, the first not at all.
Beats RefusedAgain(int times, const std::string& address, const std::string& host, int first = 1) {
    Beats all;
    for (int attempt = first; attempt < first + times; ++attempt) {
        const int delay = attempt == 1 ? 0 : SignInLoad::kTrustBackoffMs << (attempt - 2);
        const Beats once = RefusedThenTrusted(address, host, delay);
        all.insert(all.end(), once.begin(), once.end());
    }
    return all;
}

// A load the engine dropped on its own: the address again once it has ended.
Beats Dropped(const std::string& address, int attempt) {
    return {{ev::Started{}, kNothing},
            {ev::Failed{address, LoadError::Dropped, "Operation was cancelled"}, kHandled},
            {ev::Finished{""}, Reload(address, SignInLoad::kDropBackoffMs * attempt)}};
}

void Follow(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SignInLoad load;
        for (std::size_t i = 0; i < c.beats.size(); ++i) {
            EXPECT_EQ(load.On(c.beats[i].event), c.beats[i].expected) << "event " << i;
        }
    }
}

TEST(SignInLoad, PagesAndTheAddressesThatEndTheSignIn) {
    Follow({
        // Offline, too: deciding asks the connection first, and without one
        // the window tells the user of each such page and stays.
        {"each page that finishes is decided on", Join({Shows(kSignIn), Shows(kNext)})},
        // Offline the window stays after it: the next page is decided on.
        {"a server's redirect to the callback before any page, refused",
         Join({{{ev::Started{kSignIn}, kNothing},
                {ev::Failed{kCallback, LoadError::EndAddressRefused, "Frame load interrupted"},
                 DecideRefused(kCallback)},
                {ev::Finished{""}, kNothing}},
               Shows(kSignIn)})},
        {"a page's own navigation to the callback, stopped as it is asked for",
         Join({Shows(kSignIn),
               {{ev::Started{kSignIn}, kNothing},
                {ev::EndRequested{kCallback}, {.step = Step::StopAndDecide, .address = kCallback}},
                {ev::Failed{kCallback, LoadError::Cancelled, "Load request cancelled"}, kNothing},
                {ev::Finished{kSignIn}, kNothing}},
               Shows(kNext)})},
        // The window's own refusal of its reply can overtake the stop: the
        // load was decided on once, as it was asked for (offline, the user
        // heard of it once).
        {"a page's own navigation to the callback, stopped, then its reply refused",
         Join({Shows(kSignIn),
               {{ev::Started{kCallback}, kNothing},
                {ev::EndRequested{kCallback}, {.step = Step::StopAndDecide, .address = kCallback}},
                {ev::Failed{kCallback, LoadError::EndAddressRefused, "Frame load interrupted"},
                 kHandled},
                {ev::Finished{kSignIn}, kNothing}},
               Shows(kNext)})},
        {"the callback's reply refused in the main frame",
         Join({Shows(kSignIn), LeavesFor(kSignIn, kCallback, LoadError::EndAddressRefused,
                                         DecideRefused(kCallback))})},
        // The engine shows no error page for it: the page stays.
        {"a download refused after a page shown leaves the page, and the next is decided on",
         Join({Shows(kSignIn),
               LeavesFor(kSignIn, kDownload, LoadError::InterruptedByPolicy, kNothing),
               Shows(kNext)})},
        // One the engine would download, too.
        {"an interruption of the engine's own fails the sign-in page",
         {{ev::Started{}, kNothing},
          {ev::Failed{kSignIn, LoadError::InterruptedByPolicy, "interrupted"}, kHandled},
          {ev::Finished{""}, DecideThenFail(kSignIn, "interrupted")}}},
        {"a cancelled load leaves the next to decide",
         Join({{{ev::Started{}, kNothing},
                {ev::Failed{kSignIn, LoadError::Cancelled, "Load request cancelled"}, kNothing}},
               Shows(kNext)})},
    });
}

TEST(SignInLoad, PagesThatCannotBeLoaded) {
    Follow({
        // Decided on when the connection is there; offline nothing is told,
        // the destination tells the user once the window has ended.
        {"the sign-in page, offline or with nothing listening: the window ends",
         {{ev::Started{}, kNothing},
          {ev::Failed{kSignIn, LoadError::Other, "Could not connect: Connection refused"},
           kHandled},
          {ev::Finished{""}, DecideThenFail(kSignIn, "Could not connect: Connection refused")}}},
        {"after a page shown: the engine's error page tells, and the next is decided on",
         Join({Shows(kSignIn),
               {{ev::Started{kNext}, kNothing},
                {ev::Failed{kNext, LoadError::Other, "Could not connect"}, kNothing},
                {ev::Committed{kNext}, kNothing},
                {ev::Finished{kNext}, kNothing}},
               Shows(kNext)})},
        // No failure is reported: the engine shows a blank page instead.
        {"a port the engine refuses by itself: the window ends", BlankInstead(kRefusedPort)},
        {"so refused after a page shown: no error page tells, the window ends",
         Join({Shows(kSignIn), BlankInstead(kRefusedPort)})},
        {"a blank page that was asked for is shown", Shows(kBlank)},
        {"a certificate no authority of ours vouches for",
         {{ev::Started{}, kNothing},
          {ev::TlsRefused{kOther, kOtherHost, false}, kHandled},
          {ev::Finished{""},
           DecideThenFail(kOther, "the certificate of 127.0.0.2 is not trusted")}}},
        {"such a certificate after a page shown: the engine's error page tells",
         Join({Shows(kSignIn),
               {{ev::Started{}, kNothing},
                {ev::TlsRefused{kOther, kOtherHost, false}, kNothing},
                {ev::Failed{kOther, LoadError::Other, "Unacceptable TLS certificate"}, kNothing},
                {ev::Committed{}, kNothing},
                {ev::Finished{kOther}, kNothing}}})},
    });
}

TEST(SignInLoad, CertificatesOurAuthoritiesVouchFor) {
    const Beats refusedForGood = {
        {ev::Started{}, kNothing},
        {ev::TlsRefused{kSignIn, kHost, true}, kHandled},
        {ev::Finished{""},
         DecideThenFail(kSignIn, "the browser kept refusing the certificate of 127.0.0.1")}};
    Follow({
        {"loaded again only once the failed load has ended",
         Join({RefusedThenTrusted(kSignIn, kHost), Shows(kSignIn)})},
        {"refused again while the engine learns of it: trusted up to five times",
         Join({RefusedAgain(SignInLoad::kTrustAttempts, kSignIn, kHost), Shows(kSignIn)})},
        {"never for good: the sixth refusal fails the sign-in page",
         Join({RefusedAgain(SignInLoad::kTrustAttempts, kSignIn, kHost), refusedForGood})},
        {"pages shown in between give no attempts back",
         Join({RefusedThenTrusted(kSignIn, kHost),
               Shows(kSignIn),
               RefusedAgain(SignInLoad::kTrustAttempts - 1, kNext, kHost, 2),
               Shows(kNext),
               {{ev::Started{}, kNothing},
                {ev::TlsRefused{kNext, kHost, true}, kNothing},
                {ev::Failed{kNext, LoadError::Other, "Unacceptable TLS certificate"}, kNothing},
                {ev::Committed{}, kNothing},
                {ev::Finished{kNext}, kNothing}}})},
        {"counted per host", Join({RefusedAgain(SignInLoad::kTrustAttempts, kSignIn, kHost),
                                   RefusedThenTrusted(kOther, kOtherHost), Shows(kOther)})},
    });
}

TEST(SignInLoad, LoadsTheEngineDroppedOnItsOwn) {
    Follow({
        {"tried again, a little later each time",
         Join({Dropped(kSignIn, 1), Dropped(kSignIn, 2), Shows(kSignIn)})},
        {"after a page shown too, without the engine's error page",
         Join({Shows(kSignIn), Dropped(kNext, 1), Shows(kNext)})},
        {"dropped for good: the fourth drop in a window fails the sign-in page",
         Join({Dropped(kSignIn, 1),
               Dropped(kSignIn, 2),
               Dropped(kSignIn, 3),
               {{ev::Started{}, kNothing},
                {ev::Failed{kSignIn, LoadError::Dropped, "Operation was cancelled"}, kHandled},
                {ev::Finished{""}, DecideThenFail(kSignIn, "Operation was cancelled")}}})},
    });
}

TEST(SignInLoad, AWebProcessThatGoesEndsTheWindow) {
    Follow({
        {"crashed under a page shown",
         Join({Shows(kSignIn),
               {{ev::WebProcessGone{WebProcessEnd::Crashed}, Fail("the web process crashed")}}})},
        {"out of memory while a reload waits",
         {{ev::Started{}, kNothing},
          {ev::TlsRefused{kSignIn, kHost, true}, kTrust},
          {ev::WebProcessGone{WebProcessEnd::OutOfMemory},
           Fail("the web process ran out of memory")}}},
        {"ended from outside",
         {{ev::WebProcessGone{WebProcessEnd::Ended}, Fail("the web process was ended")}}},
    });
}

// The window's address falls back on it while the engine shows none.
TEST(SignInLoad, TheFailedAddressLastsUntilTheNextLoadStarts) {
    SignInLoad load;
    load.On(ev::Started{});
    load.On(ev::TlsRefused{kSignIn, kHost, true});
    EXPECT_EQ(load.FailedAddress(), "") << "a trusted certificate fails no load";
    load.On(ev::Finished{""});
    load.On(ev::Started{});
    load.On(ev::Failed{kSignIn, LoadError::Cancelled, "cancelled"});
    EXPECT_EQ(load.FailedAddress(), "") << "nor does a cancelled one";
    load.On(ev::Started{});
    load.On(ev::Failed{kNext, LoadError::Other, "Could not connect"});
    EXPECT_EQ(load.FailedAddress(), kNext);
    load.On(ev::Finished{""});
    EXPECT_EQ(load.FailedAddress(), kNext);
    load.On(ev::Started{});
    EXPECT_EQ(load.FailedAddress(), "");
    load.On(ev::TlsRefused{kOther, kOtherHost, false});
    EXPECT_EQ(load.FailedAddress(), kOther);
    load.On(ev::Started{kRefusedPort});
    load.On(ev::Committed{kBlank});
    EXPECT_EQ(load.FailedAddress(), kRefusedPort) << "the blank page shows nothing of it";
}

}  // namespace
