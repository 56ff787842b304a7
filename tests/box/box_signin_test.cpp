/*
 * Checks the text handling of the Box OAuth sign-in: the address that opens it, the verdict on
 * addresses loaded afterwards, and the request that trades the code for tokens. The state token
 * ties the first two together, since it goes out in the authorization address and must come back
 * unchanged before a code is accepted. No browser or server takes part.
 */
#include <gtest/gtest.h>

#include <set>

#include "box_signin.h"

using namespace KivoPlugin::box;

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
    struct Case {
        std::string address;
        SignInStep step;
        std::string code;
    };
    // On the redirect address a wrong or absent state is refused, but the right state with an
    // empty code only continues. Accepted codes come out decoded, so a%2Bb becomes a+b.
    const Case cases[] = {
        // Box's own order: state first, then code.
        {kRedirect + "?" + ours + "&code=AbC123", SignInStep::Accept, "AbC123"},
        {kRedirect + "?code=AbC123&" + ours, SignInStep::Accept, "AbC123"},
        {kRedirect + "?" + ours + "&code=a%2Bb", SignInStep::Accept, "a+b"},
        {kRedirect + "?state=security_token%3DOTHERxxxxxxxxxxxxxxx&code=AbC123", SignInStep::Refuse,
         ""},
        {kRedirect + "?code=AbC123", SignInStep::Refuse, ""},
        {kRedirect + "?error=access_denied&error_description=The+user+denied+access&" + ours,
         SignInStep::Refuse, ""},
        {kRedirect + "?" + ours + "&code=", SignInStep::Continue, ""},
        {"javascript:false", SignInStep::Refuse, ""},
        {"https://127.0.0.1:9443/api/oauth2/authorize?response_type=code&client_id=x",
         SignInStep::Continue, ""},
        // A code on any other page is not taken, even with the right state.
        {"https://evil.example/oauth2/?" + ours + "&code=AbC123", SignInStep::Continue, ""},
        {"", SignInStep::Continue, ""},
    };
    for (const Case& c : cases) {
        SignInDecision d = DecideSignInAddress(c.address, kRedirect, kToken);
        EXPECT_EQ(d.step, c.step) << c.address;
        // The code must stay empty for every step but Accept, so a refused address hands nothing
        // on.
        EXPECT_EQ(d.code, c.code) << c.address;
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
