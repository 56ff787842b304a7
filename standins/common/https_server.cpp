#include "https_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

namespace kivo::standin {
namespace {

constexpr size_t kMaxHead = 64 * 1024;
constexpr int kIoTimeoutSeconds = 30;
constexpr int kMaxConnections = 64;
// Unread request bodies up to this size are read and dropped so that the
// client gets the reply instead of a reset connection.
constexpr uint64_t kMaxDrain = 1ull << 30;
// Dragged-out replies end after this long, and streamed bodies after this
// many bytes, whatever the handler asked: a client that never gives up must
// not keep the stand-in busy for ever.
constexpr auto kMaxDraggedSeconds = std::chrono::seconds(120);
constexpr uint64_t kMaxStreamedBytes = 256ull << 20;

std::string OpenSslError() {
    char text[256] = "unknown TLS error";
    unsigned long code = ERR_get_error();
    if (code != 0) {
        ERR_error_string_n(code, text, sizeof text);
    }
    ERR_clear_error();
    return text;
}

// Reads from the TLS connection through a buffer, for heads and bodies alike.
class TlsReader : public ByteSource {
public:
    explicit TlsReader(SSL* ssl) : ssl_(ssl) {}

    long Read(char* buffer, size_t size) override {
        if (pos_ == end_ && !Fill()) {
            return closed_ ? 0 : -1;
        }
        size_t count = std::min(size, end_ - pos_);
        std::memcpy(buffer, buffer_ + pos_, count);
        pos_ += count;
        return static_cast<long>(count);
    }

    enum class HeadResult { kOk, kClosed, kTooLarge };

    // The head of the next request, up to and without its empty line.
    HeadResult ReadHead(std::string& head) {
        head.clear();
        bool started = false;
        while (true) {
            if (pos_ == end_ && !Fill()) {
                return HeadResult::kClosed;
            }
            char c = buffer_[pos_++];
            // Empty lines before a request line are ignored.
            if (!started && (c == '\r' || c == '\n')) {
                continue;
            }
            started = true;
            head.push_back(c);
            if (head.ends_with("\r\n\r\n") || head.ends_with("\n\n")) {
                return HeadResult::kOk;
            }
            if (head.size() > kMaxHead) {
                return HeadResult::kTooLarge;
            }
        }
    }

private:
    bool Fill() {
        int got = SSL_read(ssl_, buffer_, sizeof buffer_);
        if (got <= 0) {
            closed_ = SSL_get_error(ssl_, got) == SSL_ERROR_ZERO_RETURN;
            ERR_clear_error();
            return false;
        }
        pos_ = 0;
        end_ = static_cast<size_t>(got);
        return true;
    }

    SSL* ssl_;
    char buffer_[16384];
    size_t pos_ = 0;
    size_t end_ = 0;
    bool closed_ = false;
};

bool WriteAll(SSL* ssl, std::string_view data) {
    while (!data.empty()) {
        int chunk = static_cast<int>(std::min<size_t>(data.size(), 1 << 20));
        int written = SSL_write(ssl, data.data(), chunk);
        if (written <= 0) {
            ERR_clear_error();
            return false;
        }
        data.remove_prefix(static_cast<size_t>(written));
    }
    return true;
}

class ConnectionBody : public RequestBody {
public:
    ConnectionBody(TlsReader& reader, SSL* ssl, BodyFraming framing, bool expectsContinue)
        : framed_(reader, framing), ssl_(ssl), awaitingContinue_(expectsContinue) {}

