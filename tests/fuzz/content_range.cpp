// The Box stand-in's reading of a part's Content-Range. What it accepts is a
// range inside the file that reads back the same when written again, and
// every range the upload component writes is read as the component meant it.
#include <fuzzer/FuzzedDataProvider.h>

#include "box_api.h"
#include "box_rules.h"
#include "fuzz_support.h"

namespace {

using kivo::standin::box::ParseContentRange;

bool operator==(const kivo::standin::box::ContentRange& a,
                const kivo::standin::box::ContentRange& b) {
    return a.first == b.first && a.last == b.last && a.total == b.total;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const auto total = input.ConsumeIntegralInRange<std::uint64_t>(1, UINT64_MAX);
    const auto offset = input.ConsumeIntegralInRange<std::uint64_t>(0, total - 1);
    const auto length = input.ConsumeIntegralInRange<std::uint64_t>(1, total - offset);
    const std::string value = input.ConsumeRemainingBytesAsString();

    if (auto range = ParseContentRange(value)) {
        FUZZ_CHECK(range->first <= range->last && range->last < range->total);
        const std::string written = "bytes " + std::to_string(range->first) + "-" +
                                    std::to_string(range->last) + "/" +
                                    std::to_string(range->total);
        auto again = ParseContentRange(written);
        FUZZ_CHECK(again && *again == *range);
    }

    auto range = ParseContentRange(kivo::parcelon::ContentRange(offset, length, total));
    FUZZ_CHECK(range && range->first == offset && range->last == offset + length - 1 &&
               range->total == total);
    return 0;
}
