// Chunked uploads: a session, its parts (each kept on disk as it arrives),
// the commit that joins them, and abort.
#pragma once

#include <cstdint>
#include <ctime>
#include <map>
#include <mutex>
#include <string>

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
    // PUT /api/2.0/files/upload_sessions/{id}
    void HandlePart(Exchange& exchange, const std::string& sessionId);
    // POST /api/2.0/files/upload_sessions/{id}/commit
    void HandleCommit(Exchange& exchange, const std::string& sessionId);
    // DELETE /api/2.0/files/upload_sessions/{id}
    void HandleAbort(Exchange& exchange, const std::string& sessionId);
    // GET /api/2.0/files/upload_sessions/{id} and …/{id}/parts
    void HandleStatus(Exchange& exchange, const std::string& sessionId);
    void HandleListParts(Exchange& exchange, const std::string& sessionId);

private:
    struct Part {
        std::string id;
        uint64_t offset = 0;
        uint64_t size = 0;
        std::string sha1Hex;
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
        bool answeredAccepted = false;
    };

    // The session of a request, or nullopt with the reply set.
    std::optional<Session> Lookup(Exchange& exchange, const std::string& sessionId);
    Json SessionJson(const Session& session) const;
    void Discard(const std::string& sessionId);

    const BoxOptions& options_;
    UploadGate& gate_;
    FileTree& tree_;
    const std::string origin_;
    std::mutex mutex_;
    std::map<std::string, Session> sessions_;
    uint64_t created_ = 0;
};

}  // namespace kivo::standin::box
