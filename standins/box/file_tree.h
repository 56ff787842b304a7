// The Box account's files and folders as kept under the storage folder:
//   0/<name>                          current content of each file in the root folder
//   0/<folder>/…/<name>               folders as folders, their files in them
//   .versions/<file id>/<n>-<name>    earlier versions, oldest first
//   .box-index.json                   ids, names, digests and times
// New content is written to .incoming/ first and moved into place only when
// the upload is complete and accepted.
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "box_rules.h"

namespace kivo::standin::box {

struct FileVersion {
    std::string id;
    std::string sha1Hex;
    uint64_t size = 0;
    std::string createdAt;
    std::string storedAs;  // path under the storage folder
};

// A folder as its children's replies name it, from the root down.
struct FolderRef {
    std::string id;
    std::string name;
};

struct BoxFile {
    std::string id;
    std::string name;
    std::string parentId = "0";
    std::string createdAt;
    std::string modifiedAt;
    std::string contentCreatedAt;
    std::string contentModifiedAt;
    uint64_t sequence = 0;  // also the etag
    FileVersion current;
    std::vector<FileVersion> previous;
    // The folders from the root down to the file's own, as the tree hands it out.
    std::vector<FolderRef> path;
    // For a name clash: the name is held by the folder of this id and name,
    // not by a file, and nothing else is set.
    bool heldByFolder = false;
};

struct BoxFolder {
    std::string id;
    std::string name;
    std::string parentId;
    std::string createdAt;
    std::string modifiedAt;
    uint64_t sequence = 0;  // also the etag
    std::string storedAs;   // path under the storage folder
    // As the tree hands it out: the folders above it, root first, and the
    // bytes of every file below it.
    std::vector<FolderRef> path;
    uint64_t size = 0;
};

// What a folder holds, folders first, each kind by name (letter case aside).
struct FolderContents {
    std::vector<BoxFolder> folders;
    std::vector<BoxFile> files;
};

enum class FolderResult { kCreated, kNameInUse, kNotFound, kFailed };

// Content ready to be stored: a complete file in .incoming/ and where it goes.
struct NewContent {
    std::filesystem::path incoming;
    std::string sha1Hex;
    uint64_t size = 0;
    std::string name;      // new files: required; versions: empty keeps the name
    std::string parentId;  // new files
    std::string fileId;    // versions: the file they belong to
    std::string contentCreatedAt;
    std::string contentModifiedAt;
};

enum class StoreResult { kCreated, kNewVersion, kNameInUse, kNotFound, kStorageFull, kFailed };

class FileTree {
public:
    FileTree(std::filesystem::path storage, uint64_t storageLimit);

    // Reads the index and takes in files put into 0/ by hand.
    bool Load(std::string& error);

    // A fresh path in .incoming/ for content being received.
    std::filesystem::path IncomingPath();
    std::filesystem::path SessionFolder(const std::string& sessionId) const;

    bool FolderExists(const std::string& folderId) const;
    std::optional<BoxFile> Find(const std::string& fileId);
    std::optional<FolderContents> Contents(const std::string& folderId);
    // A new folder in parentId; folder is the new one, or for kNameInUse,
    // clash is the item that holds the name.
    FolderResult CreateFolder(const std::string& parentId, const std::string& name,
                              BoxFolder& folder, BoxFile& clash);
    uint64_t Used();
    // A file's content_modified_at set anew, as rclone sets it (an undocumented
    // member of a file's update); nullopt for an unknown file.
    std::optional<BoxFile> SetContentModifiedAt(const std::string& fileId, const std::string& when);
    // An item of the folder whose name clashes with name, apart from file except.
    std::optional<BoxFile> Clash(const std::string& folderId, const std::string& name,
                                 const std::string& except = "");
    bool HasRoomFor(uint64_t size);

    // Checks name, folder and room again and moves the content into place,
    // all under one lock; file is the stored file, or the clashing one.
    StoreResult Store(const NewContent& content, BoxFile& file);

private:
    std::optional<BoxFile> ClashLocked(const std::string& folderId, const std::string& name,
                                       const std::string& except) const;
    uint64_t UsedLocked() const;
    std::string NextId();
    std::string CurrentPathFor(const std::string& name, const std::string& fileId,
                               const std::string& folderId) const;
    // Where a folder's files go: "0" for the root.
    std::string FolderPathLocked(const std::string& folderId) const;
    std::vector<FolderRef> PathLocked(const std::string& folderId) const;
    BoxFile HandedOut(const BoxFile& file) const;
    BoxFolder HandedOut(const BoxFolder& folder) const;
    bool SaveIndexLocked(std::string& error);

    const std::filesystem::path storage_;
    const uint64_t storageLimit_;
    mutable std::mutex mutex_;
    std::map<std::string, BoxFile> files_;      // by id
    std::map<std::string, BoxFolder> folders_;  // by id, the root not among them
    uint64_t nextId_ = 1200000001;
};

// The file object of Box's replies.
Json FileJson(const BoxFile& file);
// The shorter form used in a conflict's context_info and in listings; a
// folder's when the name is held by a folder.
Json FileMiniJson(const BoxFile& file);
// The same for folders other than the root: the full object (as a new
// folder's reply has it, with its items left out) and the short form.
Json FolderJson(const BoxFolder& folder);
Json FolderMiniJson(const BoxFolder& folder);
// The owner of everything, as items name it.
Json OwnerJson();

}  // namespace kivo::standin::box
