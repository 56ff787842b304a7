// Writing what clients upload under the storage folder: names that cannot
// leave their folder, and files that appear complete or not at all.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace kivo::standin {

// A file name for a name a client chose. Separators and control characters
// become '_', ".", ".." and empty names or text that is not UTF-8 become
// fallback, and the name is cut to 255 bytes (keeping a short extension), so
// the result is always one entry of the folder it is joined to.
std::string SafeFileName(std::string_view name, std::string_view fallback);

// Writes data to a temporary file beside path, then renames it into place.
bool WriteFileAtomically(const std::filesystem::path& path, std::string_view data,
                         std::string& error);

// A page of the stand-ins' own, served as text/html.
std::string HtmlPage(std::string_view title, std::string_view bodyHtml);

}  // namespace kivo::standin
