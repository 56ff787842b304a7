/*
 * Runs an HTTP or HTTPS server on a thread of its own for a test, answers from a handler or a
 * table of paths, and records what came in. The constructor opens the listener before it starts
 * the thread, so the port is ready when it returns. A request goes through Impl::Serve, which
 * reads the body, chooses the reply, records the request, waits out the delay and fills in the
 * response. The table, the handler and the record are shared with the test's thread under one
 * mutex.
 */
#include "test_https_server.h"

#include <map>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "https_server.h"

namespace kivo::test {
namespace {

using standin::Exchange;
using standin::HttpsServer;

// Request bodies are kept whole in the record; none a test sends comes near.
constexpr size_t kMaxBody = 256u << 20;

// Tls leaves the switch by break, so the last return also catches a value outside the enum.
HttpsServer::Transport TransportOf(Security security) {
    switch (security) {
        case Security::Tls11Only:
            return HttpsServer::Transport::kTls11Only;
        case Security::Plain:
            return HttpsServer::Transport::kPlain;
        case Security::Tls:
            break;
    }
    return HttpsServer::Transport::kTls;
}

}  // namespace

std::string ReceivedRequest::Header(std::string_view name) const {
    // A header sent with an empty value gives the same result as a missing one; to tell them
    // apart, look through headers itself.
    for (const auto& [key, value] : headers) {
        if (standin::EqualsNoCase(key, name)) {
            return value;
        }
    }
    return "";
}

struct TestHttpServer::Impl {
    explicit Impl(const ServerOptions& options) : security(options.security) {
        HttpsServer::Config config;
        if (security != Security::Plain) {
            config.certFile = TestCerts().certFile;
            config.keyFile = TestCerts().keyFile;
        }
        config.address = options.address;
        config.port = options.port;
        config.transport = TransportOf(options.security);
        std::string error;
        std::error_code listenError;
        // A throw from here leaves the constructor before the thread starts, so ~Impl does not run
        // and has nothing to join. A failure to listen keeps its error code for the caller; the
        // rest carry only text.
        if (!server.Open(config, error, &listenError)) {
            if (listenError) {
                throw std::system_error(listenError, error);
            }
            throw std::runtime_error("cannot set up the test server's TLS: " + error);
        }
        address = options.address;
        serving = std::thread([this] { server.Serve([this](Exchange& e) { Serve(e); }); });
    }
    ~Impl() {
        // Stop() comes first because join() waits for Serve() to return. After the join no thread
        // uses the members that are destroyed next.
        server.Stop();
        serving.join();
    }

    void Serve(Exchange& exchange) {
        const standin::HttpRequest& head = exchange.Request();
        ReceivedRequest request{head.method,           head.target, head.version,
                                head.headers.Fields(), "",          exchange.TlsVersion()};
        if (!exchange.Body().ReadAll(request.body, kMaxBody)) {
            exchange.CutConnection();
            return;
        }
        // Chosen before the lock below, since Reply() takes the same mutex and it is not
        // recursive. The request is recorded before the delay, so a test can see it while the
        // client still waits; a handler that calls Requests() does not find its own request there
        // yet.
        CannedReply reply = Reply(request);
        {
            std::lock_guard lock(mutex);
            requests.push_back(request);
        }
        if (reply.delay.count() > 0 && !exchange.Pause(reply.delay)) {
            exchange.CutConnection();
            return;
        }
        standin::HttpResponse& response = exchange.Response();
        response.status = reply.status;
        for (auto& [name, value] : reply.headers) {
            response.headers.Add(name, value);
        }
        response.body = std::move(reply.body);
        // A server that keeps the client waiting on purpose: the head at
        // once, then the body a byte at a time until the client gives up.
        response.trickle = reply.trickle;
        response.trickleBodyOnly = true;
        response.lastOnConnection = true;
    }

    CannedReply Reply(const ReceivedRequest& request) {
        std::unique_lock lock(mutex);
        if (handler) {
            // The handler runs on a copy with the mutex released, so it may itself call Answer(),
            // SetHandler() or Requests(), which would otherwise deadlock.
            Handler copy = handler;
            lock.unlock();
            return copy(request);
        }
        // "/oauth?x=1" looks up "/oauth". Without a '?' find() gives npos, and substr() then keeps
        // the whole target.
        auto it = answers.find(request.target.substr(0, request.target.find('?')));
        if (it != answers.end()) {
            return it->second;
        }
        CannedReply notFound;
        notFound.status = 404;
        return notFound;
    }

    Security security;
    std::string address;
    mutable std::mutex mutex;
    std::map<std::string, CannedReply> answers;
    Handler handler;
    std::vector<ReceivedRequest> requests;
    HttpsServer server;
    std::thread serving;
};

TestHttpServer::TestHttpServer(ServerOptions options) : m_impl(std::make_unique<Impl>(options)) {}

// Defaulted here because unique_ptr needs the complete Impl to delete it.
TestHttpServer::~TestHttpServer() = default;

std::uint16_t TestHttpServer::Port() const {
    return m_impl->server.Port();
}

std::string TestHttpServer::Url(std::string_view pathAndQuery) const {
    std::string scheme = m_impl->security == Security::Plain ? "http://" : "https://";
    return scheme + m_impl->address + ":" + std::to_string(Port()) + std::string(pathAndQuery);
}

void TestHttpServer::Answer(const std::string& path, CannedReply reply) {
    std::lock_guard lock(m_impl->mutex);
    m_impl->answers[path] = std::move(reply);
}

// An empty handler brings the table back into use, as Reply() tests the handler first.
void TestHttpServer::SetHandler(Handler handler) {
    std::lock_guard lock(m_impl->mutex);
    m_impl->handler = std::move(handler);
}

std::vector<ReceivedRequest> TestHttpServer::Requests() const {
    std::lock_guard lock(m_impl->mutex);
    return m_impl->requests;
}

int TestHttpServer::Connections() const {
    return m_impl->server.Connections();
}

}  // namespace kivo::test
