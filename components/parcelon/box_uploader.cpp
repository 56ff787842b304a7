#include "box_uploader.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "box_wire.h"
#include "digest.h"
#include "digest_cache.h"
#include "http_request.h"
#include "part_digests.h"
#include "source_file.h"

namespace kivo::parcelon {
namespace {

using kivo::SourceFile;
using kivo::net::HttpRequest;
using kivo::net::HttpResponse;
using kivo::net::Perform;

// A request that failed before any usable reply: the file, the connection,
// or a reply that could not be read.
BoxError NoReply(std::string code, std::string message) {
    BoxError error;
    error.code = std::move(code);
    error.message = std::move(message);
    return error;
}

// Box's own refusal, as its status and body say it.
BoxError Refusal(ErrorSource source, const HttpResponse& response) {
    BoxError error = ParseBoxError(response.status, response.body);
    error.source = source;
    return error;
}

BoxError Unreadable() {
    return NoReply("file_unreadable", "The file could not be read, or changed while it was sent.");
}

BoxError Cancelled() {
    return NoReply(kCancelledCode, "The upload was cancelled.");
}

// Cancelled after a try that may have stored the file, before Box said.
BoxError CancelledUnsettled() {
    return NoReply(kCancelledCode,
                   "The upload was cancelled after all of it had gone; whether Box stored it is "
                   "not known.");
}

// The waits a run's name checks may take, repeats included.
constexpr int kNamesBudgetSeconds = 5;

// A cancel ends the upload within this long, a session's abort included.
constexpr auto kCancelBound = std::chrono::milliseconds(1600);
// Where the whole body of a request that may store the file has gone, its
// reply is awaited this long after a cancel, so that what is stored is known
// whenever Box says so in time.
constexpr auto kReplyGrace = std::chrono::milliseconds(1250);

// What a request may leave on Box's side, as far as sending it again and a
// cancel are concerned.
enum class Stores {
    kNothing,  // a part, a preflight, a session: it may go again, and stop at once
    kTheFile,  // a one-request upload or a commit
};

// The whole file is read in pieces of this size to be hashed: small enough to
// be hashed while still in the core's cache and for a cancel never to wait
// long behind one, large enough for few reads.
constexpr std::size_t kReadPiece = 256u << 10;

class Uploader {
public:
    Uploader(const UploaderConfig& config, const UploadRequest& request)
        : m_config(config), m_request(request) {
        m_outcome.tokens = {request.accessToken, request.refreshToken};
    }

    UploadOutcome Run() {
        std::string why;
        m_file = m_request.fileDescriptor >= 0 ? SourceFile::Borrow(m_request.fileDescriptor, why)
                                               : SourceFile::Open(m_request.filePath, why);
        if (!m_file) {
            return Fail(NoReply("file_unreadable", "The file could not be read: " + why));
        }
        m_size = m_file->Size();
        bool ok = m_size > m_config.singleRequestLimit ? UploadInSession() : UploadInOneRequest();
        m_outcome.succeeded = ok;
        return m_outcome;
    }

    // FindFreeNames: the files' names grouped, each group's asked in turn by
    // one of kNameChecksAtOnce workers, while the upload host's connections
    // are opened.
    NamesOutcome FreeNames(const std::vector<RunFile>& files) {
        NamesOutcome result;
        result.numbers.assign(files.size(), -1);
        std::map<std::string, std::vector<std::size_t>> groups;  // a name's files, in order
        std::set<std::string> own;  // the names the run's files come with
        for (std::size_t i = 0; i < files.size(); ++i) {
            groups[files[i].name].push_back(i);
            own.insert(files[i].name);
        }
        // A file alone with its name that goes in a session needs no asking:
        // its session's create is refused for a taken name before any byte
        // goes, over the connection the parts take next.
        std::vector<const std::pair<const std::string, std::vector<std::size_t>>*> queue;
        for (const auto& group : groups) {
            if (group.second.size() > 1 ||
                files[group.second[0]].size <= m_config.singleRequestLimit) {
                queue.push_back(&group);
            }
        }
        if (queue.empty()) {
            return Tokens(std::move(result));
        }
        std::vector<std::jthread> workers;  // joined before the numbers are read
        try {
            workers.emplace_back([&] {
                kivo::net::KeepConnections(m_config.endpoints.uploadBase + box_service::kUploadPath,
                                           UploadConnectionsFor(files), m_config.transport,
                                           StoppedByCancel({}, Stores::kNothing));
            });
        } catch (...) {
            // Only a head start is lost.
        }
        try {
            workers.emplace_back([&] { HashFirstOfRun(files); });
        } catch (...) {
        }
        // Most runs are settled by the root folder's names, one request;
        // the names it cannot settle are asked one by one.
        if (const std::optional<std::vector<int>> listed = NumbersFromRootNames(files)) {
            std::vector<const std::pair<const std::string, std::vector<std::size_t>>*> asking;
            for (const auto* group : queue) {
                for (const std::size_t index : group->second) {
                    result.numbers[index] = (*listed)[index];
                }
                if ((*listed)[group->second.back()] == kAskBox) {
                    asking.push_back(group);
                }
            }
            queue = std::move(asking);
        }
        std::atomic<std::size_t> next{0};
        auto work = [&] {
            for (std::size_t at = next++; at < queue.size(); at = next++) {
                CheckNames(queue[at]->first, queue[at]->second, own, files, result.numbers);
            }
        };
        try {
            for (std::size_t i = 1; i < std::min(queue.size(), kNameChecksAtOnce); ++i) {
                workers.emplace_back(work);
            }
        } catch (...) {
            // Fewer threads: this one does the rest.
        }
        work();
        for (std::jthread& worker : workers) {
            worker.join();
        }
        for (int& number : result.numbers) {
            number = std::max(number, -1);  // what only Box could say and did not
        }
        return Tokens(std::move(result));
    }

