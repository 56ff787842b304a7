#include "http_wrapper.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "diagnostics.h"
#include "generalfns.h"
#include "url_parts.h"

using generalfns::EqualsIgnoringCase;
using generalfns::SetLastErrorText;
using generalfns::Utf16ToUtf8;
using generalfns::Utf8ToUtf16;
using kivo::net::SetLastErrorFromCurl;

namespace {

// RFC 9110 token: what a method or a header name may be made of.
bool IsToken(std::string_view text) {
    constexpr std::string_view kSpecials = "!#$%&'*+-.^_`|~";
    return !text.empty() && std::all_of(text.begin(), text.end(), [&](char c) {
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
               kSpecials.find(c) != std::string_view::npos;
    });
}

bool IsValidHeaderValue(std::string_view value) {
    return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

bool SplitInto(const std::u16string& wsLocation, std::u16string& wsServer, std::u16string& wsPath,
               bool& bSecure, std::uint16_t& nPort) {
    auto parts = kivo::net::SplitUrl(Utf16ToUtf8(wsLocation));
    if (!parts) {
        return false;
    }
    wsServer = Utf8ToUtf16(parts->host);
    wsPath = Utf8ToUtf16(parts->path);
    bSecure = parts->secure;
    nPort = parts->port;
    return true;
}

}  // namespace

CHttpWrapper::CHttpWrapper(unsigned long hWnd, kivo::net::ConnectionOptions options)
    : m_hWnd(hWnd), m_options(std::move(options)) {}

CHttpWrapper::~CHttpWrapper() = default;

void CHttpWrapper::StoreError() {
    m_wsErrorMsg = generalfns::CreateFormatedErrorMsg(u"");
}

int CHttpWrapper::CrackURL(const std::u16string& wsLocation, std::u16string& wsServer,
                           std::u16string& wsPath, bool& bSecure, std::uint16_t& nPort) {
    if (!SplitInto(wsLocation, wsServer, wsPath, bSecure, nPort)) {
        StoreError();
        return 0;
    }
    return 1;
}

int CHttpWrapper::CrackURL2(const std::u16string& wsLocation, std::u16string& wsServer,
                            std::u16string& wsPath, std::u16string& /*wsParams*/, bool& bSecure,
                            std::uint16_t& nPort) {
    return SplitInto(wsLocation, wsServer, wsPath, bSecure, nPort) ? 1 : 0;
}

std::uint32_t CHttpWrapper::GetResponse(const std::u16string& wsVerb, const std::u16string& wsURL,
                                        const std::u16string& /*wsHeaders*/,
                                        const std::string& /*sPostData*/,
                                        const unsigned char* byteBuffer,
                                        std::uint32_t dwBytesToWrite) {
    RequestBody body{"OrvoScan", {}};
    if (byteBuffer != nullptr && dwBytesToWrite != 0) {
        body.bytes.assign(reinterpret_cast<const char*>(byteBuffer), dwBytesToWrite);
    }
    return Recorded(wsVerb, wsURL, std::move(body));
}

std::uint32_t CHttpWrapper::GetResponse2(const std::u16string& wsVerb, const std::u16string& wsURL,
                                         const std::u16string& /*wsHeaders*/,
                                         const std::string& sPostData,
                                         const unsigned char* byteBuffer,
                                         std::uint32_t dwBytesToWrite) {
    // The extra bytes go out with the same request, so its length is right.
    RequestBody body{"Dovecrest", sPostData};
    if (byteBuffer != nullptr && dwBytesToWrite != 0) {
        body.bytes.append(reinterpret_cast<const char*>(byteBuffer), dwBytesToWrite);
    }
    return Recorded(wsVerb, wsURL, std::move(body));
}

std::uint32_t CHttpWrapper::Recorded(const std::u16string& wsVerb, const std::u16string& wsURL,
                                     RequestBody body) {
    const auto started = std::chrono::steady_clock::now();
    const std::uint32_t status = Perform(wsVerb, wsURL, std::move(body));
    if (kivo::diag::RequestsRecorded()) {
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
        kivo::diag::RecordRequest(Utf16ToUtf8(wsVerb), Utf16ToUtf8(wsURL), status, took.count(),
                                  status == 0 ? generalfns::GetLastErrorText() : std::string());
    }
    return status;
}

std::uint32_t CHttpWrapper::Perform(const std::u16string& wsVerb, const std::u16string& wsURL,
                                    RequestBody body) {
    std::u16string server, path;
    bool secure = false;
    std::uint16_t port = 0;
    // A URL that cannot be split ends here, before any connection.
    if (CrackURL(wsURL, server, path, secure, port) == 0) {
        return 0;
    }
    std::string verb = Utf16ToUtf8(wsVerb);
    if (!IsToken(verb)) {
        SetLastErrorText("The request method is not valid.");
        StoreError();
        return 0;
    }
    m_hRequest.reset(curl_easy_init());
    if (!m_hRequest) {
        SetLastErrorText("Cannot create an HTTP session.");
        StoreError();
        return 0;
    }
    CURL* curl = m_hRequest.get();
    std::string url = Utf16ToUtf8(wsURL);
    m_requestBody = std::move(body.bytes);
    m_responseBody.clear();
    m_bodyError.clear();
    m_curlError[0] = '\0';
    m_headerStatus = 0;
    m_bHeadersComplete = false;
    m_bHaveReply = false;
    m_bReplyTooLarge = false;
    m_headerBytes = 0;

    CURLcode rc = CURLE_OK;
    auto set = [&](CURLoption option, auto value) {
        if (rc == CURLE_OK) {
            rc = curl_easy_setopt(curl, option, value);
        }
    };
    set(CURLOPT_ERRORBUFFER, m_curlError);
    set(CURLOPT_URL, url.c_str());
    set(CURLOPT_PATH_AS_IS, 1L);
    set(CURLOPT_PROTOCOLS_STR, "http,https");
    set(CURLOPT_USERAGENT, body.userAgent);
    set(CURLOPT_FOLLOWLOCATION, 0L);
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    set(CURLOPT_WRITEFUNCTION, &CHttpWrapper::OnBody);
    set(CURLOPT_WRITEDATA, static_cast<void*>(this));
    set(CURLOPT_HEADERFUNCTION, &CHttpWrapper::OnHeader);
    set(CURLOPT_HEADERDATA, static_cast<void*>(this));
    // Only token requests go through here: small replies, quickly.
    set(CURLOPT_TIMEOUT, kivo::net::kShortRequestSeconds);
    if (rc != CURLE_OK) {
        SetLastErrorFromCurl(rc, nullptr);
        StoreError();
        return 0;
    }
    if (kivo::net::ApplyTlsPolicy(curl, m_options.caFile) != CURLE_OK ||
        kivo::net::ApplyTimeouts(curl, m_options) != CURLE_OK) {
        StoreError();
        return 0;
    }
    if (!SetMethodAndBody(verb) || !CheckIEProxySettings(wsURL) ||
        AddAllHeadersToHTTPRequestHandle() == 0) {
        return 0;
    }

    rc = curl_easy_perform(curl);
    if (rc != CURLE_OK && !m_bHeadersComplete) {
        if (m_bReplyTooLarge) {
            SetLastErrorText("The server's reply was larger than expected.");
        } else {
            SetLastErrorFromCurl(rc, m_curlError);
        }
        StoreError();
        return 0;
    }
    if (rc != CURLE_OK) {
        // The status arrived; only the body is broken, which the reader learns.
        m_bodyError = m_bReplyTooLarge ? std::string("The server's reply was larger than expected.")
                                       : kivo::net::DescribeCurlError(rc, m_curlError);
    }
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    m_bHaveReply = true;
    return static_cast<std::uint32_t>(status);
}

bool CHttpWrapper::SetMethodAndBody(const std::string& verb) {
    CURL* curl = m_hRequest.get();
    CURLcode rc = CURLE_OK;
    if (verb == "HEAD") {
        rc = curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    } else if (verb == "GET" && m_requestBody.empty()) {
        rc = curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    } else if (verb != "POST" && m_requestBody.empty()) {
        rc = curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, verb.c_str());
    } else {
        rc = curl_easy_setopt(curl, CURLOPT_POSTFIELDS, m_requestBody.data());
        if (rc == CURLE_OK) {
            rc = curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                                  static_cast<curl_off_t>(m_requestBody.size()));
        }
        if (rc == CURLE_OK && verb != "POST") {
            rc = curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, verb.c_str());
        }
    }
    if (rc != CURLE_OK) {
        SetLastErrorFromCurl(rc, nullptr);
        StoreError();
        return false;
    }
    return true;
}

