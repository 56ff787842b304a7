/*
 * Accepts TCP connections on one thread and runs the handler for each on a thread of its own. The
 * accept thread polls the listening socket together with a pipe, so that stopping can wake it.
 * Stopping sets a flag, shuts down the live sockets, and joins the accept thread before the
 * connection threads. The mutex guards the set of live sockets, and the flag is never cleared, so
 * a stopped loop cannot be started again.
 */
#include "server_loop.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace kivo::test {

ServerLoop::ServerLoop(const std::string& address, std::uint16_t port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    if (inet_pton(AF_INET, address.c_str(), &addr.sin_addr) != 1) {
        throw std::system_error(EINVAL, std::generic_category(), "bad listen address " + address);
    }
    m_listenFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    socklen_t length = sizeof addr;
    if (m_listenFd < 0 || bind(m_listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(m_listenFd, 64) != 0 ||
        getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&addr), &length) != 0 ||
        pipe2(m_wakePipe, O_CLOEXEC) != 0) {
        // Saved first because close may overwrite errno. The pipe is created last in the chain, so
        // a failure leaves at most the listening socket to close.
        int error = errno;
        if (m_listenFd >= 0) {
            close(m_listenFd);
        }
        throw std::system_error(error, std::generic_category(),
                                "cannot listen on " + address + ":" + std::to_string(port));
    }
    // getsockname has refilled addr, so a requested port 0 is now the port the system chose.
    m_port = ntohs(addr.sin_port);
}

ServerLoop::~ServerLoop() {
    Stop();
    close(m_listenFd);
    close(m_wakePipe[0]);
    close(m_wakePipe[1]);
}

void ServerLoop::Start(Serve serve) {
    m_serve = std::move(serve);
    m_acceptThread = std::thread([this] { AcceptLoop(); });
}

void ServerLoop::Stop() {
    {
        // Setting the flag under the mutex keeps a thread in Sleep from missing the wake-up. The
        // lock ends before the joins, because each connection thread needs it to remove its
        // socket.
        std::lock_guard lock(m_mutex);
        if (m_stopping.exchange(true)) {
            return;
        }
        for (int fd : m_liveFds) {
            // Shut down but not closed: this ends blocked reads and writes, while the connection's
            // thread stays the one that closes the descriptor.
            shutdown(fd, SHUT_RDWR);
        }
    }
    m_stopped.notify_all();
    (void)!write(m_wakePipe[1], "x", 1);
    if (m_acceptThread.joinable()) {
        m_acceptThread.join();
    }
    // No new connection threads after the accept thread has ended.
    for (std::thread& thread : m_connections) {
        thread.join();
    }
    m_connections.clear();
}

bool ServerLoop::Sleep(std::chrono::milliseconds delay) {
    std::unique_lock lock(m_mutex);
    return !m_stopped.wait_for(lock, delay, [this] { return m_stopping.load(); });
}

void ServerLoop::AcceptLoop() {
    while (!m_stopping) {
        // The byte in the pipe is never read, so a wake-up sent before this poll still ends it.
        // After EINTR both revents are still 0 and the loop starts over.
        pollfd fds[2] = {{m_listenFd, POLLIN, 0}, {m_wakePipe[0], POLLIN, 0}};
        if (poll(fds, 2, -1) < 0 && errno != EINTR) {
            return;
        }
        if (m_stopping || (fds[0].revents & POLLIN) == 0) {
            continue;
        }
        int fd = accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        ++m_accepted;
        // A client that stops talking must not hold a test forever.
        timeval timeout{15, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
        std::lock_guard lock(m_mutex);
        // Stop may have walked the live sockets between accept4 and this lock. It would not have
        // seen this one, and its join would then wait on a connection nobody had shut down.
        if (m_stopping) {
            close(fd);
            return;
        }
        m_liveFds.insert(fd);
        m_connections.emplace_back([this, fd] {
            // A client may hang up first; OpenSSL then writes to a closed
            // socket, which must fail with EPIPE rather than kill the test.
            sigset_t pipe;
            sigemptyset(&pipe);
            sigaddset(&pipe, SIGPIPE);
            pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
            m_serve(fd);
            // Erasing and closing under one lock keeps Stop from shutting down a descriptor number
            // that has already been reused.
            std::lock_guard inner(m_mutex);
            m_liveFds.erase(fd);
            close(fd);
        });
    }
}

bool WriteAll(int fd, const std::string& data) {
    std::size_t done = 0;
    while (done < data.size()) {
        // send may take part of the data: if 4 of 10 bytes go out, the next round sends 6 from
        // offset 4.
        ssize_t n = send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace kivo::test
