// The reply that opens an upload session. Its id goes into the path of every
// later request, its part size decides how the file is cut: only an id of
// letters and digits and a part size Box hands out are taken, whatever else
// the reply says. The addresses it names for the session's parts, commit and
// abort get the bearer token: only addresses on the upload host's origin are
// taken.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>

#include <nlohmann/json.hpp>

#include "box_api.h"
#include "fuzz_support.h"

namespace {

using nlohmann::json;

bool IsSessionId(const std::string& id) {
    return !id.empty() && id.size() <= 64 && std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    });
}

bool IsPartSize(std::uint64_t size) {
    return size >= kivo::parcelon::kMinPartSize && size <= kivo::parcelon::kMaxPartSize;
}

constexpr char kUploadBase[] = "https://upload.box.com";

// An address on kUploadBase's origin, as text: printable ASCII, that host (in
// any case), port 443 when one is written, then the path.
bool OnUploadHost(const std::string& url) {
    const std::string host = kUploadBase;
    if (url.size() > kivo::parcelon::kMaxEndpointLength || url.size() < host.size() ||
        !std::all_of(url.begin(), url.end(), [](char c) { return c > ' ' && c < 0x7f; })) {
        return false;
    }
    std::string head = url.substr(0, host.size());
    std::transform(head.begin(), head.end(), head.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
    std::size_t at = host.size();
    if (head != host) {
        return false;
    }
    if (at < url.size() && url[at] == ':') {
        const std::size_t end = std::min(url.find_first_not_of("0123456789", at + 1), url.size());
        const std::string port = url.substr(at + 1, end - at - 1);
        const std::size_t digits = port.find_first_not_of('0');
        if (!port.empty() && (digits == std::string::npos || port.substr(digits) != "443")) {
            return false;
        }
        at = end;
    }
    return at == url.size() || url[at] == '/' || url[at] == '?' || url[at] == '#';
}

// The session's addresses from `reply`, checked against the property.
void CheckEndpoints(const std::string& reply) {
    const kivo::parcelon::SessionEndpoints built{"built part", "built commit", "built abort"};
    const auto urls = kivo::parcelon::SessionEndpointsToUse(reply, kUploadBase, built);
    if (urls && !(*urls == built)) {
        FUZZ_CHECK(OnUploadHost(urls->uploadPart) && OnUploadHost(urls->commit) &&
                   OnUploadHost(urls->abort));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const std::string id = input.ConsumeRandomLengthString(80);
    const std::uint64_t partSize =
        input.ConsumeBool()
            ? input.ConsumeIntegral<std::uint64_t>()
            : input.ConsumeIntegralInRange<std::uint64_t>(kivo::parcelon::kMinPartSize - 2,
                                                          kivo::parcelon::kMaxPartSize + 2);
    const std::uint64_t fileSize = input.ConsumeIntegral<std::uint64_t>();
    const std::string body = input.ConsumeRemainingBytesAsString();

    // Any body.
    if (auto session = kivo::parcelon::ParseUploadSession(body)) {
        FUZZ_CHECK(IsSessionId(session->id) && IsPartSize(session->partSize));
        FUZZ_CHECK(kivo::parcelon::JsonNestingDepth(body) <= kivo::parcelon::kMaxReplyDepth);
    }
    CheckEndpoints(body);

    // Box's reply to the session request.
    if (!fuzz::IsValidUtf8(id)) {
        return 0;
    }
    const json reply = {
        {"id", id},
        {"type", "upload_session"},
        {"session_expires_at", "2025-06-07T10:20:30Z"},
        {"part_size", partSize},
        {"total_parts", partSize == 0 ? 0 : fileSize / partSize + (fileSize % partSize != 0)},
        {"num_parts_processed", 0},
        {"session_endpoints",
         {{"upload_part", "https://upload.box.com/api/2.0/files/upload_sessions/" + id},
          {"commit", "https://upload.box.com/api/2.0/files/upload_sessions/" + id + "/commit"},
          {"abort", "https://upload.box.com/api/2.0/files/upload_sessions/" + id},
          {"list_parts", "https://upload.box.com/api/2.0/files/upload_sessions/" + id + "/parts"},
          {"status", "https://upload.box.com/api/2.0/files/upload_sessions/" + id}}}};
    const auto session = kivo::parcelon::ParseUploadSession(reply.dump());
    FUZZ_CHECK(session.has_value() == (IsSessionId(id) && IsPartSize(partSize)));
    FUZZ_CHECK(!session || (session->id == id && session->partSize == partSize));
    CheckEndpoints(reply.dump());

    // The same reply naming addresses whose authority is the id's text.
    json elsewhere = reply;
    for (const char* member : {"upload_part", "commit", "abort"}) {
        elsewhere["session_endpoints"][member] = "https://" + id;
    }
    CheckEndpoints(elsewhere.dump());
    return 0;
}
