// The plug-ins' HTTP client: one synchronous request per object over one
// libcurl handle, the numeric status back, then the reply body as text.
// Calling order: construct, AddRequestHeader as needed, one GetResponse or
// GetResponse2, GetResponseStream when that returned nonzero, destroy.
#pragma once

#include <curl/curl.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "http_policy.h"

class CHttpWrapper {
public:
    // `hWnd` (an X11 window, 0 for none) is kept only. The options default to
    // the plug-ins' settings; tests name their own CA file and time-outs.
    explicit CHttpWrapper(unsigned long hWnd = 0, kivo::net::ConnectionOptions options =
                                                      kivo::net::ConnectionOptions::FromSettings());
    ~CHttpWrapper();
    CHttpWrapper(const CHttpWrapper&) = delete;
    CHttpWrapper& operator=(const CHttpWrapper&) = delete;

    // Server, path (+ query + fragment, as written) and port (explicit, else
    // 80/443) of an http or https URL; bSecure is set for https. Nonzero on
    // success. CrackURL records the reason of a failure, CrackURL2 does not;
    // CrackURL2 leaves wsParams as it is.
    int CrackURL(const std::u16string& wsLocation, std::u16string& wsServer, std::u16string& wsPath,
                 bool& bSecure, std::uint16_t& nPort);
    int CrackURL2(const std::u16string& wsLocation, std::u16string& wsServer,
                  std::u16string& wsPath, std::u16string& wsParams, bool& bSecure,
                  std::uint16_t& nPort);

    // One request; the HTTP status (3xx included: redirects are not
    // followed), or 0 with the reason in GetErrorMsg(). wsHeaders is not
    // used: extra headers come from AddRequestHeader.
    // GetResponse: user agent "OrvoScan", body = byteBuffer/dwBytesToWrite.
    std::uint32_t GetResponse(const std::u16string& wsVerb, const std::u16string& wsURL,
                              const std::u16string& wsHeaders, const std::string& sPostData,
                              const unsigned char* byteBuffer, std::uint32_t dwBytesToWrite);
    // GetResponse2: user agent "Dovecrest", body = sPostData followed by
    // byteBuffer/dwBytesToWrite.
    std::uint32_t GetResponse2(const std::u16string& wsVerb, const std::u16string& wsURL,
                               const std::u16string& wsHeaders, const std::string& sPostData,
                               const unsigned char* byteBuffer, std::uint32_t dwBytesToWrite);

    // The whole reply body, decoded as UTF-8 (NUL bytes kept). False, with
    // wsResponse untouched, when there is no reply or its body was cut off.
    bool GetResponseStream(std::u16string& wsResponse);

    // Replaces an earlier value of the same name (names compare exactly).
    void AddRequestHeader(const std::u16string& name, const std::u16string& value);

    // Steps of the request operations, public as they always were.
    int AddAllHeadersToHTTPRequestHandle();
    bool CheckIEProxySettings(const std::u16string& wsURL);

    // MIME type from the file name's extension, compared case-insensitively;
    // "application/octet-stream" for an unknown extension or none.
    static std::u16string GetFileContentType(const std::u16string& filename);

    // "\n" + the reason of the last failure; empty while nothing failed.
    const std::u16string& GetErrorMsg() const { return m_wsErrorMsg; }

private:
    struct RequestBody {
        const char* userAgent;
        std::string bytes;
    };
    struct CurlDeleter {
        void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
    };
    struct ListDeleter {
        void operator()(curl_slist* list) const { curl_slist_free_all(list); }
    };

    // Perform, recorded when requests are (KIVO_DEBUG).
    std::uint32_t Recorded(const std::u16string& wsVerb, const std::u16string& wsURL,
                           RequestBody body);
    std::uint32_t Perform(const std::u16string& wsVerb, const std::u16string& wsURL,
                          RequestBody body);
    bool SetMethodAndBody(const std::string& verb);
    void StoreError();

    static std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* self);
    static std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* self);

    std::unique_ptr<curl_slist, ListDeleter> m_headerList;
    std::map<std::u16string, std::u16string> m_mapHeaders;
    unsigned long m_hWnd;
    std::u16string m_wsErrorMsg;
    kivo::net::ConnectionOptions m_options;

    char m_curlError[CURL_ERROR_SIZE] = {};
    std::string m_requestBody;  // libcurl reads it during the transfer
    std::string m_responseBody;
    long m_headerStatus = 0;          // status line of the reply being read
    bool m_bHeadersComplete = false;  // the final (non-1xx) header block has ended
    bool m_bHaveReply = false;
    std::string m_bodyError;        // why the body was cut off after the headers
    bool m_bReplyTooLarge = false;  // the reply went past its limit
    std::size_t m_headerBytes = 0;
    // Last, so it goes first: it points at the header list and the buffers above.
    std::unique_ptr<CURL, CurlDeleter> m_hRequest;
};
