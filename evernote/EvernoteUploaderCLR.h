// One scanned file becomes one new note with the file attached, through the
// Evernote service component loaded from the plug-in's folder.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "source_file.h"

namespace KivoPlugin {

struct EvernoteArgs {
    std::u16string StrEvernoteHost;  // host[:port]
    std::u16string StrAccessToken;
    std::u16string StrFilePath;
    std::u16string StrFileName;
    std::u16string StrFileType;  // MIME type
    // The user's note store as the access-token reply named it; when empty
    // the user store is asked for it.
    std::u16string StrNoteStoreUrl;
};

struct EvernoteResponse {
    std::int32_t evernoteErrorCode = 0;  // EDAMErrorCode; 1 for failures without one
    bool fileUnreadable = false;         // the file could not be read, or changed while it was sent
    bool cancelled = false;  // the follower's cancel stopped the upload; nothing is stored
    // ... unless it stopped after the whole note had gone: then it is not known.
    bool outcomeUnknown = false;
    std::u16string StrErrorString;
    // For a support desk: the call that failed, the HTTP status of its reply
    // (200 for the service's own refusals, 0 without a reply), and the
    // service's parameter. Texts come with the token hidden.
    std::string call;
    std::int32_t serviceCode = 0;  // the EDAM error code the service itself sent
    std::int32_t httpStatus = 0;
    std::string parameter;
};

// What the caller follows of one upload, on the calling thread.
struct EvernoteFollower {
    std::function<void(std::uint64_t bytesSent)> sent;  // the file's bytes sent so far
    std::function<bool()> cancelled;                    // true to stop the upload
};

// The note's ENML body: the file shown as an en-media element.
std::string NoteContent(const std::string& mime, const std::string& md5Hex);

class EvernoteUploaderCLR {
public:
    // 1 when the note was created; 0 otherwise, with m_EvernoteResponse filled
    // when the service or the transport reported a failure. The file is read
    // through `file` alone (its digest first, then its bytes as they are
    // sent), never whole in memory.
    std::int32_t UploadToEvernote(const EvernoteArgs& evernoteArgs, const kivo::SourceFile& file,
                                  const EvernoteFollower& follower = {});
    // The same, the file opened from StrFilePath.
    std::int32_t UploadToEvernote(const EvernoteArgs& evernoteArgs);

    EvernoteResponse m_EvernoteResponse;
    // The note store the upload went to, once known (the one given, or the
    // one the user store named): kept with the token for the next uploads.
    std::u16string m_strNoteStoreUrl;
};

}  // namespace KivoPlugin
