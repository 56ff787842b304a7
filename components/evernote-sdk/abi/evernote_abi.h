// The boundary between the Evernote plug-in and the Evernote service component.
// Only C types cross it, so no C++ object, allocator or exception of one side
// reaches the other; texts are UTF-8, and texts the component hands out
// (a failure's message and parameter among them) are released with EdamFree.
#pragma once

#include <cstdint>

extern "C" {

enum EdamFailureKind : int32_t {
    EdamNoFailure = 0,
    EdamUserFailure = 1,       // the service's EDAMUserException
    EdamSystemFailure = 2,     // the service's EDAMSystemException
    EdamNotFoundFailure = 3,   // the service's EDAMNotFoundException
    EdamOtherFailure = 4,      // transport, protocol or anything else
    EdamCancelledFailure = 5,  // the caller's cancel stopped the call; nothing is stored
    // The file could not be read to its end, or changed while it was sent;
    // nothing is stored.
    EdamUnreadableFailure = 6,
};

struct EdamFailure {
    int32_t kind;
    int32_t errorCode;  // the service's EDAMErrorCode with user and system failures
    char* message;      // may be null
    // The HTTP status of the reply the failed call got: 200 for the
    // service's own exceptions, another for a reply that was no service reply
    // (an HTML page); 0 when no reply came.
    int32_t httpStatus;
    char* parameter;  // EDAMUserException's parameter; may be null
    // A cancel stopped the call after all of it had gone, before its reply:
    // whether the note was made is not known.
    int32_t outcomeUnknown;
};

// One note with one attached file, whose bytes are read from `fd` (open for
// reading, left open) as they are sent: the note is never whole in memory.
struct EdamNote {
    const char* title;
    const char* content;  // ENML
    const char* mime;
    const char* fileName;
    int32_t fd;
    int32_t size;                   // the file's size when the caller opened it
    const unsigned char* bodyHash;  // 16 bytes, MD5 of the file
};

// What the caller follows of a call that carries a file. Called on the
// calling thread, never at once; they must not call back into the component.
struct EdamProgress {
    void* context;
    // The file's bytes sent so far; all of them only once the last has gone.
    void (*sent)(void* context, uint64_t bytes);
    // Nonzero to stop: the call ends within a second, with EdamCancelledFailure.
    int (*cancelled)(void* context);
};

// UserStore.getUserUrls, for the user's note store when the access-token reply
// did not name it. 1 with *noteStoreUrl set (empty when the service named
// none), or 0 with *failure filled.
int EdamGetUserUrls(const char* userStoreUrl, const char* authenticationToken, char** noteStoreUrl,
                    EdamFailure* failure);

// NoteStore.createNote, followed through `progress` (may be null). 1 with
// *guid set to the created note's guid (empty when the service returned
// none), or 0 with *failure filled.
int EdamCreateNote(const char* noteStoreUrl, const char* authenticationToken, const EdamNote* note,
                   const EdamProgress* progress, char** guid, EdamFailure* failure);

void EdamFree(char* text);

using PFN_EdamGetUserUrls = int (*)(const char*, const char*, char**, EdamFailure*);
using PFN_EdamCreateNote = int (*)(const char*, const char*, const EdamNote*, const EdamProgress*,
                                   char**, EdamFailure*);
using PFN_EdamFree = void (*)(char*);
}
