#include "signin_policy.h"

namespace kivo::ui {
namespace {

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        const char x = a[i] >= 'A' && a[i] <= 'Z' ? char(a[i] - 'A' + 'a') : a[i];
        if (x != b[i]) {
            return false;
        }
    }
    return true;
}

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && IsSpace(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && IsSpace(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

}  // namespace

bool ShownInline(std::string_view disposition) {
    return Trimmed(disposition).empty() ||
           EqualsNoCase(Trimmed(disposition.substr(0, disposition.find(';'))), "inline");
}

Policy DecidePolicy(const PolicyQuestion& question) {
    switch (question.kind) {
        case PolicyQuestion::Kind::NewWindow:
            return Policy::Ignore;  // the sign-in has one window
        case PolicyQuestion::Kind::Navigation:
            // A redirect there never reaches the address; a main frame's
            // load then fails there, which tells whose it was.
            return question.redirect && question.endsSignIn ? Policy::Ignore : Policy::Use;
        case PolicyQuestion::Kind::Response:
            if (!question.showable || !ShownInline(question.disposition)) {
                return Policy::Ignore;  // the engine would download it
            }
            return question.endsSignIn ? Policy::Ignore : Policy::Use;
    }
    return Policy::Ignore;
}

}  // namespace kivo::ui
