/*
 * Serves HTTP/1.1 over TLS or plain TCP: reads requests from a connection one after another,
 * passes each to a handler and writes its reply. Open must succeed before Serve, which runs
 * ServeConnection for each accepted connection. There, AcceptedConnection hides the transport,
 * ConnectionReader buffers its bytes for heads and bodies, and ConnectionBody gives the handler
 * one request's body. After the handler, the rest of the body is dealt with before the reply goes,
 * and the connection is kept, closed in order or reset, depending on the request, the reply and
 * what went wrong.
 */
#include "https_server.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

namespace kivo::standin {
namespace {

// A head that passes 64 KiB without its empty line is answered with 431 and the connection ends.
constexpr size_t kMaxHead = 64 * 1024;
// Unread request bodies up to this size are read and dropped so that the
// client gets the reply instead of a reset connection.
constexpr uint64_t kMaxDrain = 1ull << 30;
// Dragged-out replies end after this long, and streamed bodies after this
// many bytes, whatever the handler asked: a client that never gives up must
// not keep the stand-in busy for ever.
constexpr auto kMaxDraggedSeconds = std::chrono::seconds(120);
constexpr uint64_t kMaxStreamedBytes = 256ull << 20;

// Reports the oldest queued error and empties the queue. OpenSSL keeps that queue per thread, and
// an entry left behind could be taken for the cause of a later failure.
std::string OpenSslError() {
    char text[256] = "unknown TLS error";
    unsigned long code = ERR_get_error();
    if (code != 0) {
        ERR_error_string_n(code, text, sizeof text);
    }
    ERR_clear_error();
    return text;
}

}  // namespace

// One connection, over TLS or plain TCP.
class AcceptedConnection {
public:
    // Owns neither argument. A null ssl means plain TCP; otherwise ServeConnection holds the SSL
    // object and keeps it alive longer than this one.
    AcceptedConnection(int fd, SSL* ssl) : fd_(fd), ssl_(ssl) {}

    // Bytes read; 0 when the client closed the connection in order, -1 when
    // it failed.
    long Read(char* buffer, size_t size) {
        if (ssl_ == nullptr) {
            ssize_t got = recv(fd_, buffer, size, 0);
            return got >= 0 ? static_cast<long>(got) : -1;
        }
        // SSL_read takes an int, so larger sizes are clamped instead of wrapping to a negative
        // number.
        int got = SSL_read(ssl_, buffer, static_cast<int>(std::min<size_t>(size, INT32_MAX)));
        if (got > 0) {
            return got;
        }
        // SSL_get_error looks at the error queue, so it has to run before the queue is cleared. A
        // peer that drops the connection without the TLS closing message counts as failed, not
        // closed.
        bool closed = SSL_get_error(ssl_, got) == SSL_ERROR_ZERO_RETURN;
        ERR_clear_error();
        return closed ? 0 : -1;
    }

    bool Write(std::string_view data) {
        if (ssl_ == nullptr) {
            return SendAll(fd_, data);
        }
        // Pieces of at most 1 MiB keep the length within an int. Empty data never enters the loop,
        // so SSL_write is not called with zero bytes, for which its result is undefined.
        while (!data.empty()) {
            int chunk = static_cast<int>(std::min<size_t>(data.size(), 1 << 20));
            int written = SSL_write(ssl_, data.data(), chunk);
            if (written <= 0) {
                ERR_clear_error();
                return false;
            }
            data.remove_prefix(static_cast<size_t>(written));
        }
        return true;
    }

    // A reset instead of an orderly close, as a broken network shows it.
    void Abort() {
        // Lingering for zero seconds makes the later close of the socket send a reset and drop
        // unsent data. This call closes nothing itself, and Close must not follow it, or a TLS
        // client would first see an orderly end.
        linger hard{1, 0};
        setsockopt(fd_, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    }

    void Close() {
        if (ssl_ != nullptr) {
            // Called once: it sends our closing message and does not wait for the client's.
            SSL_shutdown(ssl_);
            ERR_clear_error();
        }
    }

private:
    int fd_;
    SSL* ssl_;
};

namespace {

// Reads from the connection through a buffer, for heads and bodies alike.
class ConnectionReader : public ByteSource {
public:
    explicit ConnectionReader(AcceptedConnection& connection) : connection_(connection) {}

    long Read(char* buffer, size_t size) override {
        // Fill overwrites the buffer, so it runs only when everything in it has been handed out. A
        // read may return fewer bytes than asked for, as it never joins buffered bytes with new
        // ones.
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
            // A connection that ends within a head gives the same result as one that ends between
            // requests: no reply is sent.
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
        long got = connection_.Read(buffer_, sizeof buffer_);
        if (got <= 0) {
            // Tells an orderly end from a failure, which Read then passes on as 0 or -1.
            closed_ = got == 0;
            return false;
        }
        pos_ = 0;
        end_ = static_cast<size_t>(got);
        return true;
    }

