// The Evernote stand-in's reading of a signed request's parameters from its
// query, Authorization header and form body. Whatever a client sends, nothing
// read is longer than what came; the pairs a client writes into the header
// the way RFC 5849 3.5.1 asks come back as they were, the realm left out.
#include <fuzzer/FuzzedDataProvider.h>

#include "fuzz_support.h"
#include "signed_request.h"

using namespace kivo::standin;
using namespace kivo::standin::evernote;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const std::string query = input.ConsumeRandomLengthString(128);
    const std::string form = input.ConsumeRandomLengthString(128);
    const std::string field = input.ConsumeRandomLengthString(256);

    if (std::optional<NameValueList> pairs = ParseOAuthAuthorization(field)) {
        size_t bytes = 0;
        for (const auto& [name, value] : *pairs) {
            FUZZ_CHECK(!name.empty() && name != "realm");
            bytes += name.size() + value.size();
        }
        FUZZ_CHECK(bytes <= field.size());
    }
    std::string problem;
    if (std::optional<OAuthQuery> request =
            CollectSignedParameters({query, field, form}, problem)) {
        FUZZ_CHECK(request->oauth.size() <= request->all.size());
    } else {
        FUZZ_CHECK(problem.starts_with("oauth_problem="));
    }

    NameValueList written;
    std::string header =
        "OAuth realm=\"" + PercentEncode(input.ConsumeRandomLengthString(8)) + "\"";
    while (written.size() < 4 && input.remaining_bytes() > 0) {
        std::string name = input.ConsumeRandomLengthString(16);
        std::string value = input.ConsumeRandomLengthString(32);
        if (name.empty() || name == "realm") {
            continue;
        }
        header += std::string(input.ConsumeBool() ? "," : " ,  ") + PercentEncode(name) + "=\"" +
                  PercentEncode(value) + "\"";
        written.emplace_back(std::move(name), std::move(value));
    }
    FUZZ_CHECK(ParseOAuthAuthorization(header) == written);
    return 0;
}
