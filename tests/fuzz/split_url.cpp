// SplitUrl names the host, port and TLS of an address for the proxy choice
// and the plug-ins' requests. Whatever it accepts is a well-formed http or
// https address, its path is the caller's own text, and the parts put back
// together name the same place. The host comes percent-decoded, as libcurl
// will look it up, so it is encoded again to be written into an address.
#include <string>

#include "fuzz_support.h"
#include "url_parts.h"

namespace {

// Every byte of a name percent-encoded: libcurl takes it back as the same
// name, byte for byte. Written plainly, a name such as "1" (which came as
// "%31") would be read as the IPv4 shorthand 0.0.0.1: the same place, another
// spelling. An IPv6 literal stays as it is.
std::string EncodedHost(std::string_view host) {
    if (host.starts_with('[')) {
        return std::string(host);
    }
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (char c : host) {
        auto byte = static_cast<unsigned char>(c);
        out += {'%', kHex[byte >> 4], kHex[byte & 15]};
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view url = fuzz::Bytes(data, size);
    const std::optional<kivo::net::UrlParts> parts = kivo::net::SplitUrl(url);
    if (!parts) {
        return 0;
    }
    FUZZ_CHECK(url.find('\0') == std::string_view::npos);
    FUZZ_CHECK(parts->scheme == "http" || parts->scheme == "https");
    FUZZ_CHECK(parts->secure == (parts->scheme == "https"));
    FUZZ_CHECK(parts->port != 0);
    FUZZ_CHECK(!parts->host.empty());
    FUZZ_CHECK(!parts->path.empty() && parts->path.front() == '/');
    // As written: the input's own tail, with a '/' put in front when it
    // begins with '?' or '#'.
    FUZZ_CHECK(parts->path == "/" || url.ends_with(parts->path) ||
               url.ends_with(std::string_view(parts->path).substr(1)));

    const std::string rebuilt = parts->scheme + "://" + EncodedHost(parts->host) + ":" +
                                std::to_string(parts->port) + parts->path;
    const std::optional<kivo::net::UrlParts> again = kivo::net::SplitUrl(rebuilt);
    FUZZ_CHECK(again);
    FUZZ_CHECK(again->scheme == parts->scheme && again->host == parts->host &&
               again->port == parts->port && again->path == parts->path &&
               again->secure == parts->secure);
    return 0;
}
