/*
 * Keeps the account's files in a map guarded by one mutex, with their content on disk and the map
 * mirrored in a JSON index. Load must run before anything else: it creates the folders, restores
 * the map and adopts unknown files found in 0/. Store then makes each change under the lock,
 * moving content by renames, updating the map and writing the index again. Methods ending in
 * Locked, as well as NextId and CurrentPathFor, expect the caller to hold the mutex, which is not
 * recursive. Lookups hand out copies, so results stay usable after the lock is released.
 */
#include "file_tree.h"

#include <fstream>
#include <iostream>

#include "digests.h"
#include "file_store.h"
#include "text_codec.h"

namespace kivo::standin::box {
namespace {

namespace fs = std::filesystem;

constexpr const char* kIndexName = ".box-index.json";

std::string Now() {
    return Rfc3339(std::time(nullptr));
}

// Reads the file in blocks and sets size to the number of bytes hashed. Returns nullopt when the
// file cannot be opened, leaving size untouched.
std::optional<std::string> Sha1OfFile(const fs::path& path, uint64_t& size) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    Sha1Stream sha1;
    std::string buffer(65536, '\0');
    size = 0;
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        // The last read usually comes up short and sets the stream's fail state, yet its bytes
        // still count: a file of 70000 bytes gives 65536 and then 4464. gcount tells how much of
        // the buffer is fresh.
        auto got = static_cast<size_t>(in.gcount());
        sha1.Update(std::string_view(buffer).substr(0, got));
        size += got;
    }
    return HexLower(sha1.Finish());
}

// These keys are the on-disk format and must match those VersionFromJson reads, or the next Load
// will fail.
Json VersionToJson(const FileVersion& v) {
    return Json{{"id", v.id},
                {"sha1", v.sha1Hex},
                {"size", v.size},
                {"createdAt", v.createdAt},
                {"storedAs", v.storedAs}};
}

// A missing member or one of the wrong type throws; Load catches this and reports the index as
// unreadable.
FileVersion VersionFromJson(const Json& j) {
    return FileVersion{j.at("id").get<std::string>(), j.at("sha1").get<std::string>(),
                       j.at("size").get<uint64_t>(), j.at("createdAt").get<std::string>(),
                       j.at("storedAs").get<std::string>()};
}

// The root is the one folder there is, so it serves both as the parent and as the whole path of
// each file.
Json Folder() {
    return Json{{"type", "folder"},
                {"id", "0"},
                {"sequence_id", nullptr},
                {"etag", nullptr},
                {"name", "All Files"}};
}

Json User() {
    return Json{{"type", "user"},
                {"id", "77894123"},
                {"name", "Kivo Tester"},
                {"login", "kivo@example.com"}};
}

}  // namespace

FileTree::FileTree(fs::path storage, uint64_t storageLimit)
    : storage_(std::move(storage)), storageLimit_(storageLimit) {}

