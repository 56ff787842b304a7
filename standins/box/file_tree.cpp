/*
 * Keeps the folders, files and file versions of one account in a storage folder on disk, with an
 * index that lets them outlast a restart. Load fills the two maps from the index and has to come
 * before other calls, since it also creates the folders that content is moved into. Store takes
 * content already written to a path in the storage, moves it to its place and records it. Callers
 * get copies made by HandedOut, with the path worked out at that moment, and the JSON functions
 * turn those copies into reply bodies. One mutex guards the maps and the id counter; methods
 * ending in Locked expect it to be held.
 */
#include "file_tree.h"

#include <algorithm>
#include <fstream>
#include <iostream>

#include "digests.h"
#include "file_store.h"
#include "text_codec.h"

namespace kivo::standin::box {
namespace {

namespace fs = std::filesystem;

// Sits in the storage root next to the "0" folder, so the scan for new files in "0" does not come
// across it.
constexpr const char* kIndexName = ".box-index.json";

std::string Now() {
    return Rfc3339(std::time(nullptr));
}

// Reads the file in 64 KiB pieces, so its size does not matter for memory. When the file cannot be
// opened, `size` is left as it was.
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
        // The last read usually comes up short and ends the loop, yet its bytes still count, so
        // gcount is used before the stream is tested again. A file of 100000 bytes gives 65536,
        // then 34464; an empty one gives 0 and the digest of no data.
        auto got = static_cast<size_t>(in.gcount());
        sha1.Update(std::string_view(buffer).substr(0, got));
        size += got;
    }
    return HexLower(sha1.Finish());
}

// The keys must match those VersionFromJson reads, or an index written now cannot be loaded on the
// next start.
Json VersionToJson(const FileVersion& v) {
    return Json{{"id", v.id},
                {"sha1", v.sha1Hex},
                {"size", v.size},
                {"createdAt", v.createdAt},
                {"storedAs", v.storedAs}};
}

// A missing key or a value of the wrong type throws; Load catches it and reports the index as
// unreadable. The values are positional, so their order has to follow the members of FileVersion.
FileVersion VersionFromJson(const Json& j) {
    return FileVersion{j.at("id").get<std::string>(), j.at("sha1").get<std::string>(),
                       j.at("size").get<uint64_t>(), j.at("createdAt").get<std::string>(),
                       j.at("storedAs").get<std::string>()};
}

// The root has no entry in folders_, so checks that a folder exists test for this id separately.
// It is also the name of the directory on disk that holds the root's items.
constexpr const char* kRootId = "0";

// The mini form of a folder on an item's path; the root has no sequence.
Json FolderRefJson(const FolderRef& folder) {
    // A FolderRef carries no sequence, so folders other than the root show "0" here.
    // FolderMiniJson puts the real number in afterwards.
    const bool root = folder.id == kRootId;
    return Json{{"type", "folder"},
                {"id", folder.id},
                {"sequence_id", root ? Json(nullptr) : Json("0")},
                {"etag", root ? Json(nullptr) : Json("0")},
                {"name", folder.name}};
}

FolderRef Root() {
    return FolderRef{kRootId, "All Files"};
}

// Keeps the order of `path`, which PathLocked builds from the root down to the direct parent.
Json PathCollection(const std::vector<FolderRef>& path) {
    Json entries = Json::array();
    for (const FolderRef& folder : path) {
        entries.push_back(FolderRefJson(folder));
    }
    return Json{{"total_count", entries.size()}, {"entries", entries}};
}

// The last folder on the path is the direct parent. An empty path, as in an item that did not come
// through HandedOut, counts as lying in the root.
Json ParentJson(const std::vector<FolderRef>& path) {
    return FolderRefJson(path.empty() ? Root() : path.back());
}

}  // namespace

FileTree::FileTree(fs::path storage, uint64_t storageLimit)
    : storage_(std::move(storage)), storageLimit_(storageLimit) {}

