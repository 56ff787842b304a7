// One-request uploads (new files and new versions) and their preflight.
#pragma once

#include <string>

#include "box_options.h"
#include "file_tree.h"
#include "upload_gate.h"

namespace kivo::standin::box {

class ContentUploads {
public:
    ContentUploads(const BoxOptions& options, UploadGate& gate, FileTree& tree, std::string origin);

    // POST /api/2.0/files/content, or /api/2.0/files/{fileId}/content.
    void HandleUpload(Exchange& exchange, const std::string& fileId);
    // OPTIONS /2.0/files/content, or /2.0/files/{fileId}/content.
    void HandlePreflight(Exchange& exchange, const std::string& fileId);

private:
    const BoxOptions& options_;
    UploadGate& gate_;
    FileTree& tree_;
    const std::string origin_;
};

}  // namespace kivo::standin::box
