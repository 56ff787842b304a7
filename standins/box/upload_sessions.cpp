/*
 * Answers the requests of a chunked upload: creating a session, taking its parts, committing,
 * aborting and reporting on it. A request on a session goes through Admit, which asks the gate
 * first and then hands back a copy of the session, so handlers work on a snapshot and take mutex_
 * again for short changes to the live entry. The Assembly is the exception: the copies share one
 * through a shared_ptr, so file writes and the running hash reach the same object. A commit needs
 * the kept parts to cover the whole file and to be listed by the client, then the digest to match,
 * and only then gives the file to the tree.
 */
#include "upload_sessions.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>

#include "digests.h"
#include "text_codec.h"
#include "upload_checks.h"

namespace kivo::standin::box {
namespace {

namespace fs = std::filesystem;

// Seven days, 604800 seconds, added to the clock at creation; Admit refuses the session from that
// very second on.
constexpr std::time_t kSessionLifetime = 7 * 24 * 3600;
// 4 MiB, well above the 64 KiB allowed for a create body, because a commit lists each part with
// four members.
constexpr size_t kMaxCommitBody = 4u << 20;
// Creation opens the file under this name and the commit links it from there, so both must use the
// same one.
constexpr const char* kAssembledFile = "data";

// Used for the reply to a part, the part list and the list a commit is compared with. As all three
// have one shape, a client can send back what it was given and match.
Json PartJson(uint64_t offset, uint64_t size, const std::string& id, const std::string& sha1) {
    return Json{{"part_id", id}, {"offset", offset}, {"size", size}, {"sha1", sha1}};
}

}  // namespace

UploadSessions::UploadSessions(const BoxOptions& options, UploadGate& gate, FileTree& tree,
                               std::string origin)
    : options_(options), gate_(gate), tree_(tree), origin_(std::move(origin)) {}

// Uploading a part, aborting and asking the status share one address and differ by method alone.
// num_parts_processed counts the parts kept, not those still coming in.
Json UploadSessions::SessionJson(const Session& session) const {
    const std::string& origin =
        options_.sessionEndpointsOrigin.empty() ? origin_ : options_.sessionEndpointsOrigin;
    // One arm makes a new string, so the result is a temporary; binding it to a const reference
    // keeps it alive to the end of the function.
    const std::string& path = options_.sessionEndpointsPath.empty()
                                  ? std::string("/api/2.0/files/upload_sessions")
                                  : options_.sessionEndpointsPath;
    std::string base = origin + path + "/" + session.id;
    return Json{{"id", session.id},
                {"type", "upload_session"},
                {"session_expires_at", Rfc3339(session.expires)},
                {"part_size", session.partSize},
                {"total_parts", session.totalParts},
                {"num_parts_processed", session.parts.size()},
                {"session_endpoints", Json{{"upload_part", base},
                                           {"commit", base + "/commit"},
                                           {"abort", base},
                                           {"list_parts", base + "/parts"},
                                           {"status", base},
                                           {"log_event", base + "/log"}}}};
}

// An empty fileId means a new file, which needs a folder and a name; otherwise the session brings
// a new version of that file. Checks come before the counters and the disk, so a refused request
// uses up no option count and leaves no folder behind.
void UploadSessions::HandleCreate(Exchange& exchange, const std::string& fileId) {
    std::optional<std::string> token = gate_.Admit(exchange, true);
    if (!token) {
        return;
    }
    std::optional<Json> body = ReadJsonObject(exchange, 65536);
    // The unsigned test also turns away negative and fractional sizes, so the get below cannot
    // wrap around.
    if (!body || !body->contains("file_size") || !(*body)["file_size"].is_number_unsigned()) {
        ReplyError(exchange, {400, "bad_request", "'file_size' is required", nullptr},
                   gate_.RetryAfter());
        return;
    }
    Session session;
    session.fileSize = (*body)["file_size"].get<uint64_t>();
    session.fileId = fileId;
    if (auto name = body->find("file_name"); name != body->end() && name->is_string()) {
        session.fileName = name->get<std::string>();
    }
    if (fileId.empty()) {
        if (auto folder = body->find("folder_id"); folder != body->end() && folder->is_string()) {
            session.folderId = folder->get<std::string>();
        }
        if (session.fileName.empty() || session.folderId.empty()) {
            ReplyError(exchange,
                       {400, "bad_request", "'folder_id' and 'file_name' are required", nullptr},
                       gate_.RetryAfter());
            return;
        }
    }
    // The minimum itself is allowed: 20000000 bytes pass, 19999999 do not.
    if (session.fileSize < kMinFileSize) {
        ReplyError(exchange,
                   {400, "file_size_too_small",
                    "File size is less than minimum allowed for this API", nullptr},
                   gate_.RetryAfter());
        return;
    }
    UploadTarget target{session.folderId, fileId, session.fileName, session.fileSize};
    if (auto error = CheckTarget(tree_, options_, target)) {
        ReplyError(exchange, *error, gate_.RetryAfter());
        return;
    }
    session.id = RandomText("0123456789ABCDEF", 32);
    {
        std::lock_guard guard(mutex_);
        // The first sessions, as many as the option counts, get its part size, and the rest keep
        // kPartSize. The second option reads the same counter without raising it, so both count
        // the same sessions.
        if (++created_ <= options_.partSize.count) {
            session.partSize = options_.partSize.value;
        }
        if (created_ <= options_.expireSessionAfterParts.count) {
            session.partsBeforeExpiry = options_.expireSessionAfterParts.value;
        }
    }
    // Division rounded up. With 20000000 bytes and parts of 8388608, two whole parts leave 3222784
    // bytes, so the total is 3.
    session.totalParts =
        session.fileSize / session.partSize + (session.fileSize % session.partSize != 0);
    session.expires = std::time(nullptr) + kSessionLifetime;
    std::error_code ec;
    fs::create_directories(tree_.SessionFolder(session.id), ec);
    // A folder that could not be made counts as a failed open, so one check covers both. The file
    // is opened for reading too, because the Assembly reads the parts back to hash them.
    const int fd = ec ? -1
                      : open((tree_.SessionFolder(session.id) / kAssembledFile).c_str(),
                             O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        ReplyError(exchange, {500, "", "", nullptr}, gate_.RetryAfter());
        return;
    }
    // From here the Assembly owns the descriptor and closes it.
    session.assembly = std::make_shared<Assembly>(fd, session.fileSize);
    Json reply = SessionJson(session);
    {
        // The session can be found only now, with its file open, and before the reply tells the
        // client its id. The lock is not held while the folder and file are made.
        std::lock_guard guard(mutex_);
        sessions_[session.id] = session;
    }
    gate_.Finish(exchange, *token, false);
    ReplyJson(exchange, 201, reply);
}

// Runs when the last Session copy is gone. A request still holding a copy therefore keeps a valid
// descriptor even if the session is discarded meanwhile.
UploadSessions::Assembly::~Assembly() {
    close(fd_);
}

// Takes no lock: pwrite names its own offset and leaves the file position alone, so parts at
// different offsets can be written at the same time. The loop carries on after short writes and
// interrupted calls.
bool UploadSessions::Assembly::WriteAt(uint64_t offset, std::string_view bytes) {
    for (size_t done = 0; done < bytes.size();) {
        ssize_t wrote = pwrite(fd_, bytes.data() + done, bytes.size() - done,
                               static_cast<off_t>(offset + done));
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote <= 0) {
            return false;
        }
        done += static_cast<size_t>(wrote);
    }
    return true;
}

