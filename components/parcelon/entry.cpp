// The component's entry points. Everything inside is caught here: no
// exception leaves the component.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "box_uploader.h"
#include "box_wire.h"
#include "generalfns.h"
#include "parcelon_abi.h"

using nlohmann::json;

namespace {

// Uses malloc because the copy leaves through a C interface and comes back to ParcelonFree, which
// calls free. The extra byte holds the closing NUL: "abc" takes 4 bytes. Returns null when memory
// runs out.
char* Duplicate(const std::string& text) {
    char* copy = static_cast<char*>(std::malloc(text.size() + 1));
    if (copy != nullptr) {
        std::memcpy(copy, text.c_str(), text.size() + 1);
    }
    return copy;
}

// Read at load, as the plug-in reads its own settings: every upload of the
// component's life goes to the same hosts.
const kivo::box_service::WireSettings g_service =
    kivo::box_service::ReadWireSettings(kivo::ProcessEnvironment);

std::string Member(const json& request, const char* name) {
    auto it = request.find(name);
    return (it != request.end() && it->is_string()) ? it->get<std::string>() : std::string();
}

// The scheme is added here, so the settings must hold bare host names. The single-request limit,
// the retry budget and the sleeper keep the defaults of UploaderConfig.
kivo::parcelon::UploaderConfig ConfigFromSettings() {
    kivo::parcelon::UploaderConfig config;
    config.endpoints = {"https://" + g_service.uploadHost, "https://" + g_service.apiHost};
    config.transport = kivo::net::ConnectionOptions::FromSettings();
    return config;
}

// Several threads tell and ask; the caller hears from one at a time, never
// from both callbacks at once.
kivo::parcelon::UploadObserver ObserverOf(const ParcelonProgress* progress) {
    // Without a progress struct, or with one of its callbacks null, the matching function stays
    // empty.
    kivo::parcelon::UploadObserver observer;
    // One mutex shared by both lambdas and by each copy of them, which is why it sits behind a
    // shared_ptr. The lambdas keep the progress pointer, not a copy of the struct, so the struct
    // must live as long as the observer is used. The callbacks run with the lock held: one that is
    // slow holds up the other.
    auto calling = std::make_shared<std::mutex>();
    if (progress != nullptr && progress->sent != nullptr) {
        observer.sent = [progress, calling](std::uint64_t bytes) {
            std::lock_guard lock(*calling);
            progress->sent(progress->context, bytes);
        };
    }
    if (progress != nullptr && progress->cancelled != nullptr) {
        observer.cancelled = [progress, calling] {
            std::lock_guard lock(*calling);
            return progress->cancelled(progress->context) != 0;
        };
    }
    return observer;
}

// The Files member: [{"Name", "Size"}]; an entry that is not such an object
// keeps its place with an empty name, for which nothing is asked.
std::vector<kivo::parcelon::RunFile> FilesOf(const json& request) {
    std::vector<kivo::parcelon::RunFile> files;
    auto list = request.find("Files");
    if (list == request.end() || !list->is_array()) {
        return files;
    }
    for (const json& entry : *list) {
        kivo::parcelon::RunFile file;
        if (entry.is_object()) {
            file.name = Member(entry, "Name");
            // The path's own bytes when given, as for an upload.
            file.path = entry.contains("FilePathBytes") && entry["FilePathBytes"].is_string()
                            ? generalfns::UrlDecode(entry["FilePathBytes"].get<std::string>())
                            : Member(entry, "FilePath");
            // Only a whole number of 0 or more is taken: -1, 1.5 or "10" leaves the size at 0.
            if (auto size = entry.find("Size"); size != entry.end() && size->is_number_unsigned()) {
                file.size = size->get<std::uint64_t>();
            }
        }
        // Pushed even when the entry was no object, so that positions match the request: for ["x",
        // {"Name": "a"}] the file "a" stays at index 1, where the caller looks for its number.
        files.push_back(std::move(file));
    }
    return files;
}

// Bytes that are not valid UTF-8 are replaced by U+FFFD; by default dump would throw on them, and
// the whole reply, a refreshed token pair included, would be lost. Null means that no text could
// be made.
char* TextOf(const json& reply) {
    try {
        return Duplicate(reply.dump(-1, ' ', false, json::error_handler_t::replace));
    } catch (...) {
        return nullptr;
    }
}

// The status goes out as text, 404 as "404" and no reply as "0", because the plug-in's side reads
// string members only and would take a number for an empty text.
json ResultOf(const kivo::parcelon::UploadOutcome& outcome) {
    return json{{"Succeeded", outcome.succeeded},
                {"AccessToken", outcome.tokens.accessToken},
                {"RefreshToken", outcome.tokens.refreshToken},
                {"AccessTokenChanged", outcome.tokensChanged},
                {"ErrorCode", outcome.error.code},
                {"ErrorStatus", std::to_string(outcome.error.status)},
                {"ErrorMessage", outcome.error.message},
                {"ErrorSource", kivo::parcelon::ErrorSourceName(outcome.error.source)},
                {"ErrorCall", outcome.error.call},
                {"ErrorRequestId", outcome.error.requestId},
                {"OutcomeUnknown", outcome.outcomeUnknown}};
}

}  // namespace

