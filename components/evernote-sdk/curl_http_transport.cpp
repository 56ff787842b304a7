#include "curl_http_transport.h"

#include <curl/curl.h>
#include <thrift/TConfiguration.h>
#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/transport/TTransportException.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "http_limits.h"
#include "http_request.h"

namespace kivo::edam {
namespace {

using apache::thrift::TConfiguration;
using apache::thrift::transport::TTransportException;

// What the service sends back is small: a note store URL, a note's metadata
// (its content and file bodies stay out), an exception. No text in it can be
// longer than the reply, and no list longer than a note's resources, which the
// service caps at 1000 (tags at 100).
constexpr int32_t kStringLimit = static_cast<int32_t>(kivo::net::kThriftReplyLimit);
constexpr int32_t kContainerLimit = 1000;
// Call result, note, resource, data: four levels, with room.
constexpr int kDepthLimit = 16;
// Writes this large are a string's bytes (only a file's are): pointed at, not copied.
constexpr uint32_t kBorrowedWrite = 64 * 1024;

// The frame size is passed by value: the library only declares that constant,
// and make_shared would bind a reference to it (unresolved in unoptimised builds).
std::shared_ptr<TConfiguration> ReplyConfiguration() {
    return std::make_shared<TConfiguration>(static_cast<int>(kivo::net::kThriftReplyLimit),
                                            int{TConfiguration::DEFAULT_MAX_FRAME_SIZE},
                                            kDepthLimit);
}

}  // namespace

CurlHttpTransport::CurlHttpTransport(std::string url, kivo::net::ConnectionOptions options,
                                     Payload payload)
    : TVirtualTransport(ReplyConfiguration()),
      m_url(std::move(url)),
      m_options(std::move(options)),
      m_payload(payload) {
    resetConsumedMessageSize(0);  // nothing to read before the first reply
}

uint32_t CurlHttpTransport::read(uint8_t* buf, uint32_t len) {
    std::size_t available = m_reply.size() - m_replyPos;
    if (available == 0) {
        throw TTransportException(TTransportException::END_OF_FILE,
                                  "The service's reply ended early.");
    }
    std::size_t n = std::min<std::size_t>(len, available);
    countConsumedMessageBytes(static_cast<long>(n));
    std::memcpy(buf, m_reply.data() + m_replyPos, n);
    m_replyPos += n;
    return static_cast<uint32_t>(n);
}

const uint8_t* CurlHttpTransport::borrow(uint8_t* /*buf*/, uint32_t* len) {
    checkReadBytesAvailable(static_cast<long>(*len));
    std::size_t available = m_reply.size() - m_replyPos;
    if (*len > available) {
        return nullptr;
    }
    *len = static_cast<uint32_t>(available);
    return reinterpret_cast<const uint8_t*>(m_reply.data() + m_replyPos);
}

void CurlHttpTransport::consume(uint32_t len) {
    if (len > m_reply.size() - m_replyPos) {
        throw TTransportException(TTransportException::BAD_ARGS,
                                  "A read went past the service's reply.");
    }
    countConsumedMessageBytes(static_cast<long>(len));
    m_replyPos += len;
}

void CurlHttpTransport::write(const uint8_t* buf, uint32_t len) {
    if (len >= kBorrowedWrite) {
        m_request.push_back({{}, buf, len, {}, 0});
    } else {
        if (m_request.empty() || m_request.back().borrowed != nullptr ||
            m_request.back().streamed) {
            m_request.emplace_back();
        }
        m_request.back().held.append(reinterpret_cast<const char*>(buf), len);
    }
    m_requestSize += len;
}

void CurlHttpTransport::writeStreamed(kivo::net::ReadAt reader, std::uint64_t size) {
    m_request.push_back({{}, nullptr, 0, std::move(reader), size});
    m_requestSize += size;
}

void CurlHttpTransport::flush() {
    kivo::net::HttpRequest request;
    request.method = "POST";
    request.url = m_url;
    request.headers = {"Content-Type: application/x-thrift", "Accept: application/x-thrift"};
    const std::vector<Piece> pieces = std::move(m_request);
    m_request.clear();
    std::size_t piece = 0;
    std::uint64_t offset = 0;
    m_streamUnreadable = false;
    m_stopped = false;
    request.bodySize = std::exchange(m_requestSize, 0);
    request.bodyReader = [&](char* buffer, std::size_t size) -> std::size_t {
        std::size_t written = 0;
        while (written < size && piece < pieces.size()) {
            const Piece& p = pieces[piece];
            const std::uint64_t length = p.streamed              ? p.streamedSize
                                         : p.borrowed != nullptr ? p.borrowedSize
                                                                 : p.held.size();
            const auto n =
                static_cast<std::size_t>(std::min<std::uint64_t>(size - written, length - offset));
            if (p.streamed) {
                if (n > 0 && !p.streamed(offset, buffer + written, n)) {
                    m_streamUnreadable = true;
                    return CURL_READFUNC_ABORT;
                }
            } else {
                const char* bytes = p.borrowed != nullptr
                                        ? reinterpret_cast<const char*>(p.borrowed)
                                        : p.held.data();
                std::memcpy(buffer + written, bytes + offset, n);
            }
            written += n;
            offset += n;
            if (offset == length) {
                ++piece;
                offset = 0;
            }
        }
        return written;
    };
    request.progress = m_progress;
    // A note is made once: libcurl does not send the call again on its own
    // after a kept connection died without a reply.
    request.mayStore = m_payload == Payload::kFile;
    request.maxReplyBytes = kivo::net::kThriftReplyLimit;
    request.timeLimitSeconds = m_payload == Payload::kFile
                                   ? kivo::net::TransferSecondsFor(request.bodySize)
                                   : kivo::net::kShortRequestSeconds;
    kivo::net::HttpResponse response = kivo::net::Perform(request, m_options);
    m_reply.clear();
    m_replyPos = 0;
    resetConsumedMessageSize(0);
    m_stopped = response.stopped;
    m_bodySent = response.bodySent;
    m_lastStatus = response.status;
    if (response.status == 0) {
        throw TTransportException(TTransportException::NOT_OPEN, response.error);
    }
    const std::string& type = response.headers["content-type"];
    if (response.status != 200 || !type.starts_with("application/x-thrift")) {
        throw TTransportException(
            TTransportException::UNKNOWN,
            "The service answered with HTTP status " + std::to_string(response.status) +
                (type.empty() ? std::string() : " and " + type) + " instead of a service reply.");
    }
    m_reply = std::move(response.body);
    // The reply is all there is to read: Thrift's checks count against it.
    resetConsumedMessageSize();
    updateKnownMessageSize(static_cast<long>(m_reply.size()));
}

std::shared_ptr<apache::thrift::protocol::TProtocol> ServiceProtocol(
    std::shared_ptr<CurlHttpTransport> transport) {
    // Strict reading: a reply must carry the protocol version.
    return std::make_shared<apache::thrift::protocol::TBinaryProtocol>(
        std::move(transport), kStringLimit, kContainerLimit, true, true);
}

}  // namespace kivo::edam
