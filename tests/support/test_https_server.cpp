#include "test_https_server.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>
#include <stdexcept>

#include "server_loop.h"

namespace kivo::test {
namespace {

constexpr std::size_t kMaxHead = 64 * 1024;

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

std::string Trim(std::string_view text) {
    std::size_t first = text.find_first_not_of(" \t");
    std::size_t last = text.find_last_not_of(" \t");
    return first == std::string_view::npos ? "" : std::string(text.substr(first, last - first + 1));
}

const char* Reason(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 201:
            return "Created";
        case 204:
            return "No Content";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 304:
            return "Not Modified";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 409:
            return "Conflict";
        case 429:
            return "Too Many Requests";
        case 500:
            return "Internal Server Error";
        case 503:
            return "Service Unavailable";
        default:
            return "Status";
    }
}

struct SslCtxDeleter {
    void operator()(SSL_CTX* ctx) const { SSL_CTX_free(ctx); }
};
struct SslDeleter {
    void operator()(SSL* ssl) const { SSL_free(ssl); }
};

std::unique_ptr<SSL_CTX, SslCtxDeleter> MakeContext(Security security) {
    const TestCertificates& certs = TestCerts();
    std::unique_ptr<SSL_CTX, SslCtxDeleter> ctx(SSL_CTX_new(TLS_server_method()));
    bool ok = ctx && SSL_CTX_use_certificate_chain_file(ctx.get(), certs.certFile.c_str()) == 1 &&
              SSL_CTX_use_PrivateKey_file(ctx.get(), certs.keyFile.c_str(), SSL_FILETYPE_PEM) == 1;
    if (ok && security == Security::Tls11Only) {
        // TLS 1.1 needs security level 0 under OpenSSL 3 and Debian's defaults.
        SSL_CTX_set_security_level(ctx.get(), 0);
        ok = SSL_CTX_set_cipher_list(ctx.get(), "DEFAULT:@SECLEVEL=0") == 1 &&
             SSL_CTX_set_min_proto_version(ctx.get(), TLS1_1_VERSION) == 1 &&
             SSL_CTX_set_max_proto_version(ctx.get(), TLS1_1_VERSION) == 1;
    } else if (ok) {
        ok = SSL_CTX_set_min_proto_version(ctx.get(), TLS1_2_VERSION) == 1;
    }
    if (!ok) {
        ERR_clear_error();
        throw std::runtime_error("cannot set up the test server's TLS");
    }
    return ctx;
}

// One connection, plain or TLS, with a read buffer.
class Connection {
public:
    Connection(int fd, SSL* ssl) : m_fd(fd), m_ssl(ssl) {}

    bool Write(const std::string& data) {
        if (m_ssl == nullptr) {
            return WriteAll(m_fd, data);
        }
        return data.empty() || SSL_write(m_ssl, data.data(), static_cast<int>(data.size())) > 0;
    }

    // The request line and headers, without the blank line.
    bool ReadHead(std::string& head) {
        std::size_t end;
        while ((end = m_buffer.find("\r\n\r\n")) == std::string::npos) {
            if (m_buffer.size() > kMaxHead || !Fill()) {
                return false;
            }
        }
        head = m_buffer.substr(0, end);
        m_buffer.erase(0, end + 4);
        return true;
    }

    bool ReadLine(std::string& line) {
        std::size_t end;
        while ((end = m_buffer.find("\r\n")) == std::string::npos) {
            if (m_buffer.size() > kMaxHead || !Fill()) {
                return false;
            }
        }
        line = m_buffer.substr(0, end);
        m_buffer.erase(0, end + 2);
        return true;
    }

    bool ReadExact(std::size_t count, std::string& out) {
        while (m_buffer.size() < count) {
            if (!Fill()) {
                return false;
            }
        }
        out.append(m_buffer, 0, count);
        m_buffer.erase(0, count);
        return true;
    }

private:
    bool Fill() {
        char chunk[16 * 1024];
        int n = m_ssl != nullptr ? SSL_read(m_ssl, chunk, sizeof chunk)
                                 : static_cast<int>(recv(m_fd, chunk, sizeof chunk, 0));
        if (n <= 0) {
            return false;
        }
        m_buffer.append(chunk, static_cast<std::size_t>(n));
        return true;
    }

    int m_fd;
    SSL* m_ssl;
    std::string m_buffer;
};

bool ParseHead(const std::string& head, ReceivedRequest& request) {
    std::size_t lineEnd = head.find("\r\n");
    std::string requestLine = head.substr(0, lineEnd);
    std::size_t s1 = requestLine.find(' ');
    std::size_t s2 = requestLine.rfind(' ');
    if (s1 == std::string::npos || s2 == s1) {
        return false;
    }
    request.method = requestLine.substr(0, s1);
    request.target = requestLine.substr(s1 + 1, s2 - s1 - 1);
    request.version = requestLine.substr(s2 + 1);
    std::size_t pos = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
    while (pos < head.size()) {
        std::size_t end = head.find("\r\n", pos);
        if (end == std::string::npos) {
            end = head.size();
        }
        std::string line = head.substr(pos, end - pos);
        std::size_t colon = line.find(':');
        if (colon == std::string::npos) {
            return false;
        }
        request.headers.emplace_back(line.substr(0, colon), Trim(line.substr(colon + 1)));
        pos = end + 2;
    }
    return true;
}

bool ReadBody(Connection& connection, ReceivedRequest& request) {
    if (EqualsIgnoringCase(request.Header("Transfer-Encoding"), "chunked")) {
        for (;;) {
            std::string sizeLine;
            if (!connection.ReadLine(sizeLine)) {
                return false;
            }
            std::size_t size = std::stoul(sizeLine, nullptr, 16);
            if (size == 0) {
                std::string trailer;
                do {
                    if (!connection.ReadLine(trailer)) {
                        return false;
                    }
                } while (!trailer.empty());
                return true;
            }
            std::string crlf;
            if (!connection.ReadExact(size, request.body) || !connection.ReadLine(crlf)) {
                return false;
            }
        }
    }
    std::string length = request.Header("Content-Length");
    return length.empty() || connection.ReadExact(std::stoul(length), request.body);
}

std::string FormatReply(const ReceivedRequest& request, const CannedReply& reply) {
    std::string out =
        "HTTP/1.1 " + std::to_string(reply.status) + " " + Reason(reply.status) + "\r\n";
    bool hasLength = false;
    for (const auto& [name, value] : reply.headers) {
        out += name + ": " + value + "\r\n";
        hasLength = hasLength || EqualsIgnoringCase(name, "Content-Length");
    }
    bool bodyAllowed = reply.status != 204 && reply.status != 304 && request.method != "HEAD";
    if (!hasLength && bodyAllowed) {
        out += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
    }
    out += "Connection: close\r\n\r\n";
    if (bodyAllowed) {
        out += reply.body;
    }
    return out;
}

}  // namespace

