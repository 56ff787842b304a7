// Thrift over HTTP POST through libcurl, so the service calls get the same TLS
// policy, trusted CAs, proxy and time-outs as every other request (Thrift's
// own HTTP client speaks over a plain socket and knows no proxy).
#pragma once

#include <thrift/protocol/TProtocol.h>
#include <thrift/transport/TVirtualTransport.h>

#include <memory>
#include <string>
#include <vector>

#include "http_policy.h"
#include "http_request.h"

namespace kivo::edam {

class CurlHttpTransport : public apache::thrift::transport::TVirtualTransport<CurlHttpTransport> {
public:
    // A call that carries a file gets the time its size needs on a slow link;
    // any other must be over within the short bound.
    enum class Payload { kSmall, kFile };

    CurlHttpTransport(std::string url, kivo::net::ConnectionOptions options,
                      Payload payload = Payload::kSmall);

    bool isOpen() const override { return true; }
    void open() override {}
    void close() override {}

    // Reading counts every byte against the reply's size, so Thrift's message
    // size checks see what is really left.
    uint32_t read(uint8_t* buf, uint32_t len);
    // The protocol borrows a string's bytes before it allocates anything for
    // them: a length beyond the reply's end fails here.
    const uint8_t* borrow(uint8_t* buf, uint32_t* len);
    void consume(uint32_t len);
    void write(const uint8_t* buf, uint32_t len);
    // Adds `size` bytes to the message that `reader` gives when they are
    // sent (a file's, read as it goes out), in place of bytes written.
    void writeStreamed(kivo::net::ReadAt reader, std::uint64_t size);
    // Follows the message as it goes out; may stop it.
    void setProgress(kivo::net::Progress progress) { m_progress = std::move(progress); }
    // Sends the written message and takes the reply; a reply that is not a
    // 200 carrying application/x-thrift is a transport error.
    void flush() override;

    // Why the last send failed, when it was not the network's doing.
    bool streamUnreadable() const { return m_streamUnreadable; }
    bool stopped() const { return m_stopped; }
    // Stopped once the whole call had gone: the service may have taken it.
    bool stoppedAfterTheBody() const { return m_stopped && m_bodySent; }
    // The HTTP status of the last reply; 0 before one, or without one.
    long lastStatus() const { return m_lastStatus; }

private:
    // The message as written: small writes are copied, large ones are only
    // pointed at (they are a call's arguments, which live until its send has
    // flushed), and a file's bytes are read as they go out: a file is never
    // copied into the request.
    struct Piece {
        std::string held;
        const uint8_t* borrowed = nullptr;
        std::size_t borrowedSize = 0;
        kivo::net::ReadAt streamed;
        std::uint64_t streamedSize = 0;
    };

    std::string m_url;
    kivo::net::ConnectionOptions m_options;
    Payload m_payload;
    std::vector<Piece> m_request;
    std::uint64_t m_requestSize = 0;
    std::string m_reply;
    std::size_t m_replyPos = 0;
    kivo::net::Progress m_progress;
    bool m_streamUnreadable = false;
    bool m_stopped = false;
    bool m_bodySent = false;
    long m_lastStatus = 0;
};

// Thrift's binary protocol over the transport, bounded to what the service's
// replies hold.
std::shared_ptr<apache::thrift::protocol::TProtocol> ServiceProtocol(
    std::shared_ptr<CurlHttpTransport> transport);

}  // namespace kivo::edam
