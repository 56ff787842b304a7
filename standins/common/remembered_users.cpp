/*
 * Ties random session values to user names and recognises them when a browser sends them back.
 * Remember stores a new session and puts it in the reply's cookie; Recognise searches the
 * request's cookies for a stored one. The map lives in memory, guarded by a mutex because
 * connections run on several threads.
 */
#include "remembered_users.h"

#include "digests.h"

namespace kivo::standin {
namespace {

// The value of the cookie `name` among "a=b; c=d" pairs.
std::optional<std::string> CookieValue(std::string_view header, std::string_view name) {
    while (!header.empty()) {
        const size_t semicolon = header.find(';');
        const std::string_view pair = TrimBlanks(header.substr(0, semicolon));
        const size_t eq = pair.find('=');
        if (eq != std::string_view::npos && TrimBlanks(pair.substr(0, eq)) == name) {
            return std::string(TrimBlanks(pair.substr(eq + 1)));
        }
        // The last pair has no semicolon; the header is then emptied, which ends the loop.
        header.remove_prefix(semicolon == std::string_view::npos ? header.size() : semicolon + 1);
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> RememberedUsers::Recognise(const HttpRequest& request) {
    for (const auto& [name, value] : request.headers.Fields()) {
        if (!EqualsNoCase(name, "Cookie")) {
            continue;
        }
        if (std::optional<std::string> session = CookieValue(value, kCookie)) {
            std::lock_guard guard(mutex_);
            auto user = users_.find(*session);
            // An unknown session does not end the search, since another Cookie field may hold a
            // known one.
            if (user != users_.end()) {
                return user->second;
            }
        }
    }
    return std::nullopt;
}

void RememberedUsers::Remember(HttpResponse& response, const std::string& user) {
    const std::string session = RandomAlnum(32);
    {
        std::lock_guard guard(mutex_);
        users_[session] = user;
    }
    // Max-Age is in seconds: 30 days of 86400 seconds are 2592000.
    response.headers.Add("Set-Cookie", std::string(kCookie) + "=" + session +
                                           "; Max-Age=2592000; Path=/; Secure; HttpOnly; "
                                           "SameSite=Lax");
}

std::string SubmitOnLoadScript(std::string_view buttonId) {
    return "<script>window.addEventListener('load', () => document.getElementById('" +
           std::string(buttonId) + "').click());</script>\n";
}

}  // namespace kivo::standin
