// The Box account's files as kept under the storage folder:
//   0/<name>                          current content of each file in the root folder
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
};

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

    bool FolderExists(const std::string& folderId) const { return folderId == "0"; }
    std::optional<BoxFile> Find(const std::string& fileId);
    // A file of the folder whose name clashes with name, apart from except.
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
    std::string CurrentPathFor(const std::string& name, const std::string& fileId) const;
    bool SaveIndexLocked(std::string& error);

    const std::filesystem::path storage_;
    const uint64_t storageLimit_;
    std::mutex mutex_;
    std::map<std::string, BoxFile> files_;  // by id
    uint64_t nextId_ = 1200000001;
};

// The file object of Box's replies.
Json FileJson(const BoxFile& file);
// The shorter form used in a conflict's context_info.
Json FileMiniJson(const BoxFile& file);

}  // namespace kivo::standin::box
