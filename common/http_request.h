// One request over libcurl with the plug-ins' TLS, proxy and time-out policy,
// for the outside components (the note service's transport, the uploader).
// Connections are kept between requests (and TLS sessions shared) for as long
// as the library holding this code stays loaded.
// Every request is bounded: its reply body by `maxReplyBytes`, its header
// block by kHeaderBlockLimit, its whole duration by `timeLimitSeconds`, and a
// stalled transfer by the connection options' low-speed limit.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "http_limits.h"
#include "http_policy.h"

namespace kivo::net {

// One part of a multipart/form-data body: text held in memory, or a file
// streamed from disk.
struct FormPart {
    std::string name;
    std::string data;
    std::string filePath;  // when set, the part is this file's content
    std::string fileName;  // the name sent with a file
};

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    std::vector<std::string> headers;  // "Name: value"
    std::string body;
    std::vector<FormPart> form;  // when not empty: a multipart body, parts in this order
    // When set, the body is read from here instead of `body`, `bodySize` bytes
    // in all: the function fills the buffer and says how much it wrote.
    std::function<std::size_t(char* buffer, std::size_t size)> bodyReader;
    std::uint64_t bodySize = 0;
    // When not empty, the body is these bytes, kept alive by the caller until
    // the request is over: a large buffer goes out without a copy.
    std::string_view bodyView;
    std::size_t maxReplyBytes = kSmallReplyLimit;  // a longer reply fails the request
    long timeLimitSeconds = kShortRequestSeconds;  // the whole request, connection included
};

struct HttpResponse {
    long status = 0;  // 0: no reply
    std::string body;
    std::map<std::string, std::string> headers;  // names in lower case
    std::string error;                           // why there was no reply
    bool tooLarge = false;  // the reply went past a limit and was dropped (status 0)
    // The body's file could not be read while sending (status 0): the
    // fault is on this machine, not the network's.
    bool bodyUnreadable = false;
};

HttpResponse Perform(const HttpRequest& request, const ConnectionOptions& options);

}  // namespace kivo::net