    // The run's numbers as one page of the root folder's names settles
    // them (kAskBox where it cannot); nothing when they did not come whole.
    std::optional<std::vector<int>> NumbersFromRootNames(const std::vector<RunFile>& files) {
        HttpRequest request =
            JsonRequest("GET", m_config.endpoints.apiBase + box_service::kRootNamesPath, "");
        request.maxReplyBytes = kivo::net::kListingReplyLimit;
        const Reply listed = Send(std::move(request), Stores::kNothing);
        if (listed.cancelled || listed.response.status != 200) {
            return std::nullopt;
        }
        const std::optional<FolderNames> page = ParseFolderNames(listed.response.body);
        if (!page || page->more) {
            return std::nullopt;
        }
        std::vector<std::string> names;
        for (const RunFile& file : files) {
            names.push_back(file.name);
        }
        return NumbersFromListing(names, page->names);
    }

    // `outcome` with the pair in force.
    NamesOutcome Tokens(NamesOutcome outcome) {
        std::lock_guard lock(m_tokenMutex);
        outcome.tokensChanged = m_outcome.tokensChanged;
        outcome.tokens = m_outcome.tokens;
        return outcome;
    }

    // OpenConnectionsFor: both hosts' at once.
    void OpenConnections(const std::vector<RunFile>& files) {
        std::set<std::string> names;
        for (const RunFile& file : files) {
            names.insert(file.name);
        }
        const auto goOn = StoppedByCancel({}, Stores::kNothing);
        std::jthread api([&] {
            kivo::net::KeepConnections(m_config.endpoints.apiBase + box_service::kPreflightPath,
                                       static_cast<int>(std::min(names.size(), kNameChecksAtOnce)),
                                       m_config.transport, goOn);
        });
        kivo::net::KeepConnections(m_config.endpoints.uploadBase + box_service::kUploadPath,
                                   UploadConnectionsFor(files), m_config.transport, goOn);
    }

    // The connections a run's uploads want of the upload host: one, or a
    // session's parts' when a file goes in one.
    int UploadConnectionsFor(const std::vector<RunFile>& files) const {
        const bool session = std::any_of(files.begin(), files.end(), [&](const RunFile& file) {
            return file.size > m_config.singleRequestLimit;
        });
        return session ? static_cast<int>(kPartsInFlight) : 1;
    }

    // What an upload that broke off leaves: the pair in force, whatever the failure.
    UploadOutcome BrokenOff() {
        std::lock_guard lock(m_tokenMutex);
        UploadOutcome outcome = m_outcome;
        outcome.succeeded = false;
        outcome.error = NoReply("internal_error", "The upload stopped unexpectedly.");
        return outcome;
    }

private:
    UploadOutcome Fail(BoxError error) {
        m_outcome.succeeded = false;
        m_outcome.error = std::move(error);
        return m_outcome;
    }

    bool Failed(BoxError error) {
        if (error.call.empty()) {
            error.call = m_call;
        }
        m_outcome.error = std::move(error);
        return false;
    }

    bool FailedWith(const HttpResponse& response) {
        if (response.status == 0 && response.bodyUnreadable) {
            return Failed(Unreadable());
        }
        if (response.status == 0 && (response.stopped || IsCancelled())) {
            return Failed(Cancelled());
        }
        if (response.status == 0) {
            return Failed(NoReply("network_error", response.error));
        }
        return Failed(Refusal(ErrorSource::kUpload, response));
    }

    bool FailedCancelled(bool outcomeUnknown) {
        m_outcome.outcomeUnknown = outcomeUnknown;
        return Failed(outcomeUnknown ? CancelledUnsettled() : Cancelled());
    }

    // A failure after a try that may have stored the file, which could not
    // be found out.
    bool FailedUnknown(const HttpResponse& response) {
        m_outcome.outcomeUnknown = true;
        return FailedAfterSend(response);
    }

    // Once cancelled, cancelled: the first time is kept, for the bounds that
    // count from it.
    bool IsCancelled() {
        if (m_cancelledAt.load() != 0) {
            return true;
        }
        if (!m_config.observer.cancelled || !m_config.observer.cancelled()) {
            return false;
        }
        std::int64_t none = 0;
        const std::int64_t now = std::chrono::steady_clock::now().time_since_epoch().count();
        m_cancelledAt.compare_exchange_strong(none, now != 0 ? now : 1);
        return true;
    }

