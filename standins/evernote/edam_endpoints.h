// EDAM over HTTP: the user store and the note store, Thrift's binary protocol
// in POST bodies, with the service's checks and the failures asked for.
#pragma once

#include <edam/edam_types.h>

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>

#include "evernote_options.h"
#include "https_server.h"
#include "oauth_provider.h"

namespace kivo::standin::evernote {

class EdamEndpoints {
public:
    EdamEndpoints(const EvernoteOptions& options, OAuthProvider& oauth,
                  std::filesystem::path storage, std::string serviceOrigin);

    void HandleUserStore(Exchange& exchange);  // POST /edam/user
    void HandleNoteStore(Exchange& exchange);  // POST /shard/<shard>/notestore

    // Per call: what the note store asks of the HTTP reply.
    struct CallContext {
        Exchange* exchange = nullptr;
        bool cutReply = false;
    };

    std::string NoteStoreUrl() const;
    ::evernote::edam::UserUrls UserUrls() const;
    // Throws the EDAM exception the service sends for a token it refuses.
    void CheckToken(const std::string& token);
    void CreateNote(::evernote::edam::Note& created, const std::string& token,
                    const ::evernote::edam::Note& note, CallContext& context);

private:
    // Checks the HTTP side of an EDAM call and reads its body; false when the
    // reply is already set.
    bool ReadCall(Exchange& exchange, std::string& body);

    const EvernoteOptions& options_;
    OAuthProvider& oauth_;
    const std::filesystem::path storage_;
    const std::string origin_;
    const std::string defaultNotebookGuid_;

    std::mutex mutex_;
    uint64_t notesCreated_ = 0;
    int32_t updateCount_ = 100;
    int monthOfUploads_ = -1;
    uint64_t uploadedThisMonth_ = 0;
};

}  // namespace kivo::standin::evernote
