// The two token replies of the Evernote sign-in. The temporary credentials
// are read by pair name in any order, the access token only from a first
// pair named oauth_token; both arrive form-encoded and are taken decoded.
// Nothing else in a reply can stand in for them.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <vector>

#include "evernote_oauth.h"
#include "fuzz_support.h"
#include "generalfns.h"

namespace {

using generalfns::Utf16ToUtf8;
using generalfns::Utf8ToUtf16;
using KivoPlugin::evernote::ParseAccessTokenReply;
using KivoPlugin::evernote::ParseTemporaryCredentials;

// Percent-encoded UTF-8, as the service writes a value.
std::u16string Encoded(const std::u16string& text) {
    return generalfns::UrlEncode(fuzz::Widen(Utf16ToUtf8(text)));
}

bool HasPairNamed(const std::u16string& reply, const std::u16string& name) {
    return (u"&" + reply).find(u"&" + name + u"=") != std::u16string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const std::u16string token = Utf8ToUtf16(input.ConsumeRandomLengthString(48));
    const std::u16string secret = Utf8ToUtf16(input.ConsumeRandomLengthString(48));
    const std::u16string accessToken = Utf8ToUtf16(input.ConsumeRandomLengthString(96));
    const unsigned order = input.ConsumeIntegral<std::uint8_t>();
    const std::u16string reply = Utf8ToUtf16(input.ConsumeRemainingBytesAsString());

    // Any reply.
    if (auto credentials = ParseTemporaryCredentials(reply)) {
        FUZZ_CHECK(!credentials->token.empty());
        FUZZ_CHECK(HasPairNamed(reply, u"oauth_token"));
        FUZZ_CHECK(credentials->secret.empty() || HasPairNamed(reply, u"oauth_token_secret"));
    }
    if (auto access = ParseAccessTokenReply(reply)) {
        FUZZ_CHECK(!access->empty());
        FUZZ_CHECK(reply.starts_with(u"oauth_token="));
    }

    // The temporary-credential reply, its pairs in any order, among pairs
    // named otherwise.
    if (!token.empty()) {
        std::vector<std::u16string> pairs = {u"oauth_token=" + Encoded(token),
                                             u"oauth_token_secret=" + Encoded(secret),
                                             u"oauth_callback_confirmed=true"};
        if ((order & 1) != 0) {
            pairs.push_back(u"oauth_token_secretx=" + Encoded(token) + u"x");
        }
        if ((order & 2) != 0) {
            pairs.push_back(u"xoauth_token=x" + Encoded(secret));
        }
        for (unsigned k = 0; k < (order >> 2); ++k) {
            std::next_permutation(pairs.begin(), pairs.end());
        }
        std::u16string built;
        for (const std::u16string& pair : pairs) {
            built += (built.empty() ? u"" : u"&") + pair;
        }
        auto credentials = ParseTemporaryCredentials(built);
        FUZZ_CHECK(credentials && credentials->token == token && credentials->secret == secret);
    }

    // The access-token reply as the service sends it, the account's values
    // after the token.
    if (!accessToken.empty()) {
        const std::u16string built =
            u"oauth_token=" + Encoded(accessToken) +
            u"&oauth_token_secret=&edam_shard=s432&edam_userId=4870382"
            u"&edam_expires=1735689600000"
            u"&edam_noteStoreUrl=https%3A%2F%2Fwww.evernote.com%2Fshard%2Fs432%2Fnotestore";
        FUZZ_CHECK(ParseAccessTokenReply(built) == accessToken);
    }
    return 0;
}
