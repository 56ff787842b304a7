/*
 * Composes the text that refusals quote back, governed by one process-wide flag that starts out
 * false. RequestEcho notes the signature's parts before it builds the text, and WithEcho wraps its
 * result around a message.
 */
#include "request_echo.h"

#include <atomic>

#include "issued_secrets.h"
#include "text_codec.h"

namespace kivo::standin {
namespace {

std::atomic<bool> g_echo{false};

// Each run of letters and digits of at least 8 in a signature.
void NoteSignatureParts(const std::string& query) {
    std::optional<NameValueList> pairs = ParseFormEncoded(query);
    std::optional<std::string> signature =
        pairs ? FindValue(*pairs, "oauth_signature") : std::nullopt;
    if (!signature) {
        return;
    }
    std::string part;
    // The added space closes a run that reaches the end of the signature, so the loop handles it
    // too. For "abcdefgh1+xy" it notes "abcdefgh1" and drops "xy", which is under 8 characters.
    for (char c : *signature + " ") {
        if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
            part += c;
            continue;
        }
        if (part.size() >= 8) {
            NoteIssuedSecret(part);
        }
        part.clear();
    }
}

}  // namespace

void SetEchoRequests(bool echo) {
    g_echo = echo;
}

std::string RequestEcho(const HttpRequest& request, std::string_view body) {
    if (!g_echo) {
        return {};
    }
    NoteSignatureParts(request.query);
    std::string echo = request.method + " " + request.target + " " + request.version + "\r\n";
    if (const std::string* authorization = request.headers.Find("Authorization")) {
        echo += "Authorization: " + *authorization + "\r\n";
    }
    if (!body.empty()) {
        echo += "\r\n";
        echo += body;
    }
    return echo;
}

std::string WithEcho(std::string text, const HttpRequest& request, std::string_view body) {
    const std::string echo = RequestEcho(request, body);
    // An empty echo can only mean that echoing is off, since the request line always adds at least
    // its spaces and line end.
    return echo.empty() ? text : text + " (as sent: " + echo + ")";
}

}  // namespace kivo::standin