bool UploadSessions::Assembly::Complete(uint64_t offset, uint64_t size) {
    std::lock_guard guard(mutex_);
    // Bytes before hashedUpTo_ are in the hash already and cannot be added again; a part starting
    // there is not queued.
    if (offset >= hashedUpTo_) {
        waiting_[offset] = size;
    }
    return HashWaitingParts();
}

// The parts that have come, read back from the file (from the page cache,
// as they were just written) once the bytes before them are hashed.
bool UploadSessions::Assembly::HashWaitingParts() {
    std::string buffer;
    // Runs with the Assembly's mutex held by Complete. Say the parts at 0 and 16777216 have come:
    // hashing stops at 8388608, where nothing waits. When the part at 8388608 arrives, the loop
    // takes it, finds the waiting one at 16777216 and reaches 20000000 in the same call.
    for (auto next = waiting_.find(hashedUpTo_); next != waiting_.end();
         next = waiting_.find(hashedUpTo_)) {
        buffer.resize(65536);
        for (uint64_t left = next->second; left > 0;) {
            ssize_t got = pread(fd_, buffer.data(), std::min<uint64_t>(left, buffer.size()),
                                static_cast<off_t>(hashedUpTo_));
            if (got < 0 && errno == EINTR) {
                continue;
            }
            // Zero means that the file ends before the part does, which is as much a failure as a
            // read error.
            if (got <= 0) {
                return false;
            }
            whole_.Update(std::string_view(buffer.data(), static_cast<size_t>(got)));
            hashedUpTo_ += static_cast<uint64_t>(got);
            left -= static_cast<uint64_t>(got);
        }
        waiting_.erase(next);
    }
    // Finish starts the stream anew, so a second call would replace the digest with that of no
    // data; it is taken once and kept.
    if (hashedUpTo_ == fileSize_ && !digest_) {
        digest_ = whole_.Finish();
    }
    return true;
}