    std::chrono::steady_clock::duration SinceCancel() const {
        return std::chrono::steady_clock::now().time_since_epoch() -
               std::chrono::steady_clock::duration(m_cancelledAt.load());
    }

    // A request's progress function that stops it once cancelled, in any
    // phase: at once, unless the whole body of one that may store the file
    // has gone, whose reply is then awaited for kReplyGrace.
    kivo::net::Progress StoppedByCancel(kivo::net::Progress inner, Stores stores) {
        return [this, inner = std::move(inner), stores](std::uint64_t sent, std::uint64_t total) {
            if (IsCancelled()) {
                const bool bodyGone = total > 0 && sent >= total;
                if (stores == Stores::kNothing || !bodyGone || SinceCancel() >= kReplyGrace) {
                    return false;
                }
            }
            return !inner || inner(sent, total);
        };
    }

    // What became of one request, as far as its caller is concerned.
    struct Reply {
        HttpResponse response;
        bool cancelled = false;
        bool outcomeUnknown = false;  // cancelled after a try that may have stored the file
        // This try may have stored the file (see MayHaveStored): whether it
        // did is for the caller to find out, before it sends it again.
        bool mayHaveStored = false;
        // Such a try may go again, its wait waited, once the file is found
        // not to be there.
        bool mayRetry = false;
    };

    static Reply CancelledReply(bool outcomeUnknown) {
        Reply reply;
        reply.cancelled = true;
        reply.outcomeUnknown = outcomeUnknown;
        return reply;
    }

    // Sends with the current access token; on 401 refreshes the pair once and
    // repeats; sends again as DecideRetry says (a rate limit, a server fault,
    // a broken link) within the file's one budget, unless cancelled
    // meanwhile. A try that may have stored the file is handed back instead
    // of being sent again (Reply::mayHaveStored).
    // Parts go up from several threads at once: the token pair and the one
    // refresh are shared under m_tokenMutex, the budget under m_budgetMutex.
    Reply Send(HttpRequest request, Stores stores) {
        const std::vector<std::string> baseHeaders = request.headers;

        request.progress = StoppedByCancel(std::move(request.progress), stores);
        request.mayStore = stores == Stores::kTheFile;
        for (;;) {
            if (IsCancelled()) {
                return CancelledReply(false);  // nothing more goes out
            }
            const std::string token = AccessToken();
            request.headers = baseHeaders;
            request.headers.push_back("Authorization: Bearer " + token);
            HttpResponse response = Perform(request, m_config.transport);
            if (response.status == 0 && response.stopped && IsCancelled()) {
                return CancelledReply(stores == Stores::kTheFile && response.bodySent);
            }
            if (response.status == 401) {
                std::lock_guard lock(m_tokenMutex);
                if (m_outcome.tokens.accessToken != token) {
                    continue;  // another part refreshed the pair meanwhile
                }
                if (!m_refreshed) {
                    m_refreshed = true;
                    if (!Refresh()) {
                        if (IsCancelled()) {
                            return CancelledReply(false);
                        }
                        return {m_refreshFailure};
                    }
                    continue;
                }
            }
            const Attempt attempt{response.status, response.headers["retry-after"],
                                  response.transient, response.bodySent,
                                  stores == Stores::kNothing};
            const RetryDecision retry = Decide(attempt);
            Reply reply{std::move(response)};
            reply.mayHaveStored = retry.mayHaveStored;
            if (!retry.retry) {
                return reply;
            }
            if (!Wait(retry.waitSeconds)) {
                return CancelledReply(retry.mayHaveStored);
            }
            if (retry.mayHaveStored) {
                reply.mayRetry = true;
                return reply;
            }
        }
    }

    // DecideRetry over the file's one budget, which a repeat takes from.
    RetryDecision Decide(const Attempt& attempt) {
        std::lock_guard lock(m_budgetMutex);
        const RetryDecision retry =
            DecideRetry(attempt, m_repeats, m_waited, m_config.retryBudgetSeconds);
        if (retry.retry) {
            ++m_repeats;
            m_waited += retry.waitSeconds;
        }
        return retry;
    }

    // DecideCommitWait over the same budget.
    std::optional<int> DecideCommit(const HttpResponse& response) {
        std::lock_guard lock(m_budgetMutex);
        const auto found = response.headers.find("retry-after");
        const std::optional<int> wait =
            DecideCommitWait(response.status, found != response.headers.end() ? found->second : "",
                             m_waited, m_config.retryBudgetSeconds);
        if (wait) {
            m_waited += *wait;
        }
        return wait;
    }

    // Waits, looking at the cancel ten times a second; false when cancelled.
    bool Wait(int seconds) {
        if (m_config.sleep) {
            m_config.sleep(seconds);
            return !IsCancelled();
        }
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (!IsCancelled()) {
            const auto left = until - std::chrono::steady_clock::now();
            if (left <= std::chrono::steady_clock::duration::zero()) {
                return true;
            }
            std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
                left, std::chrono::milliseconds(100)));
        }
        return false;
    }

    // What a reply to a request that stores the file (the one request, a
    // commit) means for the upload: its result when that ends it (success,
    // failure or cancel), else whether it goes again under the same name
    // (`sameName`) or under another, the name being taken by another file.
    struct Next {
        std::optional<bool> result;
        bool sameName = false;
    };

