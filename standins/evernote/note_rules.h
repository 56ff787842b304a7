// What the service checks in a note before it creates it.
#pragma once

#include <edam/edam_types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kivo::standin::evernote {

namespace edam = ::evernote::edam;

struct NoteRefusal {
    enum Kind { kUser, kNotFound } kind = kUser;
    edam::EDAMErrorCode::type code = edam::EDAMErrorCode::UNKNOWN;
    std::string parameter;  // EDAMUserException.parameter, or the identifier not found
    std::string key;        // EDAMNotFoundException.key
};

struct NoteLimits {
    uint64_t maxResourceSize = 26214400;  // free accounts
    size_t maxResources = 1000;
    size_t maxContentLength = 5242880;  // characters
    std::string defaultNotebookGuid;
};

// 1-255 characters; no control characters; no space or separator first or last.
bool TitleIsValid(std::string_view title);
// type/subtype of letters, digits and . _ + -, 3-255 characters.
bool MimeIsValid(std::string_view mime);
// 1-4096 characters without control characters or line and paragraph separators.
bool StringAttributeIsValid(std::string_view value);

// The first rule the note breaks, or nullopt when the service accepts it.
std::optional<NoteRefusal> CheckNewNote(const edam::Note& note, const NoteLimits& limits);

// The MIME type the service files a resource under.
std::string EffectiveMime(const edam::Resource& resource);

}  // namespace kivo::standin::evernote
