// One HTTPS request over libcurl, with the plug-ins' TLS, proxy and time-out
// policy. A fresh handle per request, as nothing is shared between requests.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace parcelon {

struct TransportOptions {
    std::string caFile;        // extra trusted CAs (PEM), empty for none
    long connectTimeout = 60;  // seconds
    long stallTimeout = 30;    // seconds without progress while sending or receiving
};

struct MultipartUpload {
    std::string attributes;  // JSON, sent first as it must be
    std::string filePath;    // streamed from disk
    std::string fileName;
};

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    std::vector<std::string> headers;  // "Name: value"
    std::string body;
    std::optional<MultipartUpload> multipart;
};

struct HttpResponse {
    long status = 0;  // 0: no reply
    std::string body;
    std::map<std::string, std::string> headers;  // names in lower case
    std::string error;                           // why there was no reply
};

HttpResponse Perform(const HttpRequest& request, const TransportOptions& options);

}  // namespace parcelon
