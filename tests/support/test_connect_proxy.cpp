#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>

#include "server_loop.h"
#include "test_https_server.h"

namespace kivo::test {
namespace {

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
    if (colon == std::string::npos) {
        return -1;
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(std::stoul(authority.substr(colon + 1))));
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

void Relay(int a, int b, const ServerLoop& loop) {
    char buffer[16 * 1024];
    while (!loop.Stopping()) {
        pollfd fds[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
        if (poll(fds, 2, 200) < 0) {
            return;
        }
        for (int i = 0; i < 2; ++i) {
            if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
                continue;
            }
            ssize_t n = recv(fds[i].fd, buffer, sizeof buffer, 0);
            if (n <= 0 ||
                !WriteAll(fds[1 - i].fd, std::string(buffer, static_cast<std::size_t>(n)))) {
                return;
            }
        }
    }
}

}  // namespace

struct TestConnectProxy::Impl {
    Impl() : loop("127.0.0.1", 0) {
        loop.Start([this](int fd) {
            try {
                Serve(fd);
            } catch (const std::exception&) {
            }
        });
    }
    ~Impl() { loop.Stop(); }

    void Serve(int fd) {
        std::string head;
        char chunk[4096];
        std::size_t end;
        while ((end = head.find("\r\n\r\n")) == std::string::npos) {
            ssize_t n = recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0 || head.size() > 64 * 1024) {
                return;
            }
            head.append(chunk, static_cast<std::size_t>(n));
        }
        std::string rest = head.substr(end + 4);
        std::string line = head.substr(0, head.find("\r\n"));
        std::size_t s1 = line.find(' ');
        std::size_t s2 = line.find(' ', s1 + 1);
        if (line.substr(0, s1) != "CONNECT" || s2 == std::string::npos) {
            WriteAll(fd, "HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\n\r\n");
            return;
        }
        std::string authority = line.substr(s1 + 1, s2 - s1 - 1);
        {
            std::lock_guard lock(mutex);
            tunnels.push_back(authority);
        }
        int target = ConnectTo(authority);
        if (target < 0) {
            WriteAll(fd, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n");
            return;
        }
        if (WriteAll(fd, "HTTP/1.1 200 Connection established\r\n\r\n") &&
            (rest.empty() || WriteAll(target, rest))) {
            Relay(fd, target, loop);
        }
        close(target);
    }

    mutable std::mutex mutex;
    std::vector<std::string> tunnels;
    ServerLoop loop;  // last: stopped first
};

TestConnectProxy::TestConnectProxy() : m_impl(std::make_unique<Impl>()) {}

TestConnectProxy::~TestConnectProxy() = default;

std::uint16_t TestConnectProxy::Port() const {
    return m_impl->loop.Port();
}

std::string TestConnectProxy::Url() const {
    return "http://127.0.0.1:" + std::to_string(Port());
}

std::vector<std::string> TestConnectProxy::Tunnels() const {
    std::lock_guard lock(m_impl->mutex);
    return m_impl->tunnels;
}

}  // namespace kivo::test
