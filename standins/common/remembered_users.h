// Returning users of a stand-in's sign-in page, as the services keep them: a
// user who signed in through the form gets a cookie, and a later sign-in page
// request that brings it back belongs to that user without the form.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "http_message.h"
#include "https_server.h"

namespace kivo::standin {

class RememberedUsers {
public:
    // The user whose cookie the request carries; nothing for no cookie or
    // one this stand-in did not hand out.
    std::optional<std::string> Recognise(const HttpRequest& request);
    // Gives the reply a cookie, kept for 30 days, that names `user`.
    void Remember(HttpResponse& response, const std::string& user);

    static constexpr std::string_view kCookie = "kivo_remember";

private:
    std::mutex mutex_;
    std::map<std::string, std::string> users_;  // cookie value → user
};

// A script for a sign-in form: the user's consent, given as soon as the page
// has loaded, through the form's own button (for --auto-approve with
// --remember-users, where the form itself has to be used).
std::string SubmitOnLoadScript(std::string_view buttonId);

}  // namespace kivo::standin
