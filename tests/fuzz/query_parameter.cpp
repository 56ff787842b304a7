// QueryParameter reads codes, states and verifiers out of addresses a browser
// reached. A value written percent-encoded comes back as it was, and the
// fragment, which a page can change at will, is never read.
#include <fuzzer/FuzzedDataProvider.h>

#include "fuzz_support.h"
#include "generalfns.h"
#include "query_params.h"

namespace {

std::string Without(std::string text, std::string_view drop) {
    std::erase_if(text, [&](char c) { return drop.find(c) != std::string_view::npos; });
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const std::string name = input.ConsumeRandomLengthString(32);
    const std::string value = input.ConsumeRandomLengthString(64);
    const std::string address = input.ConsumeRemainingBytesAsString();

    const std::optional<std::string> found = kivo::QueryParameter(address, name);
    if (address.find('?') == std::string::npos) {
        FUZZ_CHECK(!found);
    }
    if (found) {
        FUZZ_CHECK(found->size() <= address.size());  // decoding never adds bytes
    }
    const std::string withoutFragment = address.substr(0, address.find('#'));
    FUZZ_CHECK(kivo::QueryParameter(withoutFragment, name) == found);

    // Our own pair first in the query: exactly its value, whatever follows.
    const std::string pairName = Without(name, "&=#");
    const std::string base = Without(address.substr(0, address.find_first_of("?#")), "?#");
    const std::string encoded = fuzz::Narrow(generalfns::UrlEncode(fuzz::Widen(value)));
    const std::string built = base + "?" + pairName + "=" + encoded + "&" + address;
    FUZZ_CHECK(kivo::QueryParameter(built, pairName) == value);
    return 0;
}