// Locked because a part request on another thread may be setting the digest. Empty as long as a
// stretch of the file is not hashed.
std::optional<std::string> UploadSessions::Assembly::Digest() {
    std::lock_guard guard(mutex_);
    return digest_;
}

// The copy is made under the lock, so its parts and flags belong to one moment; later changes to
// the live session do not show in it. A nullopt means that the reply is already set and the caller
// just returns.
std::optional<UploadSessions::Admitted> UploadSessions::Admit(Exchange& exchange,
                                                              const std::string& sessionId,
                                                              bool upload, bool part) {
    std::optional<std::string> token = gate_.Admit(exchange, upload, part);
    if (!token) {
        return std::nullopt;
    }
    std::lock_guard guard(mutex_);
    auto session = sessions_.find(sessionId);
    if (session == sessions_.end()) {
        ReplyError(exchange, {404, "not_found", "Upload session not found", nullptr},
                   gate_.RetryAfter());
        return std::nullopt;
    }
    Session& live = session->second;
    // With a limit of 2, the first two part requests find counts 0 and 1 and pass. After that each
    // request on the session gets 410, a commit or a status request too, not just further parts.
    if (std::time(nullptr) >= live.expires ||
        (live.partsBeforeExpiry && live.partRequests >= *live.partsBeforeExpiry)) {
        ReplyError(exchange, {410, "session_expired", "Upload session has expired", nullptr},
                   gate_.RetryAfter());
        return std::nullopt;
    }
    live.partRequests += part ? 1 : 0;
    return Admitted{*token, live};
}

