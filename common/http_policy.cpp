#include "http_policy.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <memory>
#include <mutex>
#include <set>

#include "generalfns.h"
#include "proxy_detect.h"
#include "settings.h"
#include "url_parts.h"

namespace kivo::net {
namespace {

// libcurl keeps the callback's data pointer for the handle's whole life, so
// each CA file name is kept once for the process.
const std::string* InternPath(std::string_view path) {
    static std::mutex mutex;
    static std::set<std::string, std::less<>> paths;
    std::lock_guard lock(mutex);
    return &*paths.emplace(path).first;
}

std::string OpenSslErrorText() {
    unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0) {
        return "unknown reason";
    }
    char buffer[256];
    ERR_error_string_n(code, buffer, sizeof buffer);
    return buffer;
}

// Added to the store libcurl has filled (or is about to fill) from the
// system's bundle, so both are trusted.
CURLcode AddExtraAnchors(CURL*, void* sslCtx, void* data) {
    const auto* path = static_cast<const std::string*>(data);
    X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(sslCtx));
    if (store == nullptr || X509_STORE_load_file(store, path->c_str()) != 1) {
        ERR_clear_error();
        return CURLE_SSL_CACERT_BADFILE;
    }
    return CURLE_OK;
}

// Reads the file once up front so that a bad setting gives a clear reason
// instead of a handshake failure.
bool CanLoadAnchors(const std::string& path) {
    std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)> store(X509_STORE_new(),
                                                                  X509_STORE_free);
    if (store && X509_STORE_load_file(store.get(), path.c_str()) == 1) {
        return true;
    }
    generalfns::SetLastErrorText("The trusted certificates in " + path +
                                 " cannot be read: " + OpenSslErrorText());
    return false;
}

template <typename... Options>
CURLcode SetAll(CURL* curl, Options... options) {
    CURLcode rc = CURLE_OK;
    ((rc == CURLE_OK ? rc = curl_easy_setopt(curl, options.first, options.second) : rc), ...);
    if (rc != CURLE_OK) {
        SetLastErrorFromCurl(rc, nullptr);
    }
    return rc;
}

template <typename T>
std::pair<CURLoption, T> Opt(CURLoption option, T value) {
    return {option, value};
}

}  // namespace

ConnectionOptions ConnectionOptions::FromSettings() {
    ConnectionOptions options;
    options.caFile = GetSettings().caFile;
    return options;
}

std::string DescribeCurlError(CURLcode code, const char* errorBuffer) {
    std::string text = curl_easy_strerror(code);
    std::string detail = errorBuffer != nullptr ? errorBuffer : "";
    while (!detail.empty() && (detail.back() == '\n' || detail.back() == '\r')) {
        detail.pop_back();
    }
    if (!detail.empty() && detail != text) {
        text += ": " + detail;
    }
    return text + " (curl error " + std::to_string(static_cast<int>(code)) + ")";
}

void SetLastErrorFromCurl(CURLcode code, const char* errorBuffer) {
    generalfns::SetLastErrorText(DescribeCurlError(code, errorBuffer));
}

CURLcode ApplyTlsPolicy(CURL* curl, std::string_view caFile) {
    CURLcode rc =
        SetAll(curl, Opt(CURLOPT_SSL_VERIFYPEER, 1L), Opt(CURLOPT_SSL_VERIFYHOST, 2L),
               Opt(CURLOPT_SSLVERSION, long{CURL_SSLVERSION_TLSv1_2}),
               Opt(CURLOPT_PROXY_SSL_VERIFYPEER, 1L), Opt(CURLOPT_PROXY_SSL_VERIFYHOST, 2L),
               Opt(CURLOPT_PROXY_SSLVERSION, long{CURL_SSLVERSION_TLSv1_2}));
    if (rc != CURLE_OK || caFile.empty()) {
        return rc;
    }
    const std::string* path = InternPath(caFile);
    if (!CanLoadAnchors(*path)) {
        return CURLE_SSL_CACERT_BADFILE;
    }
    // libcurl 7.87+ may hand a cached store to later connections of the handle
    // and would skip the callback's additions; no cache keeps them in every store.
    return SetAll(curl, Opt(CURLOPT_CA_CACHE_TIMEOUT, 0L),
                  Opt(CURLOPT_SSL_CTX_FUNCTION, &AddExtraAnchors),
                  Opt(CURLOPT_SSL_CTX_DATA, static_cast<const void*>(path)));
}

CURLcode ApplyProxyPolicy(CURL* curl, std::string_view url) {
    std::string proxy;  // "" tells libcurl not to use one, not even from the environment
    if (auto parts = SplitUrl(url); parts && !IsLoopbackHost(parts->host)) {
        proxy = ChooseProxy(DetectProxies(ProxyQueryUrl(parts->scheme, parts->host, parts->port)));
    }
    return SetAll(curl, Opt(CURLOPT_PROXY, proxy.c_str()));
}

CURLcode ApplyTimeouts(CURL* curl, const ConnectionOptions& options) {
    // Below the low-speed limit for the whole stall time counts as stalled, so
    // a server that trickles a byte now and then cannot hold the request.
    // libcurl averages the speed over the last five seconds, so a stall right
    // after data moved is noticed up to five seconds late.
    return SetAll(curl, Opt(CURLOPT_CONNECTTIMEOUT, options.connectTimeout),
                  Opt(CURLOPT_LOW_SPEED_LIMIT, options.lowSpeedLimit),
                  Opt(CURLOPT_LOW_SPEED_TIME, options.stallTimeout));
}

CURLcode ApplyConnectionPolicy(CURL* curl, std::string_view url, const ConnectionOptions& options) {
    CURLcode rc = SetAll(curl, Opt(CURLOPT_PROTOCOLS_STR, "http,https"));
    if (rc == CURLE_OK) {
        rc = ApplyTlsPolicy(curl, options.caFile);
    }
    if (rc == CURLE_OK) {
        rc = ApplyTimeouts(curl, options);
    }
    if (rc == CURLE_OK) {
        rc = ApplyProxyPolicy(curl, url);
    }
    return rc;
}

}  // namespace kivo::net
