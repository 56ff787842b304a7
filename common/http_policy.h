// How every connection of the plug-ins is made, whichever code drives libcurl
// (the HTTP client, the note service's transport, the upload component):
// TLS exactly for https, TLS 1.2 or newer, certificates and host names always
// verified against the system store plus KIVO_CA_FILE (only when nobody but
// the user or root can write or replace it), the proxy found for the
// URL, and the connect and no-progress time-outs.
#pragma once

#include <curl/curl.h>

#include "http_limits.h"

#include <optional>
#include <string>
#include <string_view>

namespace kivo::net {

struct ConnectionOptions {
    std::string caFile;        // extra trusted CAs (PEM) on top of the system store; empty: none
    long connectTimeout = 60;  // seconds, TLS handshake included
    long stallTimeout = 30;    // seconds below the low-speed limit while sending or receiving
    long lowSpeedLimit = kLowSpeedBytesPerSecond;  // bytes a second

    // What the plug-ins use: the CA file from the settings, the default time-outs.
    static ConnectionOptions FromSettings();
};

// Each returns CURLE_OK, or the failing code with the reason recorded as the
// thread's last error (generalfns::GetLastErrorText).

// Peer and host verification on, TLS 1.2 at least (for a proxy spoken to over
// TLS as well), and the certificates of `caFile` trusted in addition to the
// system store.
CURLcode ApplyTlsPolicy(CURL* curl, std::string_view caFile);

// Why the certificates of `caFile` cannot be trusted, as ApplyTlsPolicy
// would find (nothing when they can be, or none are named): the file is
// missing, holds none, or is one that anyone but the user or root may
// write or replace (OpenTrustedFile). A run asks before anything is sent.
std::optional<std::string> CaFileProblem(std::string_view caFile);

// "KIVO_CA_FILE <file> is not used: <why>"
std::string RefusedCaFileText(const std::string& caFile, const std::string& why);

// The proxy the system's configuration names for `url`, or a direct
// connection when there is none.
CURLcode ApplyProxyPolicy(CURL* curl, std::string_view url);

CURLcode ApplyTimeouts(CURL* curl, const ConnectionOptions& options);

// All of the above, and http and https as the only protocols.
CURLcode ApplyConnectionPolicy(CURL* curl, std::string_view url, const ConnectionOptions& options);

// "<what failed>: <libcurl's detail> (curl error N)". libcurl's texts name
// hosts and ports, never paths, queries, headers or bodies.
std::string DescribeCurlError(CURLcode code, const char* errorBuffer);
void SetLastErrorFromCurl(CURLcode code, const char* errorBuffer);

}  // namespace kivo::net
