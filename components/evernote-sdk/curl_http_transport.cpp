#include "curl_http_transport.h"

#include <thrift/transport/TTransportException.h>

#include <algorithm>
#include <cstring>

#include "http_request.h"

namespace kivo::edam {

using apache::thrift::transport::TTransportException;

CurlHttpTransport::CurlHttpTransport(std::string url, kivo::net::ConnectionOptions options)
    : m_url(std::move(url)), m_options(std::move(options)) {}

uint32_t CurlHttpTransport::read(uint8_t* buf, uint32_t len) {
    std::size_t available = m_reply.size() - m_replyPos;
    if (available == 0) {
        throw TTransportException(TTransportException::END_OF_FILE,
                                  "The service's reply ended early.");
    }
    std::size_t n = std::min<std::size_t>(len, available);
    std::memcpy(buf, m_reply.data() + m_replyPos, n);
    m_replyPos += n;
    return static_cast<uint32_t>(n);
}

void CurlHttpTransport::write(const uint8_t* buf, uint32_t len) {
    m_request.append(reinterpret_cast<const char*>(buf), len);
}

void CurlHttpTransport::flush() {
    resetConsumedMessageSize();
    kivo::net::HttpRequest request;
    request.method = "POST";
    request.url = m_url;
    request.headers = {"Content-Type: application/x-thrift", "Accept: application/x-thrift"};
    request.body = std::move(m_request);
    m_request.clear();
    kivo::net::HttpResponse response = kivo::net::Perform(request, m_options);
    m_reply.clear();
    m_replyPos = 0;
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
}

}  // namespace kivo::edam
