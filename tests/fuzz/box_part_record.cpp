// The reply to each uploaded part, and the commit that repeats every part.
// A record is taken only in Box's form (letters and digits for the id,
// printable text for the digest, whole numbers), a reply nested deeper than
// Box's is refused unread, and the commit carries every record exactly as
// it was read.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>

#include <nlohmann/json.hpp>

#include <vector>

#include "box_api.h"
#include "fuzz_support.h"

namespace {

using kivo::parcelon::PartRecord;
using nlohmann::json;

bool IsAlnum(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool IsBoxForm(const PartRecord& r) {
    return !r.partId.empty() && r.partId.size() <= 64 &&
           std::all_of(r.partId.begin(), r.partId.end(), IsAlnum) && !r.sha1.empty() &&
           r.sha1.size() <= 128 &&
           std::all_of(r.sha1.begin(), r.sha1.end(), [](char c) { return c > ' ' && c < 0x7f; });
}

json AsJson(const PartRecord& r) {
    return {{"part_id", r.partId}, {"offset", r.offset}, {"size", r.size}, {"sha1", r.sha1}};
}

// The records a commit body carries, in order.
std::vector<PartRecord> CommittedParts(const std::string& body) {
    std::vector<PartRecord> parts;
    const json commit = json::parse(body);
    for (const json& part : commit.at("parts")) {
        parts.push_back({part.at("part_id").get<std::string>(),
                         part.at("offset").get<std::uint64_t>(),
                         part.at("size").get<std::uint64_t>(), part.at("sha1").get<std::string>()});
    }
    return parts;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const bool constructed = input.ConsumeBool();

    if (!constructed) {
        const std::string body = input.ConsumeRemainingBytesAsString();
        std::optional<PartRecord> record = kivo::parcelon::ParsePartRecord(body);
        if (record) {
            FUZZ_CHECK(IsBoxForm(*record));
            FUZZ_CHECK(kivo::parcelon::JsonNestingDepth(body) <= kivo::parcelon::kMaxReplyDepth);
            // Box's reply for that part reads back the same, and the commit carries it.
            FUZZ_CHECK(kivo::parcelon::ParsePartRecord(json{{"part", AsJson(*record)}}.dump()) ==
                       record);
            FUZZ_CHECK(CommittedParts(kivo::parcelon::CommitBody({*record})) ==
                       std::vector<PartRecord>{*record});
        }
        return 0;
    }

    // Replies of Box's shape, some with a field out of form.
    std::vector<PartRecord> accepted;
    while (input.remaining_bytes() > 0 && accepted.size() < 16) {
        PartRecord r{input.ConsumeRandomLengthString(70), input.ConsumeIntegral<std::uint64_t>(),
                     input.ConsumeIntegral<std::uint64_t>(), input.ConsumeRandomLengthString(130)};
        json part = AsJson(r);
        const bool numbersAsText = input.ConsumeIntegralInRange<int>(0, 7) == 0;
        if (numbersAsText) {
            part["size"] = std::to_string(r.size);
        }
        std::string reply;
        try {
            reply = json{{"part", part}}.dump();
        } catch (const json::type_error&) {
            continue;  // text that is not UTF-8 cannot be written as JSON
        }
        std::optional<PartRecord> read = kivo::parcelon::ParsePartRecord(reply);
        FUZZ_CHECK(read.has_value() == (IsBoxForm(r) && !numbersAsText));
        if (read) {
            FUZZ_CHECK(*read == r);
            accepted.push_back(r);
        }
    }
    FUZZ_CHECK(CommittedParts(kivo::parcelon::CommitBody(accepted)) == accepted);
    return 0;
}
