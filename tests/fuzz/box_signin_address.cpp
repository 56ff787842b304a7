// DecideSignInAddress ends the Box sign-in on the pages the browser reaches.
// A code, or Box's error, is taken only from an address at the redirect URI
// whose state is exactly this sign-in's; a code beside an error wins; a
// decision carries a code only with Accept and an error only with Error.
#include <fuzzer/FuzzedDataProvider.h>

#include <cctype>

#include "box_api.h"
#include "box_signin.h"
#include "fuzz_support.h"
#include "query_params.h"

namespace {

using KivoPlugin::box::DecideSignInAddress;
using KivoPlugin::box::SignInDecision;
using KivoPlugin::box::SignInStep;

// name=value with every byte of the value but the unreserved percent-encoded,
// so that decoding gives the very bytes back, whatever they are.
std::string Pair(const std::string& name, const std::string& value) {
    return kivo::parcelon::FormEncode({{name, value}});
}

bool Accepts(const SignInDecision& d, const std::string& code) {
    return d.step == SignInStep::Accept && d.code == code;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    // The plug-in's redirect URI is https://<app host>/oauth2/.
    const std::string redirect =
        input.ConsumeBool() ? "https://app.box.com/oauth2/" : "https://127.0.0.1:8444/oauth2/";
    std::string state = input.ConsumeRandomLengthString(20);
    std::erase_if(state, [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); });
    if (state.empty()) {
        state = "Qx7Tb2mKp9LzR4vW1nYs";
    }
    const std::string code = input.ConsumeRandomLengthString(40);
    const std::string address = input.ConsumeRemainingBytesAsString();

    // Any address.
    const SignInDecision d = DecideSignInAddress(address, redirect, state);
    if (d.step != SignInStep::Accept) {
        FUZZ_CHECK(d.code.empty());
    } else {
        FUZZ_CHECK(address.starts_with(redirect));
        FUZZ_CHECK(kivo::QueryParameter(address, "state") == "security_token=" + state);
        FUZZ_CHECK(!d.code.empty() && kivo::QueryParameter(address, "code") == d.code);
    }
    if (d.step != SignInStep::Error) {
        FUZZ_CHECK(d.error.empty() && d.errorDescription.empty());
    } else {
        FUZZ_CHECK(address.starts_with(redirect));
        FUZZ_CHECK(kivo::QueryParameter(address, "state") == "security_token=" + state);
        FUZZ_CHECK(kivo::QueryParameter(address, "code").value_or("").empty());
        FUZZ_CHECK(kivo::QueryParameter(address, "error") == d.error && d.error != "access_denied");
    }

    if (code.empty()) {
        return 0;
    }
    // Box's redirect after consent (state first, as in real traffic), and
    // the other order.
    const std::string ourState = "state=security_token%3D" + state;
    const std::string codePair = Pair("code", code);
    FUZZ_CHECK(Accepts(
        DecideSignInAddress(redirect + "?" + ourState + "&" + codePair, redirect, state), code));
    FUZZ_CHECK(Accepts(
        DecideSignInAddress(redirect + "?" + codePair + "&" + ourState, redirect, state), code));
    // Box's error beside the code: the code is taken; alone: the error ends
    // the sign-in, the user's refusal without a reason.
    const std::string error = code;
    const std::string errorPair = Pair("error", error);
    FUZZ_CHECK(
        Accepts(DecideSignInAddress(redirect + "?" + errorPair + "&" + ourState + "&" + codePair,
                                    redirect, state),
                code));
    const SignInDecision erred =
        DecideSignInAddress(redirect + "?" + ourState + "&" + errorPair, redirect, state);
    FUZZ_CHECK(erred.step == (error == "access_denied" ? SignInStep::Refuse : SignInStep::Error));
    FUZZ_CHECK(erred.step == SignInStep::Refuse || erred.error == error);

    // Another sign-in's state, another address, or the state only in the
    // fragment: no code.
    const std::string refusedAddresses[] = {
        redirect + "?state=security_token%3D" + state + "0&" + codePair,
        redirect + "?state=security_token%3D" + state.substr(1) + "&" + codePair,
        redirect + "?state=" + state + "&" + codePair,
        redirect + "?" + codePair,
        "https://app.box.com.example/oauth2/?" + ourState + "&" + codePair,
        "https://example.com/oauth2/?" + ourState + "&" + codePair + "&" +
            Pair("redirect", redirect),
        redirect + "#?" + ourState + "&" + codePair,
        redirect + "?" + codePair + "#&" + ourState,
    };
    for (const std::string& refused : refusedAddresses) {
        FUZZ_CHECK(DecideSignInAddress(refused, redirect, state).step != SignInStep::Accept);
    }
    return 0;
}
