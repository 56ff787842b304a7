// The API host's calls on items and on the account, besides uploads: a
// folder's items, a new folder, a file's information and the user's.
#pragma once

#include <string>
#include <vector>

#include "box_oauth.h"
#include "box_options.h"
#include "file_tree.h"
#include "https_server.h"

namespace kivo::standin::box {

class ItemsApi {
public:
    ItemsApi(const BoxOptions& options, BoxOAuth& oauth, FileTree& tree);

    // Serves GET /2.0/folders/{id}/items, POST /2.0/folders, GET and PUT
    // /2.0/files/{id} and GET /2.0/users/me, given as path segments; false
    // for any other path.
    bool Route(Exchange& exchange, const std::string& method,
               const std::vector<std::string>& segments);

private:
    void ListItems(Exchange& exchange, const std::string& folderId);
    void CreateFolder(Exchange& exchange);
    void GetFile(Exchange& exchange, const std::string& fileId);
    void UpdateFile(Exchange& exchange, const std::string& fileId);
    void GetUser(Exchange& exchange);
    // False, with the reply set, when the bearer token is refused.
    bool Authorized(Exchange& exchange);

    const BoxOptions& options_;
    BoxOAuth& oauth_;
    FileTree& tree_;
};

}  // namespace kivo::standin::box
