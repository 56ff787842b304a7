/*
 * Splits a URL in two ways at once: libcurl's parser judges it and yields scheme, host and port,
 * while the path is cut from the original text. Each failure goes through Fail, which stores the
 * reason as the last error and returns nothing. Parts are filled only after all checks have
 * passed.
 */
#include "url_parts.h"

#include <curl/curl.h>

#include <charconv>
#include <memory>

#include "generalfns.h"

namespace kivo::net {
namespace {

struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct TextDeleter {
    void operator()(char* text) const { curl_free(text); }
};

std::optional<std::string> Part(CURLU* url, CURLUPart part, unsigned flags, CURLUcode& rc) {
    char* raw = nullptr;
    rc = curl_url_get(url, part, &raw, flags);
    // Owned before the result is checked, so the text is freed on either path.
    std::unique_ptr<char, TextDeleter> text(raw);
    if (rc != CURLUE_OK) {
        return std::nullopt;
    }
    return std::string(text.get());
}

std::nullopt_t Fail(CURLUcode rc) {
    generalfns::SetLastErrorText(std::string("The address cannot be used: ") +
                                 curl_url_strerror(rc));
    return std::nullopt;
}

// Path, query and fragment exactly as the caller wrote them: everything from
// the first '/', '?' or '#' after the authority.
std::string PathAsWritten(std::string_view url) {
    std::size_t start = url.find(':') + 1;
    while (start < url.size() && url[start] == '/') {
        ++start;
    }
    std::size_t end = url.find_first_of("/?#", start);
    if (end == std::string_view::npos) {
        return "/";
    }
    std::string path(url.substr(end));
    return path.front() == '/' ? path : "/" + path;
}

}  // namespace

std::optional<UrlParts> SplitUrl(std::string_view url) {
    // c_str() would end at a NUL, and libcurl would then check a shorter text than the one the
    // path is cut from.
    if (url.find('\0') != std::string_view::npos) {
        return Fail(CURLUE_MALFORMED_INPUT);
    }
    std::unique_ptr<CURLU, UrlDeleter> handle(curl_url());
    if (!handle) {
        return Fail(CURLUE_OUT_OF_MEMORY);
    }
    // As written: no dot-segment removal, no re-encoding.
    CURLUcode rc =
        curl_url_set(handle.get(), CURLUPART_URL, std::string(url).c_str(), CURLU_PATH_AS_IS);
    if (rc != CURLUE_OK) {
        return Fail(rc);
    }
    UrlParts parts;
    auto scheme = Part(handle.get(), CURLUPART_SCHEME, 0, rc);
    if (!scheme) {
        return Fail(rc);
    }
    if (*scheme != "http" && *scheme != "https") {
        return Fail(CURLUE_UNSUPPORTED_SCHEME);
    }
    auto host = Part(handle.get(), CURLUPART_HOST, 0, rc);
    if (!host) {
        return Fail(rc);
    }
    // With this flag libcurl supplies the scheme's own port when the URL names none, 443 for
    // https.
    auto port = Part(handle.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT, rc);
    if (!port) {
        return Fail(rc);
    }
    unsigned value = 0;
    auto [end, ec] = std::from_chars(port->data(), port->data() + port->size(), value);
    // The whole text must be digits. The range is tested on the wider type, since 65537 narrowed
    // to 16 bits would become 1.
    if (ec != std::errc() || end != port->data() + port->size() || value == 0 || value > 65535) {
        return Fail(CURLUE_BAD_PORT_NUMBER);
    }
    parts.scheme = *scheme;
    parts.host = *host;
    parts.port = static_cast<std::uint16_t>(value);
    parts.secure = parts.scheme == "https";
    parts.path = PathAsWritten(url);
    return parts;
}

}  // namespace kivo::net
