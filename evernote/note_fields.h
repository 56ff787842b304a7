// What a note made of one scanned file carries, made acceptable to the
// service: it refuses a title or a resource's file name holding control
// characters, a title with spaces at either end or longer than 255
// characters, and a MIME type that is not type/subtype of plain letters.
#pragma once

#include <string>
#include <string_view>

namespace KivoPlugin::evernote {

// The service's length limits, in characters.
inline constexpr std::size_t kMaxTitleLength = 255;
inline constexpr std::size_t kMaxFileNameLength = 4096;

// The file name as a note title: control characters and line or paragraph
// separators become spaces, spaces are trimmed from both ends, and the text
// is cut to kMaxTitleLength without splitting a character. A name with
// nothing left gives kUntitled.
inline constexpr char16_t kUntitled[] = u"Untitled";
std::u16string NoteTitle(std::u16string_view fileName);

// The file name as the resource's fileName attribute: the same replacement,
// cut to kMaxFileNameLength; nothing trimmed.
std::u16string ResourceFileName(std::u16string_view fileName);

// Whether the service takes `mime` as a resource's type:
// ^[A-Za-z]+/[A-Za-z0-9._+-]+$, 3 to 255 characters.
bool IsEdamMime(std::string_view mime);

// `mime` when the service takes it, else its generic type.
std::string EdamMime(std::string_view mime);

}  // namespace KivoPlugin::evernote
