// One file into the user's Box root folder: a single request for small files,
// an upload session for large ones, the first free numbered name when the name
// is taken (never a new version of someone's file), one token refresh on 401,
// bounded waits on 429, and a request (or a part) whose link broke or whose
// server failed sent again after a short back-off, all of one file's within
// one budget. A try that may have stored the file is not sent again before a
// preflight of its name says the file is not there, so nothing is stored
// twice. The file is read through one descriptor; one that changes while it
// is sent is not stored.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "box_api.h"
#include "http_policy.h"

namespace kivo::parcelon {

struct BoxEndpoints {
    std::string uploadBase;  // "https://upload.box.com"
    std::string apiBase;     // "https://api.box.com"
};

struct UploadRequest {
    std::string clientId;
    std::string clientSecret;
    std::string accessToken;
    std::string refreshToken;
    std::string filePath;
    std::string fileName;     // the name the file gets in Box
    int fileDescriptor = -1;  // when set, the file is read through it (and left open)
    // When 0 or more: the name the run's check found free (see FindFreeNames),
    // 0 for fileName itself, n for its n-th numbered name. A name taken
    // since then is met as without it: the next free number after it.
    int nameNumber = -1;
};

// What the caller follows of an upload; called from any of its threads.
struct UploadObserver {
    // The file's bytes sent so far, each counted once however often it went out.
    std::function<void(std::uint64_t sent)> sent;
    // True to stop: the upload ends within two seconds, in whatever phase,
    // and fails as cancelled. Nothing of it stays stored, unless the last
    // byte of a one-request upload or of a commit had gone: Box's reply is
    // then awaited for a moment, and without it the outcome is unknown.
    std::function<bool()> cancelled;
};

// The error code of an upload the observer cancelled.
inline constexpr char kCancelledCode[] = "cancelled";

struct UploadOutcome {
    bool succeeded = false;
    bool tokensChanged = false;
    TokenPair tokens;  // the pair to use from now on
    BoxError error;    // status 0 when no reply came
    // Failed, but the file may have been stored all the same: a try that may
    // have stored it was cancelled or could not be checked.
    bool outcomeUnknown = false;
};

// How the uploader waits; tests shorten it. Without one, it waits looking at
// the cancel ten times a second.
using Sleeper = std::function<void(int seconds)>;

struct UploaderConfig {
    BoxEndpoints endpoints;
    kivo::net::ConnectionOptions transport;
    std::uint64_t singleRequestLimit = kSingleRequestLimit;
    int retryBudgetSeconds = 60;  // all the waits of one file, its repeats and 202s alike
    Sleeper sleep;                // defaults to a real sleep
    UploadObserver observer;
};

// Never throws: whatever breaks off the upload, the outcome still carries the
// pair a refresh may already have put in place of the given one.
UploadOutcome UploadToBox(const UploaderConfig& config, const UploadRequest& request);

// A file a run will send: the name it is to get, and its size.
struct RunFile {
    std::string name;
    std::uint64_t size = 0;
    // Where it is, when known: the first file that goes in one request is
    // hashed while the names are asked, so that its upload need not wait.
    std::string path;
};

struct NamesRequest {
    std::string clientId;
    std::string clientSecret;
    std::string accessToken;
    std::string refreshToken;
    std::vector<RunFile> files;
};

struct NamesOutcome {
    // For each file, as UploadRequest::nameNumber: the free name found, or
    // -1 where none could be (the upload then finds out itself).
    std::vector<int> numbers;
    bool tokensChanged = false;
    TokenPair tokens;  // the pair to use from now on
};

// Asks Box at a run's start, for all its files at once, which name each can
// take (Box's preflight: the first free of the name and its numbered names,
// two files of the run never given the same), so that a taken name is known
// before any byte of the file goes. Opens meanwhile the connections the
// uploads will want. Never throws; a token refused is refreshed once.
NamesOutcome FindFreeNames(const UploaderConfig& config, const NamesRequest& request);

// Opens, ahead of a run's uploads, the connections they will want (to the
// API host for the names, to the upload host for the files); carries
// nothing of the user's, so it may go while the sign-in's token is still
// being asked for. Never throws.
void OpenConnectionsFor(const UploaderConfig& config, const std::vector<RunFile>& files);

}  // namespace kivo::parcelon
