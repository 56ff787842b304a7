/*
 * Decides whether a submitted note would be accepted, and gives the first broken rule as a
 * NoteRefusal. CheckNewNote drives it: title, number of resources, each resource, content, then
 * notebook and tags. The order is visible to clients, since a note with several faults is answered
 * with the earliest one. Resources are checked before the content because the ENML check needs a
 * map from body hash to MIME type that is filled on the way. Lengths of text are measured after
 * UTF-8 decoding, so they count code points and not bytes.
 */
#include "note_rules.h"

#include <map>

#include "digests.h"
#include "enml_check.h"
#include "text_codec.h"

namespace kivo::standin::evernote {
namespace {

// Covers U+0000 to U+001F, and U+007F to U+009F. Tab and line feed fall here, which is why the
// separator tests below don't list them.
bool IsControl(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

bool IsLineOrParagraphSeparator(char32_t c) {
    return c == 0x2028 || c == 0x2029;
}

bool IsSpaceSeparator(char32_t c) {
    return c == 0x20 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

bool IsSeparator(char32_t c) {
    return IsSpaceSeparator(c) || IsLineOrParagraphSeparator(c);
}

NoteRefusal User(edam::EDAMErrorCode::type code, std::string parameter) {
    return NoteRefusal{NoteRefusal::kUser, code, std::move(parameter), {}};
}

// Attributes that are not set are skipped, but one that is set to an empty string is refused,
// because StringAttributeIsValid wants at least one character.
std::optional<NoteRefusal> CheckAttributes(const edam::ResourceAttributes& attributes) {
    const std::pair<bool, const std::string*> strings[] = {
        {attributes.__isset.sourceURL, &attributes.sourceURL},
        {attributes.__isset.cameraMake, &attributes.cameraMake},
        {attributes.__isset.cameraModel, &attributes.cameraModel},
        {attributes.__isset.recoType, &attributes.recoType},
        {attributes.__isset.fileName, &attributes.fileName},
    };
    // Runs parallel to the array above: names[i] is reported for strings[i], so an entry added or
    // moved in one must be added or moved in the other.
    const char* names[] = {"sourceURL", "cameraMake", "cameraModel", "recoType", "fileName"};
    for (size_t i = 0; i < std::size(strings); ++i) {
        if (strings[i].first && !StringAttributeIsValid(*strings[i].second)) {
            return User(edam::EDAMErrorCode::BAD_DATA_FORMAT,
                        std::string("ResourceAttributes.") + names[i]);
        }
    }
    return std::nullopt;
}

// Presence is tested first because the size and hash comparisons read the body. A refusal names
// the field by its path, not the position of the resource in the note.
std::optional<NoteRefusal> CheckResource(const edam::Resource& resource, const NoteLimits& limits) {
    if (!resource.__isset.data || !resource.data.__isset.body) {
        return User(edam::EDAMErrorCode::DATA_REQUIRED, "Resource.data");
    }
    const edam::Data& data = resource.data;
    // The negative test must come before the cast: -1 turned into uint64_t would be a huge number
    // instead of an invalid one.
    if (!data.__isset.size || data.size < 0 ||
        static_cast<uint64_t>(data.size) != data.body.size()) {
        return User(edam::EDAMErrorCode::BAD_DATA_FORMAT, "Resource.data.size");
    }
    if (!data.__isset.bodyHash || data.bodyHash != Md5(data.body)) {
        return User(edam::EDAMErrorCode::BAD_DATA_FORMAT, "Resource.data.bodyHash");
    }
    if (resource.__isset.mime && !MimeIsValid(resource.mime)) {
        return User(edam::EDAMErrorCode::BAD_DATA_FORMAT, "Resource.mime");
    }
    if (resource.__isset.attributes) {
        if (auto refusal = CheckAttributes(resource.attributes)) {
            return refusal;
        }
    }
    // The limit comes last, so an oversized body with a wrong hash is reported as BAD_DATA_FORMAT.
    // A body of exactly maxResourceSize bytes still passes.
    if (data.body.size() > limits.maxResourceSize) {
        return User(edam::EDAMErrorCode::LIMIT_REACHED, "Resource.data.size");
    }
    return std::nullopt;
}

}  // namespace

bool TitleIsValid(std::string_view title) {
    std::optional<std::u32string> text = DecodeUtf8(title);
    // Code points are counted, so 255 letters of two bytes each (510 bytes) pass. The empty case
    // has to leave here, since front() and back() below need a character.
    if (!text || text->empty() || text->size() > 255) {
        return false;
    }
    if (IsControl(text->front()) || IsSeparator(text->front()) || IsControl(text->back()) ||
        IsSeparator(text->back())) {
        return false;
    }
    // Spaces are allowed inside a title, unlike at its ends, so this loop tests for fewer
    // characters than the check above.
    for (char32_t c : *text) {
        if (IsControl(c) || IsLineOrParagraphSeparator(c)) {
            return false;
        }
    }
    return true;
}

bool MimeIsValid(std::string_view mime) {
    // The shortest form that can pass is one character on each side of the slash, as in "a/b".
    if (mime.size() < 3 || mime.size() > 255) {
        return false;
    }
    size_t slash = mime.find('/');
    if (slash == std::string_view::npos || slash == 0 || slash + 1 == mime.size()) {
        return false;
    }
    for (size_t i = 0; i < mime.size(); ++i) {
        auto c = static_cast<unsigned char>(mime[i]);
        bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        bool digit = c >= '0' && c <= '9';
        // Before the first slash only letters pass, and the slash itself makes both branches
        // false. A second slash lies after the first and is not in the allowed set, so "a/b/c" is
        // refused.
        if (i < slash
                ? !letter
                : i > slash && !(letter || digit || c == '.' || c == '_' || c == '+' || c == '-')) {
            return false;
        }
    }
    return true;
}

// Looser than the title rule: a space may stand first or last, and up to 4096 code points fit.
bool StringAttributeIsValid(std::string_view value) {
    std::optional<std::u32string> text = DecodeUtf8(value);
    if (!text || text->empty() || text->size() > 4096) {
        return false;
    }
    for (char32_t c : *text) {
        if (IsControl(c) || IsLineOrParagraphSeparator(c)) {
            return false;
        }
    }
    return true;
}

std::string EffectiveMime(const edam::Resource& resource) {
    return resource.__isset.mime ? resource.mime : "application/octet-stream";
}

std::optional<NoteRefusal> CheckNewNote(const edam::Note& note, const NoteLimits& limits) {
    if (!note.__isset.title || !TitleIsValid(note.title)) {
        return User(edam::EDAMErrorCode::BAD_DATA_FORMAT, "Note.title");
    }
    if (note.resources.size() > limits.maxResources) {
        return User(edam::EDAMErrorCode::LIMIT_REACHED, "Note.resources");
    }
    std::map<std::string, std::string> resourceTypes;
    for (const edam::Resource& resource : note.resources) {
        if (auto refusal = CheckResource(resource, limits)) {
            return refusal;
        }
        // Keyed by lower-case hex of a hash that CheckResource has just matched to the body. When
        // two resources have the same body, emplace keeps the MIME type of the first.
        resourceTypes.emplace(HexLower(resource.data.bodyHash), EffectiveMime(resource));
    }
    if (!note.__isset.content) {
        return User(edam::EDAMErrorCode::ENML_VALIDATION, "Note.content is missing");
    }
    std::optional<std::u32string> content = DecodeUtf8(note.content);
    if (!content) {
        return User(edam::EDAMErrorCode::ENML_VALIDATION, "Note.content is not UTF-8");
    }
    if (content->size() > limits.maxContentLength) {
        return User(edam::EDAMErrorCode::ENML_VALIDATION, "Note.content is too long");
    }
    // Gets the original bytes, not the decoded text, which serves only to prove the encoding and
    // count characters.
    if (auto problem = EnmlProblem(note.content, resourceTypes)) {
        return User(edam::EDAMErrorCode::ENML_VALIDATION, *problem);
    }
    // A note without a notebook guid passes; one that names a notebook must name the default one.
    // These last two refusals are of kind kNotFound and carry the guid in key.
    if (note.__isset.notebookGuid && note.notebookGuid != limits.defaultNotebookGuid) {
        return NoteRefusal{NoteRefusal::kNotFound, edam::EDAMErrorCode::UNKNOWN,
                           "Note.notebookGuid", note.notebookGuid};
    }
    // The stand-in's account holds no tags, so no tag guid can be found.
    if (!note.tagGuids.empty()) {
        return NoteRefusal{NoteRefusal::kNotFound, edam::EDAMErrorCode::UNKNOWN, "Tag.guid",
                           note.tagGuids.front()};
    }
    return std::nullopt;
}

}  // namespace kivo::standin::evernote
