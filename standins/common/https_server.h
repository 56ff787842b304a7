// A small HTTP/1.1 server over TLS on a loopback address, one thread per
// connection. The stand-ins need what general servers hide: bodies of any
// method (Box's preflight is an OPTIONS with JSON), bodies streamed to disk as
// they arrive, and connections cut on purpose, without a reply or in the
// middle of one. The tests' server runs on it too, and for them it also
// speaks only TLS 1.1, or plain HTTP.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <system_error>

#include "http_message.h"
#include "tcp_listener.h"

typedef struct ssl_ctx_st SSL_CTX;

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
    // With trickle: the head at once, and only the body byte by byte.
    bool trickleBodyOnly = false;
    // Otherwise, when set, the body is what this gives, piece by piece, in the chunked
    // coding, until it returns false.
    std::function<bool(std::string& piece)> stream;
    // The connection ends after this reply ("Connection: close").
    bool lastOnConnection = false;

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
class AcceptedConnection;

// One request and its reply, as a handler sees them.
class Exchange {
public:
    Exchange(HttpsServer& server, const HttpRequest& request, RequestBody& body,
             std::string tlsVersion)
        : server_(server), request_(request), body_(body), tlsVersion_(std::move(tlsVersion)) {}

    const HttpRequest& Request() const { return request_; }
    // "TLSv1.3" and the like; empty over plain HTTP.
    const std::string& TlsVersion() const { return tlsVersion_; }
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
    const std::string tlsVersion_;
    HttpResponse response_;
    bool cut_ = false;
};

using HttpHandler = std::function<void(Exchange&)>;

class HttpsServer {
public:
    enum class Transport {
        kTls,        // TLS 1.2 and later
        kTls11Only,  // only TLS 1.1, as an outdated server offers it
        kPlain,      // no TLS
    };
    struct Config {
        std::string certFile;               // PEM chain
        std::string keyFile;                // PEM private key
        std::string address = "127.0.0.1";  // any 127.x.y.z
        uint16_t port = 0;                  // 0 = any free port
        Transport transport = Transport::kTls;
        bool logRequests = false;         // method, path and status on stderr, no query
        bool logBodyBytes = false;        // and the body bytes read, before the connection
        uint64_t bodyBytesPerSecond = 0;  // request bodies read no faster (0: as they come)
    };

    HttpsServer();
    ~HttpsServer();
    HttpsServer(const HttpsServer&) = delete;
    HttpsServer& operator=(const HttpsServer&) = delete;

    // Loads the certificate and binds the address; false with a message.
    // listenError, when given, receives the system's reason when the address
    // itself could not be bound.
    bool Open(const Config& config, std::string& error, std::error_code* listenError = nullptr);
    uint16_t Port() const { return listener_.Port(); }
    // Connections served so far, those whose handshake failed included.
    int Connections() const { return listener_.Accepted(); }

    // Serves until Stop; returns when every connection has ended.
    void Serve(const HttpHandler& handler);
    // From any thread: stop accepting and cut the open connections.
    void Stop() { listener_.Stop(); }

    bool Pause(std::chrono::milliseconds duration) { return listener_.Pause(duration); }

private:
    bool SetUpTls(const Config& config, std::string& error);
    void ServeConnection(int fd, int number, const HttpHandler& handler);
    // False when the reply was cut short: client gone, server stopping, or a bound reached.
    bool SendDragged(AcceptedConnection& connection, const HttpResponse& response,
                     const std::string& head);

    SSL_CTX* context_ = nullptr;  // none over plain HTTP
    bool logRequests_ = false;
    bool logBodyBytes_ = false;
    uint64_t bodyBytesPerSecond_ = 0;
    TcpListener listener_;
};

}  // namespace kivo::standin
