#include "http_request.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <iterator>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "diagnostics.h"
#include "url_parts.h"

namespace kivo::net {
namespace {

using CurlHeaders = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;
using CurlMime = std::unique_ptr<curl_mime, decltype(&curl_mime_free)>;

struct Collector {
    HttpResponse* response;
    std::size_t maxBody;
    std::size_t headerBytes = 0;
};

// These run inside libcurl: nothing may unwind through it, so a failure
// (a reply past its limit, no memory) ends the transfer with an error instead.
size_t CollectBody(char* data, size_t size, size_t count, void* user) try {
    auto* collector = static_cast<Collector*>(user);
    std::string& body = collector->response->body;
    const std::size_t n = size * count;
    if (n > collector->maxBody - body.size()) {
        collector->response->tooLarge = true;
        return 0;
    }
    body.append(data, n);
    return n;
} catch (...) {
    return 0;
}

size_t CollectHeader(char* data, size_t size, size_t count, void* user) try {
    auto* collector = static_cast<Collector*>(user);
    const std::size_t n = size * count;
    std::string line(data, n);
    auto* headers = &collector->response->headers;
    if (line.starts_with("HTTP/")) {
        headers->clear();  // a new response (after 100 Continue)
        collector->headerBytes = 0;
    }
    collector->headerBytes += n;
    if (collector->headerBytes > kHeaderBlockLimit) {
        collector->response->tooLarge = true;
        return 0;
    }
    std::size_t colon = line.find(':');
    if (colon != std::string::npos) {
        std::string name = line.substr(0, colon);
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        std::string value = line.substr(colon + 1);
        value.erase(0, value.find_first_not_of(" \t"));
        value.erase(value.find_last_not_of(" \t\r\n") + 1);
        (*headers)[name] = value;
    }
    return n;
} catch (...) {
    return 0;
}

// Handles kept between requests: each keeps its connections, TLS sessions
// and DNS answers, so the requests and files of a run go over connections
// already made instead of a new TCP and TLS handshake each. A request runs
// in a multi handle of its own, which holds the connections, so that it can
// look at its caller between waits (see Transfer); the two are pooled as a
// pair. libcurl does not let concurrent threads share one connection cache,
// so each caller takes a pair of its own from the pool and gives it back;
// TLS sessions and DNS answers are also shared between the handles, under
// locks. Everything is let go when the library holding this code unloads.
struct Handles {
    CURL* easy = nullptr;
    CURLM* multi = nullptr;
    // The origins its multi handle last got replies from: a request goes
    // where a connection to its origin is likely kept.
    std::vector<std::string> origins;
};

// Which pair a request wants from the pool.
enum class Want {
    kConnected,  // one that reached the request's origin, or any
    kFresh,      // one that did not: a further connection is to be made
};

bool Reached(const Handles& handles, const std::string& origin) {
    return std::find(handles.origins.begin(), handles.origins.end(), origin) !=
           handles.origins.end();
}

class HandlePool {
public:
    HandlePool() : m_share(curl_share_init()) {
        if (m_share != nullptr) {
            curl_share_setopt(m_share, CURLSHOPT_LOCKFUNC, &Lock);
            curl_share_setopt(m_share, CURLSHOPT_UNLOCKFUNC, &Unlock);
            curl_share_setopt(m_share, CURLSHOPT_USERDATA, this);
            curl_share_setopt(m_share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
            curl_share_setopt(m_share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        }
    }
    ~HandlePool() {
        for (Handles& handles : m_idle) {
            Release(handles);
        }
        if (m_share != nullptr) {
            curl_share_cleanup(m_share);
        }
    }

    // A handle with no options set and its multi handle, the connections
    // kept; nulls when libcurl cannot make them.
    Handles Take(const std::string& origin, Want want) {
        Handles handles;
        {
            std::lock_guard lock(m_mutex);
            // The latest given back that fits: its connections are the freshest.
            for (auto it = m_idle.rbegin(); it != m_idle.rend(); ++it) {
                if (Reached(*it, origin) == (want == Want::kConnected)) {
                    handles = std::move(*it);
                    m_idle.erase(std::next(it).base());
                    break;
                }
            }
            if (handles.easy == nullptr && want == Want::kConnected && !m_idle.empty()) {
                handles = std::move(m_idle.back());
                m_idle.pop_back();
            }
        }
        if (handles.easy != nullptr) {
            curl_easy_reset(handles.easy);  // options go, connections and caches stay
        } else {
            handles = {curl_easy_init(), curl_multi_init(), {}};
            if (handles.easy == nullptr || handles.multi == nullptr) {
                Release(handles);
                return {};
            }
        }
        if (m_share != nullptr) {
            curl_easy_setopt(handles.easy, CURLOPT_SHARE, m_share);
        }
        return handles;
    }

    // How many idle pairs reached `origin`.
    std::size_t IdleReaching(const std::string& origin) {
        std::lock_guard lock(m_mutex);
        return static_cast<std::size_t>(std::count_if(
            m_idle.begin(), m_idle.end(), [&](const Handles& h) { return Reached(h, origin); }));
    }

    void Give(Handles handles) {
        std::lock_guard lock(m_mutex);
        if (m_idle.size() < kMaxIdle) {
            m_idle.push_back(std::move(handles));
            return;
        }
        Release(handles);
    }

private:
    // Enough for the parts of a session and the name checks of a run's files.
    static constexpr std::size_t kMaxIdle = 32;

    static void Release(Handles& handles) {
        if (handles.easy != nullptr) {
            curl_easy_cleanup(handles.easy);
        }
        if (handles.multi != nullptr) {
            curl_multi_cleanup(handles.multi);
        }
        handles = {};
    }

    static void Lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
        static_cast<HandlePool*>(self)->m_locks[data].lock();
    }
    static void Unlock(CURL*, curl_lock_data data, void* self) {
        static_cast<HandlePool*>(self)->m_locks[data].unlock();
    }

    CURLSH* m_share;
    std::mutex m_mutex;
    std::vector<Handles> m_idle;
    std::mutex m_locks[CURL_LOCK_DATA_LAST];
};

HandlePool& Pool() {
    static HandlePool pool;
    return pool;
}

// A pooled pair for one request; back to the pool when the request ends,
// with the request's origin noted when a reply came over it.
struct PooledHandle {
    PooledHandle(std::string origin_, Want want)
        : origin(std::move(origin_)), handles(Pool().Take(origin, want)) {}
    ~PooledHandle() {
        if (handles.easy == nullptr) {
            return;
        }
        auto& origins = handles.origins;
        origins.erase(std::remove(origins.begin(), origins.end(), origin), origins.end());
        if (replied && !origin.empty()) {
            // As many as its multi handle keeps connections (four for one transfer).
            if (origins.size() >= kOriginsKept) {
                origins.erase(origins.begin());
            }
            origins.push_back(origin);
        }
        Pool().Give(std::move(handles));
    }
    PooledHandle(const PooledHandle&) = delete;
    PooledHandle& operator=(const PooledHandle&) = delete;