    // `unsettled`: the names a try may have stored the file under. A 409
    // there naming a file of these very bytes, the file's SHA-1 `sha1`,
    // names this upload's. A failure after such a try (this one, or an
    // earlier one, whose effects a later refusal may stem from: storage
    // full, the session gone) is looked into first: Box's preflight of the
    // name says whether the file is there.
    Next AfterStoringTry(const Reply& reply, const std::string& name, const std::string& sha1,
                         std::set<std::string>& unsettled) {
        if (reply.cancelled) {
            return {FailedCancelled(reply.outcomeUnknown)};
        }
        const HttpResponse& response = reply.response;
        if (response.status == 201 || response.status == 200) {
            return {true};
        }
        if (IsNameInUse(response.status, response.body)) {
            if (unsettled.contains(name) && ConflictingFileSha1(response.body) == sha1) {
                return {true};  // by this very file, which an earlier try stored
            }
            return {};
        }
        if (reply.mayHaveStored) {
            unsettled.insert(name);
        }
        if (!unsettled.contains(name)) {
            return {FailedAfterSend(response)};
        }
        const std::string call = m_call;
        m_call = "options_files_content";
        const Reply found =
            Send(JsonRequest("OPTIONS", m_config.endpoints.apiBase + box_service::kPreflightPath,
                             AttributesForNewFile(name)),
                 Stores::kNothing);
        m_call = call;
        if (found.cancelled) {
            return {FailedCancelled(true)};
        }
        if (found.response.status == 200) {
            return reply.mayRetry ? Next{std::nullopt, true} : Next{FailedAfterSend(response)};
        }
        const std::optional<std::string> theirs =
            IsNameInUse(found.response.status, found.response.body)
                ? ConflictingFileSha1(found.response.body)
                : std::nullopt;
        if (!theirs) {
            return {FailedUnknown(response)};
        }
        if (*theirs == sha1) {
            return {true};
        }
        return reply.mayRetry ? Next{} : Next{FailedAfterSend(response)};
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
        request.progress = StoppedByCancel({}, Stores::kNothing);
        HttpResponse response = Perform(request, m_config.transport);
        std::optional<TokenPair> pair;
        if (response.status == 200 && (pair = ParseTokenReply(response.body))) {
            m_outcome.tokens = *pair;
            m_outcome.tokensChanged = true;
            return true;
        }
        m_refreshFailure = response;
        if (response.stopped) {
            return false;  // cancelled: nothing was refused
        }
        m_refreshCall = "post_oauth2_token";
        // Reported as it came: the plug-in forgets the pair only when the
        // token endpoint itself says the grant is gone (invalid_grant).
        m_refreshError = response.status == 0 ? NoReply("network_error", response.error)
                         : response.status == 200
                             ? NoReply("bad_reply", "The token reply could not be read.")
                             : Refusal(ErrorSource::kToken, response);
        m_refreshError->call = m_refreshCall;
        return false;
    }

    // After Send: the error to report for a reply that is not the wanted one.
    bool FailedAfterSend(const HttpResponse& response) {
        if (m_refreshError) {
            return Failed(*m_refreshError);
        }
        return FailedWith(response);
    }

    // The whole file's SHA-1, read through the descriptor; nothing when it
    // cannot be read or the upload is cancelled meanwhile.
    std::optional<std::string> FileSha1Hex() {
        if (std::optional<std::string> ahead = TakeDigest(m_file->Identity())) {
            return ahead;  // worked out while the run's names were asked
        }
        return Sha1HexOf(*m_file);
    }

    std::optional<std::string> Sha1HexOf(const SourceFile& file) {
        Sha1 sha;
        std::vector<char> buffer(kReadPiece);
        for (std::uint64_t offset = 0; offset < file.Size(); offset += buffer.size()) {
            const auto n = static_cast<std::size_t>(
                std::min<std::uint64_t>(buffer.size(), file.Size() - offset));
            if (IsCancelled() || !file.ReadAt(offset, buffer.data(), n)) {
                return std::nullopt;
            }
            sha.Update(buffer.data(), n);
        }
        return ToHex(sha.Final());
    }

    // The digest of the run's first file that goes in one request, kept for
    // its upload (see FileSha1Hex); a file that changed meanwhile is not kept.
    void HashFirstOfRun(const std::vector<RunFile>& files) {
        const auto first = std::find_if(files.begin(), files.end(), [&](const RunFile& file) {
            return !file.path.empty() && file.size > 0 && file.size <= m_config.singleRequestLimit;
        });
        std::string why;
        std::optional<SourceFile> file;
        if (first == files.end() || !(file = SourceFile::Open(first->path, why))) {
            return;
        }
        const std::optional<std::string> digest = Sha1HexOf(*file);
        if (digest && file->Unchanged()) {
            KeepDigest(file->Identity(), *digest);
        }
    }

    // Follows a body that carries `fileBytes` of the file, in `slot`.
    kivo::net::Progress ProgressOf(std::uint64_t fileBytes, std::atomic<std::uint64_t>* slot) {
        return [this, fileBytes, slot](std::uint64_t sent, std::uint64_t total) {
            slot->store(kivo::net::ShareSent(sent, total, fileBytes));
            Publish();
            return true;
        };
    }

