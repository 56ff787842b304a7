/*
 * Turns failures, file problems and requests into structured GLib records, each a readable
 * sentence plus the same facts as separate fields. The Record functions clean their texts first:
 * Tidy cuts them and removes control characters, Said hides credentials before that, and
 * WithoutQuery shortens addresses. Write then hands the result to GLib. The only state kept is the
 * answer to whether KIVO_DEBUG is on, which decides if RecordRequest writes anything.
 */
#include "diagnostics.h"

#include <glib.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "hidden_secrets.h"

namespace kivo::diag {
namespace {

constexpr char kDomain[] = "kivo";

// GLogField holds bare pointers, so `message` and `fields` must live until the call returns; a
// length of -1 marks NUL-terminated text. `priority` is the syslog number that goes with `level`:
// "4" for a warning, "5" for a message.
void Write(GLogLevelFlags level, const char* priority, const std::string& message,
           const std::vector<std::pair<const char*, std::string>>& fields) {
    std::vector<GLogField> all;
    all.push_back({"GLIB_DOMAIN", kDomain, -1});
    all.push_back({"PRIORITY", priority, -1});
    all.push_back({"MESSAGE", message.c_str(), -1});
    // Bound by reference on purpose: a copied pair would die after each turn and leave its c_str()
    // dangling in `all`.
    for (const auto& [key, value] : fields) {
        if (!value.empty()) {
            all.push_back({key, value.c_str(), -1});
        }
    }
    g_log_structured_array(level, all.data(), all.size());
}

// What a service or the link said, as a record may hold it: the last line of
// defence against a credential that came back in it, hidden before the cut.
std::string Said(std::string_view text, std::size_t limit = 300) {
    // Tidy turns line breaks into spaces, and HideCredentials needs them to see where an
    // Authorization value ends.
    return Tidy(HideCredentials(text), limit);
}

}  // namespace

std::string Tidy(std::string_view text, std::size_t limit) {
    std::string out;
    for (char c : text.substr(0, limit)) {
        const auto u = static_cast<unsigned char>(c);
        // Compared as unsigned, because with a signed char the bytes of UTF-8 text from 0x80 up
        // would be negative and turn into spaces.
        out += u < 0x20 || u == 0x7F ? ' ' : c;
    }
    return out;
}

std::string WithoutQuery(std::string_view url) {
    // Without '?' or '#' the search gives npos and the whole address is kept; "/files?a=1#top"
    // becomes "/files".
    return std::string(url.substr(0, url.find_first_of("?#")));
}

// Empty parts are left out of the sentence: status 409 with only a code gives "Box:
// post_files_content failed: HTTP status 409, code item_name_in_use". Status 0 reads as "none (no
// reply)", while its field still says 0.
void RecordFailure(const Failure& failure) {
    const std::string destination = Tidy(failure.destination, 40);
    const std::string call = Tidy(failure.call, 80);
    const std::string status = std::to_string(failure.status);
    const std::string code = Said(failure.code, 80);
    const std::string requestId = Said(failure.requestId, 80);
    const std::string detail = Said(failure.detail);
    std::string message = destination + ": " + call + " failed: HTTP status " +
                          (failure.status != 0 ? status : std::string("none (no reply)"));
    if (!code.empty()) {
        message += ", code " + code;
    }
    if (!requestId.empty()) {
        message += ", request id " + requestId;
    }
    if (!detail.empty()) {
        message += ": " + detail;
    }
    Write(G_LOG_LEVEL_WARNING, "4", message,
          {{"KIVO_DESTINATION", destination},
           {"KIVO_CALL", call},
           {"KIVO_HTTP_STATUS", status},
           {"KIVO_ERROR_CODE", code},
           {"KIVO_REQUEST_ID", requestId},
           {"KIVO_DETAIL", detail}});
}

void RecordFileProblem(const FileProblem& problem) {
    const std::string destination = Tidy(problem.destination, 40);
    const std::string call = Tidy(problem.call, 80);
    const std::string file = Tidy(problem.file, 300);
    const std::string detail = Tidy(problem.problem);
    Write(G_LOG_LEVEL_WARNING, "4",
          destination + ": the file \"" + file + "\" cannot be sent: " + detail,
          {{"KIVO_DESTINATION", destination},
           {"KIVO_CALL", call},
           {"KIVO_FILE", file},
           {"KIVO_DETAIL", detail}});
}

bool RequestsRecorded() {
    // Read once, at the first call, so later changes to the environment have no effect. Unset,
    // empty and "0" mean off; any other value means on.
    static const bool recorded = [] {
        const char* value = std::getenv("KIVO_DEBUG");
        return value != nullptr && *value != '\0' && std::string_view(value) != "0";
    }();
    return recorded;
}

void RecordRequest(std::string_view method, std::string_view url, long status, double seconds,
                   std::string_view error) {
    if (!RequestsRecorded()) {
        return;
    }
    // The query goes before the cut, so the byte limit is spent on the path alone.
    const std::string address = Tidy(WithoutQuery(url));
    const std::string why = Said(error);
    char took[32];
    std::snprintf(took, sizeof took, "%.3f", seconds);
    std::string message = Tidy(method, 16) + " " + address + ": " +
                          (status != 0 ? "HTTP status " + std::to_string(status) : "no reply") +
                          " after " + took + " s";
    // `error` counts only without a reply; with a status it is left out of both the sentence and
    // KIVO_DETAIL.
    if (status == 0 && !why.empty()) {
        message += ": " + why;
    }
    // A message, not a debug record: GLib shows those only when asked, and
    // KIVO_DEBUG is the asking.
    Write(G_LOG_LEVEL_MESSAGE, "5", message,
          {{"KIVO_METHOD", Tidy(method, 16)},
           {"KIVO_ADDRESS", address},
           {"KIVO_HTTP_STATUS", std::to_string(status)},
           {"KIVO_SECONDS", took},
           {"KIVO_DETAIL", status == 0 ? why : std::string()}});
}

}  // namespace kivo::diag
