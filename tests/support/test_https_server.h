// A small HTTP/1.1 server on 127.0.0.1 for tests: real TLS with the test
// certificates (or plain TCP), canned replies by path or a handler, optional
// delays, and a record of every request exactly as it came in (header order
// and spelling kept). One request per connection. It runs on the stand-ins'
// server (standins/common), so the tests and the stand-ins share one HTTP
// and TLS implementation.
//
//   kivo::test::TestHttpServer server;                 // https, ephemeral port
//   server.Answer("/oauth", {.status = 200, .body = "a=b"});
//   ... request server.Url("/oauth?x=1") trusting TestCerts().caFile ...
//   server.Requests()[0].Header("User-Agent")
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "test_certificates.h"

namespace kivo::test {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct ReceivedRequest {
    std::string method;
    std::string target;  // as on the request line: path and query
    std::string version;
    HeaderList headers;      // in the order sent, names as spelled
    std::string body;        // Content-Length or chunked, decoded
    std::string tlsVersion;  // "TLSv1.3"...; empty over plain TCP

    // The first header of that name (compared case-insensitively), or "".
    std::string Header(std::string_view name) const;
};

struct CannedReply {
    int status = 200;
    HeaderList headers;  // sent as given; Content-Length is added unless given
    std::string body;
    std::chrono::milliseconds delay{0};  // before the status line is sent
    std::chrono::milliseconds trickle{
        0};  // when set, the body goes out a byte at a time, this far apart
};

enum class Security {
    Tls,        // TLS 1.2 and 1.3
    Tls11Only,  // only TLS 1.1, as an outdated server would offer
    Plain,      // no TLS
};

struct ServerOptions {
    Security security = Security::Tls;
    std::string address = "127.0.0.1";  // any 127.x.y.z works on Linux
    std::uint16_t port = 0;             // 0: an ephemeral port
};

class TestHttpServer {
public:
    using Handler = std::function<CannedReply(const ReceivedRequest&)>;

    // Listening when constructed; throws std::system_error when the address
    // cannot be bound and std::runtime_error when TLS cannot be set up.
    explicit TestHttpServer(ServerOptions options = {});
    ~TestHttpServer();
    TestHttpServer(const TestHttpServer&) = delete;
    TestHttpServer& operator=(const TestHttpServer&) = delete;

    std::uint16_t Port() const;
    // "https://127.0.0.1:<port>" + pathAndQuery ("http://" for Plain).
    std::string Url(std::string_view pathAndQuery = "/") const;

    // The reply for a path (the target without its query). Paths without a
    // reply get 404 with an empty body.
    void Answer(const std::string& path, CannedReply reply);
    // Replaces the table: every request is answered by `handler`.
    void SetHandler(Handler handler);

    std::vector<ReceivedRequest> Requests() const;
    // TCP connections accepted so far, failed handshakes included.
    int Connections() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// An HTTP proxy that only tunnels (CONNECT), for proxy tests: clients find it
// through https_proxy=Url(). It reaches "localhost" and 127.x.y.z only, and
// never looks a name up.
class TestConnectProxy {
public:
    TestConnectProxy();
    ~TestConnectProxy();
    TestConnectProxy(const TestConnectProxy&) = delete;
    TestConnectProxy& operator=(const TestConnectProxy&) = delete;

    std::uint16_t Port() const;
    std::string Url() const;  // "http://127.0.0.1:<port>"
    // The "host:port" of every CONNECT, in order.
    std::vector<std::string> Tunnels() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace kivo::test
