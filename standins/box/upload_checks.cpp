/*
 * Turns what the file tree says about an upload into API errors, so that different upload paths
 * give the same replies. CheckTarget stops at the first failure, in the order place, name, clash,
 * size limit, free room; an empty optional means the upload may go on. Nothing is reserved by
 * these checks, so a later store can still be refused, and StoreError maps that refusal to the
 * same errors.
 */
#include "upload_checks.h"

namespace kivo::standin::box {

std::optional<ApiError> CheckName(const std::string& name) {
    std::optional<std::string> problem = ItemNameProblem(name);
    if (!problem) {
        return std::nullopt;
    }
    return ApiError{400, *problem,
                    *problem == "item_name_too_long" ? "Item name too long" : "Item name invalid",
                    nullptr};
}

std::optional<ApiError> CheckTarget(FileTree& tree, const BoxOptions& options,
                                    const UploadTarget& target) {
    std::string folder = target.folderId;
    // A file id wins over folderId: the clash is then looked for in the folder that holds the
    // file.
    if (!target.fileId.empty()) {
        std::optional<BoxFile> file = tree.Find(target.fileId);
        if (!file) {
            return ApiError{404, "not_found", "Not Found", nullptr};
        }
        folder = file->parentId;
    } else if (!tree.FolderExists(folder)) {
        return ApiError{404, "not_found", "Not Found", nullptr};
    }
    // An empty name skips both the name rules and the clash search.
    if (!target.name.empty()) {
        if (auto error = CheckName(target.name)) {
            return error;
        }
        if (std::optional<BoxFile> clash = tree.Clash(folder, target.name, target.fileId)) {
            return Conflict(*clash);
        }
    }
    // A size equal to the limit passes.
    if (target.size > options.maxFileSize) {
        return ApiError{403, "file_size_limit_exceeded",
                        "File size exceeds the folder owner's file size limit", nullptr};
    }
    if (!tree.HasRoomFor(target.size)) {
        return ApiError{403, "storage_limit_exceeded", "Account storage limit reached", nullptr};
    }
    return std::nullopt;
}

ApiError Conflict(const BoxFile& existing) {
    return ApiError{409, "item_name_in_use", "Item with the same name already exists",
                    Json{{"conflicts", FileMiniJson(existing)}}};
}

std::optional<ApiError> StoreError(StoreResult result, const BoxFile& clash) {
    switch (result) {
        case StoreResult::kCreated:
        case StoreResult::kNewVersion:
            return std::nullopt;
        case StoreResult::kNameInUse:
            return Conflict(clash);
        case StoreResult::kNotFound:
            return ApiError{404, "not_found", "Not Found", nullptr};
        case StoreResult::kStorageFull:
            return ApiError{403, "storage_limit_exceeded", "Account storage limit reached",
                            nullptr};
        // Leaves the switch for the 500 below, which also catches a value with no case here.
        case StoreResult::kFailed:
            break;
    }
    return ApiError{500, "internal_server_error", "Internal Server Error", nullptr};
}

Json ListBody(const BoxFile& file) {
    return Json{{"total_count", 1}, {"entries", Json::array({FileJson(file)})}};
}

}  // namespace kivo::standin::box
