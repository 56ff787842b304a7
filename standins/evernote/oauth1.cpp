#include "oauth1.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <vector>

#include "digests.h"

namespace kivo::standin::evernote {

std::string BaseStringUri(std::string_view scheme, std::string_view hostHeader,
                          std::string_view path) {
    std::string lowerScheme(scheme);
    std::string host(hostHeader);
    for (std::string* text : {&lowerScheme, &host}) {
        // The lambda takes unsigned char because tolower is undefined for negative values, which a
        // plain char above 0x7F can have.
        std::transform(text->begin(), text->end(), text->begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    }
    std::string defaultPort = lowerScheme == "https" ? ":443" : ":80";
    // The colon is part of the match, so with https a host ending in ":443" loses its port while
    // ":8443" is kept.
    if (host.ends_with(defaultPort)) {
        host.resize(host.size() - defaultPort.size());
    }
    return lowerScheme + "://" + host + std::string(path);
}

std::string NormalizeParameters(const NameValueList& parameters) {
    std::vector<std::pair<std::string, std::string>> encoded;
    for (const auto& [name, value] : parameters) {
        if (name != "oauth_signature") {
            encoded.emplace_back(PercentEncode(name), PercentEncode(value));
        }
    }
    // Sorting follows the encoding, since the order is defined on encoded text. Pairs compare by
    // name and then value: b=2, a=3, a=1 gives "a=1&a=3&b=2", and repeated names stay.
    std::sort(encoded.begin(), encoded.end());
    std::string joined;
    for (const auto& [name, value] : encoded) {
        if (!joined.empty()) {
            joined += '&';
        }
        joined += name + '=' + value;
    }
    return joined;
}

std::string SignatureBaseString(std::string_view method, std::string_view baseUri,
                                const NameValueList& parameters) {
    std::string upper(method);
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    // The parameters are encoded a second time as a whole, so "a=1&b=2" turns into "a%3D1%26b%3D2"
    // and the two bare ampersands are left to part method, address and parameters.
    return upper + '&' + PercentEncode(baseUri) + '&' +
           PercentEncode(NormalizeParameters(parameters));
}

std::string HmacSha1Signature(std::string_view baseString, std::string_view consumerSecret,
                              std::string_view tokenSecret) {
    // The ampersand stays even when there is no token secret, as in the request for a temporary
    // token.
    std::string key = PercentEncode(consumerSecret) + '&' + PercentEncode(tokenSecret);
    return Base64Encode(HmacSha1(key, baseString));
}

std::optional<OAuthQuery> ReadOAuthQuery(std::string_view rawQuery, std::string& problem) {
    std::optional<NameValueList> pairs = ParseFormEncoded(rawQuery);
    if (!pairs) {
        problem = "oauth_problem=parameter_rejected";
        return std::nullopt;
    }
    return CheckOAuthParameters(std::move(*pairs), problem);
}

std::optional<OAuthQuery> CheckOAuthParameters(NameValueList parameters, std::string& problem) {
    OAuthQuery query{std::move(parameters), {}};
    for (const auto& [name, value] : query.all) {
        if (!name.starts_with("oauth_")) {
            continue;
        }
        // A protocol parameter given twice, or in two places, could be read
        // two ways (RFC 5849 3.5 allows one place only).
        if (!query.oauth.emplace(name, value).second) {
            problem = "oauth_problem=parameter_rejected&oauth_parameters_rejected=" + name;
            return std::nullopt;
        }
    }
    std::string absent;
    for (const char* required : {"oauth_consumer_key", "oauth_signature_method", "oauth_signature",
                                 "oauth_timestamp", "oauth_nonce"}) {
        if (!query.oauth.contains(required)) {
            absent += (absent.empty() ? "" : "&") + std::string(required);
        }
    }
    if (!absent.empty()) {
        problem = "oauth_problem=parameter_absent&oauth_parameters_absent=" + PercentEncode(absent);
        return std::nullopt;
    }
    if (auto version = query.oauth.find("oauth_version");
        version != query.oauth.end() && version->second != "1.0") {
        problem = "oauth_problem=version_rejected&oauth_acceptable_versions=1.0-1.0";
        return std::nullopt;
    }
    if (query.oauth["oauth_signature_method"] != "HMAC-SHA1") {
        problem = "oauth_problem=signature_method_rejected";
        return std::nullopt;
    }
    return query;
}

bool TimestampIsFresh(std::string_view timestamp, int64_t now, int64_t window) {
    int64_t value = 0;
    auto [end, ec] = std::from_chars(timestamp.data(), timestamp.data() + timestamp.size(), value);
    // Parsing stops at the first character that is no digit, so comparing end refuses "123abc". A
    // number too big for int64_t sets ec.
    if (timestamp.empty() || ec != std::errc() || end != timestamp.data() + timestamp.size() ||
        timestamp.front() == '-') {
        return false;
    }
    // Both ends count: with now 1000 and window 600, 400 and 1600 are accepted and 399 and 1601
    // are not.
    return value >= now - window && value <= now + window;
}

}  // namespace kivo::standin::evernote