// Works in a fixed order: create the folders, empty the temporary ones, read the index, take in
// files found in "0", write the index back. On false, `error` says why, and entries read before
// the failure stay in the maps.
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
    std::lock_guard guard(mutex_);
    std::ifstream in(storage_ / kIndexName);
    // No index means a first start: the maps stay empty and nextId_ keeps its initial value.
    if (in) {
        try {
            Json index = Json::parse(in);
            // Restored before any id is given out, so that files taken in further down cannot
            // receive an id already used in the index.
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
                    // std::move is only a cast here: the key is read from file.id before the
                    // assignment moves the contents out, so the id is still intact.
                    files_[file.id] = std::move(file);
                }
            }
            // Unlike "files", this key may be absent; such an index loads as one without folders.
            for (const Json& j : index.value("folders", Json::array())) {
                BoxFolder folder;
                folder.id = j.at("id").get<std::string>();
                folder.name = j.at("name").get<std::string>();
                folder.parentId = j.at("parentId").get<std::string>();
                folder.createdAt = j.at("createdAt").get<std::string>();
                folder.modifiedAt = j.at("modifiedAt").get<std::string>();
                folder.sequence = j.at("sequence").get<uint64_t>();
                folder.storedAs = j.at("storedAs").get<std::string>();
                if (fs::is_directory(storage_ / folder.storedAs)) {
                    folders_[folder.id] = std::move(folder);
                }
            }
        } catch (const std::exception& e) {
            // Returning here leaves the index on disk untouched, because SaveIndexLocked is not
            // reached.
            error = std::string("cannot read ") + kIndexName + ": " + e.what();
            return false;
        }
    }
    // Only current versions are noted, since previous ones are kept under .versions and not in
    // "0".
    std::map<std::string, bool> known;
    for (const auto& [id, file] : files_) {
        known[file.current.storedAs] = true;
    }
    // Takes in files put into "0" by hand. Only its top level is scanned, so files placed inside
    // subfolders are not picked up.
    for (const auto& entry : fs::directory_iterator(storage_ / "0", ec)) {
        std::string name = entry.path().filename().string();
        std::string storedAs = "0/" + name;
        // Skips directories, files the index already has, names Box would refuse, and names that
        // clash with a known item. With "Report.pdf" in the index, a "report.PDF" beside it stays
        // out of the account.
        if (!entry.is_regular_file() || known.contains(storedAs) || ItemNameProblem(name) ||
            ClashLocked("0", name, "")) {
            continue;
        }
        BoxFile file;
        file.id = NextId();
        file.name = name;
        file.createdAt = file.modifiedAt = file.contentCreatedAt = file.contentModifiedAt = Now();
        // The size goes straight into file.current and is read back from there when the full
        // version record is built below.
        std::optional<std::string> sha1 = Sha1OfFile(entry.path(), file.current.size);
        if (!sha1) {
            continue;
        }
        file.current = FileVersion{NextId(), *sha1, file.current.size, file.createdAt, storedAs};
        files_[file.id] = std::move(file);
    }
    // Written even when nothing was added, so that new ids last and entries whose content has gone
    // leave the index too.
    return SaveIndexLocked(error);
}

// Files, folders and versions draw from this one counter, so an id is not shared between kinds. It
// takes no lock itself: callers hold mutex_.
std::string FileTree::NextId() {
    return std::to_string(nextId_++);
}

// Only makes up a fresh random path; nothing is created. The path lies inside the storage so that
// Store can move the finished file with a plain rename.
fs::path FileTree::IncomingPath() {
    return storage_ / ".incoming" / RandomHexText(24);
}

// Builds the path only. Whatever is under .sessions is deleted by the next Load, so sessions do
// not outlast a restart.
fs::path FileTree::SessionFolder(const std::string& sessionId) const {
    return storage_ / ".sessions" / sessionId;
}

