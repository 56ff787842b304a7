// Records for a support desk, through GLib's structured logging: under
// systemd they reach the journal with their fields, elsewhere standard error
// (one line each). Every failure the user is told of writes one record;
// KIVO_DEBUG=1 adds one for each request. No record ever holds a token, a
// secret, a code, a verifier, a cookie or an address's query: only what is
// given here, addresses only up to their path, and the texts of services and
// of the link with what is shaped like a credential hidden (Bearer values,
// Authorization fields, token and secret pairs; see hidden_secrets.h). The
// secrets a run holds are hidden by those who hold them, before the text
// comes here.
#pragma once

#include <string>
#include <string_view>

namespace kivo::diag {

// One failure: where, which call, and what the service or the link said.
struct Failure {
    std::string destination;  // "Box", "Evernote"
    std::string call;         // the definition's name of it: "post_files_content", ...
    long status = 0;          // HTTP status; 0 without a reply
    std::string code;         // the service's error code
    std::string requestId;    // the service's id of the request, where it sends one
    std::string detail;       // the service's parameter or message, or libcurl's error
};

void RecordFailure(const Failure& failure);

// A handed-over file that cannot be sent: which one, and what happened to it
// ("it is missing", "it changed while it was sent", ...). No request is named:
// none went out for it, or its reply is not the reason.
struct FileProblem {
    std::string destination;
    std::string call;  // "open file", "read file"
    std::string file;  // its name as handed over
    std::string problem;
};

void RecordFileProblem(const FileProblem& problem);

// Whether each request is recorded (KIVO_DEBUG set and not "0").
bool RequestsRecorded();

// One request: its method, its address without query, its status (0
// without a reply), how long it took and, without a reply, libcurl's error.
void RecordRequest(std::string_view method, std::string_view url, long status, double seconds,
                   std::string_view error);

// The address up to its path: queries and fragments carry tokens and codes.
std::string WithoutQuery(std::string_view url);

// Text from outside made fit for one record: at most `limit` bytes, control
// characters replaced, so that nothing it holds can forge another line.
std::string Tidy(std::string_view text, std::size_t limit = 300);

}  // namespace kivo::diag
