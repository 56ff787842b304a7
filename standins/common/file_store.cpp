/*
 * Turns a client's file name into a single folder entry, writes data under a path by way of a
 * temporary file, and builds small HTML pages. The three functions share no state. The name
 * function never reports an error but falls back to the caller's name, whereas the writer returns
 * false and fills in error.
 */
#include "file_store.h"

#include <fstream>

#include "digests.h"
#include "text_codec.h"

namespace kivo::standin {
namespace {

constexpr size_t kMaxNameBytes = 255;

// Cuts UTF-8 text to at most maxBytes without splitting a character.
std::string_view CutUtf8(std::string_view text, size_t maxBytes) {
    if (text.size() <= maxBytes) {
        return text;
    }
    // text[end] is the first byte left out. While it is a continuation byte the cut would split a
    // character, so it moves back: for a three-byte character at 254 to 256 and a limit of 255,
    // end becomes 254.
    size_t end = maxBytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
        --end;
    }
    return text.substr(0, end);
}

}  // namespace

std::string SafeFileName(std::string_view name, std::string_view fallback) {
    if (!DecodeUtf8(name)) {
        return std::string(fallback);
    }
    std::string safe;
    safe.reserve(name.size());
    for (char c : name) {
        auto u = static_cast<unsigned char>(c);
        safe.push_back(c == '/' || c == '\\' || u < 0x20 || u == 0x7F ? '_' : c);
    }
    if (safe.empty() || safe == "." || safe == "..") {
        return std::string(fallback);
    }
    if (safe.size() > kMaxNameBytes) {
        size_t dot = safe.rfind('.');
        // The 16 bytes include the dot. A 300-byte name ending in ".jpeg" keeps those 5 bytes
        // after a stem of at most 250.
        std::string extension =
            dot != std::string::npos && safe.size() - dot <= 16 ? safe.substr(dot) : "";
        safe = std::string(CutUtf8(safe, kMaxNameBytes - extension.size())) + extension;
    }
    return safe;
}

bool WriteFileAtomically(const std::filesystem::path& path, std::string_view data,
                         std::string& error) {
    std::filesystem::path temporary = path;
    // The random suffix keeps two writers of the same path out of each other's temporary file.
    temporary += ".part-" + RandomHexText(8);
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(data.data(), static_cast<std::streamsize>(data.size()));
        // Closing flushes the buffer, so a failure of the last write shows in the stream only
        // after this.
        out.close();
        if (!out) {
            error = "cannot write " + temporary.string();
            std::error_code ignored;
            std::filesystem::remove(temporary, ignored);
            return false;
        }
    }
    std::error_code ec;
    std::filesystem::rename(temporary, path, ec);
    if (ec) {
        error = "cannot rename " + temporary.string() + ": " + ec.message();
        // The message is built before this call because it overwrites ec.
        std::filesystem::remove(temporary, ec);
        return false;
    }
    return true;
}

// The title is escaped here, but bodyHtml goes in as it is: callers escape whatever text they put
// into it.
std::string HtmlPage(std::string_view title, std::string_view bodyHtml) {
    std::string page =
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<meta name=\"viewport\" content=\"width=device-width\">\n<title>";
    page += HtmlEscape(title);
    page +=
        "</title>\n<style>body{font-family:sans-serif;margin:2em;max-width:36em}"
        "label,button{display:block;margin:.8em 0}button{min-width:8em;padding:.4em}</style>\n"
        "</head>\n<body>\n";
    page += bodyHtml;
    page += "\n</body>\n</html>\n";
    return page;
}

}  // namespace kivo::standin
