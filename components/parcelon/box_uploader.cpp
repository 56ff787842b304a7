#include "box_uploader.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "box_wire.h"
#include "digest.h"
#include "http_request.h"

namespace kivo::parcelon {
namespace {

using kivo::net::HttpRequest;
using kivo::net::HttpResponse;
using kivo::net::Perform;

// A request that failed before any usable reply: the file, the connection,
// or a reply that could not be read.
BoxError NoReply(std::string code, std::string message) {
    return {0, std::move(code), std::move(message), ErrorSource::kNone};
}

// Box's own refusal, as its status and body say it.
BoxError Refusal(ErrorSource source, const HttpResponse& response) {
    BoxError error = ParseBoxError(response.status, response.body);
    error.source = source;
    return error;
}

class Uploader {
public:
    Uploader(const UploaderConfig& config, const UploadRequest& request)
        : m_config(config), m_request(request) {
        m_outcome.tokens = {request.accessToken, request.refreshToken};
        if (!m_config.sleep) {
            m_config.sleep = [](int seconds) {
                std::this_thread::sleep_for(std::chrono::seconds(seconds));
            };
        }
    }

    UploadOutcome Run() {
        struct stat st {};
        if (stat(m_request.filePath.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
            return Fail(NoReply("file_unreadable", std::string("The file could not be read: ") +
                                                       std::strerror(errno != 0 ? errno : EINVAL)));
        }
        m_size = static_cast<std::uint64_t>(st.st_size);
        bool ok = m_size > m_config.singleRequestLimit ? UploadInSession() : UploadInOneRequest();
        m_outcome.succeeded = ok;
        return m_outcome;
    }

private:
    UploadOutcome Fail(BoxError error) {
        m_outcome.succeeded = false;
        m_outcome.error = std::move(error);
        return m_outcome;
    }

    bool Failed(BoxError error) {
        m_outcome.error = std::move(error);
        return false;
    }

    bool FailedWith(const HttpResponse& response) {
        if (response.status == 0 && response.bodyUnreadable) {
            return Failed(NoReply("file_unreadable", "The file could not be read."));
        }
        if (response.status == 0) {
            return Failed(NoReply("network_error", response.error));
        }
        return Failed(Refusal(ErrorSource::kUpload, response));
    }

    // Sends with the current access token; on 401 refreshes the pair once and
    // repeats; on 429 and 503 waits as Box asks, within the budget.
    // Parts go up from several threads at once: the token pair and the one
    // refresh are shared under m_tokenMutex.
    HttpResponse Send(HttpRequest request) {
        int repeats = 0;
        int waited = 0;
        const std::vector<std::string> baseHeaders = request.headers;
        for (;;) {
            const std::string token = AccessToken();
            request.headers = baseHeaders;
            request.headers.push_back("Authorization: Bearer " + token);
            HttpResponse response = Perform(request, m_config.transport);
            if (response.status == 401) {
                std::lock_guard lock(m_tokenMutex);
                if (m_outcome.tokens.accessToken != token) {
                    continue;  // another part refreshed the pair meanwhile
                }
                if (!m_refreshed) {
                    m_refreshed = true;
                    if (!Refresh()) {
                        return m_refreshFailure;
                    }
                    continue;
                }
            }
            RetryDecision retry = DecideRetry(response.status, response.headers["retry-after"],
                                              repeats, waited, m_config.retryBudgetSeconds);
            if (!retry.retry) {
                return response;
            }
            ++repeats;
            waited += retry.waitSeconds;
            m_config.sleep(retry.waitSeconds);
        }
    }

    std::string AccessToken() {
        std::lock_guard lock(m_tokenMutex);
        return m_outcome.tokens.accessToken;
    }

    // With m_tokenMutex held.
    bool Refresh() {
        HttpRequest request;
        request.method = "POST";
        request.url = m_config.endpoints.apiBase + box_service::kTokenPath;
        request.headers = {"Content-Type: application/x-www-form-urlencoded"};
        request.maxReplyBytes = kivo::net::kSmallReplyLimit;
        request.body = FormEncode({{"grant_type", "refresh_token"},
                                   {"refresh_token", m_outcome.tokens.refreshToken},
                                   {"client_id", m_request.clientId},
                                   {"client_secret", m_request.clientSecret}});
        HttpResponse response = Perform(request, m_config.transport);
        std::optional<TokenPair> pair;
        if (response.status == 200 && (pair = ParseTokenReply(response.body))) {
            m_outcome.tokens = *pair;
            m_outcome.tokensChanged = true;
            return true;
        }
        m_refreshFailure = response;
        // Reported as it came: the plug-in forgets the pair only when the
        // token endpoint itself says the grant is gone (invalid_grant).
        m_refreshError = response.status == 0 ? NoReply("network_error", response.error)
                         : response.status == 200
                             ? NoReply("bad_reply", "The token reply could not be read.")
                             : Refusal(ErrorSource::kToken, response);
        return false;
    }

    // After Send: the error to report for a reply that is not the wanted one.
    bool FailedAfterSend(const HttpResponse& response) {
        if (m_refreshError) {
            return Failed(*m_refreshError);
        }
        return FailedWith(response);
    }

    std::optional<std::string> FileSha1Hex() {
        std::ifstream in(m_request.filePath, std::ios::binary);
        if (!in) {
            return std::nullopt;
        }
        Sha1 sha;
        std::vector<char> buffer(1 << 16);
        while (in) {
            in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
            sha.Update(buffer.data(), static_cast<std::size_t>(in.gcount()));
        }
        if (in.bad()) {
            return std::nullopt;
        }
        return ToHex(sha.Final());
    }

    bool UploadInOneRequest() {
        std::optional<std::string> sha1 = FileSha1Hex();
        if (!sha1) {
            return Failed(NoReply("file_unreadable", "The file could not be read."));
        }
        auto upload = [&](const std::string& url, const std::string& attributes) {
            HttpRequest request;
            request.method = "POST";
            request.url = url;
            request.headers = {"Content-MD5: " + *sha1};
            request.maxReplyBytes = kivo::net::kUploadReplyLimit;
            request.timeLimitSeconds = kivo::net::TransferSecondsFor(m_size);
            // The attributes must come before the file, or Box refuses the upload.
            request.form = {{"attributes", attributes, "", ""},
                            {"file", "", m_request.filePath, m_request.fileName}};
            return Send(request);
        };
        const std::string url = m_config.endpoints.uploadBase + box_service::kUploadPath;
        HttpResponse response = upload(url, AttributesForNewFile(m_request.fileName));
        // A taken name: the first free numbered name, asked for before the
        // file is sent again, so nobody's file is ever replaced. Box's other
        // 409s are failures of their own: the file is not sent again.
        for (int number = 1;
             IsNameInUse(response.status, response.body) && number <= kMaxNumberedNames; ++number) {
            const std::string candidate = NumberedName(m_request.fileName, number);
            HttpResponse free = Send(
                JsonRequest("OPTIONS", m_config.endpoints.apiBase + box_service::kPreflightPath,
                            PreflightBody(candidate, m_size)));
            if (IsNameInUse(free.status, free.body)) {
                continue;
            }
            response = free.status == 200 ? upload(url, AttributesForNewFile(candidate)) : free;
        }
        if (response.status == 201 || response.status == 200) {
            return true;
        }
        return FailedAfterSend(response);
    }

    HttpRequest JsonRequest(std::string method, std::string url, std::string body) {
        HttpRequest request;
        request.method = std::move(method);
        request.url = std::move(url);
        request.headers = {"Content-Type: application/json"};
        request.body = std::move(body);
        request.maxReplyBytes = kivo::net::kUploadReplyLimit;
        return request;
    }

    bool UploadInSession() {
        const std::string sessions =
            m_config.endpoints.uploadBase + box_service::kUploadSessionsPath;
        HttpResponse created =
            Send(JsonRequest("POST", sessions, SessionForNewFile(m_request.fileName, m_size)));
        // A taken name: the first free numbered name (no file bytes are sent yet).
        while (IsNameInUse(created.status, created.body) && m_nextNumber <= kMaxNumberedNames) {
            created = Send(JsonRequest(
                "POST", sessions,
                SessionForNewFile(NumberedName(m_request.fileName, m_nextNumber++), m_size)));
        }
        std::optional<UploadSession> session;
        if (created.status == 201) {
            session = ParseUploadSession(created.body);
        }
        if (!session) {
            return created.status == 201
                       ? Failed(NoReply("bad_reply", "The upload session could not be read."))
                       : FailedAfterSend(created);
        }
        // The session's own addresses, as Box names them, when they are on
        // the upload host; without any, the ones Box has always used.
        const std::string sessionUrl = sessions + "/" + session->id;
        const std::optional<SessionEndpoints> urls =
            SessionEndpointsToUse(created.body, m_config.endpoints.uploadBase,
                                  {sessionUrl, sessionUrl + box_service::kCommitPath, sessionUrl});
        if (!urls) {
            // Not even an abort goes there: it would carry the token.
            return Failed({created.status, "session_endpoints_refused",
                           "The upload session named addresses off the upload host.",
                           ErrorSource::kUpload});
        }
        if (SendParts(*session, *urls)) {
            return true;
        }
        // Leave nothing half-done behind on Box's side; the failure stays the one reported.
        Perform(WithAuthorization(JsonRequest("DELETE", urls->abort, "")), m_config.transport);
        return false;
    }

    HttpRequest WithAuthorization(HttpRequest request) {
        request.headers.push_back("Authorization: Bearer " + AccessToken());
        return request;
    }

    struct PartResult {
        HttpResponse response;
        std::optional<PartRecord> record;
    };

    // The part is hashed here, on its own thread, while the next one is read.
    PartResult SendPart(std::string_view part, std::uint64_t offset, const std::string& partUrl) {
        Sha1 partSha;
        partSha.Update(part.data(), part.size());
        HttpRequest request;
        request.method = "PUT";
        request.url = partUrl;
        request.headers = {"Content-Type: application/octet-stream",
                           "Content-Range: " + ContentRange(offset, part.size(), m_size),
                           "Digest: sha=" + ToBase64(partSha.Final())};
        request.maxReplyBytes = kivo::net::kUploadReplyLimit;
        request.timeLimitSeconds = kivo::net::TransferSecondsFor(part.size());
        request.bodyView = part;
        PartResult result{Send(std::move(request)), std::nullopt};
        if (result.response.status == 200) {
            result.record = ParsePartRecord(result.response.body);
        }
        return result;
    }

    // Reads the file once, in order, into the whole file's hash; each part
    // then goes up (and is hashed on its own) on a thread of its own. At most
    // kPartsInFlight parts are in memory (and on the wire) at once, each in a
    // buffer of its own that is used again for the part after next: no part
    // costs fresh memory.
    bool SendParts(const UploadSession& session, const SessionEndpoints& urls) {
        constexpr std::size_t kPartsInFlight = 3;
        std::ifstream in(m_request.filePath, std::ios::binary);
        if (!in) {
            return Failed(NoReply("file_unreadable", "The file could not be read."));
        }
        std::array<std::string, kPartsInFlight> buffers;
        std::size_t next = 0;  // the buffer of the next part
        Sha1 whole;
        std::vector<PartRecord> parts;
        std::deque<std::future<PartResult>> inFlight;
        std::optional<PartResult> failure;
        bool unreadable = false;
        auto collectOldest = [&] {
            PartResult result = inFlight.front().get();
            inFlight.pop_front();
            if (result.record) {
                parts.push_back(*result.record);
            } else if (!failure) {
                failure = std::move(result);
            }
        };
        for (std::uint64_t offset = 0; offset < m_size && !failure && !unreadable;) {
            if (inFlight.size() == kPartsInFlight) {
                collectOldest();
                continue;
            }
            // Free: the part that used it last has been collected.
            std::string& part = buffers[next];
            next = (next + 1) % kPartsInFlight;
            part.resize(static_cast<std::size_t>(std::min(session.partSize, m_size - offset)));
            if (!in.read(part.data(), static_cast<std::streamsize>(part.size()))) {
                unreadable = true;
                break;
            }
            whole.Update(part.data(), part.size());
            inFlight.push_back(std::async(std::launch::async, &Uploader::SendPart, this,
                                          std::string_view(part), offset, urls.uploadPart));
            offset += session.partSize;
        }
        while (!inFlight.empty()) {
            collectOldest();
        }
        if (unreadable) {
            return Failed(NoReply("file_unreadable", "The file could not be read."));
        }
        if (failure) {
            return failure->response.status == 200
                       ? Failed(NoReply("bad_reply", "The uploaded part could not be read."))
                       : FailedAfterSend(failure->response);
        }
        // Box wants the parts listed in the file's order.
        std::sort(parts.begin(), parts.end(),
                  [](const PartRecord& a, const PartRecord& b) { return a.offset < b.offset; });
        return Commit(urls.commit, ToBase64(whole.Final()), parts);
    }

    bool Commit(const std::string& commitUrl, const std::string& digest,
                const std::vector<PartRecord>& parts) {
        // Box answers 202 while it assembles the parts; ask again as it says.
        int waited = 0;
        std::string name;  // empty: the name the session was created with
        for (;;) {
            HttpRequest request = JsonRequest("POST", commitUrl, CommitBody(parts, name));
            request.headers.push_back("Digest: sha=" + digest);
            HttpResponse response = Send(request);
            if (response.status == 201 || response.status == 200) {
                return true;
            }
            // The name was taken while the parts went up: the next free
            // numbered name, the parts already on Box's side.
            if (IsNameInUse(response.status, response.body) && m_nextNumber <= kMaxNumberedNames) {
                name = NumberedName(m_request.fileName, m_nextNumber++);
                continue;
            }
            std::optional<int> wait =
                DecideCommitWait(response.status, response.headers["retry-after"], waited,
                                 m_config.retryBudgetSeconds);
            if (!wait) {
                return FailedAfterSend(response);
            }
            waited += *wait;
            m_config.sleep(*wait);
        }
    }

    UploaderConfig m_config;
    const UploadRequest& m_request;
    std::uint64_t m_size = 0;
    UploadOutcome m_outcome;
    std::mutex m_tokenMutex;
    bool m_refreshed = false;
    int m_nextNumber = 1;  // of the numbered names a session may still try
    HttpResponse m_refreshFailure;
    std::optional<BoxError> m_refreshError;
};

}  // namespace

UploadOutcome UploadToBox(const UploaderConfig& config, const UploadRequest& request) {
    return Uploader(config, request).Run();
}

}  // namespace kivo::parcelon