    // The bytes of accepted parts and of those under way: never less than
    // said before, though a part sent again starts from nothing.
    void Publish() {
        if (!m_config.observer.sent) {
            return;
        }
        std::lock_guard lock(m_progressMutex);
        std::uint64_t sent = m_accepted.load();
        for (const auto& slot : m_inFlight) {
            sent += slot.load();
        }
        sent = std::min(sent, m_size);
        if (sent > m_published) {
            m_published = sent;
            m_config.observer.sent(m_published);
        }
    }

    bool UploadInOneRequest() {
        // The digest is worked out while the connection is made: the request
        // waits for it only just before it goes out.
        const std::shared_future<std::optional<std::string>> hashing =
            std::async(std::launch::async, [this] { return FileSha1Hex(); }).share();
        auto digest = [&]() -> const std::optional<std::string>& { return hashing.get(); };
        auto upload = [&](const std::string& url, const std::string& attributes) {
            HttpRequest request;
            request.method = "POST";
            request.url = url;
            request.lateHeader = [&]() -> std::optional<std::string> {
                if (!digest()) {
                    return std::nullopt;  // nothing goes out
                }
                return "Content-MD5: " + *digest();
            };
            request.maxReplyBytes = kivo::net::kUploadReplyLimit;
            request.timeLimitSeconds = kivo::net::TransferSecondsFor(m_size);
            kivo::net::FormPart file{"file", "", {}, m_size, m_request.fileName};
            file.fileReader = [this](std::uint64_t offset, char* buffer, std::size_t size) {
                // A file changed since its digest was taken is not sent whole.
                return m_file->ReadAt(offset, buffer, size) &&
                       (offset + size < m_size || m_file->Unchanged());
            };
            // The attributes must come before the file, or Box refuses the upload.
            request.form = {{"attributes", attributes, {}, 0, ""}, std::move(file)};
            m_inFlight[0] = 0;
            request.progress = ProgressOf(m_size, &m_inFlight[0]);
            return Send(request, Stores::kTheFile);
        };
        const std::string url = m_config.endpoints.uploadBase + box_service::kUploadPath;
        int number = std::max(m_request.nameNumber, 0);  // the last numbered name asked for
        std::string name = NameNumbered(number);
        // The names a try may have stored the file under: a later 409 there
        // that names a file of these very bytes names this upload's.
        std::set<std::string> unsettled;
        for (;;) {
            m_call = "post_files_content";
            const Reply reply = upload(url, AttributesForNewFile(name));
            if (!digest()) {
                return Failed(IsCancelled() ? Cancelled() : Unreadable());
            }
            const Next next = AfterStoringTry(reply, name, *digest(), unsettled);
            if (next.result) {
                return *next.result;
            }
            if (next.sameName) {
                continue;
            }
            // Taken by another file: the first free numbered name, asked for
            // before the file is sent again, so nobody's file is ever
            // replaced. Box's other 409s are failures of their own: the file
            // is not sent again.
            const FreeName numbered = NextFreeName(number, reply);
            if (!numbered.name) {
                return numbered.last.cancelled ? FailedCancelled(false)
                                               : FailedAfterSend(numbered.last.response);
            }
            name = *numbered.name;
        }
    }