std::string ReceivedRequest::Header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (EqualsIgnoringCase(key, name)) {
            return value;
        }
    }
    return "";
}

struct TestHttpServer::Impl {
    explicit Impl(const ServerOptions& options)
        : security(options.security),
          address(options.address),
          loop(options.address, options.port) {
        if (security != Security::Plain) {
            ctx = MakeContext(security);
        }
        loop.Start([this](int fd) {
            try {
                Serve(fd);
            } catch (const std::exception&) {
                // A request the parser cannot take: the connection just ends.
            }
        });
    }
    ~Impl() { loop.Stop(); }

    void Serve(int fd) {
        std::unique_ptr<SSL, SslDeleter> ssl;
        if (ctx) {
            ssl.reset(SSL_new(ctx.get()));
            if (!ssl || SSL_set_fd(ssl.get(), fd) != 1 || SSL_accept(ssl.get()) != 1) {
                ERR_clear_error();  // the client refused us, or we it: the test looks at that
                return;
            }
        }
        Connection connection(fd, ssl.get());
        std::string head;
        ReceivedRequest request;
        if (!connection.ReadHead(head) || !ParseHead(head, request)) {
            return;
        }
        if (EqualsIgnoringCase(request.Header("Expect"), "100-continue") &&
            !connection.Write("HTTP/1.1 100 Continue\r\n\r\n")) {
            return;
        }
        if (!ReadBody(connection, request)) {
            return;
        }
        if (ssl) {
            request.tlsVersion = SSL_get_version(ssl.get());
        }
        CannedReply reply = Reply(request);
        {
            std::lock_guard lock(mutex);
            requests.push_back(request);
        }
        if (reply.delay.count() > 0 && !loop.Sleep(reply.delay)) {
            return;
        }
        std::string out = FormatReply(request, reply);
        if (reply.trickle.count() > 0) {
            // A server that keeps the client waiting on purpose: the head at
            // once, then the body a byte at a time until the client gives up.
            std::size_t head = out.find("\r\n\r\n") + 4;
            if (!connection.Write(out.substr(0, head))) {
                return;
            }
            for (std::size_t i = head; i < out.size(); ++i) {
                if (!loop.Sleep(reply.trickle) || !connection.Write(out.substr(i, 1))) {
                    return;
                }
            }
            out.clear();
        }
        if (connection.Write(out) && ssl) {
            SSL_shutdown(ssl.get());
        }
    }

    CannedReply Reply(const ReceivedRequest& request) {
        std::unique_lock lock(mutex);
        if (handler) {
            Handler copy = handler;
            lock.unlock();
            return copy(request);
        }
        auto it = answers.find(request.target.substr(0, request.target.find('?')));
        if (it != answers.end()) {
            return it->second;
        }
        CannedReply notFound;
        notFound.status = 404;
        return notFound;
    }

    Security security;
    std::unique_ptr<SSL_CTX, SslCtxDeleter> ctx;
    mutable std::mutex mutex;
    std::map<std::string, CannedReply> answers;
    Handler handler;
    std::vector<ReceivedRequest> requests;
    std::string address;
    ServerLoop loop;  // last: stopped first, while the rest is still there
};

TestHttpServer::TestHttpServer(ServerOptions options) : m_impl(std::make_unique<Impl>(options)) {}

TestHttpServer::~TestHttpServer() = default;

std::uint16_t TestHttpServer::Port() const {
    return m_impl->loop.Port();
}

std::string TestHttpServer::Url(std::string_view pathAndQuery) const {
    std::string scheme = m_impl->security == Security::Plain ? "http://" : "https://";
    return scheme + m_impl->address + ":" + std::to_string(Port()) + std::string(pathAndQuery);
}

void TestHttpServer::Answer(const std::string& path, CannedReply reply) {
    std::lock_guard lock(m_impl->mutex);
    m_impl->answers[path] = std::move(reply);
}

void TestHttpServer::SetHandler(Handler handler) {
    std::lock_guard lock(m_impl->mutex);
    m_impl->handler = std::move(handler);
}

std::vector<ReceivedRequest> TestHttpServer::Requests() const {
    std::lock_guard lock(m_impl->mutex);
    return m_impl->requests;
}

int TestHttpServer::Connections() const {
    return m_impl->loop.Accepted();
}

}  // namespace kivo::test
