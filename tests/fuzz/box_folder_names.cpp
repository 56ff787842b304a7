// A page of the root folder's items, as Box sends it, and the names a run's
// files take from it: any body is read or refused without harm, and every
// number given leaves the name free of the listed items and of the run's
// other files.
#include <fuzzer/FuzzedDataProvider.h>

#include <set>
#include <string>
#include <vector>

#include "box_api.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    std::vector<std::string> files;
    for (int n = input.ConsumeIntegralInRange<int>(0, 4); n > 0; --n) {
        files.push_back(input.ConsumeRandomLengthString(24));
    }
    const std::string body = input.ConsumeRemainingBytesAsString();
    const auto page = kivo::parcelon::ParseFolderNames(body);
    if (!page) {
        return 0;
    }
    const std::vector<int> numbers = kivo::parcelon::NumbersFromListing(files, page->names);
    FUZZ_CHECK(numbers.size() == files.size());
    const std::set<std::string> listed(page->names.begin(), page->names.end());
    std::set<std::string> given;
    for (std::size_t i = 0; i < files.size(); ++i) {
        FUZZ_CHECK(numbers[i] >= kivo::parcelon::kAskBox &&
                   numbers[i] <= kivo::parcelon::kMaxNumberedNames);
        if (numbers[i] < 0) {
            continue;
        }
        const std::string name =
            numbers[i] > 0 ? kivo::parcelon::NumberedName(files[i], numbers[i]) : files[i];
        FUZZ_CHECK(!listed.contains(name));
        FUZZ_CHECK(given.insert(name).second);  // never two files of the run
    }
    return 0;
}