void CHttpWrapper::AddRequestHeader(const std::u16string& name, const std::u16string& value) {
    m_mapHeaders[name] = value;
}

int CHttpWrapper::AddAllHeadersToHTTPRequestHandle() {
    if (!m_hRequest) {
        SetLastErrorText("No request is open.");
        StoreError();
        return 0;
    }
    std::unique_ptr<curl_slist, ListDeleter> list;
    auto append = [&](const std::string& line) {
        curl_slist* grown = curl_slist_append(list.get(), line.c_str());
        if (grown != nullptr) {
            (void)list.release();
            list.reset(grown);
        }
        return grown != nullptr;
    };
    std::vector<std::string> names;
    for (const auto& [wsName, wsValue] : m_mapHeaders) {
        std::string name = Utf16ToUtf8(wsName);
        std::string value = Utf16ToUtf8(wsValue);
        // A line break would start a header (or a request) of its own.
        if (!IsToken(name) || !IsValidHeaderValue(value)) {
            SetLastErrorText("The request header \"" + (IsToken(name) ? name : std::string("?")) +
                             "\" is not valid.");
            StoreError();
            return 0;
        }
        // "Name;" is libcurl's way to send a header with an empty value.
        if (!append(value.empty() ? name + ";" : name + ": " + value)) {
            SetLastErrorText("Out of memory.");
            StoreError();
            return 0;
        }
        names.push_back(std::move(name));
    }
    // libcurl would add these of its own; a request carries only what the
    // caller put in the map.
    for (const char* own : {"Accept", "Content-Type", "Expect"}) {
        bool given = std::any_of(names.begin(), names.end(), [&](const std::string& name) {
            return EqualsIgnoringCase(name, own);
        });
        if (!given && !append(std::string(own) + ":")) {
            SetLastErrorText("Out of memory.");
            StoreError();
            return 0;
        }
    }
    CURLcode rc = curl_easy_setopt(m_hRequest.get(), CURLOPT_HTTPHEADER, list.get());
    if (rc != CURLE_OK) {
        SetLastErrorFromCurl(rc, nullptr);
        StoreError();
        return 0;
    }
    m_headerList = std::move(list);
    return 1;
}