    AcceptedConnection& connection_;
    char buffer_[16384];
    size_t pos_ = 0;
    size_t end_ = 0;
    bool closed_ = false;
};

// Made anew for each request, over the connection's shared reader. It adds the 100 Continue
// answer, the optional speed limit and a byte count to the framed body.
class ConnectionBody : public RequestBody {
public:
    ConnectionBody(ConnectionReader& reader, AcceptedConnection& connection, BodyFraming framing,
                   bool expectsContinue, uint64_t bytesPerSecond)
        : framed_(reader, framing),
          connection_(connection),
          awaitingContinue_(expectsContinue),
          bytesPerSecond_(bytesPerSecond) {}

    long Read(char* buffer, size_t size) override {
        // The client waits for our go before it sends a body it announced with
        // "Expect: 100-continue".
        if (awaitingContinue_ && !framed_.Finished()) {
            // Sent at the first read and not earlier, so a handler that refuses without reading
            // spares the client from sending the body. The flag is cleared first, so the line goes
            // out once.
            awaitingContinue_ = false;
            if (!connection_.Write("HTTP/1.1 100 Continue\r\n\r\n")) {
                return -1;
            }
        }
        if (bytesPerSecond_ == 0) {
            const long got = framed_.Read(buffer, size);
            read_ += got > 0 ? static_cast<uint64_t>(got) : 0;
            return got;
        }
        // A slow link: no more than a tenth of a second's bytes at a time,
        // and no faster than the rate since the body began.
        const auto now = std::chrono::steady_clock::now();
        if (read_ == 0) {
            started_ = now;
        }
        // At 1000000 bytes a second, 500000 bytes read are due half a second after the start; an
        // earlier read sleeps for the difference. Measuring from the start rather than from the
        // last read lets time lost elsewhere be made up.
        const auto due = started_ + std::chrono::microseconds(read_ * 1000000 / bytesPerSecond_);
        if (due > now) {
            std::this_thread::sleep_for(due - now);
        }
        // At that rate one read takes at most 100000 bytes. The floor of 1 matters for rates below
        // 10, where the division gives 0 and an empty read would look like the end of the body.
        const long got = framed_.Read(
            buffer, std::min<size_t>(size, std::max<uint64_t>(bytesPerSecond_ / 10, 1)));
        read_ += got > 0 ? static_cast<uint64_t>(got) : 0;
        return got;
    }
    bool Finished() const override { return framed_.Finished(); }
    bool AwaitingContinue() const { return awaitingContinue_ && !framed_.Finished(); }
    // The body's bytes read so far, by the handler and by a drain alike.
    uint64_t BytesRead() const { return read_; }

private:
    FramedBodyReader framed_;
    AcceptedConnection& connection_;
    bool awaitingContinue_;
    const uint64_t bytesPerSecond_;
    uint64_t read_ = 0;
    std::chrono::steady_clock::time_point started_;
};

// Chooses how the client finds the end of the body: chunked for a stream, otherwise a
// Content-Length unless the handler set its own or the status has no body. For HEAD the length is
// still that of the body left out.
std::string ResponseHead(const HttpResponse& response, bool keepAlive) {
    std::string head = "HTTP/1.1 " + std::to_string(response.status) + " " +
                       ReasonPhrase(response.status) + "\r\n";
    for (const auto& [name, value] : response.headers.Fields()) {
        head += name + ": " + value + "\r\n";
    }
    bool bodyless = response.status == 204 || response.status == 304 || response.status < 200;
    if (response.stream) {
        head += "Transfer-Encoding: chunked\r\n";
    } else if (!bodyless && response.headers.Find("Content-Length") == nullptr) {
        head += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
    }
    if (!keepAlive) {
        head += "Connection: close\r\n";
    }
    head += "\r\n";
    return head;
}

}  // namespace

void HttpResponse::Set(int newStatus, std::string_view contentType, std::string newBody) {
    status = newStatus;
    // An empty content type leaves a Content-Type set earlier in place, as it does the other
    // headers.
    if (!contentType.empty()) {
        headers.Set("Content-Type", std::string(contentType));
    }
    body = std::move(newBody);
}

// Returns false both for a failed read and for a body over the limit, with the rest unread. The
// limit is inclusive: with 65536, a body of exactly that size is accepted and one more byte is
// not.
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
    // The total is tested between reads, so the last read may go a little past the limit. Using
    // Read keeps the speed limit and the byte count in force here too.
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
    // Does nothing for a null context, which is what a plain server has.
    SSL_CTX_free(context_);
}

bool HttpsServer::Open(const Config& config, std::string& error, std::error_code* listenError) {
    logRequests_ = config.logRequests;
    logBodyBytes_ = config.logBodyBytes;
    bodyBytesPerSecond_ = config.bodyBytesPerSecond;
    // TLS is set up before the port is opened, so a wrong certificate or key is reported without
    // ever listening. listenError is set for a failed listen alone, which lets the caller tell the
    // two apart.
    if (config.transport != Transport::kPlain && !SetUpTls(config, error)) {
        return false;
    }
    if (std::error_code failed = listener_.Open(config.address, config.port)) {
        error = "cannot listen on " + config.address + ":" + std::to_string(config.port) + ": " +
                failed.message();
        if (listenError != nullptr) {
            *listenError = failed;
        }
        return false;
    }
    return true;
}

bool HttpsServer::SetUpTls(const Config& config, std::string& error) {
    context_ = SSL_CTX_new(TLS_server_method());
    if (context_ == nullptr) {
        error = "cannot create the TLS context: " + OpenSslError();
        return false;
    }
    SSL_CTX_set_options(context_, SSL_OP_NO_RENEGOTIATION | SSL_OP_NO_COMPRESSION);
    bool versions = false;
    if (config.transport == Transport::kTls11Only) {
        // TLS 1.1 needs security level 0 under OpenSSL 3 and Debian's defaults.
        SSL_CTX_set_security_level(context_, 0);
        versions = SSL_CTX_set_cipher_list(context_, "DEFAULT:@SECLEVEL=0") == 1 &&
                   SSL_CTX_set_min_proto_version(context_, TLS1_1_VERSION) == 1 &&
                   SSL_CTX_set_max_proto_version(context_, TLS1_1_VERSION) == 1;
    } else {
        // There is no upper bound here, so the newest version that both the library and the client
        // support is used.
        versions = SSL_CTX_set_min_proto_version(context_, TLS1_2_VERSION) == 1;
    }
    if (!versions) {
        error = "cannot set the TLS versions: " + OpenSslError();
        return false;
    }
    if (SSL_CTX_use_certificate_chain_file(context_, config.certFile.c_str()) != 1) {
        error = "cannot load the certificate " + config.certFile + ": " + OpenSslError();
        return false;
    }
    // The check compares the key with the certificate loaded above, so the certificate has to come
    // first. A valid key of another certificate fails here rather than in each handshake.
    if (SSL_CTX_use_PrivateKey_file(context_, config.keyFile.c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_check_private_key(context_) != 1) {
        error = "cannot load the private key " + config.keyFile + ": " + OpenSslError();
        return false;
    }
    return true;
}

void HttpsServer::Serve(const HttpHandler& handler) {
    // The handler is captured by reference and must outlive the connections being served.
    listener_.Serve([this, &handler](int fd, int number) { ServeConnection(fd, number, handler); });
}

// True means that the reply went out whole. On false the client may have part of it, and the
// caller resets the connection so that the part cannot pass for a complete reply.
bool HttpsServer::SendDragged(AcceptedConnection& connection, const HttpResponse& response,
                              const std::string& head) {
    const auto deadline = std::chrono::steady_clock::now() + kMaxDraggedSeconds;
    auto over = [&] {
        return std::chrono::steady_clock::now() >= deadline || listener_.Stopping();
    };
    if (response.trickle.count() > 0) {
        std::string wire = response.body;
        // With trickleBodyOnly the head goes at once and the body byte by byte; otherwise the head
        // is dragged out too. At one byte a second, the 120-second limit ends a reply after about
        // 120 bytes.
        if (response.trickleBodyOnly) {
            if (!connection.Write(head)) {
                return false;
            }
        } else {
            wire.insert(0, head);
        }
        for (char c : wire) {
            // A client that has gone shows on the write after its reset.
            if (over() || !connection.Write(std::string_view(&c, 1)) || !Pause(response.trickle)) {
                return false;
            }
        }
        return true;
    }
    if (!connection.Write(head)) {
        return false;
    }
    uint64_t sent = 0;
    std::string piece;
    while (!over() && sent <= kMaxStreamedBytes) {
        piece.clear();
        bool more = response.stream(piece);
        // An empty piece is skipped, because a chunk of size zero would mark the end of the body.
        // The size line is hexadecimal: a piece of 65536 bytes goes out after "10000".
        if (!piece.empty()) {
            char size[24];
            std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
            if (!connection.Write(size + piece + "\r\n")) {
                return false;
            }
            sent += piece.size();
        }
        if (!more) {
            return connection.Write("0\r\n\r\n");
        }
    }
    // Reached when time or bytes run out or the server stops. The closing chunk is left out, so
    // the client can tell that the body is incomplete.
    return false;
}

void HttpsServer::ServeConnection(int fd, int number, const HttpHandler& handler) {
    // Declared before the connection that borrows it, so it is destroyed after it.
    std::unique_ptr<SSL, decltype(&SSL_free)> ssl(nullptr, SSL_free);
    std::string tlsVersion;
    if (context_ != nullptr) {
        ssl.reset(SSL_new(context_));
        // Without a finished handshake there is no channel for an HTTP error, so the connection
        // just ends.
        if (ssl == nullptr || SSL_set_fd(ssl.get(), fd) != 1 || SSL_accept(ssl.get()) != 1) {
            ERR_clear_error();
            return;
        }
        tlsVersion = SSL_get_version(ssl.get());
    }
    AcceptedConnection connection(fd, ssl.get());
    ConnectionReader reader(connection);
    // Cleared wherever the client is to see a reset, so that the orderly close at the end is
    // skipped.
    bool orderly = true;
    while (true) {
        std::string head;
        ConnectionReader::HeadResult got = reader.ReadHead(head);
        if (got == ConnectionReader::HeadResult::kClosed) {
            break;
        }
        HttpResponse refusal;
        std::string error;
        std::optional<HttpRequest> request;
        std::optional<BodyFraming> framing;
        if (got == ConnectionReader::HeadResult::kTooLarge) {
            refusal.Set(431, "text/plain; charset=utf-8", "Request head too large\n");
        } else if (!(request = ParseRequestHead(head, error)) ||
                   !(framing = FramingOf(*request, error))) {
            refusal.Set(400, "text/plain; charset=utf-8", "Bad request: " + error + "\n");
        }
        // After a head that cannot be read or framed, nobody knows where the next request begins,
        // so the connection cannot be kept.
        if (!request || !framing) {
            connection.Write(ResponseHead(refusal, false) + refusal.body);
            break;
        }

        std::string expect = request->headers.Get("Expect");
        ConnectionBody body(reader, connection, *framing, EqualsNoCase(expect, "100-continue"),
                            bodyBytesPerSecond_);
        Exchange exchange(*this, *request, body, tlsVersion);
        try {
            handler(exchange);
        } catch (const std::exception& e) {
            // Replaces the whole reply, so headers, a stream or a delay set before the exception
            // do not leak into the 500.
            exchange.Response() = HttpResponse();
            exchange.Response().Set(500, "text/plain; charset=utf-8",
                                    std::string("Internal error: ") + e.what() + "\n");
        }
        HttpResponse& response = exchange.Response();
        // The log names each request's connection, so a test sees which requests
        // a client sent over one kept connection.
        // Once the body is read as far as it will be (before the reply goes).
        auto log = [&] {
            if (!logRequests_) {
                return;
            }
            const std::string read =
                logBodyBytes_ ? " body=" + std::to_string(body.BytesRead()) : std::string();
            std::fprintf(stderr, "%s %s %d%s%s conn=%d\n", request->method.c_str(),
                         request->path.c_str(), exchange.Cut() ? 0 : response.status,
                         exchange.Cut() ? " (cut)" : "", read.c_str(), number);
        };
        // Tested before the body is drained and before anything is written: the client gets no
        // reply at all. The log shows status 0.
        if (exchange.Cut()) {
            log();
            connection.Abort();
            orderly = false;
            break;
        }

        std::string asked = request->headers.Get("Connection");
        // HTTP/1.1 keeps the connection unless asked to close it, and HTTP/1.0 closes it unless
        // asked to keep it.
        bool keepAlive = request->version == "HTTP/1.1" ? !EqualsNoCase(asked, "close")
                                                        : EqualsNoCase(asked, "keep-alive");
        keepAlive = keepAlive && !response.lastOnConnection;
        if (!body.Finished()) {
            // A client still waiting for 100 Continue never sends the body;
            // otherwise it is on its way and is read before the reply.
            if (body.AwaitingContinue() || !body.Drain()) {
                keepAlive = false;
            }
        }
        // Comes after the drain, so the logged byte count includes what the handler left unread.
        log();
        bool headRequest = request->method == "HEAD";
        std::string wire = ResponseHead(response, keepAlive);
        if (response.cutMidBody) {
            // The head announces the full length and half follows: of a 100-byte body, 50 bytes
            // are written before the reset.
            connection.Write(wire + response.body.substr(0, response.body.size() / 2));
            connection.Abort();
            orderly = false;
            break;
        }
        if (response.trickle.count() > 0 || response.stream) {
            // The head is built again with "Connection: close", because the connection ends after
            // a dragged reply even if it went out whole.
            if (!SendDragged(connection, response, ResponseHead(response, false))) {
                connection.Abort();
                orderly = false;
            }
            break;
        }
        if (!headRequest) {
            wire += response.body;
        }
        if (!connection.Write(wire) || !keepAlive) {
            break;
        }
    }
    if (orderly) {
        connection.Close();
    }
}

}  // namespace kivo::standin
