// Checks shared by one-request uploads, preflights and upload sessions, and
// the replies for their outcomes.
#pragma once

#include <optional>
#include <string>

#include "box_options.h"
#include "file_tree.h"
#include "upload_gate.h"

namespace kivo::standin::box {

std::optional<ApiError> CheckName(const std::string& name);

// Where new content of size bytes is to go: a new file name in a folder, or a
// new version of fileId (name empty: unchanged). Folder or file, name clash,
// file size and storage room, as Box checks them before taking content.
struct UploadTarget {
    std::string folderId;
    std::string fileId;
    std::string name;
    uint64_t size = 0;
};
std::optional<ApiError> CheckTarget(FileTree& tree, const BoxOptions& options,
                                    const UploadTarget& target);

ApiError Conflict(const BoxFile& existing);
// The error of a refused store, or nullopt when the content was stored.
std::optional<ApiError> StoreError(StoreResult result, const BoxFile& clash);

// {"total_count":1,"entries":[file]}
Json ListBody(const BoxFile& file);

}  // namespace kivo::standin::box
