#include "note_fields.h"

#include <algorithm>

namespace KivoPlugin::evernote {
namespace {

constexpr std::string_view kGenericMime = "application/octet-stream";

bool IsHighSurrogate(char16_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}

// Unicode's Cc, Zl and Zp: refused anywhere in a title or a file name.
bool IsRefusedAnywhere(char16_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029;
}

// Unicode's Z: refused at either end of a title.
bool IsSeparator(char16_t c) {
    return c == 0x20 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 ||
           c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::u16string Replaced(std::u16string_view text) {
    std::u16string out(text);
    std::replace_if(out.begin(), out.end(), IsRefusedAnywhere, u' ');
    return out;
}

// Cut to at most `units` UTF-16 units, never between the two halves of a
// pair: a limit counted in characters of either kind then holds.
void CutTo(std::u16string& text, std::size_t units) {
    if (text.size() <= units) {
        return;
    }
    text.resize(IsHighSurrogate(text[units - 1]) ? units - 1 : units);
}

void Trim(std::u16string& text) {
    while (!text.empty() && IsSeparator(text.back())) {
        text.pop_back();
    }
    const auto first = std::find_if_not(text.begin(), text.end(), IsSeparator);
    text.erase(text.begin(), first);
}

}  // namespace

std::u16string NoteTitle(std::u16string_view fileName) {
    std::u16string title = Replaced(fileName);
    Trim(title);
    CutTo(title, kMaxTitleLength);
    Trim(title);  // the cut may have left a space at the end
    return title.empty() ? std::u16string(kUntitled) : title;
}

std::u16string ResourceFileName(std::u16string_view fileName) {
    std::u16string name = Replaced(fileName);
    CutTo(name, kMaxFileNameLength);
    return name.empty() ? std::u16string(kUntitled) : name;
}

bool IsEdamMime(std::string_view mime) {
    if (mime.size() < 3 || mime.size() > 255) {
        return false;
    }
    const std::size_t slash = mime.find('/');
    if (slash == std::string_view::npos || slash == 0 || slash + 1 == mime.size()) {
        return false;
    }
    auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    auto subtype = [&](char c) {
        return letter(c) || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '+' || c == '-';
    };
    return std::all_of(mime.begin(), mime.begin() + slash, letter) &&
           std::all_of(mime.begin() + slash + 1, mime.end(), subtype);
}

std::string EdamMime(std::string_view mime) {
    return std::string(IsEdamMime(mime) ? mime : kGenericMime);
}

}  // namespace KivoPlugin::evernote
