#include "signed_request.h"

namespace kivo::standin::evernote {
namespace {

constexpr const char* kRejected = "oauth_problem=parameter_rejected";

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

void SkipBlanks(std::string_view& text) {
    while (!text.empty() && IsBlank(text.front())) {
        text.remove_prefix(1);
    }
}

}  // namespace

std::optional<NameValueList> ParseOAuthAuthorization(std::string_view field) {
    std::string_view rest = TrimBlanks(field);
    size_t schemeEnd = 0;
    while (schemeEnd < rest.size() && !IsBlank(rest[schemeEnd])) {
        ++schemeEnd;
    }
    if (!EqualsNoCase(rest.substr(0, schemeEnd), "OAuth")) {
        return NameValueList{};
    }
    rest.remove_prefix(schemeEnd);
    NameValueList parameters;
    bool first = true;
    while (true) {
        SkipBlanks(rest);
        if (rest.empty()) {
            return parameters;
        }
        if (!first) {
            if (rest.front() != ',') {
                return std::nullopt;
            }
            rest.remove_prefix(1);
            SkipBlanks(rest);
        }
        first = false;
        size_t equals = rest.find('=');
        if (equals == std::string_view::npos) {
            return std::nullopt;
        }
        std::string_view name = TrimBlanks(rest.substr(0, equals));
        rest.remove_prefix(equals + 1);
        SkipBlanks(rest);
        // Values are quoted; being percent-encoded, they hold no quote of their own.
        size_t close =
            rest.size() > 1 && rest.front() == '"' ? rest.find('"', 1) : std::string_view::npos;
        if (name.empty() || name.find_first_of(" \t,\"") != std::string_view::npos ||
            close == std::string_view::npos) {
            return std::nullopt;
        }
        std::optional<std::string> decodedName = PercentDecode(name, false);
        std::optional<std::string> value = PercentDecode(rest.substr(1, close - 1), false);
        rest.remove_prefix(close + 1);
        if (!decodedName || !value) {
            return std::nullopt;
        }
        // The realm names a protection space, not a parameter (3.4.1.3.1).
        if (*decodedName != "realm") {
            parameters.emplace_back(std::move(*decodedName), std::move(*value));
        }
    }
}

std::optional<OAuthQuery> CollectSignedParameters(const SignedRequestParts& parts,
                                                  std::string& problem) {
    std::optional<NameValueList> all = ParseFormEncoded(parts.query);
    std::optional<NameValueList> header = ParseOAuthAuthorization(parts.authorization);
    std::optional<NameValueList> body = ParseFormEncoded(parts.formBody);
    if (!all || !header || !body) {
        problem = kRejected;
        return std::nullopt;
    }
    all->insert(all->end(), header->begin(), header->end());
    all->insert(all->end(), body->begin(), body->end());
    return CheckOAuthParameters(std::move(*all), problem);
}

}  // namespace kivo::standin::evernote
