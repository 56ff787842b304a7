// One scanned file becomes one new note with the file attached, through the
// Evernote service component loaded from the plug-in's folder.
#pragma once

#include <cstdint>
#include <string>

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
    bool fileUnreadable = false;         // the failure was reading the file
    std::u16string StrErrorString;
};

// The note's ENML body: the file shown as an en-media element.
std::string NoteContent(const std::string& mime, const std::string& md5Hex);

class EvernoteUploaderCLR {
public:
    // 1 when the note was created; 0 otherwise, with m_EvernoteResponse filled
    // when the service or the transport reported a failure.
    std::int32_t UploadToEvernote(const EvernoteArgs& evernoteArgs);

    EvernoteResponse m_EvernoteResponse;
    // The note store the upload went to, once known (the one given, or the
    // one the user store named): kept with the token for the next uploads.
    std::u16string m_strNoteStoreUrl;
};

}  // namespace KivoPlugin
