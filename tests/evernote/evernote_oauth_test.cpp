/*
 * Checks the text side of the Evernote OAuth sign-in without any network: building and signing the
 * two token requests, reading the two replies, and judging the addresses the browser reaches in
 * between. In a sign-in the pieces run in that order, the temporary token and its secret feeding
 * the consent address, the callback check and the second signature. The tests share nothing but a
 * constant consumer and a conversion helper, so each can run alone. Most are tables of input and
 * exact output, because one wrongly encoded character makes a signature invalid.
 */
#include <gtest/gtest.h>

#include <optional>
#include <set>

#include "evernote_oauth.h"
#include "generalfns.h"

using namespace KivoPlugin::evernote;

namespace {

// Host, consumer key and consumer secret. The key is sent as a parameter; the secret is absent
// from the expected parameter texts, as it belongs in the signing key.
const OAuthClient kClient{u"www.evernote.com", u"lumbardtoxenq", u"0a8e6b3c52d4f790"};

// Comparing in UTF-8 lets the expected values be plain literals and keeps failure output readable.
std::string Utf8(const std::u16string& s) {
    return generalfns::Utf16ToUtf8(s);
}

}  // namespace

TEST(EvernoteOAuth, TemporaryTokenRequest) {
    std::u16string params = TemporaryTokenParameters(kClient, u"123456", u"1400000000");
    // The names must stay in sorted order, as OAuth signs the sorted list. The callback's own '?'
    // and '=' are encoded, so it remains a single value.
    EXPECT_EQ(Utf8(params),
              "oauth_callback=https%3A%2F%2Fwww.evernote.com%2FHome.action%3Faction%3DoauthCallback"
              "&oauth_consumer_key=lumbardtoxenq&oauth_nonce=123456"
              "&oauth_signature_method=HMAC-SHA1&oauth_timestamp=1400000000");

    // The base string encodes the whole parameter text again before joining it with '&', so the
    // callback's ':' is first %3A and then %253A.
    std::string base =
        Utf8(OAuthConcatenateRequestElements(u"GET", u"https://www.evernote.com/oauth", params));
    EXPECT_TRUE(base.starts_with("GET&https%3A%2F%2F")) << base;
    EXPECT_NE(base.find("oauth_callback%3Dhttps%253A%252F%252F"), std::string::npos) << base;

    std::string url = Utf8(TemporaryTokenRequestUrl(kClient, u"123456", u"1400000000"));
    EXPECT_TRUE(url.starts_with("https://www.evernote.com/oauth?oauth_callback=")) << url;
    EXPECT_NE(url.find("&oauth_signature="), std::string::npos);
    // oauth_version is optional in OAuth 1.0. Adding it to the address without adding it to the
    // signed text would break the signature.
    EXPECT_EQ(url.find("oauth_version"), std::string::npos);
}

TEST(EvernoteOAuth, AccessTokenRequest) {
    std::u16string params =
        AccessTokenParameters(kClient, u"n1", u"1400000000", u"en-tmp.123", u"ver456");
    // The callback is gone, and token and verifier join at the end: oauth_timestamp sorts before
    // oauth_token because 'i' comes before 'o'.
    EXPECT_EQ(Utf8(params),
              "oauth_consumer_key=lumbardtoxenq&oauth_nonce=n1&oauth_signature_method=HMAC-SHA1"
              "&oauth_timestamp=1400000000&oauth_token=en-tmp.123&oauth_verifier=ver456");
    // The braces hold nonce, timestamp, temporary token, its secret and the verifier, in that
    // order.
    std::string url = Utf8(AccessTokenRequestUrl(
        kClient, {u"n1", u"1400000000", u"en-tmp.123", u"S3cr3t", u"ver456"}));
    EXPECT_EQ(url.find("oauth_callback"), std::string::npos);
    EXPECT_EQ(Utf8(AuthenticationUrl(u"127.0.0.1:8443", u"en-tmp.123")),
              "https://127.0.0.1:8443/OAuth.action?oauth_token=en-tmp.123");
}

TEST(EvernoteOAuth, EveryValueIsEncodedOnce) {
    // Before, the token and verifier went in as they were: '&' and '=' added
    // parameters, '%' and '+' changed what the service decodes and signs.
    std::u16string params =
        AccessTokenParameters(kClient, u"n1", u"1400000000", u"en-tmp.1+2", u"V&x=1%2+y");
    // The verifier V&x=1%2+y shows each case: '&' becomes %26, '=' %3D, '%' %25 and '+' %2B, which
    // gives V%26x%3D1%252%2By.
    EXPECT_EQ(
        Utf8(params),
        "oauth_consumer_key=lumbardtoxenq&oauth_nonce=n1&oauth_signature_method=HMAC-SHA1"
        "&oauth_timestamp=1400000000&oauth_token=en-tmp.1%2B2&oauth_verifier=V%26x%3D1%252%2By");
    std::string base =
        Utf8(OAuthConcatenateRequestElements(u"GET", u"https://www.evernote.com/oauth", params));
    // Second round, for signing alone: each '%' of the encoded verifier becomes %25, so %26 turns
    // into %2526 and %252 into %25252.
    EXPECT_NE(base.find("oauth_verifier%3DV%2526x%253D1%25252%252By"), std::string::npos) << base;
    EXPECT_EQ(Utf8(AuthenticationUrl(u"127.0.0.1:8443", u"a+b&c")),
              "https://127.0.0.1:8443/OAuth.action?oauth_token=a%2Bb%26c");

    // The reply must be split at '&' and '=' before its values are decoded; decoding first would
    // cut the token a+b&c short at its own '&'.
    auto credentials = ParseTemporaryCredentials(u"oauth_token=a%2Bb%26c&oauth_token_secret=s%3D1");
    ASSERT_TRUE(credentials.has_value());
    EXPECT_EQ(Utf8(credentials->token), "a+b&c");
    EXPECT_EQ(Utf8(credentials->secret), "s=1");
}