bool FileTree::FolderExists(const std::string& folderId) const {
    std::lock_guard guard(mutex_);
    return folderId == kRootId || folders_.contains(folderId);
}

// Climbs from the folder through its parents, adds the root and turns the list round. For folder 7
// inside folder 5 it collects 7, 5, root and returns root, 5, 7. An unknown id ends the climb,
// leaving what was found below the root.
std::vector<FolderRef> FileTree::PathLocked(const std::string& folderId) const {
    std::vector<FolderRef> path;
    // Bounded by the number of folders: an index edited into a loop ends too.
    for (std::string id = folderId; id != kRootId && path.size() <= folders_.size();) {
        auto folder = folders_.find(id);
        if (folder == folders_.end()) {
            break;
        }
        path.push_back(FolderRef{folder->second.id, folder->second.name});
        id = folder->second.parentId;
    }
    path.push_back(Root());
    return {path.rbegin(), path.rend()};
}

// The folder's place on disk, relative to the storage. The root is not in folders_, so it takes
// the fallback, "0", which is its directory name.
std::string FileTree::FolderPathLocked(const std::string& folderId) const {
    auto folder = folders_.find(folderId);
    return folder != folders_.end() ? folder->second.storedAs : kRootId;
}

// The path is set on the copy only. Stored entries do not carry one, so nothing has to be updated
// there when it is asked for.
BoxFile FileTree::HandedOut(const BoxFile& file) const {
    BoxFile copy = file;
    copy.path = PathLocked(file.parentId);
    return copy;
}

// The size is added up anew on each call from the current versions of files at any depth below the
// folder; previous versions are left out. That walks the path of every file, and Contents does so
// for each subfolder it lists.
BoxFolder FileTree::HandedOut(const BoxFolder& folder) const {
    BoxFolder copy = folder;
    copy.path = PathLocked(folder.parentId);
    copy.size = 0;
    for (const auto& [id, file] : files_) {
        std::vector<FolderRef> above = PathLocked(file.parentId);
        if (std::any_of(above.begin(), above.end(),
                        [&](const FolderRef& ref) { return ref.id == folder.id; })) {
            copy.size += file.current.size;
        }
    }
    return copy;
}

std::optional<BoxFile> FileTree::Find(const std::string& fileId) {
    std::lock_guard guard(mutex_);
    auto file = files_.find(fileId);
    return file != files_.end() ? std::optional<BoxFile>(HandedOut(file->second)) : std::nullopt;
}

// Lists direct children only, and returns nullopt for an unknown folder, as opposed to empty lists
// for an empty one.
std::optional<FolderContents> FileTree::Contents(const std::string& folderId) {
    std::lock_guard guard(mutex_);
    if (folderId != kRootId && !folders_.contains(folderId)) {
        return std::nullopt;
    }
    FolderContents contents;
    for (const auto& [id, folder] : folders_) {
        if (folder.parentId == folderId) {
            contents.folders.push_back(HandedOut(folder));
        }
    }
    for (const auto& [id, file] : files_) {
        if (file.parentId == folderId) {
            contents.files.push_back(HandedOut(file));
        }
    }
    // Orders by the name without regard to letter case, then by id to keep the order fixed. Ids
    // are strings and compare as text, so "10" comes before "9".
    auto byName = [](const auto& a, const auto& b) {
        return std::make_pair(NameKey(a.name), a.id) < std::make_pair(NameKey(b.name), b.id);
    };
    std::sort(contents.folders.begin(), contents.folders.end(), byName);
    std::sort(contents.files.begin(), contents.files.end(), byName);
    return contents;
}