// Parses the request, runs the upload and always tries to produce a reply, also after an
// exception. A null request is parsed as empty text, which throws and so ends as internal_error.
// Returns 1 for a stored file, 0 otherwise.
extern "C" __attribute__((visibility("default"))) int ParcelonBoxUploadFollowed(
    const char* request, const ParcelonProgress* progress, char** result) {
    json reply;
    // Declared outside the try block so that the handler can still reach the tokens if the upload
    // returned but building its reply threw.
    std::optional<kivo::parcelon::UploadOutcome> outcome;
    try {
        json in = json::parse(request != nullptr ? request : "");
        kivo::parcelon::UploadRequest upload{
            Member(in, "ClientID"),     Member(in, "ClientSecret"), Member(in, "AccessToken"),
            Member(in, "RefreshToken"), Member(in, "FilePath"),     Member(in, "OutputFileName")};
        // The path's own bytes when given: a name that is not UTF-8 still opens.
        if (in.contains("FilePathBytes") && in["FilePathBytes"].is_string()) {
            upload.filePath = generalfns::UrlDecode(in["FilePathBytes"].get<std::string>());
        }
        if (auto fd = in.find("FileDescriptor"); fd != in.end() && fd->is_number_integer()) {
            upload.fileDescriptor = fd->get<int>();
        }
        if (auto number = in.find("NameNumber");
            number != in.end() && number->is_number_integer()) {
            // Negative numbers all mean "no number known" and are brought to -1; 0 and above pass
            // unchanged.
            upload.nameNumber = std::max(number->get<int>(), -1);
        }
        kivo::parcelon::UploaderConfig config = ConfigFromSettings();
        config.observer = ObserverOf(progress);
        outcome = kivo::parcelon::UploadToBox(config, upload);
        reply = ResultOf(*outcome);
    } catch (...) {
        // No exception text: a parse error would quote the request, tokens
        // included. A pair refreshed meanwhile is still reported: Box has
        // retired the old one.
        kivo::parcelon::UploadOutcome failed;
        // Empty when the exception came before UploadToBox returned. The reply then says that the
        // tokens did not change, and the caller keeps its own pair.
        if (outcome) {
            failed.tokens = outcome->tokens;
            failed.tokensChanged = outcome->tokensChanged;
        }
        failed.error.code = "internal_error";
        failed.error.message = "The upload stopped unexpectedly.";
        try {
            reply = ResultOf(failed);
        } catch (...) {
            // A null reply is sent as the text "null", which is not an object, so CallBoxUpload
            // reports that the component gave no result.
            reply = nullptr;
        }
    }
    // The is_object test has to come first: value() throws on anything else, and no handler
    // surrounds this line.
    const bool succeeded = reply.is_object() && reply.value("Succeeded", false);
    if (result != nullptr) {
        *result = TextOf(reply);
    }
    return succeeded ? 1 : 0;
}

