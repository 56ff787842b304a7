// The accept loop under the test servers: a listening TCP socket and one
// thread per connection, all stopped and joined by Stop().
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <set>
#include <string>
#include <thread>

namespace kivo::test {

class ServerLoop {
public:
    using Serve = std::function<void(int fd)>;

    // Listens at once; throws std::system_error when it cannot (the port is
    // taken, or below 1024 without the right to bind it).
    ServerLoop(const std::string& address, std::uint16_t port);
    ~ServerLoop();
    ServerLoop(const ServerLoop&) = delete;
    ServerLoop& operator=(const ServerLoop&) = delete;

    // Starts accepting; `serve` runs on the connection's own thread and the
    // socket is closed after it returns.
    void Start(Serve serve);
    // Unblocks every connection and waits for all threads. Owners call it
    // before the state `serve` uses goes away.
    void Stop();

    std::uint16_t Port() const { return m_port; }
    int Accepted() const { return m_accepted; }
    bool Stopping() const { return m_stopping; }
    // Waits for `delay`, less if the loop stops meanwhile. False when stopped.
    bool Sleep(std::chrono::milliseconds delay);

private:
    void AcceptLoop();

    int m_listenFd = -1;
    int m_wakePipe[2] = {-1, -1};
    std::uint16_t m_port = 0;
    Serve m_serve;
    std::atomic<bool> m_stopping{false};
    std::atomic<int> m_accepted{0};
    std::thread m_acceptThread;
    std::mutex m_mutex;
    std::condition_variable m_stopped;
    std::set<int> m_liveFds;
    std::list<std::thread> m_connections;
};

// Socket helpers shared by the servers.
bool WriteAll(int fd, const std::string& data);

}  // namespace kivo::test