// Works in three steps: claim the offset under the lock, receive the body without it, then record
// the result under it again. Early refusals leave the body unread, and the server deals with it
// before sending the reply.
void UploadSessions::HandlePart(Exchange& exchange, const std::string& sessionId) {
    std::optional<Admitted> admitted = Admit(exchange, sessionId, true, true);
    if (!admitted) {
        return;
    }
    const Session& session = admitted->session;
    const HeaderList& headers = exchange.Request().headers;
    std::optional<ContentRange> range = ParseContentRange(headers.Get("Content-Range"));
    if (!range) {
        ReplyError(exchange, {400, "bad_request", "Missing or malformed Content-Range", nullptr},
                   gate_.RetryAfter());
        return;
    }
    // Both ends of the range are inclusive: 0 to 8388607 is 8388608 bytes. The part is the last
    // when the byte after it would be the file's total size.
    uint64_t size = range->last - range->first + 1;
    bool lastPart = range->last + 1 == range->total;
    // Parts start on part boundaries; all but the last are exactly one part long.
    const uint64_t partSize = session.partSize;
    // For 20000000 bytes in parts of 8388608, a part at 16777216 must run to the end with 3222784
    // bytes, while those at 0 and 8388608 must be full. Fixed starts keep parts from overlapping,
    // so the offset alone can identify a part.
    if (range->total != session.fileSize || range->first % partSize != 0 ||
        (lastPart ? size > partSize : size != partSize)) {
        ReplyError(exchange,
                   {416, "range_not_satisfiable",
                    "Part does not fit the upload session's part layout", nullptr},
                   gate_.RetryAfter());
        return;
    }
    std::optional<std::string> digest = ParseShaDigest(headers.Get("Digest"));
    if (!digest) {
        ReplyError(exchange, {400, "bad_request", "Missing or malformed Digest", nullptr},
                   gate_.RetryAfter());
        return;
    }
    // A part not seen before goes straight into the session's file as it
    // comes; one sent again is only hashed, to be compared with the first.
    bool fresh = false;
    {
        // The set lets one request at a time write an offset. A second one arriving meanwhile is
        // not fresh, so two bodies never mix in the same stretch of the file. The claim has to be
        // released below whatever the outcome, or the offset could not be sent again; that is why
        // the steps in between record errors instead of returning.
        std::lock_guard guard(mutex_);
        auto live = sessions_.find(sessionId);
        if (live != sessions_.end() && !live->second.parts.contains(range->first) &&
            !live->second.receiving.contains(range->first)) {
            live->second.receiving.insert(range->first);
            fresh = true;
        }
    }
    Sha1Stream sha1;
    uint64_t received = 0;
    bool written = true;
    bool cut = false;
    char buffer[65536];
    while (true) {
        long got = exchange.Body().Read(buffer, sizeof buffer);
        if (got < 0) {
            cut = true;
            break;
        }
        if (got == 0) {
            break;
        }
        // Bytes beyond the announced size are counted but neither hashed nor written; written,
        // they would run into the next part's stretch. The count alone then makes the length check
        // fail.
        if (received + static_cast<uint64_t>(got) <= size) {
            const std::string_view bytes(buffer, static_cast<size_t>(got));
            sha1.Update(bytes);
            if (fresh) {
                // After one failed write no more are tried, but the body is still read to its end
                // so that the length and digest errors can take precedence.
                written = written && session.assembly->WriteAt(range->first + received, bytes);
            }
        }
        received += static_cast<uint64_t>(got);
    }
    std::string actual = sha1.Finish();
    std::optional<ApiError> error;
    if (received != size) {
        error = ApiError{400, "bad_request", "Body length does not match Content-Range", nullptr};
    } else if (actual != *digest) {
        error = ApiError{400, "digest_mismatch", "The specified content digest does not match",
                         nullptr};
    } else if (!written) {
        error = ApiError{500, "", "", nullptr};
    }
    Part part{RandomText("0123456789ABCDEF", 8), range->first, size, HexLower(actual)};
    {
        std::lock_guard guard(mutex_);
        // Looked up again because the lock was free during the transfer and the session may have
        // been discarded since.
        auto live = sessions_.find(sessionId);
        if (live == sessions_.end()) {
            error = error ? error : ApiError{404, "not_found", "Upload session not found", nullptr};
        } else if (fresh) {
            // Released on failure too. An offset with no part recorded is then fresh for the next
            // request, which writes over whatever this one left.
            live->second.receiving.erase(range->first);
            if (!error && !cut) {
                live->second.parts[range->first] = part;
            }
        } else if (auto existing = live->second.parts.find(range->first);
                   !error && existing != live->second.parts.end() &&
                   existing->second.sha1Hex == part.sha1Hex && existing->second.size == size) {
            // The reply carries the id given the first time, not the one just drawn, so the
            // client's list still matches at commit.
            part = existing->second;  // the same part again is fine
        } else if (!error) {
            // Other bytes for a part uploaded before, or still coming in, are not.
            error = ApiError{416, "range_not_satisfiable", "Part overlaps a part uploaded before",
                             nullptr};
        }
    }
    // Comes after the claim is released, so a client that lost its connection can send the part
    // again.
    if (cut) {
        exchange.CutConnection();
        return;
    }
    // Called without mutex_, since hashing may read back several parts and would hold up the other
    // sessions. If it fails, the part is taken off the record again and the client gets an error.
    if (fresh && !error && !session.assembly->Complete(range->first, size)) {
        std::lock_guard guard(mutex_);
        if (auto live = sessions_.find(sessionId); live != sessions_.end()) {
            live->second.parts.erase(range->first);
        }
        error = ApiError{500, "", "", nullptr};
    }
    if (error) {
        ReplyError(exchange, *error, gate_.RetryAfter());
        return;
    }
    gate_.Finish(exchange, admitted->token, false);
    ReplyJson(exchange, 200,
              Json{{"part", PartJson(part.offset, part.size, part.id, part.sha1Hex)}});
}

