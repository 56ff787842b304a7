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
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http_limits.h"
#include "http_policy.h"

namespace kivo::net {

// Reads `size` bytes at `offset` into `buffer`; false when they cannot be
// read (the request then fails with `bodyUnreadable`).
using ReadAt = std::function<bool(std::uint64_t offset, char* buffer, std::size_t size)>;

// One part of a multipart/form-data body: text held in memory, or a file
// streamed from disk.
struct FormPart {
    std::string name;
    std::string data;
    ReadAt fileReader;  // when set, the part is `fileSize` bytes read with it
    std::uint64_t fileSize = 0;
    std::string fileName;  // the name sent with a file
};

// The body as it goes out: the bytes of it sent so far and its whole size.
// Returning false stops the request at once (the response says `stopped`).
// Asked as the body goes, and ten times a second in every phase where
// nothing moves (connecting, TLS, waiting for the reply), so a caller that
// wants the request stopped has it within a tenth of a second.
using Progress = std::function<bool(std::uint64_t sent, std::uint64_t total)>;

// How much of `part` bytes carried in a body has gone, by how much of the body
// went: all of it only once the body's last byte has.
std::uint64_t ShareSent(std::uint64_t sent, std::uint64_t total, std::uint64_t part);

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    std::vector<std::string> headers;  // "Name: value"
    std::string body;
    std::vector<FormPart> form;  // when not empty: a multipart body, parts in this order
    // When set, the body is read from here instead of `body`, `bodySize` bytes
    // in all: the function fills the buffer and says how much it wrote.
    std::function<std::size_t(char* buffer, std::size_t size)> bodyReader;
    // When set (and no `bodyReader`), the body is `bodySize` bytes read at
    // offsets: every try of the request reads it from its start again.
    ReadAt bodyAt;
    std::uint64_t bodySize = 0;
    // When not empty, the body is these bytes, kept alive by the caller until
    // the request is over: a large buffer goes out without a copy.
    std::string_view bodyView;
    std::size_t maxReplyBytes = kSmallReplyLimit;  // a longer reply fails the request
    long timeLimitSeconds = kShortRequestSeconds;  // the whole request, connection included
    Progress progress;  // see Progress: asked ten times a second at least
    // When set, asked for one more header ("Name: value") once the connection
    // is up, TLS included, just before the request goes out: a header that
    // takes a while to work out (a digest of the body) is worked out while
    // the connection is made. Returning nothing stops the request unsent
    // (`stopped`).
    std::function<std::optional<std::string>()> lateHeader;
    // The request may store something once its body has arrived (an upload):
    // it goes out once. libcurl's own second try after a kept connection
    // died without a reply is not made; the response then says no reply
    // (transient) and that the body may have gone (`bodySent`).
    bool mayStore = false;
    // When set, told once the connection is up, before the request goes:
    // how long its TCP connect took (about a round trip), 0 over a kept one.
    std::function<void(double connectSeconds)> connected;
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
    bool stopped = false;  // the progress callback stopped it (status 0)
    // No reply, for a reason that may pass: the connection could not be
    // made, broke, or stalled.
    bool transient = false;
    bool bodySent = false;  // every byte of the body went out (or may have)
};

HttpResponse Perform(const HttpRequest& request, const ConnectionOptions& options);

// How long the last TCP connect of this library took, in seconds: about
// a round trip to the server (0 before the first one).
double LastConnectSeconds();

// How long opening a connection ahead of its requests may take.
inline constexpr long kOpeningSeconds = 10;

// Opens `count` further connections to the origin of `url`, whatever is
// kept already, as KeepConnections opens the missing ones.
void OpenConnections(const std::string& url, int count, const ConnectionOptions& options,
                     const Progress& goOn = {});

// Makes sure `count` connections to the origin of `url` are kept for the
// requests that come next, opening those missing all at once: the round
// trips of TCP and TLS are made while something else goes on, not before
// each first request. Each opening carries a bodiless OPTIONS request (as a
// browser's check of a cross-origin call: nothing of the user's); its reply
// does not matter. Returns when they are made, or failed, or `goOn` said no.
void KeepConnections(const std::string& url, int count, const ConnectionOptions& options,
                     const Progress& goOn = {});

}  // namespace kivo::net
