/*
 * Runs an HTTP proxy on loopback that answers CONNECT and no other method. For each request it
 * records the target, connects to it and then copies bytes both ways until one side ends or the
 * listener stops. The mutex guards the recorded targets, which tests read as a copy.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <charconv>
#include <mutex>
#include <system_error>
#include <thread>

#include "tcp_listener.h"
#include "test_https_server.h"

namespace kivo::test {
namespace {

using standin::SendAll;

// "localhost" and IPv4 loopback literals only: the proxy never resolves a
// name and never leaves the machine.
bool LoopbackTarget(const std::string& host, in_addr& out) {
    if (host == "localhost") {
        return inet_pton(AF_INET, "127.0.0.1", &out) == 1;
    }
    return inet_pton(AF_INET, host.c_str(), &out) == 1 && (ntohl(out.s_addr) >> 24) == 127;
}

int ConnectTo(const std::string& authority) {
    std::size_t colon = authority.rfind(':');
    std::uint16_t port = 0;
    if (colon == std::string::npos) {
        return -1;
    }
    const char* digits = authority.data() + colon + 1;
    const char* end = authority.data() + authority.size();
    auto [stop, ec] = std::from_chars(digits, end, port);
    // An empty port or one above 65535 sets ec, and trailing text as in 80x leaves stop short of
    // the end.
    if (ec != std::errc() || stop != end) {
        return -1;
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    if (!LoopbackTarget(authority.substr(0, colon), addr.sin_addr)) {
        return -1;
    }
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

void Relay(int a, int b, standin::TcpListener& listener) {
    char buffer[16 * 1024];
    while (!listener.Stopping()) {
        pollfd fds[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
        // The 200 ms limit lets the loop look at Stopping again while both sides are silent.
        if (poll(fds, 2, 200) < 0) {
            return;
        }
        for (int i = 0; i < 2; ++i) {
            if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
                continue;
            }
            ssize_t n = recv(fds[i].fd, buffer, sizeof buffer, 0);
            // The count is tested first, so a negative one never reaches the cast. An end or error
            // on either side ends both directions.
            if (n <= 0 ||
                !SendAll(fds[1 - i].fd, std::string_view(buffer, static_cast<std::size_t>(n)))) {
                return;
            }
        }
    }
}

}  // namespace

struct TestConnectProxy::Impl {
    Impl() {
        // Opened before the thread starts, so a failure throws while there is no thread to join.
        if (std::error_code error = listener.Open("127.0.0.1", 0)) {
            throw std::system_error(error, "cannot listen for the test proxy");
        }
        serving = std::thread([this] { listener.Serve([this](int fd, int) { Serve(fd); }); });
    }
    ~Impl() {
        listener.Stop();
        serving.join();
    }

    void Serve(int fd) {
        std::string head;
        char chunk[4096];
        std::size_t end;
        while ((end = head.find("\r\n\r\n")) == std::string::npos) {
            ssize_t n = recv(fd, chunk, sizeof chunk, 0);
            // The size is checked before the append, so head can exceed 64 KiB by up to one chunk.
            if (n <= 0 || head.size() > 64 * 1024) {
                return;
            }
            head.append(chunk, static_cast<std::size_t>(n));
        }
        // Bytes the client sent right behind its head belong to the tunnel. They go to the target
        // before Relay starts, which keeps them in order.
        std::string rest = head.substr(end + 4);
        std::string line = head.substr(0, head.find("\r\n"));
        std::size_t s1 = line.find(' ');
        // Without any space s1 is npos, s1 + 1 wraps to 0 and this search fails too, so the line
        // gets the 405 reply.
        std::size_t s2 = line.find(' ', s1 + 1);
        if (line.substr(0, s1) != "CONNECT" || s2 == std::string::npos) {
            SendAll(fd, "HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\n\r\n");
            return;
        }
        // For "CONNECT localhost:8443 HTTP/1.1", s1 is 7 and s2 is 22, which gives the 14
        // characters between them.
        std::string authority = line.substr(s1 + 1, s2 - s1 - 1);
        {
            std::lock_guard lock(mutex);
            // Recorded before the connection is tried, so targets answered with 502 are listed as
            // well.
            tunnels.push_back(authority);
        }
        int target = ConnectTo(authority);
        if (target < 0) {
            SendAll(fd, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n");
            return;
        }
        if (SendAll(fd, "HTTP/1.1 200 Connection established\r\n\r\n") &&
            (rest.empty() || SendAll(target, rest))) {
            Relay(fd, target, listener);
        }
        close(target);
    }

    mutable std::mutex mutex;
    std::vector<std::string> tunnels;
    standin::TcpListener listener;
    std::thread serving;
};

TestConnectProxy::TestConnectProxy() : m_impl(std::make_unique<Impl>()) {}

TestConnectProxy::~TestConnectProxy() = default;

std::uint16_t TestConnectProxy::Port() const {
    return m_impl->listener.Port();
}

std::string TestConnectProxy::Url() const {
    return "http://127.0.0.1:" + std::to_string(Port());
}

std::vector<std::string> TestConnectProxy::Tunnels() const {
    std::lock_guard lock(m_impl->mutex);
    return m_impl->tunnels;
}

}  // namespace kivo::test