// `clash` is filled only with kNameInUse and `folder` only with kCreated. The name itself is not
// checked against Box's naming rules here.
FolderResult FileTree::CreateFolder(const std::string& parentId, const std::string& name,
                                    BoxFolder& folder, BoxFile& clash) {
    std::lock_guard guard(mutex_);
    if (parentId != kRootId && !folders_.contains(parentId)) {
        return FolderResult::kNotFound;
    }
    if (auto holder = ClashLocked(parentId, name, "")) {
        clash = *holder;
        return FolderResult::kNameInUse;
    }
    BoxFolder created;
    created.id = NextId();
    created.name = name;
    created.parentId = parentId;
    created.createdAt = created.modifiedAt = Now();
    const std::string parentPath = FolderPathLocked(parentId);
    created.storedAs = parentPath + "/" + SafeFileName(name, created.id);
    std::error_code ec;
    // A name cut to fit, or a file put there by hand, keeps its place.
    if (fs::exists(storage_ / created.storedAs, ec)) {
        created.storedAs = parentPath + "/" + SafeFileName(created.id + "-" + name, created.id);
    }
    // create_directory also returns false when the directory already exists, without setting ec,
    // so both that and a real error end in kFailed. The id drawn above is then simply skipped.
    if (!fs::create_directory(storage_ / created.storedAs, ec)) {
        return FolderResult::kFailed;
    }
    folders_[created.id] = created;
    folder = HandedOut(created);
    std::string error;
    // The folder already exists on disk and in the map, so a failed index write is only logged and
    // the call still succeeds. The next successful save includes the folder.
    if (!SaveIndexLocked(error)) {
        std::cerr << "box-standin: " << error << std::endl;
    }
    return FolderResult::kCreated;
}

// `except` is the id of a file allowed to hold the name, which lets a new version keep its own. It
// applies to files only; an empty string exempts none, as NextId never gives an empty id.
std::optional<BoxFile> FileTree::ClashLocked(const std::string& folderId, const std::string& name,
                                             const std::string& except) const {
    std::string key = NameKey(name);
    for (const auto& [id, file] : files_) {
        if (id != except && file.parentId == folderId && NameKey(file.name) == key) {
            return HandedOut(file);
        }
    }
    // Files and folders share one set of names in a folder.
    for (const auto& [id, folder] : folders_) {
        if (folder.parentId == folderId && NameKey(folder.name) == key) {
            // A folder is reported through a BoxFile with just these three members set.
            // FileMiniJson looks at heldByFolder and writes the folder form, so the unset version
            // data is not sent.
            BoxFile holder;
            holder.id = folder.id;
            holder.name = folder.name;
            holder.heldByFolder = true;
            return holder;
        }
    }
    return std::nullopt;
}

std::optional<BoxFile> FileTree::Clash(const std::string& folderId, const std::string& name,
                                       const std::string& except) {
    std::lock_guard guard(mutex_);
    return ClashLocked(folderId, name, except);
}

// Previous versions count towards the limit, so a new version adds its full size and frees
// nothing.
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

// Reserves nothing: another upload may take the room before the content is stored, which is why
// Store checks again under its own lock. With a limit of 100 and 60 used, 40 still fits and 41
// does not.
bool FileTree::HasRoomFor(uint64_t size) {
    std::lock_guard guard(mutex_);
    return UsedLocked() + size <= storageLimit_;
}

uint64_t FileTree::Used() {
    std::lock_guard guard(mutex_);
    return UsedLocked();
}

// Leaves the sequence alone, so the etag stays the same although modifiedAt moves on. `when` is
// stored as given, without a check of its format.
std::optional<BoxFile> FileTree::SetContentModifiedAt(const std::string& fileId,
                                                      const std::string& when) {
    std::lock_guard guard(mutex_);
    auto file = files_.find(fileId);
    if (file == files_.end()) {
        return std::nullopt;
    }
    file->second.contentModifiedAt = when;
    file->second.modifiedAt = Now();
    std::string error;
    if (!SaveIndexLocked(error)) {
        std::cerr << "box-standin: " << error << std::endl;
    }
    return HandedOut(file->second);
}