    // The first free numbered name after `number`, as preflights say; or the
    // reply to fail with: a preflight's refusal, a cancel, or `last` when no
    // number is left.
    struct FreeName {
        std::optional<std::string> name;
        Reply last;
    };
    FreeName NextFreeName(int& number, const Reply& last) {
        FreeName result{std::nullopt, last};
        while (number < kMaxNumberedNames) {
            const std::string candidate = NumberedName(m_request.fileName, ++number);
            m_call = "options_files_content";
            result.last = Send(
                JsonRequest("OPTIONS", m_config.endpoints.apiBase + box_service::kPreflightPath,
                            PreflightBody(candidate, m_size)),
                Stores::kNothing);
            if (result.last.cancelled) {
                return result;
            }
            if (IsNameInUse(result.last.response.status, result.last.response.body)) {
                continue;
            }
            if (result.last.response.status == 200) {
                m_call = "post_files_content";
                result.name = candidate;
            }
            return result;
        }
        return result;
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
        m_call = "post_files_upload_sessions";
        // While the create is in flight: the further connections the parts
        // will go over, and the first parts' digests.
        // The further connections the parts will go over, all at once while
        // the link is quiet (one opened once the parts fill it may lose its
        // first packets and wait a second for them): a few on a link without
        // latency, all on one with, as the last TCP connect's time says,
        // this create's when it is the first.
        std::jthread opener;
        std::size_t inFlight = kNearParts;
        auto openFor = [&](double connectSeconds) {
            if (opener.joinable()) {
                return;
            }
            inFlight = connectSeconds >= kFarConnectSeconds ? kPartsInFlight : kNearParts;
            try {
                opener = std::jthread([this, count = static_cast<int>(inFlight) - 1] {
                    kivo::net::KeepConnections(
                        m_config.endpoints.uploadBase + box_service::kUploadPath, count,
                        m_config.transport, StoppedByCancel({}, Stores::kNothing));
                });
            } catch (...) {
                inFlight = 1;  // no thread to spare: the create's connection alone
            }
        };
        if (const double known = kivo::net::LastConnectSeconds(); known > 0) {
            openFor(known);
        }
        auto creating = [&](const std::string& name) {
            HttpRequest request = JsonRequest("POST", sessions, SessionForNewFile(name, m_size));
            request.connected = openFor;
            return Send(std::move(request), Stores::kNothing).response;
        };
        std::atomic<bool> stopDigests{false};
        auto digestsOf = [&](std::uint64_t partSize) {
            return std::make_unique<PartDigests>(*m_file, m_size, partSize, [this, &stopDigests] {
                return stopDigests || IsCancelled();
            });
        };
        std::unique_ptr<PartDigests> digests = digestsOf(kUsualPartSize);
        // A session made twice, its first reply lost, only waits to expire.
        m_nextNumber = std::max(m_request.nameNumber, 0) + 1;
        m_sessionName = NameNumbered(m_nextNumber - 1);
        HttpResponse created = creating(m_sessionName);
        // A taken name: the first free numbered name (no file bytes are sent yet).
        while (IsNameInUse(created.status, created.body) && m_nextNumber <= kMaxNumberedNames &&
               !IsCancelled()) {
            m_sessionName = NumberedName(m_request.fileName, m_nextNumber++);
            created = creating(m_sessionName);
        }
        std::optional<UploadSession> session;
        if (created.status == 201) {
            session = ParseUploadSession(created.body);
        }
        if (!session) {
            if (IsCancelled() && created.status != 201) {
                return Failed(Cancelled());
            }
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
            BoxError refused = NoReply("session_endpoints_refused",
                                       "The upload session named addresses off the upload host.");
            refused.status = created.status;
            refused.source = ErrorSource::kUpload;
            return Failed(refused);
        }
        m_call = "put_files_upload_sessions_id";
        if (session->partSize != kUsualPartSize) {
            stopDigests = true;
            digests.reset();
            stopDigests = false;
            digests = digestsOf(session->partSize);
        }
        auto furtherParts = [&opener] {
            if (opener.joinable()) {
                opener.join();  // the connections opened meanwhile are the parts' to take
            }
        };
        openFor(kivo::net::LastConnectSeconds());  // a create that found no connect to time
        if (SendParts(*session, *urls, *digests, stopDigests, inFlight, furtherParts)) {
            return true;
        }
        // Leave nothing half-done behind on Box's side, cancelled or not; the
        // failure stays the one reported. After a cancel it has what is left
        // of the cancel's bound; a session left over expires on its own.
        HttpRequest abort = WithAuthorization(JsonRequest("DELETE", urls->abort, ""));
        abort.progress = [this](std::uint64_t, std::uint64_t) {
            return !IsCancelled() || SinceCancel() < kCancelBound;
        };
        Perform(abort, m_config.transport);
        return false;
    }

    HttpRequest WithAuthorization(HttpRequest request) {
        request.headers.push_back("Authorization: Bearer " + AccessToken());
        return request;
    }

    // A part of the file, as it goes out.
    struct Part {
        std::uint64_t offset = 0;
        std::uint64_t size = 0;
    };

    struct PartResult {
        HttpResponse response;
        std::optional<PartRecord> record;
    };

    // Sends a part straight from the file, once its digest is known; every
    // try reads it again from the file (the digest says whether it changed).
    PartResult SendPart(Part part, std::size_t index, std::size_t slot, const std::string& partUrl,
                        PartDigests& digests) {
        PartResult result;
        const std::optional<std::string> digest = digests.Part(index);
        if (!digest) {
            result.response.bodyUnreadable = digests.Unreadable();
            result.response.stopped = !result.response.bodyUnreadable;
            return result;
        }
        HttpRequest request;
        request.method = "PUT";
        request.url = partUrl;
        request.headers = {"Content-Type: application/octet-stream",
                           "Content-Range: " + ContentRange(part.offset, part.size, m_size),
                           "Digest: sha=" + *digest};
        request.maxReplyBytes = kivo::net::kUploadReplyLimit;
        request.timeLimitSeconds = kivo::net::TransferSecondsFor(part.size);
        request.bodySize = part.size;
        request.bodyAt = [this, part](std::uint64_t offset, char* buffer, std::size_t size) {
            return m_file->ReadAt(part.offset + offset, buffer, size);
        };
        request.progress = ProgressOf(part.size, &m_inFlight[slot]);
        // A part is the same bytes at the same place however often it goes:
        // one whose link broke goes again.
        result.response = Send(std::move(request), Stores::kNothing).response;
        if (result.response.status == 200) {
            result.record = ParsePartRecord(result.response.body);
        }
        {
            // Its bytes move from the wire's count to the accepted ones at once.
            std::lock_guard lock(m_progressMutex);
            m_inFlight[slot] = 0;
            if (result.record) {
                m_accepted += part.size;
            }
        }
        return result;
    }