// Returns false with a reason in error when a folder cannot be created or the index cannot be read
// or written. A missing index is no failure: the account then starts with what lies in 0/.
bool FileTree::Load(std::string& error) {
    std::error_code ec;
    for (const char* folder : {"0", ".versions", ".incoming", ".sessions"}) {
        fs::create_directories(storage_ / folder, ec);
        if (ec) {
            error = "cannot create " + (storage_ / folder).string() + ": " + ec.message();
            return false;
        }
    }
    // Left over from uploads an earlier run did not finish.
    for (const char* folder : {".incoming", ".sessions"}) {
        for (const auto& entry : fs::directory_iterator(storage_ / folder, ec)) {
            fs::remove_all(entry.path(), ec);
        }
    }
    // Held to the end, since the scan below uses NextId, ClashLocked and SaveIndexLocked.
    std::lock_guard guard(mutex_);
    std::ifstream in(storage_ / kIndexName);
    if (in) {
        try {
            Json index = Json::parse(in);
            nextId_ = index.at("nextId").get<uint64_t>();
            for (const Json& j : index.at("files")) {
                BoxFile file;
                file.id = j.at("id").get<std::string>();
                file.name = j.at("name").get<std::string>();
                file.parentId = j.at("parentId").get<std::string>();
                file.createdAt = j.at("createdAt").get<std::string>();
                file.modifiedAt = j.at("modifiedAt").get<std::string>();
                file.contentCreatedAt = j.at("contentCreatedAt").get<std::string>();
                file.contentModifiedAt = j.at("contentModifiedAt").get<std::string>();
                file.sequence = j.at("sequence").get<uint64_t>();
                file.current = VersionFromJson(j.at("current"));
                for (const Json& v : j.at("previous")) {
                    file.previous.push_back(VersionFromJson(v));
                }
                // A file removed by hand is gone from the account too.
                if (fs::is_regular_file(storage_ / file.current.storedAs)) {
                    files_[file.id] = std::move(file);
                }
            }
        } catch (const std::exception& e) {
            // Returning here leaves the damaged index as it is; going on would overwrite it with
            // whatever part had been read so far.
            error = std::string("cannot read ") + kIndexName + ": " + e.what();
            return false;
        }
    }
    // Paths already owned by an indexed file, so that the scan of 0/ does not adopt the same
    // content a second time under a new id.
    std::map<std::string, bool> known;
    for (const auto& [id, file] : files_) {
        known[file.current.storedAs] = true;
    }
    for (const auto& entry : fs::directory_iterator(storage_ / "0", ec)) {
        std::string name = entry.path().filename().string();
        std::string storedAs = "0/" + name;
        // Skipped entries stay on disk but do not join the account. The clash test matters on
        // case-sensitive file systems: of "A.txt" and "a.txt", only the first one met is adopted.
        if (!entry.is_regular_file() || known.contains(storedAs) || ItemNameProblem(name) ||
            ClashLocked("0", name, "")) {
            continue;
        }
        BoxFile file;
        file.id = NextId();
        file.name = name;
        file.createdAt = file.modifiedAt = file.contentCreatedAt = file.contentModifiedAt = Now();
        std::optional<std::string> sha1 = Sha1OfFile(entry.path(), file.current.size);
        if (!sha1) {
            continue;
        }
        // Sha1OfFile has put the size into file.current.size; it is read into the new version
        // before the assignment replaces current.
        file.current = FileVersion{NextId(), *sha1, file.current.size, file.createdAt, storedAs};
        files_[file.id] = std::move(file);
    }
    // Saved at once, so the ids just given to adopted files are the same after a restart.
    return SaveIndexLocked(error);
}

// Files and versions draw from the same counter, so no two of them share an id. The counter is
// saved with the index, which keeps ids from being reused in a later run.
std::string FileTree::NextId() {
    return std::to_string(nextId_++);
}

// Only makes up a name; the caller creates the file. Random text keeps uploads running side by
// side apart without taking the lock.
fs::path FileTree::IncomingPath() {
    return storage_ / ".incoming" / RandomHexText(24);
}

fs::path FileTree::SessionFolder(const std::string& sessionId) const {
    return storage_ / ".sessions" / sessionId;
}

std::optional<BoxFile> FileTree::Find(const std::string& fileId) {
    std::lock_guard guard(mutex_);
    auto file = files_.find(fileId);
    return file != files_.end() ? std::optional<BoxFile>(file->second) : std::nullopt;
}

// Compares names through NameKey, so "Report.PDF" clashes with "report.pdf" in the same folder. An
// empty except matches no id and so exempts no file.
std::optional<BoxFile> FileTree::ClashLocked(const std::string& folderId, const std::string& name,
                                             const std::string& except) const {
    std::string key = NameKey(name);
    for (const auto& [id, file] : files_) {
        if (id != except && file.parentId == folderId && NameKey(file.name) == key) {
            return file;
        }
    }
    return std::nullopt;
}