    static constexpr std::size_t kOriginsKept = 4;
    std::string origin;
    Handles handles;
    bool replied = false;
};

// "scheme://host:port" of a URL, as connections are told apart; empty when
// it cannot be split.
std::string OriginOf(const std::string& url) {
    const std::optional<UrlParts> parts = SplitUrl(url);
    if (!parts) {
        return {};
    }
    std::string host = parts->host;
    std::transform(host.begin(), host.end(), host.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return parts->scheme + "://" + host + ":" + std::to_string(parts->port);
}

// The body of a request that streams it (HttpRequest::bodyReader).
size_t ReadBody(char* buffer, size_t size, size_t count, void* user) try {
    const auto* request = static_cast<const HttpRequest*>(user);
    return request->bodyReader(buffer, size * count);
} catch (...) {
    return CURL_READFUNC_ABORT;
}

// A body (or a multipart file part) read at offsets, from where libcurl is.
struct FilePartReader {
    const ReadAt* read;
    std::uint64_t size = 0;
    std::uint64_t offset = 0;
    bool* unreadable;
};

size_t ReadFilePart(char* buffer, size_t size, size_t count, void* user) try {
    auto* reader = static_cast<FilePartReader*>(user);
    const std::size_t n = static_cast<std::size_t>(
        std::min<std::uint64_t>(size * count, reader->size - reader->offset));
    if (n > 0 && !(*reader->read)(reader->offset, buffer, n)) {
        *reader->unreadable = true;
        return CURL_READFUNC_ABORT;
    }
    reader->offset += n;
    return n;
} catch (...) {
    return CURL_READFUNC_ABORT;
}

int SeekFilePart(void* user, curl_off_t offset, int origin) {
    auto* reader = static_cast<FilePartReader*>(user);
    if (origin != SEEK_SET || offset < 0 || static_cast<std::uint64_t>(offset) > reader->size) {
        return CURL_SEEKFUNC_CANTSEEK;
    }
    reader->offset = static_cast<std::uint64_t>(offset);
    return CURL_SEEKFUNC_OK;
}

struct ProgressState {
    const HttpRequest* request;
    std::uint64_t sent = 0;
    std::uint64_t total = 0;
    bool stopped = false;
    bool bodySent = false;
};

// Asks the request's progress function whether to go on, with the body's
// count as libcurl last gave it; true to go on.
bool GoOn(ProgressState& state) {
    if (state.request->progress && !state.request->progress(state.sent, state.total)) {
        state.stopped = true;
    }
    return !state.stopped;
}

int ReportProgress(void* user, curl_off_t, curl_off_t, curl_off_t ultotal, curl_off_t ulnow) try {
    auto* state = static_cast<ProgressState*>(user);
    state->sent = static_cast<std::uint64_t>(std::max<curl_off_t>(ulnow, 0));
    state->total = static_cast<std::uint64_t>(std::max<curl_off_t>(ultotal, 0));
    state->bodySent = state->total > 0 && state->sent >= state->total;
    return GoOn(*state) ? 0 : 1;
} catch (...) {
    return 1;
}

// How often a request looks at its progress function when libcurl has
// nothing to say: a caller's stop is seen within this, in every phase
// (resolving, connecting, TLS, sending, waiting for the reply).
constexpr auto kLookInterval = std::chrono::milliseconds(100);

// The transfer of `easy`, in `multi`, to its end or until the progress
// function stops it (then CURLE_ABORTED_BY_CALLBACK: the connection is
// closed, never reused).
CURLcode Transfer(CURLM* multi, CURL* easy, ProgressState& progress) {
    if (curl_multi_add_handle(multi, easy) != CURLM_OK) {
        return CURLE_FAILED_INIT;
    }
    CURLcode result = CURLE_OK;
    bool over = false;
    auto looked = std::chrono::steady_clock::now();
    while (!over) {
        int running = 0;
        if (curl_multi_perform(multi, &running) != CURLM_OK) {
            result = CURLE_FAILED_INIT;
            break;
        }
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
            if (message->msg == CURLMSG_DONE && message->easy_handle == easy) {
                result = message->data.result;
                over = true;
            }
        }
        if (over || running == 0) {
            break;
        }
        // libcurl calls the function as the body goes; while it waits (for
        // a connection, for the reply) this asks it instead.
        if (const auto now = std::chrono::steady_clock::now(); now - looked >= kLookInterval) {
            looked = now;
            if (!GoOn(progress)) {
                result = CURLE_ABORTED_BY_CALLBACK;
                break;
            }
        }
        if (curl_multi_poll(multi, nullptr, 0, static_cast<int>(kLookInterval.count()), nullptr) !=
            CURLM_OK) {
            result = CURLE_FAILED_INIT;
            break;
        }
    }
    curl_multi_remove_handle(multi, easy);
    return result;
}

// Just before each try goes out, once its connection is up: the late header
// (HttpRequest::lateHeader), added to the header list libcurl was given,
// which it reads only as it writes the request, after this has run; and,
// for a request that may store something, no second try. libcurl sends a
// request again by itself on a fresh connection when a kept one died before
// any reply, even after the whole body went, which the server may have
// taken; the caller is told instead, and decides.
std::atomic<curl_off_t> g_lastConnectMicroseconds{0};

struct BeforeSend {
    const HttpRequest* request;
    curl_slist* headers;
    CURL* easy = nullptr;
    int tries = 0;
    bool added = false;
    bool refused = false;        // the late header was not given
    bool resendRefused = false;  // libcurl's own second try was refused
};

int PrepareSend(void* user, char*, char*, int, int) try {
    auto* before = static_cast<BeforeSend*>(user);
    if (before->tries == 0) {
        curl_off_t connect = 0;
        curl_easy_getinfo(before->easy, CURLINFO_CONNECT_TIME_T, &connect);
        if (connect > 0) {
            g_lastConnectMicroseconds = connect;
        }
        if (before->request->connected) {
            before->request->connected(static_cast<double>(connect) / 1e6);
        }
    }
    if (before->tries++ > 0 && before->request->mayStore) {
        before->resendRefused = true;
        return CURL_PREREQFUNC_ABORT;
    }
    if (!before->request->lateHeader || before->added) {
        return CURL_PREREQFUNC_OK;  // the same request again, on a fresh connection
    }
    const std::optional<std::string> header = before->request->lateHeader();
    if (!header) {
        before->refused = true;
        return CURL_PREREQFUNC_ABORT;
    }
    if (before->headers == nullptr ||
        curl_slist_append(before->headers, header->c_str()) == nullptr) {
        return CURL_PREREQFUNC_ABORT;
    }
    before->added = true;
    return CURL_PREREQFUNC_OK;
} catch (...) {
    return CURL_PREREQFUNC_ABORT;
}

// Failures before any reply that a later try may not meet.
bool IsTransient(CURLcode result) {
    switch (result) {
        case CURLE_COULDNT_CONNECT:
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_OPERATION_TIMEDOUT:
        case CURLE_PARTIAL_FILE:
        case CURLE_GOT_NOTHING:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM:
            return true;
        default:
            return false;
    }
}

}  // namespace

std::uint64_t ShareSent(std::uint64_t sent, std::uint64_t total, std::uint64_t part) {
    if (total == 0) {
        return 0;
    }
    if (sent >= total) {
        return part;
    }
    return std::min(part, static_cast<std::uint64_t>(double(sent) / double(total) * double(part)));
}

namespace {

HttpResponse PerformOnce(const HttpRequest& request, const ConnectionOptions& options, Want want);

}  // namespace

namespace {

HttpResponse PerformRecorded(const HttpRequest& request, const ConnectionOptions& options,
                             Want want) {
    const auto started = std::chrono::steady_clock::now();
    HttpResponse response = PerformOnce(request, options, want);
    if (kivo::diag::RequestsRecorded()) {
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
        kivo::diag::RecordRequest(request.method, request.url, response.status, took.count(),
                                  response.error);
    }
    return response;
}

}  // namespace

HttpResponse Perform(const HttpRequest& request, const ConnectionOptions& options) {
    return PerformRecorded(request, options, Want::kConnected);
}

double LastConnectSeconds() {
    return static_cast<double>(g_lastConnectMicroseconds.load()) / 1e6;
}

void KeepConnections(const std::string& url, int count, const ConnectionOptions& options,
                     const Progress& goOn) {
    OpenConnections(url, count - static_cast<int>(Pool().IdleReaching(OriginOf(url))), options,
                    goOn);
}

void OpenConnections(const std::string& url, int missing, const ConnectionOptions& options,
                     const Progress& goOn) {
    HttpRequest request;
    request.method = "OPTIONS";
    request.url = url;
    request.timeLimitSeconds = kOpeningSeconds;
    request.progress = goOn;
    std::vector<std::jthread> opening;  // joined on the way out, whatever happens
    try {
        for (int i = 1; i < missing; ++i) {
            opening.emplace_back([&] { PerformRecorded(request, options, Want::kFresh); });
        }
    } catch (...) {
        // No thread to spare: the ones under way, and this one, open what they can.
    }
    if (missing > 0) {
        PerformRecorded(request, options, Want::kFresh);
    }
}

namespace {

HttpResponse PerformOnce(const HttpRequest& request, const ConnectionOptions& options, Want want) {
    HttpResponse response;
    PooledHandle pooled(OriginOf(request.url), want);
    if (pooled.handles.easy == nullptr) {
        response.error = "The network library could not start.";
        return response;
    }
    CURL* h = pooled.handles.easy;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    if (CURLcode policy = ApplyConnectionPolicy(h, request.url, options); policy != CURLE_OK) {
        response.error = DescribeCurlError(policy, errorBuffer);
        return response;
    }

    CurlHeaders headers(nullptr, &curl_slist_free_all);
    for (const std::string& header : request.headers) {
        headers.reset(curl_slist_append(headers.release(), header.c_str()));
    }
    // Upload servers answer large bodies without a "100 Continue" to wait for.
    headers.reset(curl_slist_append(headers.release(), "Expect:"));
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    BeforeSend before{&request, headers.get(), h};
    curl_easy_setopt(h, CURLOPT_PREREQFUNCTION, &PrepareSend);
    curl_easy_setopt(h, CURLOPT_PREREQDATA, &before);

    CurlMime mime(nullptr, &curl_mime_free);
    bool unreadable = false;
    std::vector<FilePartReader> readers;
    readers.reserve(request.form.size() + 1);
    if (!request.form.empty()) {
        mime.reset(curl_mime_init(h));
        for (const FormPart& form : request.form) {
            curl_mimepart* part = curl_mime_addpart(mime.get());
            curl_mime_name(part, form.name.c_str());
            if (!form.fileReader) {
                curl_mime_data(part, form.data.data(), form.data.size());
                continue;
            }
            FilePartReader& reader = readers.emplace_back(
                FilePartReader{&form.fileReader, form.fileSize, 0, &unreadable});
            curl_mime_data_cb(part, static_cast<curl_off_t>(form.fileSize), &ReadFilePart,
                              &SeekFilePart, nullptr, &reader);
            curl_mime_filename(part, form.fileName.c_str());
            curl_mime_type(part, "application/octet-stream");
        }
        curl_easy_setopt(h, CURLOPT_MIMEPOST, mime.get());
    } else if (request.bodyAt) {
        FilePartReader& reader =
            readers.emplace_back(FilePartReader{&request.bodyAt, request.bodySize, 0, &unreadable});
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        curl_easy_setopt(h, CURLOPT_READFUNCTION, &ReadFilePart);
        curl_easy_setopt(h, CURLOPT_READDATA, &reader);
        curl_easy_setopt(h, CURLOPT_SEEKFUNCTION, &SeekFilePart);
        curl_easy_setopt(h, CURLOPT_SEEKDATA, &reader);
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.bodySize));
    } else if (request.bodyReader) {
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        curl_easy_setopt(h, CURLOPT_READFUNCTION, &ReadBody);
        curl_easy_setopt(h, CURLOPT_READDATA, &request);
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.bodySize));
    } else if (request.method != "GET" && request.method != "DELETE") {
        const std::string_view body =
            request.bodyView.empty() ? std::string_view(request.body) : request.bodyView;
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.data());
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    }
    // Large bodies go out in large writes: fewer system calls and TLS records.
    if (!request.form.empty() || request.bodyReader || request.bodyAt ||
        std::max(request.body.size(), request.bodyView.size()) > (1u << 20)) {
        curl_easy_setopt(h, CURLOPT_UPLOAD_BUFFERSIZE, 1L << 20);
    }
    if (request.method != "GET" && request.method != "POST") {
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }

    Collector collector{&response, request.maxReplyBytes};
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &CollectBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &collector);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &CollectHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &collector);
    curl_easy_setopt(h, CURLOPT_TIMEOUT, request.timeLimitSeconds);
    ProgressState progress{&request};
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &ReportProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &progress);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);

    CURLcode result = Transfer(pooled.handles.multi, h, progress);
    response.bodySent = progress.bodySent;
    if (response.tooLarge) {
        response.status = 0;
        response.body.clear();
        response.headers.clear();
        response.error = "The server's reply was larger than expected.";
        return response;
    }
    if (result != CURLE_OK) {
        // The error buffer names the peer, never a header or a body, so no
        // token can end up in the text.
        response.error = errorBuffer[0] != '\0' ? errorBuffer : curl_easy_strerror(result);
        response.bodyUnreadable = unreadable || result == CURLE_READ_ERROR;
        response.stopped = (progress.stopped || before.refused) && !response.bodyUnreadable;
        response.transient = !response.bodyUnreadable && !response.stopped &&
                             (IsTransient(result) || before.resendRefused);
        // What the first try sent is not known for sure: it may have gone whole.
        response.bodySent = response.bodySent || before.resendRefused;
        response.status = 0;
        response.body.clear();
        return response;
    }
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
    pooled.replied = response.status != 0;
    return response;
}

}  // namespace

}  // namespace kivo::net