    // The parts go up several at once, each on a thread of its own, while
    // the digests are worked out ahead of them on another.
    // `inFlight` of them at once, at most kPartsInFlight. `beforeFurther`
    // is called once the first part is under way: the others wait for it.
    bool SendParts(const UploadSession& session, const SessionEndpoints& urls, PartDigests& digests,
                   std::atomic<bool>& stopDigests, std::size_t inFlight,
                   const std::function<void()>& beforeFurther) {
        std::vector<PartRecord> parts;
        // A part's slot is taken again as soon as any part is done, not only
        // the oldest: the link never waits for a slow part to free it.
        std::mutex doneMutex;
        std::condition_variable doneCondition;
        std::deque<std::size_t> done;  // the slots whose part has ended
        // After what the parts use: an exception waits here for them to end.
        std::array<std::future<PartResult>, kPartsInFlight> flying;
        std::size_t busy = 0;
        std::optional<PartResult> failure;
        auto collectOne = [&] {
            std::size_t slot = 0;
            {
                std::unique_lock lock(doneMutex);
                doneCondition.wait(lock, [&] { return !done.empty(); });
                slot = done.front();
                done.pop_front();
            }
            --busy;
            PartResult result = flying[slot].get();
            if (result.record) {
                parts.push_back(*result.record);
            } else if (!failure) {
                failure = std::move(result);
                stopDigests = true;
            }
            return slot;
        };
        auto send = [&](Part part, std::size_t index, std::size_t slot) {
            // Said done however the part ends, an exception included.
            struct SayDone {
                std::size_t slot;
                std::mutex& mutex;
                std::condition_variable& condition;
                std::deque<std::size_t>& done;
                ~SayDone() {
                    std::lock_guard lock(mutex);
                    done.push_back(slot);
                    condition.notify_one();
                }
            } sayDone{slot, doneMutex, doneCondition, done};
            return SendPart(part, index, slot, urls.uploadPart, digests);
        };
        std::size_t index = 0;
        std::size_t freeSlot = 0;
        for (std::uint64_t offset = 0; offset < m_size && !failure && !IsCancelled();
             offset += session.partSize, ++index) {
            if (busy == inFlight) {
                freeSlot = collectOne();
            } else {
                freeSlot = busy;  // slots are taken in order until all are busy
            }
            if (failure) {
                break;
            }
            const Part part{offset, std::min(session.partSize, m_size - offset)};
            if (index == 1) {
                beforeFurther();
            }
            flying[freeSlot] = std::async(std::launch::async, send, part, index, freeSlot);
            ++busy;
        }
        while (busy > 0) {
            collectOne();
        }
        if (IsCancelled()) {
            return Failed(Cancelled());
        }
        if (failure) {
            return failure->response.status == 200
                       ? Failed(NoReply("bad_reply", "The uploaded part could not be read."))
                       : FailedAfterSend(failure->response);
        }
        const std::optional<std::string> whole = digests.Whole();
        const std::optional<std::string> wholeHex = digests.WholeHex();
        // What was sent is the file as it was opened, or nothing is stored.
        if (!whole || !wholeHex || !m_file->Unchanged()) {
            return Failed(Unreadable());
        }
        // Box wants the parts listed in the file's order.
        std::sort(parts.begin(), parts.end(),
                  [](const PartRecord& a, const PartRecord& b) { return a.offset < b.offset; });
        return Commit(urls.commit, *whole, *wholeHex, parts);
    }

    // `digest` and `sha1`: the whole file's SHA-1, in Base64 and in hex.
    bool Commit(const std::string& commitUrl, const std::string& digest, const std::string& sha1,
                const std::vector<PartRecord>& parts) {
        m_call = "post_files_upload_sessions_id_commit";
        std::string name;  // empty: the name the session was created with
        std::string storedAs = m_sessionName;
        // The names a commit may have stored the file under (see UploadInOneRequest).
        std::set<std::string> unsettled;
        for (;;) {
            HttpRequest request = JsonRequest("POST", commitUrl, CommitBody(parts, name));
            request.headers.push_back("Digest: sha=" + digest);
            const Reply reply = Send(request, Stores::kTheFile);
            if (!reply.cancelled && reply.response.status == 202) {
                // Box still assembles the parts: ask again as it says.
                const std::optional<int> wait = DecideCommit(reply.response);
                if (!wait) {
                    return FailedAfterSend(reply.response);
                }
                if (!Wait(*wait)) {
                    return FailedCancelled(false);
                }
                continue;
            }
            const Next next = AfterStoringTry(reply, storedAs, sha1, unsettled);
            if (next.result) {
                return *next.result;
            }
            if (next.sameName) {
                continue;
            }
            // The name was taken while the parts went up: the next free
            // numbered name, the parts already on Box's side.
            if (m_nextNumber > kMaxNumberedNames) {
                return FailedAfterSend(reply.response);
            }
            name = storedAs = NumberedName(m_request.fileName, m_nextNumber++);
        }
    }

