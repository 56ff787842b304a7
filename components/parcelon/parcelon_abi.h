// The boundary between a plug-in and the Parcelon upload component. Only C
// types cross it: the request and the result travel as UTF-8 JSON, so no C++
// object, allocator or exception of one side ever reaches the other.
#pragma once

#include <cstdint>
#include <string>

extern "C" {

// Request members (strings): ClientID, ClientSecret, AccessToken, RefreshToken,
// FilePath, OutputFileName, RedirectUrl; FilePathBytes, when present, is the
// path's own bytes (a file name need not be UTF-8) as ParcelonPathBytes writes them.
// Result members: Succeeded (bool), AccessToken, RefreshToken,
// AccessTokenChanged (bool), ErrorCode, ErrorStatus (decimal digits),
// ErrorMessage, ErrorSource: who refused, "token" (the token endpoint, to a
// refresh), "upload" (the upload API) or "" (no usable reply came, or none
// was asked for). ErrorStatus and ErrorCode are the refusal's own; ErrorCall
// names the request that failed (Box's operation name, "post_files_content"),
// ErrorRequestId is Box's id of it, for a support desk. OutcomeUnknown
// (bool): the upload failed or was cancelled after a try that may have
// stored the file, and whether it did is not known.
// FileDescriptor (number), when present, is a descriptor of the file opened
// for reading, which the component reads (and leaves open) instead of
// opening the path: the file the caller checked is the one sent.
// Returns 1 when the file was uploaded, 0 otherwise; *result is always set to a
// text the caller releases with ParcelonFree.
int ParcelonBoxUpload(const char* request, char** result);
void ParcelonFree(char* text);

// What the caller follows of one upload. Both are called from any of the
// component's threads, never at once, and must not call back into it.
struct ParcelonProgress {
    void* context;
    // The file's bytes sent so far, each counted once; all of them only once
    // the last one has gone out.
    void (*sent)(void* context, uint64_t bytes);
    // Nonzero to stop: the upload ends within two seconds and the result's
    // ErrorCode is "cancelled". Nothing stays stored, unless the last byte
    // of a request that stores the file had gone and Box did not answer in
    // time: OutcomeUnknown then says so.
    int (*cancelled)(void* context);
};

// ParcelonBoxUpload, followed through `progress` (which may be null).
int ParcelonBoxUploadFollowed(const char* request, const ParcelonProgress* progress, char** result);

// Optional: a plug-in that finds them uses them; one that does not uploads
// as well, only without the head start.
//
// Asks Box, at a run's start and for all its files at once, which name each
// can take, so that a taken name is known before any byte of the file goes.
// Request: ClientID, ClientSecret, AccessToken, RefreshToken, Files: an array
// of {"Name", "Size"[, "FilePath", "FilePathBytes"]} in the run's order (with
// a path, the first file that goes in one request is hashed meanwhile, so
// that its upload starts at once). Result: NameNumbers, one per file
// (the upload's NameNumber: 0 the name is free, n its n-th numbered name
// "name (n).ext" is, -1 not known), and AccessToken, RefreshToken,
// AccessTokenChanged as an upload's. Two files of one run never get the
// same name. Returns 1 when every file's name is known. `progress` (may be
// null): only its cancel is asked.
// An upload request's NameNumber (number) is the one found here; without it
// the upload finds out itself.
int ParcelonBoxPrepare(const char* request, const ParcelonProgress* progress, char** result);
// Opens the connections a run's uploads will want, to both of Box's hosts,
// and keeps them for the calls that follow. Request: Files as above (no
// secret: it may go while the sign-in's token is still asked for). Returns
// once they are made or failed, within ten seconds, or when cancelled.
void ParcelonBoxConnect(const char* request, const ParcelonProgress* progress);

using PFN_ParcelonBoxUpload = int (*)(const char*, char**);
using PFN_ParcelonBoxPrepare = int (*)(const char*, const ParcelonProgress*, char**);
using PFN_ParcelonBoxConnect = void (*)(const char*, const ParcelonProgress*);
using PFN_ParcelonBoxUploadFollowed = int (*)(const char*, const ParcelonProgress*, char**);
using PFN_ParcelonFree = void (*)(char*);
}

// FilePathBytes: the path's bytes, percent-encoded where not ASCII (and '%'
// itself), so that any byte travels in the JSON text.
inline std::string ParcelonPathBytes(const std::string& bytes) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        if (c >= 0x80 || c == '%') {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}
