#include <cstring>

#include "generalfns.h"

namespace generalfns {
namespace {

thread_local std::string t_lastError;

}  // namespace

void SetLastErrorText(std::string utf8Text) {
    t_lastError = std::move(utf8Text);
}

void SetLastErrorFromErrno(int errnoValue) {
    char buffer[256];
    // The GNU strerror_r returns the text, which need not be in `buffer`.
    const char* text = strerror_r(errnoValue, buffer, sizeof buffer);
    t_lastError = std::string(text) + " (errno " + std::to_string(errnoValue) + ")";
}

std::string GetLastErrorText() {
    return t_lastError;
}

std::u16string CreateFormatedErrorMsg(const std::u16string& wsDescription) {
    // Read first, before anything else can replace it.
    std::string text = t_lastError;
    if (text.empty()) {
        text = "Unknown error.";
    }
    return wsDescription + u"\n" + Utf8ToUtf16(text);
}

}  // namespace generalfns