bool CHttpWrapper::CheckIEProxySettings(const std::u16string& wsURL) {
    if (!m_hRequest) {
        SetLastErrorText("No request is open.");
        StoreError();
        return false;
    }
    if (kivo::net::ApplyProxyPolicy(m_hRequest.get(), Utf16ToUtf8(wsURL)) != CURLE_OK) {
        StoreError();
        return false;
    }
    return true;
}

bool CHttpWrapper::GetResponseStream(std::u16string& wsResponse) {
    if (!m_bHaveReply) {
        SetLastErrorText("There is no reply to read.");
        StoreError();
        return false;
    }
    if (!m_bodyError.empty()) {
        SetLastErrorText(m_bodyError);
        StoreError();
        return false;
    }
    wsResponse = Utf8ToUtf16(m_responseBody);
    return true;
}

// Both run inside libcurl: nothing may unwind through it, and a reply past
// its limit ends the transfer (libcurl then reports a write error).
std::size_t CHttpWrapper::OnBody(char* data, std::size_t size, std::size_t count, void* self) try {
    auto* wrapper = static_cast<CHttpWrapper*>(self);
    const std::size_t n = size * count;
    if (n > kivo::net::kSmallReplyLimit - wrapper->m_responseBody.size()) {
        wrapper->m_bReplyTooLarge = true;
        return 0;
    }
    wrapper->m_responseBody.append(data, n);
    return n;
} catch (...) {
    return 0;
}

std::size_t CHttpWrapper::OnHeader(char* data, std::size_t size, std::size_t count,
                                   void* self) try {
    auto* wrapper = static_cast<CHttpWrapper*>(self);
    std::string_view line(data, size * count);
    wrapper->m_headerBytes += line.size();
    if (wrapper->m_headerBytes > kivo::net::kHeaderBlockLimit) {
        wrapper->m_bReplyTooLarge = true;
        return 0;
    }
    if (line.starts_with("HTTP/")) {
        // A new header block: an interim 1xx reply, or the final one.
        std::size_t space = line.find(' ');
        wrapper->m_headerStatus = space != std::string_view::npos
                                      ? std::atol(std::string(line.substr(space + 1, 3)).c_str())
                                      : 0;
        wrapper->m_bHeadersComplete = false;
    } else if (line == "\r\n" || line == "\n") {
        wrapper->m_bHeadersComplete = wrapper->m_headerStatus >= 200;
    }
    return size * count;
} catch (...) {
    return 0;
}
