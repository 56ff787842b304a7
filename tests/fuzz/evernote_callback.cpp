// The end of the Evernote sign-in: DecideCallbackPage tells the window, for
// each address the browser reaches, whether the sign-in is over and whether
// to keep the address; VerifierFromCallback takes the verifier from it. A
// verifier comes only from our callback page carrying our temporary token,
// and the window never drops an address that carries one.
#include <fuzzer/FuzzedDataProvider.h>

#include "evernote_oauth.h"
#include "fuzz_support.h"
#include "generalfns.h"
#include "query_params.h"

namespace {

using generalfns::Utf16ToUtf8;
using generalfns::Utf8ToUtf16;
using KivoPlugin::evernote::CallbackAddress;
using KivoPlugin::evernote::VerifierFromCallback;

std::u16string Encoded(const std::string& bytes) {
    return generalfns::UrlEncode(fuzz::Widen(bytes));
}

// The window's view of one address: whether it ends, and the address it keeps.
struct WindowOutcome {
    bool ended;
    std::u16string kept;
};

WindowOutcome Reach(const std::u16string& address) {
    const KivoPlugin::evernote::CallbackPageDecision d =
        KivoPlugin::evernote::DecideCallbackPage(address);
    return {d.end, d.end && d.keepAddress ? address : std::u16string()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    static const char16_t* const kHosts[] = {u"www.evernote.com", u"127.0.0.1:8443",
                                             u"sandbox.evernote.com"};
    const std::u16string host = kHosts[input.ConsumeIntegralInRange<int>(0, 2)];
    // The temporary token as the temporary-credential reply gave it, decoded.
    std::string token = generalfns::Utf16ToUtf8(Utf8ToUtf16(input.ConsumeRandomLengthString(48)));
    if (token.empty()) {
        token = "en-sandbox.18F4A0B2C3D.687474703A2F2F";
    }
    const std::u16string temporaryToken = Utf8ToUtf16(token);
    const std::string verifier = input.ConsumeRandomLengthString(40);
    const std::u16string address = Utf8ToUtf16(input.ConsumeRemainingBytesAsString());
    const std::u16string callback = CallbackAddress(host);

    // Any page.
    const std::u16string found = VerifierFromCallback(address, host, temporaryToken);
    const WindowOutcome window = Reach(address);
    if (!found.empty()) {
        FUZZ_CHECK(address.starts_with(callback));
        const std::u16string_view after = std::u16string_view(address).substr(callback.size());
        FUZZ_CHECK(after.empty() || after.front() == u'&' || after.front() == u'#');
        const std::string utf8 = Utf16ToUtf8(address);
        FUZZ_CHECK(Utf8ToUtf16(kivo::QueryParameter(utf8, "oauth_token").value()) ==
                   temporaryToken);
        FUZZ_CHECK(Utf8ToUtf16(kivo::QueryParameter(utf8, "oauth_verifier").value()) == found);
        FUZZ_CHECK(window.ended && window.kept == address);
    }
    if (!KivoPlugin::evernote::DecideCallbackPage(address).end) {
        FUZZ_CHECK(!KivoPlugin::evernote::DecideCallbackPage(address).keepAddress);
    }

    if (verifier.empty()) {
        return 0;
    }
    // The service's redirect after consent.
    const std::u16string tail =
        u"&oauth_token=" + Encoded(token) + u"&oauth_verifier=" + Encoded(verifier);
    const std::u16string genuine = callback + tail;
    FUZZ_CHECK(VerifierFromCallback(genuine, host, temporaryToken) == Utf8ToUtf16(verifier));
    const WindowOutcome genuineWindow = Reach(genuine);
    FUZZ_CHECK(genuineWindow.ended && genuineWindow.kept == genuine);

    // Another token, another page or another host: no verifier.
    const std::u16string refused[] = {
        callback + u"&oauth_token=" + Encoded(token) + u"0&oauth_verifier=" + Encoded(verifier),
        callback + u"&oauth_token=" + Encoded(token.substr(1)) + u"&oauth_verifier=" +
            Encoded(verifier),
        callback + u"&oauth_verifier=" + Encoded(verifier),
        callback + u"X" + tail,
        callback + u"#" + tail,
        u"https://evil.example/Home.action?action=oauthCallback" + tail,
        u"https://" + host + u".example/Home.action?action=oauthCallback" + tail,
        u"http://" + host + u"/Home.action?action=oauthCallback" + tail,
    };
    for (const std::u16string& other : refused) {
        FUZZ_CHECK(VerifierFromCallback(other, host, temporaryToken).empty());
    }
    return 0;
}