// Picks the place of a file's content, relative to the storage. The file's own entry is left out
// of the comparison, so a new version under the same name can take the place its predecessor had.
std::string FileTree::CurrentPathFor(const std::string& name, const std::string& fileId,
                                     const std::string& folderId) const {
    const std::string folder = FolderPathLocked(folderId) + "/";
    std::string candidate = folder + SafeFileName(name, fileId);
    bool taken = std::any_of(files_.begin(), files_.end(), [&](const auto& entry) {
        return entry.first != fileId && entry.second.current.storedAs == candidate;
    });
    taken = taken || std::any_of(folders_.begin(), folders_.end(), [&](const auto& entry) {
                return entry.second.storedAs == candidate;
            });
    // If another item has the path, the file's id goes in front: file 12 named "a.txt" is then
    // stored under a name made from "12-a.txt". The name shown in the account does not change.
    return taken ? folder + SafeFileName(fileId + "-" + name, fileId) : candidate;
}

// A set fileId means a new version of that file, an empty one a new file in parentId. `file`
// receives the stored file, or the holder of the name with kNameInUse. The refusals for a missing
// item, a taken name or lack of room come before anything on disk is moved.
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
        updated = existing->second;
        // An empty name keeps the present one. A different name renames the file along with the
        // new version; parentId is not looked at, so the file stays in its folder.
        std::string name = content.name.empty() ? updated.name : content.name;
        if (auto clash = ClashLocked(updated.parentId, name, updated.id)) {
            file = *clash;
            return StoreResult::kNameInUse;
        }
        // The size of the current version is not subtracted, because it stays in the account as a
        // previous version.
        if (UsedLocked() + content.size > storageLimit_) {
            return StoreResult::kStorageFull;
        }
        FileVersion old = updated.current;
        fs::path versionFolder = storage_ / ".versions" / updated.id;
        // The result is not tested here: if the folder could not be made, the rename below fails
        // and that is what is reported.
        fs::create_directories(versionFolder, ec);
        // The number in front keeps versions with the same file name apart. For file 12 with two
        // previous versions, "0/a.txt" moves to ".versions/12/3-a.txt".
        old.storedAs = ".versions/" + updated.id + "/" +
                       std::to_string(updated.previous.size() + 1) + "-" +
                       fs::path(old.storedAs).filename().string();
        // Has to happen before the new content arrives, which often goes to the very path the old
        // content is leaving.
        fs::rename(storage_ / updated.current.storedAs, storage_ / old.storedAs, ec);
        if (ec) {
            return StoreResult::kFailed;
        }
        updated.previous.push_back(old);
        updated.name = name;
        // Sent as both sequence_id and etag, so clients see a different etag after each new
        // version.
        updated.sequence += 1;
    } else {
        if (content.parentId != kRootId && !folders_.contains(content.parentId)) {
            return StoreResult::kNotFound;
        }
        if (auto clash = ClashLocked(content.parentId, content.name, "")) {
            file = *clash;
            return StoreResult::kNameInUse;
        }
        if (UsedLocked() + content.size > storageLimit_) {
            return StoreResult::kStorageFull;
        }
        updated.id = NextId();
        updated.name = content.name;
        updated.parentId = content.parentId;
        updated.createdAt = now;
        // Set for new files only; a new version keeps the content creation time the file was first
        // stored with.
        updated.contentCreatedAt =
            content.contentCreatedAt.empty() ? now : content.contentCreatedAt;
    }
    updated.modifiedAt = now;
    updated.contentModifiedAt = content.contentModifiedAt.empty() ? now : content.contentModifiedAt;
    // Each version has its own id, drawn after the file's: if the counter stands at 20, a new file
    // gets "20" and its first version "21".
    updated.current = FileVersion{NextId(), content.sha1Hex, content.size, now,
                                  CurrentPathFor(updated.name, updated.id, updated.parentId)};
    fs::rename(content.incoming, storage_ / updated.current.storedAs, ec);
    if (ec) {
        return StoreResult::kFailed;
    }
    bool isNew = content.fileId.empty();
    files_[updated.id] = updated;
    file = HandedOut(updated);
    std::string error;
    if (!SaveIndexLocked(error)) {
        std::cerr << "box-standin: " << error << std::endl;
    }
    return isNew ? StoreResult::kCreated : StoreResult::kNewVersion;
}

