/*
 * Runs one accept loop that hands the connections it takes to detached threads and can be ended
 * from another thread. Open has to succeed before Serve, which blocks in poll on the listening
 * socket and on a pipe; Stop writes a byte to that pipe to wake it. The mutex guards the stop
 * flag, the set of open sockets and the count of running threads, and the condition variable
 * announces changes to them. Serve returns once that count is back at zero.
 */
#include "tcp_listener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

namespace kivo::standin {
namespace {

constexpr int kIoTimeoutSeconds = 30;
constexpr int kMaxConnections = 64;

std::error_code LastError() {
    return {errno, std::generic_category()};
}

void PrepareConnection(int fd) {
    // A client that stops talking must not hold a thread for ever.
    timeval timeout{kIoTimeoutSeconds, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    // A client may hang up first; OpenSSL then writes to a closed socket,
    // which must fail with EPIPE rather than end the process.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
}

}  // namespace

TcpListener::TcpListener() = default;

// Also cleans up after an Open that failed halfway. Serve sets listenFd_ to -1 when it closes the
// socket, so it is not closed twice.
TcpListener::~TcpListener() {
    if (listenFd_ >= 0) {
        close(listenFd_);
    }
    for (int fd : wakePipe_) {
        if (fd >= 0) {
            close(fd);
        }
    }
}

std::error_code TcpListener::Open(const std::string& address, uint16_t port) {
    sockaddr_in socketAddress{};
    socketAddress.sin_family = AF_INET;
    socketAddress.sin_port = htons(port);
    if (inet_pton(AF_INET, address.c_str(), &socketAddress.sin_addr) != 1) {
        return std::make_error_code(std::errc::invalid_argument);
    }
    // Loopback only: the stand-ins hand out tokens to anyone who asks.
    if ((ntohl(socketAddress.sin_addr.s_addr) >> 24) != 127) {
        return std::make_error_code(std::errc::address_not_available);
    }
    if (pipe2(wakePipe_, O_CLOEXEC) != 0) {
        return LastError();
    }
    listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0) {
        return LastError();
    }
    int on = 1;
    setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    socklen_t length = sizeof socketAddress;
    if (bind(listenFd_, reinterpret_cast<sockaddr*>(&socketAddress), sizeof socketAddress) != 0 ||
        listen(listenFd_, 64) != 0 ||
        getsockname(listenFd_, reinterpret_cast<sockaddr*>(&socketAddress), &length) != 0) {
        return LastError();
    }
    // With port 0 the kernel picks the port, so it is taken from what getsockname filled in, not
    // from the argument.
    port_ = ntohs(socketAddress.sin_port);
    return {};
}

void TcpListener::Serve(const ConnectionHandler& serve) {
    while (true) {
        pollfd watched[2] = {{listenFd_, POLLIN, 0}, {wakePipe_[0], POLLIN, 0}};
        if (poll(watched, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        // The byte is left in the pipe, so a Stop made before Serve ends the loop at once too.
        if (watched[1].revents != 0) {
            break;
        }
        int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        std::unique_lock lock(mutex_);
        // A connection over the limit, or accepted just as Stop ran, is closed unserved and gets
        // no number.
        if (stopping_ || active_ >= kMaxConnections) {
            lock.unlock();
            close(fd);
            continue;
        }
        ++active_;
        connections_.insert(fd);
        const int number = ++accepted_;
        lock.unlock();
        // serve is captured by reference, which holds because Serve waits for active_ to reach
        // zero before it returns.
        std::thread([this, fd, number, &serve] {
            PrepareConnection(fd);
            serve(fd, number);
            std::lock_guard guard(mutex_);
            // Taken out of the set before the close: the kernel may reuse the number for a new
            // connection, which Stop must find listed on its own account.
            connections_.erase(fd);
            close(fd);
            --active_;
            // Notified with the mutex still held, so Serve cannot return, and the listener go
            // away, while this thread still needs changed_.
            changed_.notify_all();
        }).detach();
    }
    close(listenFd_);
    listenFd_ = -1;
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return active_ == 0; });
}

void TcpListener::Stop() {
    std::lock_guard guard(mutex_);
    if (stopping_) {
        return;
    }
    stopping_ = true;
    for (int fd : connections_) {
        // Shut down but not closed: this wakes a thread blocked on the socket, and that thread
        // does the close.
        shutdown(fd, SHUT_RDWR);
    }
    ssize_t ignored = write(wakePipe_[1], "x", 1);
    (void)ignored;
    changed_.notify_all();
}

bool TcpListener::Stopping() {
    std::lock_guard guard(mutex_);
    return stopping_;
}

bool TcpListener::Pause(std::chrono::milliseconds duration) {
    std::unique_lock lock(mutex_);
    return !changed_.wait_for(lock, duration, [this] { return stopping_; });
}

bool SendAll(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t sent = send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        // A send that runs into the socket's send timeout ends here as well, not only a closed
        // peer.
        if (sent <= 0) {
            return false;
        }
        data.remove_prefix(static_cast<size_t>(sent));
    }
    return true;
}

}  // namespace kivo::standin