std::optional<BoxFile> FileTree::Clash(const std::string& folderId, const std::string& name,
                                       const std::string& except) {
    std::lock_guard guard(mutex_);
    return ClashLocked(folderId, name, except);
}

// Earlier versions count too: replacing 10 MB with 12 MB brings the file to 22 MB, not 12.
uint64_t FileTree::UsedLocked() const {
    uint64_t used = 0;
    for (const auto& [id, file] : files_) {
        used += file.current.size;
        for (const FileVersion& version : file.previous) {
            used += version.size;
        }
    }
    return used;
}

// Filling the storage exactly to its limit is allowed. The answer holds only for the moment of the
// call, as another upload may take the room before Store runs.
bool FileTree::HasRoomFor(uint64_t size) {
    std::lock_guard guard(mutex_);
    return UsedLocked() + size <= storageLimit_;
}

// The path on disk can differ from the Box name, because SafeFileName may alter it. If another
// file already occupies the resulting path, the id is put in front: file 1200000005 named "a.txt"
// then asks for "1200000005-a.txt". The file's own present path does not count as taken.
std::string FileTree::CurrentPathFor(const std::string& name, const std::string& fileId) const {
    std::string candidate = "0/" + SafeFileName(name, fileId);
    for (const auto& [id, file] : files_) {
        if (id != fileId && file.current.storedAs == candidate) {
            return "0/" + SafeFileName(fileId + "-" + name, fileId);
        }
    }
    return candidate;
}

// Refusals over a missing target, a name clash or lack of room come before any rename, so they
// leave both disk and map as they were and the content still at content.incoming. file is set on
// success and on kNameInUse only.
StoreResult FileTree::Store(const NewContent& content, BoxFile& file) {
    std::lock_guard guard(mutex_);
    std::error_code ec;
    std::string now = Now();
    BoxFile updated;
    if (!content.fileId.empty()) {
        auto existing = files_.find(content.fileId);
        if (existing == files_.end()) {
            return StoreResult::kNotFound;
        }
        // The changes are made on a copy, which goes into files_ only after the new content has
        // been moved.
        updated = existing->second;
        std::string name = content.name.empty() ? updated.name : content.name;
        // The file's own id is exempt; otherwise a version that keeps its name would clash with
        // itself.
        if (auto clash = ClashLocked(updated.parentId, name, updated.id)) {
            file = *clash;
            return StoreResult::kNameInUse;
        }
        if (UsedLocked() + content.size > storageLimit_) {
            return StoreResult::kStorageFull;
        }
        FileVersion old = updated.current;
        fs::path versionFolder = storage_ / ".versions" / updated.id;
        fs::create_directories(versionFolder, ec);
        // The number is one more than the count of earlier versions: the first replacement of
        // "0/a.txt" goes to ".versions/<id>/1-a.txt", the next to "2-a.txt". It keeps versions
        // with the same name from overwriting each other.
        old.storedAs = ".versions/" + updated.id + "/" +
                       std::to_string(updated.previous.size() + 1) + "-" +
                       fs::path(old.storedAs).filename().string();
        // The old content has to leave 0/ first, since the new content often takes the very same
        // path and its rename would replace the old bytes.
        fs::rename(storage_ / updated.current.storedAs, storage_ / old.storedAs, ec);
        if (ec) {
            return StoreResult::kFailed;
        }
        updated.previous.push_back(old);
        updated.name = name;
        // This changes the etag, so an If-Match that names the previous sequence no longer
        // matches. New files start at 0.
        updated.sequence += 1;
    } else {
        if (!FolderExists(content.parentId)) {
            return StoreResult::kNotFound;
        }
        if (auto clash = ClashLocked(content.parentId, content.name, "")) {
            file = *clash;
            return StoreResult::kNameInUse;
        }
        if (UsedLocked() + content.size > storageLimit_) {
            return StoreResult::kStorageFull;
        }
        // The id is drawn only after the checks, so a refused upload uses none up.
        updated.id = NextId();
        updated.name = content.name;
        updated.parentId = content.parentId;
        updated.createdAt = now;
        updated.contentCreatedAt =
            content.contentCreatedAt.empty() ? now : content.contentCreatedAt;
    }
    updated.modifiedAt = now;
    updated.contentModifiedAt = content.contentModifiedAt.empty() ? now : content.contentModifiedAt;
    // Called after the rename above, with the new name: a renamed file gets a new path, and an
    // unchanged one normally returns to the path it has just vacated. The version gets its own id,
    // distinct from the file's.
    updated.current = FileVersion{NextId(), content.sha1Hex, content.size, now,
                                  CurrentPathFor(updated.name, updated.id)};
    fs::rename(content.incoming, storage_ / updated.current.storedAs, ec);
    if (ec) {
        return StoreResult::kFailed;
    }
    bool isNew = content.fileId.empty();
    files_[updated.id] = updated;
    file = updated;
    std::string error;
    // A failed save is logged but does not fail the upload, because the content is already in
    // place and the map knows it. The index is written whole each time, so the next save that
    // succeeds includes this change.
    if (!SaveIndexLocked(error)) {
        std::cerr << "box-standin: " << error << std::endl;
    }
    return isNew ? StoreResult::kCreated : StoreResult::kNewVersion;
}

