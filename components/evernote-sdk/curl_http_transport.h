// Thrift over HTTP POST through libcurl, so the service calls get the same TLS
// policy, trusted CAs, proxy and time-outs as every other request (Thrift's
// own HTTP client speaks over a plain socket and knows no proxy).
#pragma once

#include <thrift/transport/TBufferTransports.h>
#include <thrift/transport/TVirtualTransport.h>

#include <string>

#include "http_policy.h"

namespace kivo::edam {

class CurlHttpTransport : public apache::thrift::transport::TVirtualTransport<CurlHttpTransport> {
public:
    CurlHttpTransport(std::string url, kivo::net::ConnectionOptions options);

    bool isOpen() const override { return true; }
    void open() override {}
    void close() override {}

    uint32_t read(uint8_t* buf, uint32_t len);
    void write(const uint8_t* buf, uint32_t len);
    // Sends the written message and takes the reply; a reply that is not a
    // 200 carrying application/x-thrift is a transport error.
    void flush() override;

private:
    std::string m_url;
    kivo::net::ConnectionOptions m_options;
    std::string m_request;
    std::string m_reply;
    std::size_t m_replyPos = 0;
};

}  // namespace kivo::edam
