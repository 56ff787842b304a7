// A small HTTP/1.1 server over TLS on 127.0.0.1, one thread per connection.
// The stand-ins need what general servers hide: bodies of any method (Box's
// preflight is an OPTIONS with JSON), bodies streamed to disk as they arrive,
// and connections cut on purpose, without a reply or in the middle of one.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <atomic>
#include <functional>
#include <mutex>
#include <set>
#include <string>

#include "http_message.h"

typedef struct ssl_ctx_st SSL_CTX;
typedef struct ssl_st SSL;

namespace kivo::standin {

struct HttpResponse {
    int status = 200;
    HeaderList headers;
    std::string body;
    // Send the head and half of the body, then cut the connection: a reply
    // lost on the way.
    bool cutMidBody = false;
    // Replies dragged out on purpose, as a hostile server does; the server
    // bounds both (kMaxDraggedSeconds, kMaxStreamedBytes) and ends them as
    // soon as the client goes or the server stops.
    // Every byte of the reply, head included, on its own, this far apart.
    std::chrono::milliseconds trickle{0};
    // Otherwise, when set, the body is what this gives, piece by piece, in the chunked
    // coding, until it returns false.
    std::function<bool(std::string& piece)> stream;

    void Set(int newStatus, std::string_view contentType, std::string newBody);
};

// The body of the request being served, read on demand.
class RequestBody {
public:
    virtual ~RequestBody() = default;
    // Up to size bytes; 0 at the end of the body, -1 when the connection
    // failed or the framing is broken.
    virtual long Read(char* buffer, size_t size) = 0;
    virtual bool Finished() const = 0;
    // The whole body when it holds at most limit bytes; false otherwise.
    bool ReadAll(std::string& out, size_t limit);
    bool Drain();
};

class HttpsServer;

// One request and its reply, as a handler sees them.
class Exchange {
public:
    Exchange(HttpsServer& server, const HttpRequest& request, RequestBody& body)
        : server_(server), request_(request), body_(body) {}

    const HttpRequest& Request() const { return request_; }
    RequestBody& Body() { return body_; }
    HttpResponse& Response() { return response_; }

    // Ends the connection at once without any reply, as if the network had
    // dropped it.
    void CutConnection() { cut_ = true; }
    bool Cut() const { return cut_; }

    // Waits, unless the server stops first (then false).
    bool Pause(std::chrono::milliseconds duration);

private:
    HttpsServer& server_;
    const HttpRequest& request_;
    RequestBody& body_;
    HttpResponse response_;
    bool cut_ = false;
};

using HttpHandler = std::function<void(Exchange&)>;

class HttpsServer {
public:
    struct Config {
        std::string certFile;      // PEM chain
        std::string keyFile;       // PEM private key
        uint16_t port = 0;         // 0 = any free port
        bool logRequests = false;  // method, path and status on stderr, no query
    };

    HttpsServer();
    ~HttpsServer();
    HttpsServer(const HttpsServer&) = delete;
    HttpsServer& operator=(const HttpsServer&) = delete;

    // Loads the certificate and binds 127.0.0.1; false with a message.
    bool Open(const Config& config, std::string& error);
    uint16_t Port() const { return port_; }

    // Serves until Stop; returns when every connection has ended.
    void Serve(const HttpHandler& handler);
    // From any thread: stop accepting and cut the open connections.
    void Stop();

    bool Pause(std::chrono::milliseconds duration);

private:
    void ServeConnection(int fd, const HttpHandler& handler);
    bool Stopping();
    // False when the reply was cut short: client gone, server stopping, or a bound reached.
    bool SendDragged(SSL* ssl, const HttpResponse& response, const std::string& head);

    SSL_CTX* context_ = nullptr;
    int listenFd_ = -1;
    int wakePipe_[2] = {-1, -1};
    uint16_t port_ = 0;
    bool logRequests_ = false;

    std::mutex mutex_;
    std::condition_variable changed_;
    bool stopping_ = false;
    std::set<int> connections_;
    int active_ = 0;
    std::atomic<int> accepted_{0};  // connections so far, numbered in the request log
};

}  // namespace kivo::standin