// Rewrites the whole index from the maps after each change. Paths and folder sizes are not saved,
// since HandedOut works them out.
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
    Json folders = Json::array();
    for (const auto& [id, folder] : folders_) {
        folders.push_back(Json{{"id", folder.id},
                               {"name", folder.name},
                               {"parentId", folder.parentId},
                               {"createdAt", folder.createdAt},
                               {"modifiedAt", folder.modifiedAt},
                               {"sequence", folder.sequence},
                               {"storedAs", folder.storedAs}});
    }
    Json index{{"nextId", nextId_}, {"files", files}, {"folders", folders}};
    // With the replace handler, a name that is not valid UTF-8 is written with replacement
    // characters; the default handler would throw instead.
    return WriteFileAtomically(storage_ / kIndexName,
                               index.dump(2, ' ', false, Json::error_handler_t::replace) + "\n",
                               error);
}

// Also serves as the description of a clashing item, which may be a folder; that case is settled
// first because such an entry has no version data.
Json FileMiniJson(const BoxFile& file) {
    if (file.heldByFolder) {
        return FolderRefJson(FolderRef{file.id, file.name});
    }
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

Json FileJson(const BoxFile& file) {
    Json json = FileMiniJson(file);
    json["description"] = "";
    json["size"] = file.current.size;
    // A file that did not come through HandedOut has an empty path and is shown as lying in the
    // root, in line with what ParentJson does below.
    json["path_collection"] = PathCollection(file.path.empty() ? std::vector{Root()} : file.path);
    json["created_at"] = file.createdAt;
    json["modified_at"] = file.modifiedAt;
    json["trashed_at"] = nullptr;
    json["purged_at"] = nullptr;
    json["content_created_at"] = file.contentCreatedAt;
    json["content_modified_at"] = file.contentModifiedAt;
    json["created_by"] = OwnerJson();
    json["modified_by"] = OwnerJson();
    json["owned_by"] = OwnerJson();
    json["shared_link"] = nullptr;
    json["parent"] = ParentJson(file.path);
    json["item_status"] = "active";
    return json;
}

Json FolderMiniJson(const BoxFolder& folder) {
    Json json = FolderRefJson(FolderRef{folder.id, folder.name});
    // Replaces the "0" set by FolderRefJson. Assigning to existing keys of an ordered object keeps
    // their position, so the order of members does not change.
    json["sequence_id"] = json["etag"] = std::to_string(folder.sequence);
    return json;
}

// Expects a folder from HandedOut: the size and path are only filled in there.
Json FolderJson(const BoxFolder& folder) {
    Json json = FolderMiniJson(folder);
    json["created_at"] = folder.createdAt;
    json["modified_at"] = folder.modifiedAt;
    json["description"] = "";
    json["size"] = folder.size;
    json["path_collection"] = PathCollection(folder.path);
    json["created_by"] = OwnerJson();
    json["modified_by"] = OwnerJson();
    json["trashed_at"] = nullptr;
    json["purged_at"] = nullptr;
    // Folders have no content times of their own, so the folder's own times are repeated.
    json["content_created_at"] = folder.createdAt;
    json["content_modified_at"] = folder.modifiedAt;
    json["owned_by"] = OwnerJson();
    json["shared_link"] = nullptr;
    json["folder_upload_email"] = nullptr;
    json["parent"] = ParentJson(folder.path);
    json["item_status"] = "active";
    return json;
}

// One fixed user stands as creator, modifier and owner of all items.
Json OwnerJson() {
    return Json{{"type", "user"},
                {"id", "77894123"},
                {"name", "Kivo Tester"},
                {"login", "kivo@example.com"}};
}

}  // namespace kivo::standin::box
