#include "http_policy.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "generalfns.h"
#include "proxy_detect.h"
#include "settings.h"
#include "trusted_file.h"
#include "url_parts.h"

namespace kivo::net {
namespace {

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

using StorePtr = std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)>;

// The system's anchors as libcurl would use them: its CA folder, whose
// certificates OpenSSL reads one at a time as a chain asks for them, or else
// its bundle, read whole.
bool AddSystemAnchors(X509_STORE* store) {
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    char* folder = nullptr;
    char* bundle = nullptr;
    if (curl != nullptr) {
        curl_easy_getinfo(curl.get(), CURLINFO_CAPATH, &folder);
        curl_easy_getinfo(curl.get(), CURLINFO_CAINFO, &bundle);
    }
    if (folder != nullptr && X509_STORE_load_path(store, folder) == 1) {
        return true;
    }
    ERR_clear_error();
    return bundle != nullptr && X509_STORE_load_file(store, bundle) == 1;
}

// The certificates and revocation lists of the PEM file open at `fd`, as
// X509_STORE_load_file would take them from its name; false when it holds
// none.
bool AddAnchorsFrom(int fd, X509_STORE* store) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_fd(fd, BIO_NOCLOSE), &BIO_free);
    if (bio == nullptr) {
        return false;
    }
    STACK_OF(X509_INFO)* infos = PEM_X509_INFO_read_bio(bio.get(), nullptr, nullptr, nullptr);
    if (infos == nullptr) {
        return false;
    }
    int added = 0;
    bool ok = true;
    for (int i = 0; ok && i < sk_X509_INFO_num(infos); ++i) {
        const X509_INFO* info = sk_X509_INFO_value(infos, i);
        if (info->x509 != nullptr) {
            ok = X509_STORE_add_cert(store, info->x509) == 1;
            ++added;
        }
        if (ok && info->crl != nullptr) {
            ok = X509_STORE_add_crl(store, info->crl) == 1;
            ++added;
        }
    }
    sk_X509_INFO_pop_free(infos, X509_INFO_free);
    if (ok && added == 0) {
        ERR_raise(ERR_LIB_X509, X509_R_NO_CERTIFICATE_OR_CRL_FOUND);
    }
    return ok && added > 0;
}

// One store of trust anchors for each extra CA file, made once for the
// process and shared by every connection: the system's anchors and the
// file's. Reading the system's bundle for each new connection cost more
// than a small upload's own work.
class SharedAnchors {
public:
    // The store, or null with the reason set when the file cannot be read.
    static X509_STORE* For(std::string_view path) {
        static SharedAnchors anchors;
        std::lock_guard lock(anchors.m_mutex);
        for (const auto& [file, store] : anchors.m_stores) {
            if (file == path) {
                return store.get();
            }
        }
        std::string file(path);
        std::string why;
        const FileDescriptor fd = OpenTrustedFile(file, why);
        if (fd.Get() < 0) {
            generalfns::SetLastErrorText(RefusedCaFileText(file, why));
            return nullptr;
        }
        StorePtr store(X509_STORE_new(), &X509_STORE_free);
        if (store == nullptr || !AddAnchorsFrom(fd.Get(), store.get())) {
            generalfns::SetLastErrorText("The trusted certificates in " + file +
                                         " cannot be read: " + OpenSslErrorText());
            return nullptr;
        }
        if (!AddSystemAnchors(store.get())) {
            ERR_clear_error();  // the file's anchors alone, as with no system store at all
        }
        // As libcurl sets up its own stores: an anchor need not be a root.
        X509_STORE_set_flags(store.get(), X509_V_FLAG_PARTIAL_CHAIN);
        anchors.m_stores.emplace_back(std::move(file), std::move(store));
        return anchors.m_stores.back().second.get();
    }

private:
    std::mutex m_mutex;
    std::vector<std::pair<std::string, StorePtr>> m_stores;
};

CURLcode UseSharedAnchors(CURL*, void* sslCtx, void* store) {
    SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(sslCtx), static_cast<X509_STORE*>(store));
    return CURLE_OK;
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

std::string RefusedCaFileText(const std::string& caFile, const std::string& why) {
    return "KIVO_CA_FILE " + caFile + " is not used: " + why;
}

std::optional<std::string> CaFileProblem(std::string_view caFile) {
    if (caFile.empty() || SharedAnchors::For(caFile) != nullptr) {
        return std::nullopt;
    }
    return generalfns::GetLastErrorText();
}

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
    X509_STORE* store = SharedAnchors::For(caFile);
    if (store == nullptr) {
        return CURLE_SSL_CACERT_BADFILE;
    }
    // libcurl reads nothing itself: every connection, to the server or to a
    // proxy, takes the shared store.
    return SetAll(curl, Opt(CURLOPT_CAINFO, static_cast<const char*>(nullptr)),
                  Opt(CURLOPT_CAPATH, static_cast<const char*>(nullptr)),
                  Opt(CURLOPT_PROXY_CAINFO, static_cast<const char*>(nullptr)),
                  Opt(CURLOPT_PROXY_CAPATH, static_cast<const char*>(nullptr)),
                  Opt(CURLOPT_SSL_CTX_FUNCTION, &UseSharedAnchors),
                  Opt(CURLOPT_SSL_CTX_DATA, static_cast<void*>(store)));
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
