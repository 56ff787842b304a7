#include <gtest/gtest.h>

#include <set>

#include "box_signin.h"

using namespace KivoPlugin::box;

namespace KivoPlugin::box {
void PrintTo(const SignInDecision& d, std::ostream* out) {
    *out << "{step " << int(d.step) << ", code \"" << d.code << "\", error \"" << d.error
         << "\", description \"" << d.errorDescription << "\"}";
}
}  // namespace KivoPlugin::box

namespace {
const std::string kRedirect = "https://127.0.0.1:9443/oauth2/";
// Twenty letters and digits, the shape NewStateToken is held to below, so it reads the same
// escaped or not.
const std::string kToken = "Wq3ZpRv8TxLm2YcBn6Ds";
}  // namespace

TEST(BoxSignIn, AuthorizationAddress) {
    AuthorizationRequest r{"account.box.com", "t3hd9kxb2rjq7nmv4cyw8pfa6ueg0sz1",
                           "https://app.box.com/oauth2/", kToken, "de"};
    // The = inside the state value is expected as %3D, while the redirect address keeps its colons
    // and slashes unescaped.
    EXPECT_EQ(AuthorizationUrl(r),
              "https://account.box.com/api/oauth2/authorize?response_type=code&client_id="
              "t3hd9kxb2rjq7nmv4cyw8pfa6ueg0sz1&redirect_uri=https://app.box.com/oauth2/"
              "&state=security_token%3DWq3ZpRv8TxLm2YcBn6Ds&locale=de");
}

TEST(BoxSignIn, StateTokensAreFreshLettersAndDigits) {
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i) {
        std::string token = NewStateToken();
        ASSERT_EQ(token.size(), 20u);
        for (char c : token) {
            // The cast is needed because isalnum is undefined for negative values, which a plain
            // char can hold.
            EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << token;
        }
        seen.insert(token);
    }
    // A repeated token would leave the set smaller than 50. With 20 characters drawn from 62, a
    // repeat by chance is negligible.
    EXPECT_EQ(seen.size(), 50u);
}

TEST(BoxSignIn, DecisionsOnLoadedAddresses) {
    const std::string ours = "state=security_token%3D" + kToken;
    const std::string other = "state=security_token%3DOTHERxxxxxxxxxxxxxxx";
    const SignInDecision go{};
    const SignInDecision refuse{SignInStep::Refuse, "", "", ""};
    auto accept = [](std::string code) { return SignInDecision{SignInStep::Accept, code, "", ""}; };
    auto error = [](std::string error, std::string description) {
        return SignInDecision{SignInStep::Error, "", error, description};
    };
    struct Case {
        std::string address;
        SignInDecision decision;
    };
    const Case cases[] = {
        // A code: Box's own order, state first, then code.
        {kRedirect + "?" + ours + "&code=AbC123", accept("AbC123")},
        {kRedirect + "?code=AbC123&" + ours, accept("AbC123")},
        {kRedirect + "?" + ours + "&code=a%2Bb", accept("a+b")},
        {kRedirect + "?" + other + "&code=AbC123", refuse},
        {kRedirect + "?code=AbC123", refuse},
        {kRedirect + "?" + ours + "&code=", go},
        // A code beside a refusal or an error: the code is taken.
        {kRedirect + "?" + ours + "&code=AbC123&error=access_denied", accept("AbC123")},
        {kRedirect + "?error=server_error&" + ours + "&code=AbC123", accept("AbC123")},
        {kRedirect + "?" + other + "&code=AbC123&error=access_denied", refuse},
        // The user's refusal.
        {kRedirect + "?error=access_denied&error_description=The+user+denied+access&" + ours,
         refuse},
        {kRedirect + "?" + ours + "&error=access_denied&code=", refuse},
        {kRedirect + "?error=access_denied&" + other, refuse},
        {kRedirect + "?error=access_denied", refuse},
        // Box's other errors for this sign-in end it, with its reason.
        {kRedirect + "?error=server_error&error_description=Something%20broke&" + ours,
         error("server_error", "Something broke")},
        {kRedirect + "?" + ours + "&error=temporarily_unavailable&error_description=Try+later",
         error("temporarily_unavailable", "Try+later")},  // decoded as every parameter
        {kRedirect + "?error=invalid_scope&" + ours, error("invalid_scope", "")},
        {kRedirect + "?error=unauthorized_client&error_description=&" + ours + "&code=",
         error("unauthorized_client", "")},
        {kRedirect + "?error=&" + ours, error("", "")},
        {kRedirect + "?error=some%0Anew_error&error_description=a%0Ab&" + ours,
         error("some\nnew_error", "a\nb")},
        // ... but only for this sign-in.
        {kRedirect + "?error=server_error&" + other, refuse},
        {kRedirect + "?error=temporarily_unavailable", refuse},
        {kRedirect + "?error=invalid_scope&state=" + kToken, refuse},
        // Only the query counts.
        {kRedirect + "?" + ours + "#error=server_error", go},
        {kRedirect + "?error=server_error#&" + ours, refuse},
        // Other pages.
        {"javascript:false", refuse},
        {"https://127.0.0.1:9443/api/oauth2/authorize?response_type=code&client_id=x", go},
        {"https://127.0.0.1:9443/api/oauth2/authorize?error=access_denied", refuse},
        {"https://127.0.0.1:9443/api/oauth2/authorize?error=server_error&" + ours, go},
        // A code on any other page is not taken, even with the right state.
        {"https://evil.example/oauth2/?" + ours + "&code=AbC123", go},
        {"", go},
    };
    for (const Case& c : cases) {
        const SignInDecision d = DecideSignInAddress(c.address, kRedirect, kToken);
        EXPECT_EQ(int(d.step), int(c.decision.step)) << c.address;
        EXPECT_EQ(d, c.decision) << c.address;
    }
}

TEST(BoxSignIn, TokenRequestBodyIsEncoded) {
    // Unescaped, the & in se&cret would end the secret at "se" and start a stray field.
    EXPECT_EQ(TokenRequestBody("id", "se&cret", "c/o=de"),
              "grant_type=authorization_code&client_id=id&client_secret=se%26cret&code=c%2Fo%3Dde");
}

TEST(BoxSignIn, Locales) {
    // The whole number counts, not just its low ten bits: 1031 and 2055 share the low bits 7 yet
    // give de and en. Zero gives en, not an empty string.
    const std::pair<std::uint16_t, const char*> cases[] = {
        {3076, "zh-TW"}, {1028, "zh-TW"}, {5124, "zh-TW"}, {2052, "zh-CN"}, {4100, "zh-CN"},
        {1031, "de"},    {2055, "en"},    {2070, "pt"},    {1046, "pt-br"}, {1044, "no"},
        {3082, "es"},    {1034, "es"},    {1033, "en"},    {2057, "en"},    {1026, "en"},
        {1025, "ar"},    {1060, "sl"},    {0, "en"},
    };
    for (const auto& [langid, locale] : cases) {
        EXPECT_EQ(BoxLocaleFor(langid), locale) << langid;
    }
}
