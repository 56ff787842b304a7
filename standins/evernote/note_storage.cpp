/*
 * Writes one note to disk so that its folder shows up under the final name only once it is filled.
 * SaveNote gathers the files in a hidden sibling folder, ".<guid>.part", and renames that to
 * "<guid>" as the last step. The flag written carries the result through the steps: after the
 * first failure the later ones are skipped, the partial folder is removed and error keeps the
 * message. FreeName and the set taken keep file names within the folder from colliding.
 */
#include "note_storage.h"

#include <nlohmann/json.hpp>

#include <set>

#include "file_store.h"
#include "text_codec.h"

namespace kivo::standin::evernote {
namespace {

namespace fs = std::filesystem;

// The name with " (2)", " (3)"… before its extension until it is free.
std::string FreeName(const std::string& name, std::set<std::string>& taken) {
    // The number goes before the last dot: a second "photo.jpg" becomes "photo (2).jpg", and a
    // third "photo (3).jpg". A name with no dot, or with its last dot in front, gets the number at
    // its end.
    std::string candidate = name;
    size_t dot = name.rfind('.');
    if (dot == 0 || dot == std::string::npos) {
        dot = name.size();
    }
    // The loop test also claims the name: insert fails while the candidate is taken, and the one
    // that succeeds stays in the set for later calls.
    for (int n = 2; !taken.insert(candidate).second; ++n) {
        candidate = name.substr(0, dot) + " (" + std::to_string(n) + ")" + name.substr(dot);
    }
    return candidate;
}

}  // namespace

bool SaveNote(const fs::path& root, const ::evernote::edam::Note& note, const std::string& user,
              std::string& error) {
    fs::path folder = root / note.guid;
    // Lies in the same parent as the final folder, so the move is a plain rename within root and
    // not a copy.
    fs::path building = root / ("." + note.guid + ".part");
    std::error_code ec;
    fs::create_directories(building, ec);
    if (ec) {
        error = "cannot create " + building.string() + ": " + ec.message();
        return false;
    }
    // The note's own files come first, so an attachment can never replace them.
    std::set<std::string> taken = {"content.enml", "note.json"};
    nlohmann::ordered_json resources = nlohmann::ordered_json::array();
    bool written = WriteFileAtomically(building / "content.enml", note.content, error);
    for (size_t i = 0; written && i < note.resources.size(); ++i) {
        const auto& resource = note.resources[i];
        std::string fallback = "attachment-" + std::to_string(i + 1);
        std::string requested =
            resource.attributes.__isset.fileName ? resource.attributes.fileName : fallback;
        // An attachment called "note.json" is stored as "note (2).json". The entry keeps the
        // requested name in fileName and the stored one in file, so the two can differ.
        std::string stored = FreeName(SafeFileName(requested, fallback), taken);
        written = WriteFileAtomically(building / stored, resource.data.body, error);
        nlohmann::ordered_json entry;
        entry["guid"] = resource.guid;
        entry["mime"] = resource.mime;
        if (resource.attributes.__isset.fileName) {
            entry["fileName"] = resource.attributes.fileName;
        }
        entry["size"] = resource.data.body.size();
        entry["md5"] = HexLower(resource.data.bodyHash);
        entry["file"] = stored;
        resources.push_back(entry);
    }
    if (written) {
        nlohmann::ordered_json meta;
        meta["guid"] = note.guid;
        meta["title"] = note.title;
        meta["notebookGuid"] = note.notebookGuid;
        meta["created"] = note.created;
        meta["updated"] = note.updated;
        meta["user"] = user;
        meta["contentLength"] = note.contentLength;
        meta["contentHash"] = HexLower(note.contentHash);
        meta["resources"] = resources;
        // With the replace handler, dump puts U+FFFD for bytes that are not UTF-8; the default
        // handler would throw out of this function.
        written = WriteFileAtomically(
            building / "note.json",
            meta.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n",
            error);
    }
    if (written) {
        fs::rename(building, folder, ec);
        if (ec) {
            error = "cannot move the note into " + folder.string() + ": " + ec.message();
            written = false;
        }
    }
    if (!written) {
        // Reuses ec, which is harmless to the caller because error already holds the text of the
        // failure that led here.
        fs::remove_all(building, ec);
    }
    return written;
}

}  // namespace kivo::standin::evernote
