// Box's error replies: the code and message for the failure text, and, on a
// name already in use, the id of the file that holds it. Whatever the body,
// the status stays as it came and an id is digits only, as Box's file ids
// are (it goes into the next request's path); what the Box stand-in writes
// is read back as it was meant.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>

#include "box_api.h"
#include "box_rules.h"
#include "fuzz_support.h"

namespace {

using kivo::standin::box::Json;

bool IsDigits(const std::string& id) {
    return !id.empty() && id.size() <= 32 &&
           std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const long status = input.ConsumeIntegral<long>();
    std::string code = input.ConsumeRandomLengthString(32);
    std::string message = input.ConsumeRandomLengthString(64);
    const std::string id = input.ConsumeRandomLengthString(40);
    const bool asArray = input.ConsumeBool();
    const std::string body = input.ConsumeRemainingBytesAsString();

    // Any body.
    const kivo::parcelon::BoxError error = kivo::parcelon::ParseBoxError(status, body);
    FUZZ_CHECK(error.status == status);
    FUZZ_CHECK(error.code.size() + error.message.size() <= body.size());
    if (auto conflict = kivo::parcelon::ConflictingFileId(body)) {
        FUZZ_CHECK(IsDigits(*conflict));
        FUZZ_CHECK(kivo::parcelon::JsonNestingDepth(body) <= kivo::parcelon::kMaxReplyDepth);
    }

    // The stand-in's error bodies, in both forms Box uses.
    if (!fuzz::IsValidUtf8(code) || !fuzz::IsValidUtf8(message) || !fuzz::IsValidUtf8(id)) {
        return 0;
    }
    if (!code.empty()) {
        const kivo::parcelon::BoxError api =
            kivo::parcelon::ParseBoxError(400, kivo::standin::box::ErrorBody(400, code, message));
        FUZZ_CHECK(api.status == 400 && api.code == code && api.message == message);
        const kivo::parcelon::BoxError oauth =
            kivo::parcelon::ParseBoxError(400, kivo::standin::box::OAuthErrorBody(code, message));
        FUZZ_CHECK(oauth.code == code && oauth.message == message);
    }
    // A name in use: the conflicting file as an object, or first in an array.
    Json file = {{"type", "file"},
                 {"id", id},
                 {"sha1", "85136c79cbf9fe36bb9d05d0639c70c265c18d37"},
                 {"name", "scan.pdf"}};
    Json conflicts = asArray ? Json::array({file, {{"type", "file"}, {"id", "1"}}}) : file;
    const std::string inUse = kivo::standin::box::ErrorBody(
        409, "item_name_in_use", "Item with the same name already exists",
        Json{{"conflicts", conflicts}});
    const std::optional<std::string> found = kivo::parcelon::ConflictingFileId(inUse);
    FUZZ_CHECK(found.has_value() == IsDigits(id));
    FUZZ_CHECK(!found || *found == id);
    return 0;
}
