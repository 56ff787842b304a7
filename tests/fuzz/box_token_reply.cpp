// Box's token replies, to the code exchange and to every refresh. Both
// tokens are taken whatever the member order, only as non-empty strings;
// what the Box stand-in sends is read as it was sent.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <vector>

#include "box_api.h"
#include "box_rules.h"
#include "fuzz_support.h"

namespace {

using kivo::standin::box::Json;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const std::string access = input.ConsumeRandomLengthString(64);
    const std::string refresh = input.ConsumeRandomLengthString(64);
    const auto expiresIn = input.ConsumeIntegral<std::int64_t>();
    const unsigned order = input.ConsumeIntegral<std::uint8_t>();
    const std::string body = input.ConsumeRemainingBytesAsString();

    // Any body.
    if (auto pair = kivo::parcelon::ParseTokenReply(body)) {
        FUZZ_CHECK(!pair->accessToken.empty() && !pair->refreshToken.empty());
        FUZZ_CHECK(pair->accessToken.size() + pair->refreshToken.size() <= body.size());
        FUZZ_CHECK(kivo::parcelon::JsonNestingDepth(body) <= kivo::parcelon::kMaxReplyDepth);
    }

    if (!fuzz::IsValidUtf8(access) || !fuzz::IsValidUtf8(refresh)) {
        return 0;
    }
    const bool usable = !access.empty() && !refresh.empty();
    // The stand-in's reply, in Box's member order.
    const auto read =
        kivo::parcelon::ParseTokenReply(kivo::standin::box::TokenBody(access, expiresIn, refresh));
    FUZZ_CHECK(read.has_value() == usable);
    FUZZ_CHECK(!read || (read->accessToken == access && read->refreshToken == refresh));

    // The same members in another order; a token as a number is no token.
    std::vector<std::pair<std::string, Json>> members = {{"access_token", access},
                                                         {"expires_in", expiresIn},
                                                         {"restricted_to", Json::array()},
                                                         {"refresh_token", refresh},
                                                         {"token_type", "bearer"}};
    for (unsigned k = 0; k < order % 32; ++k) {
        std::next_permutation(members.begin(), members.end(),
                              [](const auto& a, const auto& b) { return a.first < b.first; });
    }
    const bool numeric = (order & 0x80) != 0;
    Json reordered = Json::object();
    for (const auto& [name, value] : members) {
        reordered[name] = numeric && name == "refresh_token" ? Json(expiresIn) : value;
    }
    const auto again = kivo::parcelon::ParseTokenReply(reordered.dump());
    FUZZ_CHECK(again.has_value() == (usable && !numeric));
    FUZZ_CHECK(!again || (again->accessToken == access && again->refreshToken == refresh));
    return 0;
}
