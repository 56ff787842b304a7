/*
 * Answers the calls on folders, files and the account by matching path segments and handing each
 * to one handler. A handler checks the bearer token first, then works through input and tree, and
 * sets either an error or a JSON reply. The items themselves live in FileTree, which returns
 * copies, so a handler's data is a snapshot and may be outdated by the time of its next call to
 * the tree. Replies on single objects go through AsAsked, which applies the fields parameter.
 */
#include "items_api.h"

#include "item_listing.h"
#include "text_codec.h"
#include "upload_checks.h"
#include "upload_gate.h"

namespace kivo::standin::box {
namespace {

// In bytes, 64 KiB; the limit for a file's update as well.
constexpr size_t kMaxFolderRequest = 65536;
// Nothing here is limited by rate, so no refusal needs a wait.
constexpr uint64_t kNoWait = 0;

bool IsId(const std::string& text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

void NotFound(Exchange& exchange) {
    ReplyError(exchange, {404, "not_found", "Not Found", nullptr}, kNoWait);
}

void BadRequest(Exchange& exchange, const std::string& message) {
    ReplyError(exchange, {400, "bad_request", message, nullptr}, kNoWait);
}

// True for the allowed method; otherwise the reply is 405.
bool Allow(Exchange& exchange, const std::string& method, const std::string& allowed) {
    // Accepts just the first name of the list: GET passes for "GET, PUT" because a comma follows
    // it, PUT does not. A caller that allows a second method has to handle it before calling.
    if (allowed.starts_with(method) &&
        (allowed.size() == method.size() || allowed[method.size()] == ',')) {
        return true;
    }
    exchange.Response().headers.Set("Allow", allowed);
    ReplyError(exchange, {405, "method_not_allowed", "Method Not Allowed", nullptr}, kNoWait);
    return false;
}

std::vector<std::string> FieldsAsked(const Exchange& exchange) {
    std::optional<NameValueList> query = ParseFormEncoded(exchange.Request().query);
    // A query that cannot be parsed counts as one without fields, so the whole object is sent
    // rather than an error.
    return query ? FieldList(FindValue(*query, "fields").value_or("")) : std::vector<std::string>{};
}

// The whole object, or its base form with the fields asked for.
Json AsAsked(const Exchange& exchange, const Json& base, const Json& whole) {
    std::vector<std::string> fields = FieldsAsked(exchange);
    return fields.empty() ? whole : WithFields(base, whole, fields);
}

Json UserJson(uint64_t spaceAmount, uint64_t spaceUsed, uint64_t maxUploadSize) {
    // Built on the owner's object, so that it holds all members of the short form GetUser passes
    // along with it.
    Json user = OwnerJson();
    user["created_at"] = "2024-01-15T09:30:00+00:00";
    user["modified_at"] = "2024-01-15T09:30:00+00:00";
    user["language"] = "en";
    user["timezone"] = "UTC";
    user["space_amount"] = spaceAmount;
    user["space_used"] = spaceUsed;
    user["max_upload_size"] = maxUploadSize;
    user["status"] = "active";
    user["job_title"] = "";
    user["phone"] = "";
    user["address"] = "";
    user["avatar_url"] = "";
    return user;
}

}  // namespace

// Keeps references, so options, oauth and tree have to outlive this object.
ItemsApi::ItemsApi(const BoxOptions& options, BoxOAuth& oauth, FileTree& tree)
    : options_(options), oauth_(oauth), tree_(tree) {}

// True means that the path was recognised and the reply is set, be it a success, a 401 or a 405.
// On false nothing was touched and the caller may try other routes: /2.0/files/content ends there,
// since content is not an id.
bool ItemsApi::Route(Exchange& exchange, const std::string& method,
                     const std::vector<std::string>& s) {
    if (s.size() < 2 || s[0] != "2.0") {
        return false;
    }
    if (s.size() == 2 && s[1] == "folders") {
        if (Allow(exchange, method, "POST")) {
            CreateFolder(exchange);
        }
    } else if (s.size() == 4 && s[1] == "folders" && IsId(s[2]) && s[3] == "items") {
        if (Allow(exchange, method, "GET")) {
            ListItems(exchange, s[2]);
        }
    } else if (s.size() == 3 && s[1] == "files" && IsId(s[2])) {
        // PUT is taken first because Allow would refuse it as the second name of its list.
        if (method == "PUT") {
            UpdateFile(exchange, s[2]);
        } else if (Allow(exchange, method, "GET, PUT")) {
            GetFile(exchange, s[2]);
        }
    } else if (s.size() == 3 && s[1] == "users" && s[2] == "me") {
        if (Allow(exchange, method, "GET")) {
            GetUser(exchange);
        }
    } else {
        return false;
    }
    return true;
}

bool ItemsApi::Authorized(Exchange& exchange) {
    // Check requires a place for the token, but the item calls have no use for its value.
    std::string token;
    BearerStatus status = oauth_.Check(exchange.Request(), token);
    if (status != BearerStatus::kValid) {
        BoxOAuth::RefuseBearer(exchange, status);
        return false;
    }
    return true;
}

void ItemsApi::ListItems(Exchange& exchange, const std::string& folderId) {
    if (!Authorized(exchange)) {
        return;
    }
    std::optional<NameValueList> parameters = ParseFormEncoded(exchange.Request().query);
    // Stays in place when the query itself cannot be parsed; ReadListingQuery overwrites it when
    // it refuses a value.
    std::string error = "Invalid query";
    std::optional<ListingQuery> query =
        parameters ? ReadListingQuery(*parameters, error) : std::nullopt;
    if (!query) {
        BadRequest(exchange, error);
        return;
    }
    // Looked up after the query was read, so a bad limit on an unknown folder answers 400, not
    // 404.
    std::optional<FolderContents> contents = tree_.Contents(folderId);
    if (!contents) {
        NotFound(exchange);
        return;
    }
    // No sort happens here: the list takes over the order of Contents, folders first and each kind
    // by name. PageOf depends on that order, and the loop below needs the same positions to get
    // back to the items.
    std::vector<ListedItem> sorted;
    for (const BoxFolder& folder : contents->folders) {
        sorted.push_back(ListedItem{0, NameKey(folder.name), folder.id});
    }
    for (const BoxFile& file : contents->files) {
        sorted.push_back(ListedItem{1, NameKey(file.name), file.id});
    }
    std::optional<ListingPage> page = PageOf(sorted, *query);
    if (!page) {
        BadRequest(exchange, "Invalid value for query parameter 'marker'");
        return;
    }
    // Items come in their short form, with the fields asked for besides.
    Json entries = Json::array();
    const size_t folders = contents->folders.size();
    for (size_t i = page->begin; i < page->end; ++i) {
        // Positions count through both lists. With 2 folders and a page from 1 to 4, the entries
        // are folder 1, file 0 and file 1.
        if (i < folders) {
            const BoxFolder& folder = contents->folders[i];
            entries.push_back(
                WithFields(FolderMiniJson(folder), FolderJson(folder), query->fields));
        } else {
            const BoxFile& file = contents->files[i - folders];
            entries.push_back(WithFields(FileMiniJson(file), FileJson(file), query->fields));
        }
    }
    // The total is that of the whole folder, not of the page.
    ReplyJson(exchange, 200, ListingBody(*query, sorted.size(), *page, std::move(entries)));
}

void ItemsApi::CreateFolder(Exchange& exchange) {
    if (!Authorized(exchange)) {
        return;
    }
    // A missing or broken body becomes an empty object and fails the test below with the same
    // message as missing members.
    const Json body = ReadJsonObject(exchange, kMaxFolderRequest).value_or(Json::object());
    const Json parent = body.value("parent", Json::object());
    // parent has to be known as an object before its id is read, as value() throws on other types.
    if (!body.value("name", Json()).is_string() || !parent.is_object() ||
        !parent.value("id", Json()).is_string()) {
        BadRequest(exchange, "'name' and 'parent' are required");
        return;
    }
    const std::string name = body.at("name").get<std::string>();
    if (std::optional<ApiError> refused = CheckName(name)) {
        ReplyError(exchange, *refused, kNoWait);
        return;
    }
    BoxFolder folder;
    BoxFile clash;
    switch (tree_.CreateFolder(parent.at("id").get<std::string>(), name, folder, clash)) {
        case FolderResult::kCreated:
            break;
        case FolderResult::kNameInUse:
            // A folder's clash names the holders in a list, as Box's reference has it.
            ReplyError(exchange,
                       {409, "item_name_in_use", "Item with the same name already exists",
                        Json{{"conflicts", Json::array({FileMiniJson(clash)})}}},
                       kNoWait);
            return;
        case FolderResult::kNotFound:
            NotFound(exchange);
            return;
        case FolderResult::kFailed:
            ReplyError(exchange, {500, "", "", nullptr}, kNoWait);
            return;
    }
    // A new folder is empty, so its item list is written out without asking the tree. It belongs
    // to the whole object and can therefore be picked with fields.
    Json whole = FolderJson(folder);
    whole["item_collection"] = Json{{"total_count", 0},
                                    {"entries", Json::array()},
                                    {"offset", 0},
                                    {"limit", ListingQuery::kDefaultLimit}};
    ReplyJson(exchange, 201, AsAsked(exchange, FolderMiniJson(folder), whole));
}

void ItemsApi::GetFile(Exchange& exchange, const std::string& fileId) {
    if (!Authorized(exchange)) {
        return;
    }
    std::optional<BoxFile> file = tree_.Find(fileId);
    if (!file) {
        NotFound(exchange);
        return;
    }
    ReplyJson(exchange, 200, AsAsked(exchange, FileMiniJson(*file), FileJson(*file)));
}

void ItemsApi::UpdateFile(Exchange& exchange, const std::string& fileId) {
    if (!Authorized(exchange)) {
        return;
    }
    std::optional<Json> body = ReadJsonObject(exchange, kMaxFolderRequest);
    // The file is looked up before the body is judged: an unknown file answers 404 even if the
    // body is broken as well.
    std::optional<BoxFile> file = tree_.Find(fileId);
    if (!file) {
        NotFound(exchange);
        return;
    }
    if (!body) {
        BadRequest(exchange, "Expected a JSON object");
        return;
    }
    // Only the modification time changes here; a rename or a move is refused
    // rather than answered as done.
    for (const auto& [member, value] : body->items()) {
        // Name and parent pass when they repeat what the file has. For a file a.txt, the name
        // a.txt is accepted and b.txt gives 400. All members are checked before the change below,
        // so a refused request changes nothing.
        const bool same = (member == "name" && value == file->name) ||
                          (member == "parent" && value.is_object() &&
                           value.value("id", Json()) == file->parentId) ||
                          (member == "content_modified_at" && value.is_string() &&
                           IsRfc3339(value.get<std::string>()));
        if (!same) {
            BadRequest(exchange, "Invalid value for '" + member + "'");
            return;
        }
    }
    if (auto when = body->find("content_modified_at"); when != body->end()) {
        // The tree is not locked between Find and this call, so the file can be missing now
        // although it was found above. The returned copy replaces the older one and goes into the
        // reply.
        file = tree_.SetContentModifiedAt(fileId, when->get<std::string>());
        if (!file) {
            NotFound(exchange);
            return;
        }
    }
    ReplyJson(exchange, 200, AsAsked(exchange, FileMiniJson(*file), FileJson(*file)));
}

void ItemsApi::GetUser(Exchange& exchange) {
    if (!Authorized(exchange)) {
        return;
    }
    Json whole = UserJson(options_.storageLimit, tree_.Used(), options_.maxFileSize);
    ReplyJson(exchange, 200, AsAsked(exchange, OwnerJson(), whole));
}

}  // namespace kivo::standin::box