    // The free names of the files `indices`, all named `name`, in turn: the
    // first free of the name and its numbered names, skipping the numbers
    // given already and the names other files of the run come with. A reply
    // that says neither free nor taken (or a cancel) leaves the rest unknown.
    void CheckNames(const std::string& name, const std::vector<std::size_t>& indices,
                    const std::set<std::string>& own, const std::vector<RunFile>& files,
                    std::vector<int>& numbers) {
        int number = 0;
        for (const std::size_t index : indices) {
            for (;; ++number) {
                if (number > kMaxNumberedNames) {
                    return;
                }
                const std::string candidate = number > 0 ? NumberedName(name, number) : name;
                if (number > 0 && own.contains(candidate)) {
                    continue;
                }
                const Reply reply = Send(
                    JsonRequest("OPTIONS", m_config.endpoints.apiBase + box_service::kPreflightPath,
                                PreflightBody(candidate, files[index].size)),
                    Stores::kNothing);
                if (!reply.cancelled && reply.response.status == 200) {
                    numbers[index] = number++;
                    break;
                }
                if (reply.cancelled || !IsNameInUse(reply.response.status, reply.response.body)) {
                    return;
                }
            }
        }
    }

    // A run of scans is asked in one round trip, over as many connections.
    static constexpr std::size_t kNameChecksAtOnce = 32;

    // The name numbered `number` (0: the file's own).
    std::string NameNumbered(int number) const {
        return number > 0 ? NumberedName(m_request.fileName, number) : m_request.fileName;
    }

    // While one connection waits for a part's reply, the others keep the
    // link busy; together they also leave TCP's slow start sooner. Measured
    // on links of 25 and 100 ms round trip: fewer leave the link idle, more
    // lose more to the queue.
    static constexpr std::size_t kPartsInFlight = 8;
    // On a link without latency these few keep it busy, and more would only
    // cost CPU (each connection's TLS set-up): all of them only when a TCP
    // connect to Box (about a round trip) took this long.
    static constexpr std::size_t kNearParts = 3;
    static constexpr double kFarConnectSeconds = 0.005;
    // The part size Box gives sessions; the first digests are worked out
    // with it while the create is in flight, and again if the reply differs.
    static constexpr std::uint64_t kUsualPartSize = 8u << 20;

    UploaderConfig m_config;
    const UploadRequest& m_request;
    std::optional<SourceFile> m_file;
    std::uint64_t m_size = 0;
    UploadOutcome m_outcome;
    // Progress: the bytes of accepted parts, and of each part on the wire.
    std::atomic<std::uint64_t> m_accepted{0};
    std::array<std::atomic<std::uint64_t>, kPartsInFlight> m_inFlight{};
    std::mutex m_progressMutex;
    std::uint64_t m_published = 0;
    std::mutex m_tokenMutex;
    bool m_refreshed = false;
    // The file's one budget: repeats and seconds waited, whichever request.
    std::mutex m_budgetMutex;
    int m_repeats = 0;
    int m_waited = 0;
    // When the cancel was first seen (steady clock ticks), 0 before.
    std::atomic<std::int64_t> m_cancelledAt{0};
    int m_nextNumber = 1;       // of the numbered names a session may still try
    std::string m_sessionName;  // the name the session was created with
    std::string m_call;         // the API's name of the request under way, for a failure's record
    std::string m_refreshCall;
    HttpResponse m_refreshFailure;
    std::optional<BoxError> m_refreshError;
};

// What the service said goes on without the secrets the upload held: those
// it was given, and a pair a refresh brought.
UploadOutcome WithoutSecrets(UploadOutcome outcome, const UploadRequest& request) {
    HideSecretsIn(outcome.error, {request.accessToken, request.refreshToken, request.clientSecret,
                                  outcome.tokens.accessToken, outcome.tokens.refreshToken});
    return outcome;
}

}  // namespace

NamesOutcome FindFreeNames(const UploaderConfig& config, const NamesRequest& request) {
    UploadRequest credentials;
    credentials.clientId = request.clientId;
    credentials.clientSecret = request.clientSecret;
    credentials.accessToken = request.accessToken;
    credentials.refreshToken = request.refreshToken;
    UploaderConfig checking = config;
    // A check that cannot be answered soon is left to the uploads.
    checking.retryBudgetSeconds = std::min(config.retryBudgetSeconds, kNamesBudgetSeconds);
    Uploader uploader(checking, credentials);
    try {
        return uploader.FreeNames(request.files);
    } catch (...) {
        NamesOutcome outcome;
        outcome.numbers.assign(request.files.size(), -1);
        const UploadOutcome left = uploader.BrokenOff();
        outcome.tokens = left.tokens;
        outcome.tokensChanged = left.tokensChanged;
        return outcome;
    }
}

void OpenConnectionsFor(const UploaderConfig& config, const std::vector<RunFile>& files) {
    try {
        const UploadRequest nobody;
        Uploader(config, nobody).OpenConnections(files);
    } catch (...) {
        // Only a head start is lost.
    }
}

UploadOutcome UploadToBox(const UploaderConfig& config, const UploadRequest& request) {
    Uploader uploader(config, request);
    try {
        return WithoutSecrets(uploader.Run(), request);
    } catch (...) {
        // Threads and buffers have been let go on the way here.
        return uploader.BrokenOff();
    }
}

}  // namespace kivo::parcelon