TEST(EvernoteOAuth, SignatureOfTheRfc5849Example) {
    // The pieces join into one string and some break inside an escape: a closing "%" and the next
    // "253D" make %253D. Any character gained or lost in a reflow changes the signature.
    std::u16string base =
        u"POST&http%3A%2F%2Fexample.com%2Frequest&a2%3Dr%2520b%26a3%3D2%2520q%26a3%3Da%26b5%3D%"
        u"253D%25253D%26c%2540%3D%26c2%3D%26oauth_consumer_key%3D9djdj82h48djs9d2%26oauth_nonce%"
        u"3D7d8f3e4a%26oauth_signature_method%3DHMAC-SHA1%26oauth_timestamp%3D137131201%26oauth_"
        u"token%3Dkkk9d7dh3k39sjv7";
    // The two secrets are the consumer's and the token's. The result is the Base64 of the HMAC,
    // already percent-encoded for the address: '/' is %2F, '+' is %2B and the final padding '=' is
    // %3D.
    EXPECT_EQ(Utf8(OAuthCreateHMAC_SHA1_Signature(base, u"j49sk3j29djd", u"dh893hdasih9")),
              "r6%2FTJjbCOr97%2F%2BUU0NsvSne7s5g%3D");
}

TEST(EvernoteOAuth, NoncesAreFresh) {
    std::set<std::u16string> seen;
    for (int i = 0; i < 100; ++i) {
        std::u16string nonce = GenerateNonce();
        EXPECT_EQ(nonce.size(), 32u);
        seen.insert(nonce);
    }
    // The set drops duplicates, so it reaches 100 only if no nonce came twice. A service may
    // refuse a nonce repeated with the same timestamp.
    EXPECT_EQ(seen.size(), 100u);
}

TEST(EvernoteOAuth, TemporaryCredentialReplies) {
    struct Case {
        std::u16string reply;
        bool ok;
        std::u16string token, secret;
    };
    // Only the token is required. A secret that is empty or left out gives an empty string, not a
    // failure, and the order of the pairs does not matter.
    const Case cases[] = {
        {u"oauth_token=en-tmp.1A2B&oauth_token_secret=F00D&oauth_callback_confirmed=true", true,
         u"en-tmp.1A2B", u"F00D"},
        {u"oauth_token=en-tmp.1A2B&oauth_token_secret=&oauth_callback_confirmed=true", true,
         u"en-tmp.1A2B", u""},
        // The secret left out: the next pair is not the secret.
        {u"oauth_token=en-tmp.1A2B&oauth_callback_confirmed=true", true, u"en-tmp.1A2B", u""},
        {u"oauth_token_secret=F00D&oauth_token=T9", true, u"T9", u"F00D"},
        {u"oauth_callback_confirmed=true", false, u"", u""},
        {u"", false, u"", u""},
    };
    for (const Case& c : cases) {
        auto credentials = ParseTemporaryCredentials(c.reply);
        // Stops the test here on a mismatch, so the optional is not dereferenced while empty.
        ASSERT_EQ(credentials.has_value(), c.ok) << Utf8(c.reply);
        if (c.ok) {
            EXPECT_EQ(credentials->token, c.token);
            EXPECT_EQ(credentials->secret, c.secret);
        }
    }
}

