// Chunked uploads: a session, its parts (each written into the session's
// file as it arrives), the commit that checks and keeps that file, and abort.
#pragma once

#include <cstdint>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "digests.h"

#include "box_options.h"
#include "file_tree.h"
#include "upload_gate.h"

namespace kivo::standin::box {

class UploadSessions {
public:
    static constexpr uint64_t kPartSize = 8388608;
    static constexpr uint64_t kMinFileSize = 20000000;

    UploadSessions(const BoxOptions& options, UploadGate& gate, FileTree& tree, std::string origin);

    // POST /api/2.0/files/upload_sessions, or /api/2.0/files/{fileId}/upload_sessions.
    void HandleCreate(Exchange& exchange, const std::string& fileId);
    // The session's own addresses, under /api/2.0/files/upload_sessions or
    // the path the options give sessions:
    // PUT …/{id}
    void HandlePart(Exchange& exchange, const std::string& sessionId);
    // POST …/{id}/commit
    void HandleCommit(Exchange& exchange, const std::string& sessionId);
    // DELETE …/{id}
    void HandleAbort(Exchange& exchange, const std::string& sessionId);
    // GET …/{id} and …/{id}/parts
    void HandleStatus(Exchange& exchange, const std::string& sessionId);
    void HandleListParts(Exchange& exchange, const std::string& sessionId);

private:
    struct Part {
        std::string id;
        uint64_t offset = 0;
        uint64_t size = 0;
        std::string sha1Hex;
    };
    // The session's file, put together at the parts' offsets, and the SHA-1 of
    // its beginning, advanced as parts arrive in order: the commit only
    // compares and keeps it, as a client's parts may come in any order and
    // reading the whole file again there would cost the client time.
    class Assembly {
    public:
        explicit Assembly(int fd, uint64_t fileSize) : fd_(fd), fileSize_(fileSize) {}
        ~Assembly();
        Assembly(const Assembly&) = delete;
        Assembly& operator=(const Assembly&) = delete;

        // Writes bytes of a part as they come; false when the file cannot be written.
        bool WriteAt(uint64_t offset, std::string_view bytes);
        // The part at `offset` has come whole and is kept: hashed now, or once
        // the bytes before it are.
        bool Complete(uint64_t offset, uint64_t size);
        // The SHA-1 of the whole file, once every byte of it has arrived.
        std::optional<std::string> Digest();

    private:
        bool HashWaitingParts();

        std::mutex mutex_;
        const int fd_;
        const uint64_t fileSize_;
        Sha1Stream whole_;
        uint64_t hashedUpTo_ = 0;
        std::map<uint64_t, uint64_t> waiting_;  // written, not yet hashed: offset → size
        std::optional<std::string> digest_;
    };
    struct Session {
        std::string id;
        std::string folderId;
        std::string fileId;
        std::string fileName;
        uint64_t fileSize = 0;
        uint64_t partSize = kPartSize;
        uint64_t totalParts = 0;
        std::time_t expires = 0;
        std::map<uint64_t, Part> parts;  // by offset
        std::set<uint64_t> receiving;    // offsets of parts still coming in
        bool answeredAccepted = false;
        std::shared_ptr<Assembly> assembly;
        // Part requests taken, and how many the session takes before it
        // expires (none: it lives out its time).
        uint64_t partRequests = 0;
        std::optional<uint64_t> partsBeforeExpiry;
    };

    // A request on a session that the gate let through (as an upload request
    // or not), with its access token and a copy of the session.
    struct Admitted {
        std::string token;
        Session session;
    };
    // nullopt with the reply set when the gate stops the request or the
    // session is unknown or expired. part: a part request, counted for the
    // session's expiry.
    std::optional<Admitted> Admit(Exchange& exchange, const std::string& sessionId, bool upload,
                                  bool part = false);
    Json SessionJson(const Session& session) const;
    void Discard(const std::string& sessionId);
    // For the first commits of new files (the options say how many): a file
    // of that name appears in the folder, as if someone had just made it.
    void TakeNameForCommit(const Session& session, const std::string& name);

    const BoxOptions& options_;
    UploadGate& gate_;
    FileTree& tree_;
    const std::string origin_;
    std::mutex mutex_;
    std::map<std::string, Session> sessions_;
    uint64_t created_ = 0;
    uint64_t commits_ = 0;  // commits of new files that reached the store
};

}  // namespace kivo::standin::box