// For callers that follow nothing: the null progress leaves both observer functions empty.
extern "C" __attribute__((visibility("default"))) int ParcelonBoxUpload(const char* request,
                                                                        char** result) {
    return ParcelonBoxUploadFollowed(request, nullptr, result);
}

// Takes the texts handed out through `result`. They come from this component's malloc, so they
// must be released here and not by the caller's own allocator. Null is accepted, as by free.
extern "C" __attribute__((visibility("default"))) void ParcelonFree(char* text) {
    std::free(text);
}

// Returns 1 only when each file got a number. On 0 the reply may still carry numbers for some of
// the files, so it is worth reading either way.
extern "C" __attribute__((visibility("default"))) int ParcelonBoxPrepare(
    const char* request, const ParcelonProgress* progress, char** result) {
    json reply;
    bool known = false;
    try {
        json in = json::parse(request != nullptr ? request : "");
        kivo::parcelon::NamesRequest names{Member(in, "ClientID"), Member(in, "ClientSecret"),
                                           Member(in, "AccessToken"), Member(in, "RefreshToken"),
                                           FilesOf(in)};
        // An entry without a name is nobody's file: nothing is asked for it.
        std::vector<std::size_t> asked;
        // Runs parallel to `asked`: named[i] is the file that stood at asked[i] in the request.
        // For the names "a", "" and "b", `asked` is {0, 2}.
        std::vector<kivo::parcelon::RunFile> named;
        for (std::size_t i = 0; i < names.files.size(); ++i) {
            if (!names.files[i].name.empty()) {
                asked.push_back(i);
                named.push_back(names.files[i]);
            }
        }
        // Taken before the full list is replaced by the shorter one, since the reply needs a
        // number for each entry of the request.
        const std::size_t count = names.files.size();
        names.files = std::move(named);
        kivo::parcelon::UploaderConfig config = ConfigFromSettings();
        config.observer = ObserverOf(progress);
        const kivo::parcelon::NamesOutcome outcome = kivo::parcelon::FindFreeNames(config, names);
        std::vector<int> numbers(count, -1);
        // Puts the answers back in the request's places: with `asked` {0, 2}, three files and the
        // answers {0, 3}, the result is {0, -1, 3}. The second bound covers an answer list shorter
        // than the question; the rest stay -1.
        for (std::size_t i = 0; i < asked.size() && i < outcome.numbers.size(); ++i) {
            numbers[asked[i]] = outcome.numbers[i];
        }
        // {0, -1, 3} gives false because of the -1. An empty list gives true, as no file is left
        // without a number.
        known = std::none_of(numbers.begin(), numbers.end(), [](int n) { return n < 0; });
        reply = json{{"NameNumbers", numbers},
                     {"AccessToken", outcome.tokens.accessToken},
                     {"RefreshToken", outcome.tokens.refreshToken},
                     {"AccessTokenChanged", outcome.tokensChanged}};
    } catch (...) {
        // An empty list does not match the length of a request that had files, so CheckNames
        // treats it as no answer.
        reply = json{{"NameNumbers", json::array()}, {"AccessTokenChanged", false}};
    }
    if (result != nullptr) {
        *result = TextOf(reply);
    }
    return known ? 1 : 0;
}

// Reads only the Files member and reports nothing back: the uploads do not depend on it, so a
// request that cannot be parsed is dropped silently.
extern "C" __attribute__((visibility("default"))) void ParcelonBoxConnect(
    const char* request, const ParcelonProgress* progress) {
    try {
        json in = json::parse(request != nullptr ? request : "");
        kivo::parcelon::UploaderConfig config = ConfigFromSettings();
        config.observer = ObserverOf(progress);
        kivo::parcelon::OpenConnectionsFor(config, FilesOf(in));
    } catch (...) {
        // Only a head start is lost.
    }
}