// Each refusal up to the store leaves the session in place, so the client can correct its request
// and commit again.
void UploadSessions::HandleCommit(Exchange& exchange, const std::string& sessionId) {
    std::optional<Admitted> admitted = Admit(exchange, sessionId, true);
    if (!admitted) {
        return;
    }
    const Session& session = admitted->session;
    std::optional<std::string> digest = ParseShaDigest(exchange.Request().headers.Get("Digest"));
    std::optional<Json> body;
    // The body is read only if the Digest header could be parsed; the members are looked at only
    // if the body is an object.
    if (!digest || !(body = ReadJsonObject(exchange, kMaxCommitBody)) || !body->contains("parts") ||
        !(*body)["parts"].is_array()) {
        ReplyError(exchange,
                   {400, "bad_request", "A Digest and the list of parts are required", nullptr},
                   gate_.RetryAfter());
        return;
    }
    // The list must name exactly the parts received, in order, covering the file.
    Json expected = Json::array();
    uint64_t next = 0;
    for (const auto& [offset, part] : session.parts) {
        expected.push_back(PartJson(part.offset, part.size, part.id, part.sha1Hex));
        // Walks the parts by ascending offset and expects each to start where the last ended. With
        // 0 and 16777216 present but 8388608 missing, next goes from 8388608 to UINT64_MAX and no
        // longer equals the file size.
        next = offset == next ? next + part.size : UINT64_MAX;
    }
    bool listed = (*body)["parts"].size() == expected.size();
    for (size_t i = 0; listed && i < expected.size(); ++i) {
        const Json& given = (*body)["parts"][i];
        // These four members must be equal to the recorded ones; others the client adds to an
        // entry are ignored.
        for (const char* member : {"part_id", "offset", "size", "sha1"}) {
            listed = listed && given.is_object() && given.contains(member) &&
                     given[member] == expected[i][member];
        }
    }
    if (next != session.fileSize || !listed) {
        ReplyError(
            exchange,
            {400, "bad_request", "The parts listed do not match the parts uploaded", nullptr},
            gate_.RetryAfter());
        return;
    }
    // With commitAccepted the first well-formed commit gets 202 and sets the flag on the live
    // session, so the next one finds it in its copy and goes on. commitNeverReady answers 202 each
    // time. Nothing is stored in either case.
    if (options_.commitNeverReady || (options_.commitAccepted && !session.answeredAccepted)) {
        {
            std::lock_guard guard(mutex_);
            sessions_[sessionId].answeredAccepted = true;
        }
        exchange.Response().status = 202;
        exchange.Response().headers.Set("Retry-After", std::to_string(options_.retryAfter));
        return;
    }

    NewContent content;
    content.incoming = tree_.IncomingPath();
    content.size = session.fileSize;
    content.fileId = session.fileId;
    content.name = session.fileName;
    content.parentId = session.folderId;
    if (auto attributes = body->find("attributes");
        attributes != body->end() && attributes->is_object()) {
        // A name of its own: the file is stored under it, not the session's.
        if (auto name = attributes->find("name"); name != attributes->end()) {
            std::optional<ApiError> refused;
            if (!name->is_string()) {
                refused = ApiError{400, "bad_request", "Invalid value for 'name'", nullptr};
            } else {
                content.name = name->get<std::string>();
                refused = CheckName(content.name);
            }
            if (refused) {
                ReplyError(exchange, *refused, gate_.RetryAfter());
                return;
            }
        }
        // Unlike a bad name, a time that is not a string or not RFC 3339 is passed over and the
        // commit goes on without it.
        if (auto modified = attributes->find("content_modified_at");
            modified != attributes->end() && modified->is_string() &&
            IsRfc3339(modified->get<std::string>())) {
            content.contentModifiedAt = modified->get<std::string>();
        }
    }
    // A commit that does not match keeps the session's file for another try.
    const std::optional<std::string> actual = session.assembly->Digest();
    if (!actual || *actual != *digest) {
        ReplyError(exchange,
                   {400, "digest_mismatch", "The specified content digest does not match", nullptr},
                   gate_.RetryAfter());
        return;
    }
    // Placed after the last check on the request, so commits refused earlier do not use up the
    // count, and before the store, so that the store meets the taken name.
    TakeNameForCommit(session, content.name);
    content.sha1Hex = HexLower(*actual);
    std::error_code ignored;
    // A hard link gives the store a second name for the same data without copying it. The session
    // keeps its own name for the file, so a refused store needs only the incoming link removed and
    // the commit can be tried again. Both paths must be on one file system.
    if (link((tree_.SessionFolder(sessionId) / kAssembledFile).c_str(), content.incoming.c_str()) !=
        0) {
        ReplyError(exchange, {500, "", "", nullptr}, gate_.RetryAfter());
        return;
    }
    BoxFile stored;
    StoreResult result = tree_.Store(content, stored);
    if (auto error = StoreError(result, stored)) {
        fs::remove(content.incoming, ignored);
        ReplyError(exchange, *error, gate_.RetryAfter());
        return;
    }
    // With the option set, the session and its folder stay and can still be asked about after the
    // commit.
    if (!options_.keepCommittedSessions) {
        Discard(sessionId);
    }
    gate_.Finish(exchange, admitted->token, true);
    ReplyJson(exchange, 201, ListBody(stored));
}

