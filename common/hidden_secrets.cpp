#include "hidden_secrets.h"

#include <algorithm>
#include <tuple>
#include <utility>

namespace kivo::diag {
namespace {

constexpr std::size_t npos = std::string_view::npos;

// A stretch of the text to hide: [first, second).
using Stretch = std::pair<std::size_t, std::size_t>;

// Names whose values are credentials wherever they are written as pairs.
constexpr std::string_view kCredentialNames[] = {
    "access_token",        "refresh_token",      "id_token",       "client_secret",
    "client_assertion",    "assertion",          "code",           "password",
    "oauth_token",         "oauth_token_secret", "oauth_verifier", "oauth_signature",
    "authenticationToken",
};

// Percent-encoding goes at most this deep: a query in a form value in a text.
constexpr int kDeepestEncoding = 2;

bool IsWordChar(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool MatchesNoCase(std::string_view text, std::size_t at, std::string_view word) {
    if (at > text.size() || text.size() - at < word.size()) {
        return false;
    }
    for (std::size_t i = 0; i < word.size(); ++i) {
        if (Lower(text[at + i]) != Lower(word[i])) {
            return false;
        }
    }
    return true;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    c = Lower(c);
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// The byte that `depth` rounds of percent-encoding wrote at `at` ("%3D",
// "%253D" for depth 2), and where it ends; depth 0 is the byte itself.
std::pair<int, std::size_t> ByteAt(std::string_view text, std::size_t at, int depth) {
    if (at >= text.size()) {
        return {-1, npos};
    }
    if (depth == 0) {
        return {static_cast<unsigned char>(text[at]), at + 1};
    }
    std::size_t p = at;
    if (text[p++] != '%') {
        return {-1, npos};
    }
    for (int round = 1; round < depth; ++round, p += 2) {
        if (text.size() - p < 2 || text[p] != '2' || text[p + 1] != '5') {
            return {-1, npos};
        }
    }
    if (text.size() - p < 2 || HexValue(text[p]) < 0 || HexValue(text[p + 1]) < 0) {
        return {-1, npos};
    }
    return {HexValue(text[p]) * 16 + HexValue(text[p + 1]), p + 2};
}

// Where `c`, written `depth` times encoded, ends when it stands at `at`.
std::size_t CharEnd(std::string_view text, std::size_t at, char c, int depth) {
    auto [byte, end] = ByteAt(text, at, depth);
    return byte == static_cast<unsigned char>(c) ? end : npos;
}

// A name starts at `at` only after something that is no part of a word: a
// percent-encoded byte ("%26code") counts as such.
bool StartsAWord(std::string_view text, std::size_t at) {
    if (at == 0 || !IsWordChar(text[at - 1])) {
        return true;
    }
    return (at >= 3 && ByteAt(text, at - 3, 1).second == at) ||
           (at >= 5 && ByteAt(text, at - 5, 2).second == at);
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// Spaces and tabs, and at an encoding depth above 0 their encoded forms and '+'.
std::size_t SkipBlanks(std::string_view text, std::size_t p, int depth) {
    for (;;) {
        if (p < text.size() && (IsBlank(text[p]) || (depth > 0 && text[p] == '+'))) {
            ++p;
            continue;
        }
        std::size_t end = depth > 0 ? CharEnd(text, p, ' ', depth) : npos;
        if (end == npos) {
            return p;
        }
        p = end;
    }
}

// One of `separators`, raw or encoded up to the deepest depth: where it ends
// and at which depth, or npos.
std::pair<std::size_t, int> Separator(std::string_view text, std::size_t p,
                                      std::string_view separators) {
    for (int depth = 0; depth <= kDeepestEncoding; ++depth) {
        for (char c : separators) {
            if (std::size_t end = CharEnd(text, p, c, depth); end != npos) {
                return {end, depth};
            }
        }
    }
    return {npos, 0};
}

// How a quoted value opened: with a quote as it is, with one JSON escaped
// (\"), or with one percent-encoded at some depth.
struct Quote {
    enum Kind { kNone, kPlain, kEscaped, kEncoded } kind = kNone;
    char mark = '"';
    int depth = 0;
    std::size_t end = 0;  // where the quote itself ends
};

Quote QuoteAt(std::string_view text, std::size_t p) {
    if (p >= text.size()) {
        return {};
    }
    if (text[p] == '"' || text[p] == '\'') {
        return {Quote::kPlain, text[p], 0, p + 1};
    }
    if (text[p] == '\\' && p + 1 < text.size() && text[p + 1] == '"') {
        return {Quote::kEscaped, '"', 0, p + 2};
    }
    for (int depth = 1; depth <= kDeepestEncoding; ++depth) {
        if (std::size_t end = CharEnd(text, p, '"', depth); end != npos) {
            return {Quote::kEncoded, '"', depth, end};
        }
    }
    return {};
}

// The end of a line: CR or LF, their JSON escapes, or (encoded) their
// percent-encoded forms.
bool EndsALine(std::string_view text, std::size_t p, int depth) {
    const char c = text[p];
    if (c == '\r' || c == '\n' ||
        (c == '\\' && p + 1 < text.size() && (text[p + 1] == 'r' || text[p + 1] == 'n'))) {
        return true;
    }
    return depth > 0 &&
           (CharEnd(text, p, '\r', depth) != npos || CharEnd(text, p, '\n', depth) != npos);
}

// Where a quoted value ends: at its closing quote, or at the end of its line.
std::size_t QuotedEnd(std::string_view text, std::size_t p, const Quote& quote) {
    for (; p < text.size(); ++p) {
        const char c = text[p];
        switch (quote.kind) {
            case Quote::kPlain:
                if (c == quote.mark && (quote.mark != '"' || text[p - 1] != '\\')) {
                    return p;
                }
                break;
            case Quote::kEscaped:
                if (c == '\\' && p + 1 < text.size() && text[p + 1] == '"') {
                    return p;
                }
                break;
            case Quote::kEncoded:
                if (CharEnd(text, p, '"', quote.depth) != npos) {
                    return p;
                }
                break;
            case Quote::kNone:
                break;
        }
        if (EndsALine(text, p, quote.depth)) {
            return p;
        }
    }
    return p;
}

bool IsDelimiter(int c) {
    return c <= ' ' || c == 0x7F || c == '&' || c == ',' || c == ';' || c == '"' || c == '\'' ||
           c == '#' || c == '<' || c == '>' || c == '(' || c == ')' || c == '[' || c == ']' ||
           c == '{' || c == '}' || c == '\\';
}

// Where a value written without quotes ends: at a delimiter, raw or (for a
// value in an encoded text) encoded as deep as the text.
std::size_t UnquotedEnd(std::string_view text, std::size_t p, int depth) {
    for (; p < text.size(); ++p) {
        if (IsDelimiter(static_cast<unsigned char>(text[p])) || (depth > 0 && text[p] == '+')) {
            return p;
        }
        if (depth > 0) {
            if (auto [byte, end] = ByteAt(text, p, depth); end != npos && IsDelimiter(byte)) {
                return p;
            }
        }
    }
    return p;
}

// Where the stretch hidden ends; 0 for an empty one, which hides nothing.
std::size_t Hide(std::vector<Stretch>& hidden, std::size_t begin, std::size_t end) {
    if (end <= begin) {
        return 0;
    }
    hidden.emplace_back(begin, end);
    return end;
}

// Every place `word` starts a word in `text`, without regard to case, the
// position after it handed to `found`; the search goes on after the stretch
// `found` hid, so that a text of nothing but such words is read once, not
// once for each of them.
template <typename Found>
void ForEachWord(std::string_view text, std::string_view word, Found&& found) {
    for (std::size_t at = 0; at + word.size() <= text.size(); ++at) {
        if (MatchesNoCase(text, at, word) && StartsAWord(text, at) &&
            (at + word.size() == text.size() || !IsWordChar(text[at + word.size()]))) {
            if (std::size_t hiddenTo = found(at + word.size()); hiddenTo > at) {
                at = hiddenTo - 1;
            }
        }
    }
}

// name=value, name="value", "name":"value", and their encoded forms.
void HidePairs(std::string_view text, std::vector<Stretch>& hidden) {
    for (std::string_view name : kCredentialNames) {
        ForEachWord(text, name, [&](std::size_t p) -> std::size_t {
            const Quote closing = QuoteAt(text, p);
            if (closing.kind != Quote::kNone) {
                p = closing.end;
            }
            p = SkipBlanks(text, p, 0);
            // A code is an authorization code only in a query or a form:
            // "code: 404" and Box's {"code":"item_name_in_use"} are errors.
            auto [afterSeparator, depth] = Separator(text, p, name == "code" ? "=" : "=:");
            if (afterSeparator == npos) {
                return 0;
            }
            p = SkipBlanks(text, afterSeparator, depth);
            const Quote opening = QuoteAt(text, p);
            if (opening.kind != Quote::kNone) {
                return Hide(hidden, opening.end, QuotedEnd(text, opening.end, opening));
            }
            return Hide(hidden, p, UnquotedEnd(text, p, depth));
        });
    }
}

// "Bearer <value>", wherever it is written.
void HideBearerValues(std::string_view text, std::vector<Stretch>& hidden) {
    ForEachWord(text, "bearer", [&](std::size_t p) -> std::size_t {
        int depth = 0;
        std::size_t start = p;
        for (;;) {
            if (start < text.size() && (IsBlank(text[start]) || text[start] == '+')) {
                ++start;
                continue;
            }
            auto [byte, end] = ByteAt(text, start, 1);
            if (byte != ' ') {
                std::tie(byte, end) = ByteAt(text, start, 2);
                if (byte != ' ') {
                    break;
                }
                depth = 2;
            } else {
                depth = std::max(depth, 1);
            }
            start = end;
        }
        return start > p ? Hide(hidden, start, UnquotedEnd(text, start, depth)) : 0;
    });
}

// "Authorization: <value>" to the end of its line, as a header field, a
// JSON member or a pair.
void HideAuthorizationValues(std::string_view text, std::vector<Stretch>& hidden) {
    ForEachWord(text, "authorization", [&](std::size_t p) -> std::size_t {
        const Quote closing = QuoteAt(text, p);
        if (closing.kind != Quote::kNone) {
            p = closing.end;
        }
        auto [afterSeparator, depth] = Separator(text, SkipBlanks(text, p, 0), ":=");
        if (afterSeparator == npos) {
            return 0;
        }
        p = SkipBlanks(text, afterSeparator, depth);
        const Quote opening = QuoteAt(text, p);
        if (opening.kind == Quote::kPlain && opening.mark == '"') {
            return Hide(hidden, opening.end, QuotedEnd(text, opening.end, opening));
        }
        std::size_t end = p;
        while (end < text.size() && !EndsALine(text, end, depth) &&
               !(depth > 0 && text[end] == '&')) {
            ++end;
        }
        return Hide(hidden, p, end);
    });
}

// Where `secret` ends when one of its written forms starts at `at`: the
// furthest end of any way to read it there, or npos. Each of its bytes may
// stand as it is, percent-encoded once or twice, as '+' for a space, or
// JSON-escaped; the ways are followed side by side, so that a mix of them
// is found too.
struct Readings {
    std::vector<std::size_t> positions;
    std::vector<std::size_t> next;
};

std::size_t SecretEnd(std::string_view text, std::size_t at, std::string_view secret,
                      Readings& readings) {
    std::vector<std::size_t>& positions = readings.positions;
    std::vector<std::size_t>& next = readings.next;
    positions.assign(1, at);
    for (char wanted : secret) {
        const auto c = static_cast<unsigned char>(wanted);
        next.clear();
        auto reach = [&](std::size_t end) {
            if (end != npos && std::find(next.begin(), next.end(), end) == next.end()) {
                next.push_back(end);
            }
        };
        for (std::size_t p : positions) {
            if (p >= text.size()) {
                continue;
            }
            for (int depth = 0; depth <= kDeepestEncoding; ++depth) {
                reach(CharEnd(text, p, wanted, depth));
            }
            if (c == ' ' && text[p] == '+') {
                reach(p + 1);
            }
            if (text[p] == '\\' && p + 1 < text.size()) {
                if (text[p + 1] == wanted && (c == '"' || c == '\\' || c == '/')) {
                    reach(p + 2);
                }
                if (c < 0x80 && text[p + 1] == 'u' && text.size() - p >= 6) {
                    int value = 0;
                    bool hex = true;
                    for (std::size_t i = p + 2; i < p + 6; ++i) {
                        hex = hex && HexValue(text[i]) >= 0;
                        value = value * 16 + std::max(HexValue(text[i]), 0);
                    }
                    if (hex && value == c) {
                        reach(p + 6);
                    }
                }
            }
        }
        if (next.empty()) {
            return npos;
        }
        positions.swap(next);
    }
    return *std::max_element(positions.begin(), positions.end());
}

void HideHeldSecrets(std::string_view text, const std::vector<std::string>& secrets,
                     std::vector<Stretch>& hidden) {
    Readings readings;
    for (const std::string& secret : secrets) {
        if (secret.empty()) {
            continue;
        }
        for (std::size_t at = 0; at < text.size(); ++at) {
            // Only these can start a written form of it.
            const char c = text[at];
            if (c != secret[0] && c != '%' && c != '\\' && c != '+') {
                continue;
            }
            if (std::size_t end = SecretEnd(text, at, secret, readings); end != npos) {
                hidden.emplace_back(at, end);
            }
        }
    }
}

// The text with each stretch, those that overlap or touch taken together,
// replaced by one kHidden.
std::string WithStretchesHidden(std::string_view text, std::vector<Stretch>& hidden) {
    std::sort(hidden.begin(), hidden.end());
    std::string out;
    std::size_t copied = 0;
    for (std::size_t i = 0; i < hidden.size();) {
        std::size_t begin = hidden[i].first;
        std::size_t end = hidden[i].second;
        for (++i; i < hidden.size() && hidden[i].first <= end; ++i) {
            end = std::max(end, hidden[i].second);
        }
        out.append(text.substr(copied, begin - copied));
        out.append(kHidden);
        copied = end;
    }
    out.append(text.substr(copied));
    return out;
}

std::vector<Stretch> CredentialStretches(std::string_view text) {
    std::vector<Stretch> hidden;
    HidePairs(text, hidden);
    HideBearerValues(text, hidden);
    HideAuthorizationValues(text, hidden);
    return hidden;
}

}  // namespace

std::string HideCredentials(std::string_view text) {
    std::vector<Stretch> hidden = CredentialStretches(text);
    return WithStretchesHidden(text, hidden);
}

std::string HideSecrets(std::string_view text, const std::vector<std::string>& secrets) {
    // Every stretch is found in the text as it came, so one hidden part
    // never leaves another half found.
    std::vector<Stretch> hidden = CredentialStretches(text);
    HideHeldSecrets(text, secrets, hidden);
    return WithStretchesHidden(text, hidden);
}

}  // namespace kivo::diag
