// Accepts TCP connections on a loopback address and serves each on a thread
// of its own: under the stand-ins' HTTPS server, and under the tests' servers
// and proxy.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <system_error>

namespace kivo::standin {

class TcpListener {
public:
    // The socket of one connection and its number, counted from 1 in the
    // order the connections were accepted.
    using ConnectionHandler = std::function<void(int fd, int number)>;

    TcpListener();
    ~TcpListener();
    TcpListener(const TcpListener&) = delete;
    TcpListener& operator=(const TcpListener&) = delete;

    // Binds address:port (port 0: any free one); the address must be an IPv4
    // loopback one, 127.x.y.z.
    std::error_code Open(const std::string& address, uint16_t port);
    uint16_t Port() const { return port_; }

    // Accepts until Stop. `serve` runs on the connection's own thread and the
    // socket is closed after it returns. Returns when every connection has ended.
    void Serve(const ConnectionHandler& serve);
    // From any thread: stop accepting and cut the open connections.
    void Stop();
    bool Stopping();
    // Waits, unless the listener stops first (then false).
    bool Pause(std::chrono::milliseconds duration);
    // Connections served so far.
    int Accepted() const { return accepted_; }

private:
    int listenFd_ = -1;
    int wakePipe_[2] = {-1, -1};
    uint16_t port_ = 0;

    std::mutex mutex_;
    std::condition_variable changed_;
    bool stopping_ = false;
    std::set<int> connections_;
    int active_ = 0;
    std::atomic<int> accepted_{0};
};

// Writes all of data to a socket; false once the peer has gone.
bool SendAll(int fd, std::string_view data);

}  // namespace kivo::standin