void UploadSessions::TakeNameForCommit(const Session& session, const std::string& name) {
    if (!session.fileId.empty()) {
        return;  // a new version keeps the file's own name
    }
    {
        std::lock_guard guard(mutex_);
        // With the option at 1, the first commit of a new file counts 1 and makes the rival file;
        // the second counts 2 and returns. At 0 no rival file is made.
        if (++commits_ > options_.nameTakenAtCommit) {
            return;
        }
    }
    static constexpr std::string_view kTaker = "made while the upload session ran\n";
    NewContent taker;
    taker.incoming = tree_.IncomingPath();
    taker.sha1Hex = HexLower(Sha1(kTaker));
    taker.size = kTaker.size();
    taker.name = name;
    taker.parentId = session.folderId;
    // The stream is a temporary, destroyed at the end of the statement, so the bytes are flushed
    // and the file closed before Store is called.
    std::ofstream(taker.incoming, std::ios::binary) << kTaker;
    BoxFile ignored;
    if (tree_.Store(taker, ignored) != StoreResult::kCreated) {
        std::error_code gone;
        fs::remove(taker.incoming, gone);  // the name was taken already
    }
}

// The entry goes first, so no new request finds the session while its folder is being removed.
// Requests already under way keep the Assembly through their copy and go on with the open file,
// even with its name gone.
void UploadSessions::Discard(const std::string& sessionId) {
    {
        std::lock_guard guard(mutex_);
        sessions_.erase(sessionId);
    }
    std::error_code ignored;
    fs::remove_all(tree_.SessionFolder(sessionId), ignored);
}

// An unknown or expired session gets Admit's error, and nothing is removed.
void UploadSessions::HandleAbort(Exchange& exchange, const std::string& sessionId) {
    if (!Admit(exchange, sessionId, false)) {
        return;
    }
    Discard(sessionId);
    exchange.Response().status = 204;
}

void UploadSessions::HandleStatus(Exchange& exchange, const std::string& sessionId) {
    if (std::optional<Admitted> admitted = Admit(exchange, sessionId, false)) {
        ReplyJson(exchange, 200, SessionJson(admitted->session));
    }
}

void UploadSessions::HandleListParts(Exchange& exchange, const std::string& sessionId) {
    std::optional<Admitted> admitted = Admit(exchange, sessionId, false);
    if (!admitted) {
        return;
    }
    const Session& session = admitted->session;
    Json entries = Json::array();
    // The map is keyed by offset, so the entries come in file order, the order in which a commit
    // must list them.
    for (const auto& [offset, part] : session.parts) {
        entries.push_back(PartJson(part.offset, part.size, part.id, part.sha1Hex));
    }
    ReplyJson(exchange, 200,
              Json{{"entries", entries},
                   {"offset", 0},
                   {"limit", 1000},
                   {"total_count", session.parts.size()}});
}

}  // namespace kivo::standin::box
