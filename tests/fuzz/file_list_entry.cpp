// MakeFileListEntry turns each path the host hands over into the name and
// path of one upload. The path is the text without its trailing ';', the
// name its last component, whatever the text holds.
#include "file_list.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::u16string text = fuzz::CodeUnits(fuzz::Bytes(data, size));
    const std::optional<KivoPlugin::FileList> entry = KivoPlugin::MakeFileListEntry(text);
    if (text.empty()) {
        FUZZ_CHECK(!entry);
        return 0;
    }
    FUZZ_CHECK(entry);
    const std::u16string& path = entry->wsFilePath;
    const std::u16string& name = entry->wsFileName;
    FUZZ_CHECK(text.starts_with(path));
    FUZZ_CHECK(text.find_first_not_of(u';', path.size()) == std::u16string::npos);
    FUZZ_CHECK(path.empty() || path.back() != u';');
    FUZZ_CHECK(name.find_first_of(u"/\\") == std::u16string::npos);
    FUZZ_CHECK(path.ends_with(name));
    // The name is all that follows the last separator.
    const std::size_t cut = path.find_last_of(u"/\\");
    FUZZ_CHECK(name.size() == (cut == std::u16string::npos ? path.size() : path.size() - cut - 1));
    return 0;
}