    long Read(char* buffer, size_t size) override {
        // The client waits for our go before it sends a body it announced with
        // "Expect: 100-continue".
        if (awaitingContinue_ && !framed_.Finished()) {
            awaitingContinue_ = false;
            if (!WriteAll(ssl_, "HTTP/1.1 100 Continue\r\n\r\n")) {
                return -1;
            }
        }
        return framed_.Read(buffer, size);
    }
    bool Finished() const override { return framed_.Finished(); }
    bool AwaitingContinue() const { return awaitingContinue_ && !framed_.Finished(); }

private:
    FramedBodyReader framed_;
    SSL* ssl_;
    bool awaitingContinue_;
};

std::string ResponseHead(const HttpResponse& response, bool keepAlive) {
    std::string head = "HTTP/1.1 " + std::to_string(response.status) + " " +
                       ReasonPhrase(response.status) + "\r\n";
    for (const auto& [name, value] : response.headers.Fields()) {
        head += name + ": " + value + "\r\n";
    }
    bool bodyless = response.status == 204 || response.status == 304 || response.status < 200;
    if (response.stream) {
        head += "Transfer-Encoding: chunked\r\n";
    } else if (!bodyless) {
        head += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
    }
    if (!keepAlive) {
        head += "Connection: close\r\n";
    }
    head += "\r\n";
    return head;
}

void Abort(int fd) {
    // A reset instead of an orderly close, as a broken network shows it.
    linger hard{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
}

}  // namespace

void HttpResponse::Set(int newStatus, std::string_view contentType, std::string newBody) {
    status = newStatus;
    if (!contentType.empty()) {
        headers.Set("Content-Type", std::string(contentType));
    }
    body = std::move(newBody);
}

bool RequestBody::ReadAll(std::string& out, size_t limit) {
    out.clear();
    char buffer[16384];
    while (true) {
        long got = Read(buffer, sizeof buffer);
        if (got < 0) {
            return false;
        }
        if (got == 0) {
            return true;
        }
        if (out.size() + static_cast<size_t>(got) > limit) {
            return false;
        }
        out.append(buffer, static_cast<size_t>(got));
    }
}

bool RequestBody::Drain() {
    char buffer[16384];
    uint64_t total = 0;
    while (total <= kMaxDrain) {
        long got = Read(buffer, sizeof buffer);
        if (got <= 0) {
            return got == 0;
        }
        total += static_cast<uint64_t>(got);
    }
    return false;
}

bool Exchange::Pause(std::chrono::milliseconds duration) {
    return server_.Pause(duration);
}

HttpsServer::HttpsServer() = default;

HttpsServer::~HttpsServer() {
    if (listenFd_ >= 0) {
        close(listenFd_);
    }
    for (int fd : wakePipe_) {
        if (fd >= 0) {
            close(fd);
        }
    }
    SSL_CTX_free(context_);
}

bool HttpsServer::Open(const Config& config, std::string& error) {
    logRequests_ = config.logRequests;
    context_ = SSL_CTX_new(TLS_server_method());
    if (context_ == nullptr) {
        error = "cannot create the TLS context: " + OpenSslError();
        return false;
    }
    SSL_CTX_set_min_proto_version(context_, TLS1_2_VERSION);
    SSL_CTX_set_options(context_, SSL_OP_NO_RENEGOTIATION | SSL_OP_NO_COMPRESSION);
    if (SSL_CTX_use_certificate_chain_file(context_, config.certFile.c_str()) != 1) {
        error = "cannot load the certificate " + config.certFile + ": " + OpenSslError();
        return false;
    }
    if (SSL_CTX_use_PrivateKey_file(context_, config.keyFile.c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_check_private_key(context_) != 1) {
        error = "cannot load the private key " + config.keyFile + ": " + OpenSslError();
        return false;
    }
    if (pipe2(wakePipe_, O_CLOEXEC) != 0) {
        error = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0) {
        error = std::string("socket: ") + std::strerror(errno);
        return false;
    }
    int on = 1;
    setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(config.port);
    // Loopback only: the stand-ins hand out tokens to anyone who asks.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        error = "cannot listen on 127.0.0.1:" + std::to_string(config.port) + ": " +
                std::strerror(errno);
        return false;
    }
    if (listen(listenFd_, 64) != 0) {
        error = std::string("listen: ") + std::strerror(errno);
        return false;
    }
    socklen_t length = sizeof address;
    getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    return true;
}

void HttpsServer::Serve(const HttpHandler& handler) {
    while (true) {
        pollfd watched[2] = {{listenFd_, POLLIN, 0}, {wakePipe_[0], POLLIN, 0}};
        if (poll(watched, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        if (watched[1].revents != 0) {
            break;
        }
        int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        std::unique_lock lock(mutex_);
        if (stopping_ || active_ >= kMaxConnections) {
            lock.unlock();
            close(fd);
            continue;
        }
        ++active_;
        connections_.insert(fd);
        lock.unlock();
        std::thread([this, fd, &handler] {
            ServeConnection(fd, handler);
            std::lock_guard guard(mutex_);
            connections_.erase(fd);
            close(fd);
            --active_;
            changed_.notify_all();
        }).detach();
    }
    close(listenFd_);
    listenFd_ = -1;
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return active_ == 0; });
}

void HttpsServer::Stop() {
    std::lock_guard guard(mutex_);
    if (stopping_) {
        return;
    }
    stopping_ = true;
    for (int fd : connections_) {
        shutdown(fd, SHUT_RDWR);
    }
    ssize_t ignored = write(wakePipe_[1], "x", 1);
    (void)ignored;
    changed_.notify_all();
}

bool HttpsServer::Stopping() {
    std::lock_guard guard(mutex_);
    return stopping_;
}

bool HttpsServer::SendDragged(SSL* ssl, const HttpResponse& response, const std::string& head) {
    const auto deadline = std::chrono::steady_clock::now() + kMaxDraggedSeconds;
    auto over = [&] { return std::chrono::steady_clock::now() >= deadline || Stopping(); };
    if (response.trickle.count() > 0) {
        const std::string wire = head + response.body;
        for (char c : wire) {
            // A client that has gone shows on the write after its reset.
            if (over() || !WriteAll(ssl, std::string_view(&c, 1)) || !Pause(response.trickle)) {
                return false;
            }
        }
        return true;
    }
    if (!WriteAll(ssl, head)) {
        return false;
    }
    uint64_t sent = 0;
    std::string piece;
    while (!over() && sent <= kMaxStreamedBytes) {
        piece.clear();
        bool more = response.stream(piece);
        if (!piece.empty()) {
            char size[24];
            std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
            if (!WriteAll(ssl, size + piece + "\r\n")) {
                return false;
            }
            sent += piece.size();
        }
        if (!more) {
            return WriteAll(ssl, "0\r\n\r\n");
        }
    }
    return false;
}

bool HttpsServer::Pause(std::chrono::milliseconds duration) {
    std::unique_lock lock(mutex_);
    return !changed_.wait_for(lock, duration, [this] { return stopping_; });
}

void HttpsServer::ServeConnection(int fd, const HttpHandler& handler) {
    // The log names each request's connection, so a test sees which requests
    // a client sent over one kept connection.
    const int connectionNumber = ++accepted_;
    timeval timeout{kIoTimeoutSeconds, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);

    SSL* ssl = SSL_new(context_);
    if (ssl == nullptr) {
        return;
    }
    std::unique_ptr<SSL, decltype(&SSL_free)> owner(ssl, SSL_free);
    SSL_set_fd(ssl, fd);
    if (SSL_accept(ssl) != 1) {
        ERR_clear_error();
        return;
    }
    TlsReader reader(ssl);
    bool orderly = true;
    while (true) {
        std::string head;
        TlsReader::HeadResult got = reader.ReadHead(head);
        if (got == TlsReader::HeadResult::kClosed) {
            break;
        }
        HttpResponse refusal;
        std::string error;
        std::optional<HttpRequest> request;
        std::optional<BodyFraming> framing;
        if (got == TlsReader::HeadResult::kTooLarge) {
            refusal.Set(431, "text/plain; charset=utf-8", "Request head too large\n");
        } else if (!(request = ParseRequestHead(head, error)) ||
                   !(framing = FramingOf(*request, error))) {
            refusal.Set(400, "text/plain; charset=utf-8", "Bad request: " + error + "\n");
        }
        if (!request || !framing) {
            WriteAll(ssl, ResponseHead(refusal, false) + refusal.body);
            break;
        }

        std::string expect = request->headers.Get("Expect");
        ConnectionBody body(reader, ssl, *framing, EqualsNoCase(expect, "100-continue"));
        Exchange exchange(*this, *request, body);
        try {
            handler(exchange);
        } catch (const std::exception& e) {
            exchange.Response() = HttpResponse();
            exchange.Response().Set(500, "text/plain; charset=utf-8",
                                    std::string("Internal error: ") + e.what() + "\n");
        }
        HttpResponse& response = exchange.Response();
        if (logRequests_) {
            std::fprintf(stderr, "%s %s %d%s conn=%d\n", request->method.c_str(),
                         request->path.c_str(), exchange.Cut() ? 0 : response.status,
                         exchange.Cut() ? " (cut)" : "", connectionNumber);
        }
        if (exchange.Cut()) {
            Abort(fd);
            orderly = false;
            break;
        }

        std::string connection = request->headers.Get("Connection");
        bool keepAlive = request->version == "HTTP/1.1" ? !EqualsNoCase(connection, "close")
                                                        : EqualsNoCase(connection, "keep-alive");
        if (!body.Finished()) {
            // A client still waiting for 100 Continue never sends the body;
            // otherwise it is on its way and is read before the reply.
            if (body.AwaitingContinue() || !body.Drain()) {
                keepAlive = false;
            }
        }
        bool headRequest = request->method == "HEAD";
        std::string wire = ResponseHead(response, keepAlive);
        if (response.cutMidBody) {
            WriteAll(ssl, wire + response.body.substr(0, response.body.size() / 2));
            Abort(fd);
            orderly = false;
            break;
        }
        if (response.trickle.count() > 0 || response.stream) {
            if (!SendDragged(ssl, response, ResponseHead(response, false))) {
                Abort(fd);
                orderly = false;
            }
            break;
        }
        if (!headRequest) {
            wire += response.body;
        }
        if (!WriteAll(ssl, wire) || !keepAlive) {
            break;
        }
    }
    if (orderly) {
        SSL_shutdown(ssl);
        ERR_clear_error();
    }
}

}  // namespace kivo::standin
