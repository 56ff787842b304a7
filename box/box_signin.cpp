#include "box_signin.h"

#include <optional>

#include "box_api.h"
#include "box_service.h"
#include "query_params.h"
#include "random_token.h"

namespace KivoPlugin::box {
namespace {

// AuthorizationUrl writes this prefix with its '=' as %3D; the comparison in DecideSignInAddress
// needs it decoded, so both spellings must change together.
constexpr std::string_view kStatePrefix = "security_token=";

// What the sign-in window has always taken for the user's refusal, anywhere
// in an address.
bool ShowsRefusal(std::string_view address) {
    return address.find("javascript:false") != std::string_view::npos ||
           address.find("error=access_denied") != std::string_view::npos;
}

SignInDecision Refused() {
    return {SignInStep::Refuse, {}, {}, {}};
}

}  // namespace

std::string NewStateToken() {
    return kivo::RandomToken(20);
}

std::string AuthorizationUrl(const AuthorizationRequest& r) {
    return "https://" + r.accountHost + kivo::box_service::kAuthorizePath +
           "?response_type=code&client_id=" + r.clientId + "&redirect_uri=" + r.redirectUri +
           "&state=security_token%3D" + r.stateToken + "&locale=" + r.locale;
}

SignInDecision DecideSignInAddress(std::string_view address, std::string_view redirectUri,
                                   std::string_view stateToken) {
    if (address.empty()) {
        return {};
    }
    if (!address.starts_with(redirectUri)) {
        // Only a refusal ends the sign-in away from the redirect.
        return ShowsRefusal(address) ? Refused() : SignInDecision{};
    }
    std::optional<std::string> state = kivo::QueryParameter(address, "state");
    if (!state || *state != std::string(kStatePrefix) + std::string(stateToken)) {
        return Refused();
    }
    if (std::optional<std::string> code = kivo::QueryParameter(address, "code");
        code && !code->empty()) {
        return {SignInStep::Accept, *code, {}, {}};
    }
    // Box sends no code after an error: whatever it is, the sign-in is over.
    if (std::optional<std::string> error = kivo::QueryParameter(address, "error")) {
        if (*error == "access_denied") {
            return Refused();  // the user's own answer
        }
        return {SignInStep::Error,
                {},
                *error,
                kivo::QueryParameter(address, "error_description").value_or("")};
    }
    if (ShowsRefusal(address)) {
        return Refused();
    }
    return {};  // an empty code: the redirect page is left to show
}

std::string TokenRequestBody(const std::string& clientId, const std::string& clientSecret,
                             const std::string& code) {
    return kivo::parcelon::FormEncode({{"grant_type", "authorization_code"},
                                       {"client_id", clientId},
                                       {"client_secret", clientSecret},
                                       {"code", code}});
}

std::string BoxLocaleFor(std::uint16_t langid) {
    // The low 10 bits hold the primary language and the rest the sublanguage: 0x0804 splits into
    // 0x04 and 2, giving "zh-CN".
    const std::uint16_t primary = langid & 0x3ff;
    const std::uint16_t sub = langid >> 10;
    if (primary == 0x04) {  // Chinese: by script
        if (sub == 2 || sub == 4)
            return "zh-CN";
        if (sub == 1 || sub == 3 || sub == 5)
            return "zh-TW";
        return "zh";
    }
    struct Entry {
        std::uint16_t langid;
        const char* name;
    };
    static constexpr Entry kNames[] = {
        {0x0401, "ar"}, {0x0403, "ca"}, {0x0405, "cs"}, {0x0406, "da"},    {0x0407, "de"},
        {0x0408, "el"}, {0x0409, "en"}, {0x040A, "es"}, {0x040B, "fi"},    {0x040C, "fr"},
        {0x040D, "he"}, {0x040E, "hu"}, {0x0410, "it"}, {0x0411, "ja"},    {0x0412, "ko"},
        {0x0413, "nl"}, {0x0414, "no"}, {0x0415, "pl"}, {0x0416, "pt-br"}, {0x0418, "ro"},
        {0x0419, "ru"}, {0x041A, "hr"}, {0x041B, "sk"}, {0x041D, "sv"},    {0x041E, "th"},
        {0x041F, "tr"}, {0x0421, "id"}, {0x0424, "sl"}, {0x0816, "pt"},    {0x0C0A, "es"},
    };
    // The whole langid is compared because the sublanguage can matter: 0x0416 gives "pt-br" but
    // 0x0816 gives "pt". An unlisted langid falls through to "en".
    for (const Entry& e : kNames) {
        if (e.langid == langid) {
            return e.name;
        }
    }
    return "en";
}

}  // namespace KivoPlugin::box