// Writes the complete map together with nextId_. The replace handler keeps a name that is not
// UTF-8 from making dump throw.
bool FileTree::SaveIndexLocked(std::string& error) {
    Json files = Json::array();
    for (const auto& [id, file] : files_) {
        Json previous = Json::array();
        for (const FileVersion& version : file.previous) {
            previous.push_back(VersionToJson(version));
        }
        files.push_back(Json{{"id", file.id},
                             {"name", file.name},
                             {"parentId", file.parentId},
                             {"createdAt", file.createdAt},
                             {"modifiedAt", file.modifiedAt},
                             {"contentCreatedAt", file.contentCreatedAt},
                             {"contentModifiedAt", file.contentModifiedAt},
                             {"sequence", file.sequence},
                             {"current", VersionToJson(file.current)},
                             {"previous", previous}});
    }
    Json index{{"nextId", nextId_}, {"files", files}};
    return WriteFileAtomically(storage_ / kIndexName,
                               index.dump(2, ' ', false, Json::error_handler_t::replace) + "\n",
                               error);
}

// The sequence goes out as a string, under both sequence_id and etag, while the index keeps it as
// a number.
Json FileMiniJson(const BoxFile& file) {
    std::string sequence = std::to_string(file.sequence);
    return Json{
        {"type", "file"},
        {"id", file.id},
        {"file_version",
         Json{{"type", "file_version"}, {"id", file.current.id}, {"sha1", file.current.sha1Hex}}},
        {"sequence_id", sequence},
        {"etag", sequence},
        {"sha1", file.current.sha1Hex},
        {"name", file.name}};
}

// Starts from the short form and appends the rest, so the members common to both stay the same and
// come first. Size and digest describe the current version only; earlier versions do not appear.
Json FileJson(const BoxFile& file) {
    Json json = FileMiniJson(file);
    json["description"] = "";
    json["size"] = file.current.size;
    json["path_collection"] = Json{{"total_count", 1}, {"entries", Json::array({Folder()})}};
    json["created_at"] = file.createdAt;
    json["modified_at"] = file.modifiedAt;
    json["trashed_at"] = nullptr;
    json["purged_at"] = nullptr;
    json["content_created_at"] = file.contentCreatedAt;
    json["content_modified_at"] = file.contentModifiedAt;
    json["created_by"] = User();
    json["modified_by"] = User();
    json["owned_by"] = User();
    json["shared_link"] = nullptr;
    json["parent"] = Folder();
    json["item_status"] = "active";
    return json;
}

}  // namespace kivo::standin::box
