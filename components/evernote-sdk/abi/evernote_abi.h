// The boundary between the Evernote plug-in and the Evernote service component.
// Only C types cross it, so no C++ object, allocator or exception of one side
// reaches the other; texts are UTF-8, and texts the component hands out are
// released with EdamFree.
#pragma once

#include <cstdint>

extern "C" {

enum EdamFailureKind : int32_t {
    EdamNoFailure = 0,
    EdamUserFailure = 1,      // the service's EDAMUserException
    EdamSystemFailure = 2,    // the service's EDAMSystemException
    EdamNotFoundFailure = 3,  // the service's EDAMNotFoundException
    EdamOtherFailure = 4,     // transport, protocol or anything else
};

struct EdamFailure {
    int32_t kind;
    int32_t errorCode;  // the service's EDAMErrorCode with user and system failures
    char* message;      // may be null
};

// One note with one attached file.
struct EdamNote {
    const char* title;
    const char* content;  // ENML
    const char* mime;
    const char* fileName;
    const unsigned char* body;
    int32_t size;
    const unsigned char* bodyHash;  // 16 bytes, MD5 of body
};

// UserStore.getUserUrls, for the user's note store when the access-token reply
// did not name it. 1 with *noteStoreUrl set (empty when the service named
// none), or 0 with *failure filled.
int EdamGetUserUrls(const char* userStoreUrl, const char* authenticationToken, char** noteStoreUrl,
                    EdamFailure* failure);

// NoteStore.createNote. 1 with *guid set to the created note's guid (empty when
// the service returned none), or 0 with *failure filled.
int EdamCreateNote(const char* noteStoreUrl, const char* authenticationToken, const EdamNote* note,
                   char** guid, EdamFailure* failure);

void EdamFree(char* text);

using PFN_EdamGetUserUrls = int (*)(const char*, const char*, char**, EdamFailure*);
using PFN_EdamCreateNote = int (*)(const char*, const char*, const EdamNote*, char**, EdamFailure*);
using PFN_EdamFree = void (*)(char*);
}
