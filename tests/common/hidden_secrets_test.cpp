// What a server's text keeps once the run's secrets and anything shaped like
// a credential are hidden.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "diagnostics.h"
#include "hidden_secrets.h"

namespace {

using kivo::diag::HideCredentials;
using kivo::diag::HideSecrets;

// One row of a table: `text` goes in and `shown` is the exact text that must come out, so a row
// checks what stays around the hidden part as well as the hiding. `what` is printed when the row
// fails.
struct Case {
    const char* what;
    std::string text;
    std::string shown;
};

}  // namespace

TEST(HiddenSecrets, EachHeldSecretWhereverAndHoweverItShows) {
    // Chosen to collide and to change under encoding. "abcdef" and "defghi" share "def", so
    // "xabcdefghiy" must give one mark from the first "a" to the "i", not two. "Tok" lies inside
    // "S3cr3tTok", which must be hidden whole. The second changes when percent-encoded, the third
    // when JSON-escaped.
    const std::vector<std::string> secrets = {"S3cr3tTok", "a/b+c=d e", "q\"u\\o/te",
                                              "abcdef",    "defghi",    "Tok"};
    // Matching has to see through layers of encoding: "%252F" decodes to "%2F" and that to "/",
    // and one secret may mix plain and encoded characters. The mark replaces the encoded spelling
    // in full, with no stray "%" or backslash left beside it.
    const Case cases[] = {
        {"at the start", "S3cr3tTok was refused", "[hidden] was refused"},
        {"at the end", "refused: S3cr3tTok", "refused: [hidden]"},
        {"inside a word", "xxS3cr3tTokyy", "xx[hidden]yy"},
        {"percent-encoded", "sent a%2Fb%2Bc%3Dd%20e!", "sent [hidden]!"},
        {"percent-encoded in lower case, space as plus", "a%2fb%2bc%3dd+e", "[hidden]"},
        {"encoded twice", "(a%252Fb%252Bc%253Dd%2520e)", "([hidden])"},
        {"partly encoded", "a/b%2Bc=d%20e", "[hidden]"},
        {"JSON-escaped", R"({"m":"q\"u\\o\/te"})", R"({"m":"[hidden]"})"},
        {"JSON-escaped as \\u", R"(q\u0022u\u005co\u002Fte)", "[hidden]"},
        {"several", "S3cr3tTok and a/b+c=d e", "[hidden] and [hidden]"},
        {"overlapping", "xabcdefghiy", "x[hidden]y"},
        {"one inside another", "S3cr3tTok, then Tok alone", "[hidden], then [hidden] alone"},
        {"nothing held shows", "Access denied", "Access denied"},
        {"a likeness is not the secret", "S3cr3tTo k, a/b+c=de", "S3cr3tTo k, a/b+c=de"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HideSecrets(c.text, secrets), c.shown) << c.what;
    }
}

// An empty string matches at every position of a text, so a plain search and replace would fill
// the text with marks or never end.
TEST(HiddenSecrets, AnEmptySecretHidesNothing) {
    EXPECT_EQ(HideSecrets("nothing to hide", {"", ""}), "nothing to hide");
    EXPECT_EQ(HideSecrets("", {"x"}), "");
}

// Hidden first, cut after: a secret across the 300th byte leaves no half.
TEST(HiddenSecrets, HiddenBeforeTheRecordCutsTheText) {
    // The secret is 32 bytes long, so from 280, 290 or 299 it runs past byte 300, where Tidy cuts.
    const std::string secret = "Zq8Lw3Vt9Rb2Nk7Hs4Jd6Fg1Cx5Mp0Ye";
    for (std::size_t before : {280, 290, 299}) {
        const std::string text = std::string(before, '.') + secret + " more";
        const std::string recorded = kivo::diag::Tidy(HideSecrets(text, {secret}));
        // Looks for the first four characters, because the whole secret would be missing after a
        // cut even if half of it had leaked.
        EXPECT_EQ(recorded.find(secret.substr(0, 4)), std::string::npos) << before;
        // With 299 dots a single byte follows before the cut, too short for the search above. That
        // byte must be the "[" of the mark, which shows that hiding came first.
        EXPECT_EQ(recorded.substr(0, before + 1), std::string(before, '.') + "[") << before;
    }
}

