// Refusals that quote back what was sent (--echo-requests), as a faulty
// service does: the request line, the Authorization field and the form. The
// tests run refusals so, and look for the secrets where they must never
// arrive (a client's results and records).
#pragma once

#include <string>
#include <string_view>

#include "http_message.h"

namespace kivo::standin {

// Whether refusals echo their requests. Set once, before serving.
void SetEchoRequests(bool echo);

// What a refusal quotes back, or "" when refusals do not echo: the request
// line, the Authorization field when one came, and `body` (a form) after an
// empty line. Only the parts that carry credentials: a text cut short still
// shows them. Signatures the echo gives away, which nobody handed out, are
// noted with the secrets handed out (by their parts: they show however
// they are encoded).
std::string RequestEcho(const HttpRequest& request, std::string_view body = {});

// `text`, and " (as sent: ECHO)" when refusals echo.
std::string WithEcho(std::string text, const HttpRequest& request, std::string_view body = {});

}  // namespace kivo::standin