// Read by name in any order, the token percent-encoded as captured replies
// have it or plain as the service's documentation writes it.
TEST(EvernoteOAuth, AccessTokenReplies) {
    const std::u16string token = u"S=s432:U=4a535ee:E=1:C=2:P=1cd:A=lumbardtoxenq:V=2:H=abc";
    // The same token with '=' as %3D and ':' as %3A; both spellings must give the same grant.
    const std::u16string encoded =
        u"S%3Ds432%3AU%3D4a535ee%3AE%3D1%3AC%3D2%3AP%3D1cd%3AA%3Dlumbardtoxenq%3AV%3D2%3AH%3Dabc";
    const std::u16string store = u"https://www.evernote.com/shard/s432/notestore";
    const std::u16string storePair =
        u"edam_noteStoreUrl=https%3A%2F%2Fwww.evernote.com%2Fshard%2Fs432%2Fnotestore";
    struct Case {
        std::u16string reply;
        std::optional<AccessGrant> grant;
    };
    // The plain token contains '=' itself, so a pair ends its name at the first '=' and keeps the
    // others in the value. Names match whole: xoauth_token is not oauth_token. An empty token
    // counts as no grant, while an unusable note store address merely leaves that field empty.
    const Case cases[] = {
        {u"oauth_token=" + encoded +
             u"&oauth_token_secret=&edam_shard=s432&edam_userId=123&edam_expires=1&" + storePair +
             u"&edam_webApiUrlPrefix=https%3A%2F%2Fwww.evernote.com%2Fshard%2Fs432%2F",
         AccessGrant{token, store}},
        {u"oauth_token=" + token + u"&oauth_token_secret=&" + storePair, AccessGrant{token, store}},
        {u"edam_shard=s432&" + storePair + u"&oauth_token=" + encoded, AccessGrant{token, store}},
        // No note store named: the user store is asked later.
        {u"oauth_token=" + encoded + u"&edam_shard=s432", AccessGrant{token, u""}},
        // The token would go with every call: never without TLS.
        {u"oauth_token=" + encoded + u"&edam_noteStoreUrl=http%3A%2F%2Fh%2Fnotestore",
         AccessGrant{token, u""}},
        {u"oauth_token=&edam_shard=s432", std::nullopt},
        {u"xoauth_token=X&edam_shard=s432", std::nullopt},
        {u"<html>error</html>", std::nullopt},
        {u"", std::nullopt},
    };
    for (const Case& c : cases) {
        std::optional<AccessGrant> grant = ParseAccessTokenReply(c.reply);
        // Once both sides agree on having a value, checking grant alone is enough to read c.grant
        // too.
        ASSERT_EQ(grant.has_value(), c.grant.has_value()) << Utf8(c.reply);
        if (grant) {
            EXPECT_EQ(Utf8(grant->token), Utf8(c.grant->token)) << Utf8(c.reply);
            EXPECT_EQ(Utf8(grant->noteStoreUrl), Utf8(c.grant->noteStoreUrl)) << Utf8(c.reply);
        }
    }
}

TEST(EvernoteOAuth, VerifierOnlyFromOurCallback) {
    const std::u16string host = u"127.0.0.1:8443";
    const std::u16string callback = u"https://127.0.0.1:8443/Home.action?action=oauthCallback";
    // Host, path, action and token must all match before the verifier is handed out. The last case
    // shows that the action has to end where the callback does: oauthCallbackEvil starts the same
    // way but is refused.
    const std::pair<std::u16string, std::u16string> cases[] = {
        {callback + u"&oauth_token=en-tmp.1&oauth_verifier=V123", u"V123"},
        {callback + u"&oauth_token=en-tmp.1&oauth_verifier=V123&sandbox_lnb=false", u"V123"},
        {callback + u"&oauth_token=en-tmp.1", u""},  // refused: no verifier
        {callback + u"&oauth_token=en-tmp.OTHER&oauth_verifier=V123", u""},
        {callback + u"&oauth_verifier=V123", u""},
        {u"https://evil.example/Home.action?action=oauthCallback&oauth_token=en-tmp.1&oauth_"
         u"verifier=V123",
         u""},
        {u"https://127.0.0.1:8443/OAuth.action?oauth_token=en-tmp.1&oauth_verifier=V123", u""},
        {callback + u"Evil&oauth_token=en-tmp.1&oauth_verifier=V123", u""},
    };
    for (const auto& [address, verifier] : cases) {
        // Every refusal gives the same empty string, so a caller needs a single check.
        EXPECT_EQ(VerifierFromCallback(address, host, u"en-tmp.1"), verifier) << Utf8(address);
    }
}

TEST(EvernoteCallbackPage, EndsOnTheCallbackAndKeepsTheAddressWithAVerifier) {
    struct Case {
        const char* address;
        bool end;
        bool keep;
    };
    // The decision sees neither the expected host nor the token; VerifierFromCallback is what
    // compares those. Here the name &oauth_verifier= is enough to keep the address, even with no
    // value after it, but the same name after a second '?' is not.
    const Case cases[] = {
        {"https://www.evernote.com/Home.action?action=oauthCallback&oauth_token=t&oauth_verifier=v",
         true, true},
        {"https://www.evernote.com/Home.action?action=oauthCallback&oauth_token=t", true, false},
        {"https://www.evernote.com/Home.action?action=oauthCallback&oauth_verifier=", true, true},
        {"https://www.evernote.com/OAuth.action?oauth_token=t", false, false},
        {"https://www.evernote.com/Home.action?oauth_token=t&action=oauthCallback&oauth_verifier=v",
         false, false},  // the action must open the query
        {"https://www.evernote.com/Home.action?action=oauthCallback?oauth_verifier=v", true, false},
        {"", false, false},
    };
    for (const Case& c : cases) {
        const CallbackPageDecision d = DecideCallbackPage(generalfns::Utf8ToUtf16(c.address));
        EXPECT_EQ(d.end, c.end) << c.address;
        EXPECT_EQ(d.keepAddress, c.keep) << c.address;
    }
}