// No list of secrets is given here: a value is hidden because of the field name or scheme in front
// of it, and the name itself stays readable.
TEST(HiddenSecrets, CredentialsByTheirShape) {
    // A value ends at a delimiter written in the same encoding as the sign before it. In
    // "code%3Dabc%26state" it stops at "%26", but in "oauth_signature=ab%2Bc%3D&x" the "=" is
    // plain, so "%2B" and "%3D" belong to the value and it runs to "&".
    const Case cases[] = {
        {"Authorization field", "Authorization: Bearer abc.def\r\nHost: h",
         "Authorization: [hidden]\r\nHost: h"},
        {"its name in any case", "authorization:Basic dXNlcjpwYXNz", "authorization:[hidden]"},
        {"Proxy-Authorization", "Proxy-Authorization: Basic eA==\n",
         "Proxy-Authorization: [hidden]\n"},
        {"a JSON member", R"({"Authorization":"Bearer abc","x":1})",
         R"({"Authorization":"[hidden]","x":1})"},
        {"JSON-escaped line ends", R"(Authorization: Bearer t1\r\nHost: h)",
         R"(Authorization: [hidden]\r\nHost: h)"},
        {"encoded", "h=Authorization%3A%20Bearer%20t1&next=1",
         "h=Authorization%3A%20[hidden]&next=1"},
        {"OAuth 1.0a field",
         R"(Authorization: OAuth oauth_consumer_key="k", oauth_token="t1", oauth_signature="s%3D")",
         "Authorization: [hidden]"},
        {"OAuth 1.0a parameters alone",
         R"(OAuth oauth_consumer_key="k", oauth_token="t1", oauth_signature="s%3D")",
         R"(OAuth oauth_consumer_key="k", oauth_token="[hidden]", oauth_signature="[hidden]")"},
        {"Bearer in prose", "sent Bearer abc123 to you", "sent Bearer [hidden] to you"},
        {"Bearer in capitals, encoded", "BEARER%20abc%26x=1", "BEARER%20[hidden]%26x=1"},
        {"a token type", R"({"token_type":"bearer"})", R"({"token_type":"bearer"})"},
        {"a form", "grant_type=refresh_token&refresh_token=R1&client_id=C&client_secret=S1",
         "grant_type=refresh_token&refresh_token=[hidden]&client_id=C&client_secret=[hidden]"},
        {"a query", "https://h/cb?state=x&code=abc123#f", "https://h/cb?state=x&code=[hidden]#f"},
        {"a query encoded once", "next=%2Fcb%3Fcode%3Dabc%26state%3Dx",
         "next=%2Fcb%3Fcode%3D[hidden]%26state%3Dx"},
        {"a query encoded twice", "a=b%253Fcode%253Dxyz%2526s", "a=b%253Fcode%253D[hidden]%2526s"},
        {"an encoded value keeps its own encoding", "oauth_signature=ab%2Bc%3D&x",
         "oauth_signature=[hidden]&x"},
        {"OAuth token reply",
         "oauth_token=en.ab.cd&oauth_token_secret=xyz&oauth_callback_confirmed=true",
         "oauth_token=[hidden]&oauth_token_secret=[hidden]&oauth_callback_confirmed=true"},
        {"a verifier in an encoded echo", "sent%3A%20oauth_verifier%3DABC%26oauth_x",
         "sent%3A%20oauth_verifier%3D[hidden]%26oauth_x"},
        {"a name with a colon", "access_token: abc, more", "access_token: [hidden], more"},
        {"JSON-escaped members", R"("sent {\"access_token\":\"abc\"}")",
         R"("sent {\"access_token\":\"[hidden]\"}")"},
        {"names in any case", "ACCESS_TOKEN=abc", "ACCESS_TOKEN=[hidden]"},
        {"a call's token argument", "authenticationToken=S=s1:U=7:H=ab)",
         "authenticationToken=[hidden])"},
        // What is no credential stays.
        {"an empty value", "code=&x=1", "code=&x=1"},
        {"other words ending in a name", "error_code=5&barcode=7", "error_code=5&barcode=7"},
        {"a name that goes on", "oauth_token_type=x", "oauth_token_type=x"},
        {"an error code", "Error code: 404, code storage_limit_exceeded",
         "Error code: 404, code storage_limit_exceeded"},
        {"a JSON error code", R"({"code":"item_name_in_use"})", R"({"code":"item_name_in_use"})"},
        {"prose", "Authorization session expired.", "Authorization session expired."},
        {"a grant type", "grant_type=authorization_code", "grant_type=authorization_code"},
    };
    // The rows that expect their text back unchanged matter as much as the others: "code=" is
    // hidden in a form or query, yet a JSON "code" or "error_code=5" must stay, or records would
    // lose the reason for a failure.
    for (const Case& c : cases) {
        EXPECT_EQ(HideCredentials(c.text), c.shown) << c.what;
    }
}
