// The two token replies of the Evernote sign-in, read by pair name in any
// order; their values arrive form-encoded (the access token plain too) and
// are taken decoded. Nothing else in a reply can stand in for them, and a
// note store is taken only over https.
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
    return generalfns::UrlEncode(text);
}

std::u16string Joined(std::vector<std::u16string> pairs, unsigned permutations) {
    for (unsigned k = 0; k < permutations; ++k) {
        std::next_permutation(pairs.begin(), pairs.end());
    }
    std::u16string built;
    for (const std::u16string& pair : pairs) {
        built += (built.empty() ? u"" : u"&") + pair;
    }
    return built;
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
        FUZZ_CHECK(!access->token.empty());
        FUZZ_CHECK(HasPairNamed(reply, u"oauth_token"));
        FUZZ_CHECK(access->noteStoreUrl.empty() || (access->noteStoreUrl.starts_with(u"https://") &&
                                                    HasPairNamed(reply, u"edam_noteStoreUrl")));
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
        auto credentials = ParseTemporaryCredentials(Joined(pairs, order >> 2));
        FUZZ_CHECK(credentials && credentials->token == token && credentials->secret == secret);
    }

    // The access-token reply as the service sends it, its pairs in any order,
    // the token encoded or, where it can be, plain.
    if (!accessToken.empty()) {
        const bool plain =
            (order & 1) != 0 && accessToken.find_first_of(u"&%") == std::u16string::npos;
        const std::u16string noteStore = u"https://www.evernote.com/shard/s432/notestore";
        const std::u16string built =
            Joined({u"oauth_token=" + (plain ? accessToken : Encoded(accessToken)),
                    u"oauth_token_secret=", u"edam_shard=s432", u"edam_userId=4870382",
                    u"edam_expires=1735689600000", u"edam_noteStoreUrl=" + Encoded(noteStore),
                    u"edam_webApiUrlPrefix=https%3A%2F%2Fwww.evernote.com%2Fshard%2Fs432%2F"},
                   order >> 1);
        auto grant = ParseAccessTokenReply(built);
        FUZZ_CHECK(grant && grant->token == accessToken && grant->noteStoreUrl == noteStore);
    }
    return 0;
}
