#include <algorithm>
#include <cstring>
#include <string_view>

#include "generalfns.h"

namespace generalfns {
namespace {

// A plain buffer, not a std::string: a thread-local with a destructor would
// have that destructor run at the thread's exit, from the plug-in's code,
// after the host may long have unloaded the plug-in (the host's own thread
// makes the sign-in's requests). Longer texts are cut at a character boundary.
struct LastError {
    char text[1024];
    std::size_t length;
};
thread_local LastError t_lastError{};

void Store(std::string_view text) {
    std::size_t n = std::min(text.size(), sizeof t_lastError.text);
    // Never end inside a UTF-8 sequence.
    while (n < text.size() && n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) {
        --n;
    }
    std::memcpy(t_lastError.text, text.data(), n);
    t_lastError.length = n;
}

std::string Stored() {
    return std::string(t_lastError.text, t_lastError.length);
}

}  // namespace

void SetLastErrorText(std::string utf8Text) {
    Store(utf8Text);
}

void SetLastErrorFromErrno(int errnoValue) {
    char buffer[256];
    // The GNU strerror_r returns the text, which need not be in `buffer`.
    const char* text = strerror_r(errnoValue, buffer, sizeof buffer);
    Store(std::string(text) + " (errno " + std::to_string(errnoValue) + ")");
}

std::string GetLastErrorText() {
    return Stored();
}

std::u16string CreateFormatedErrorMsg(const std::u16string& wsDescription) {
    // Read first, before anything else can replace it.
    std::string text = Stored();
    if (text.empty()) {
        text = "Unknown error.";
    }
    return wsDescription + u"\n" + Utf8ToUtf16(text);
}

}  // namespace generalfns
