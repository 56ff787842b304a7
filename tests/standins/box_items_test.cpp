// box-standin's calls on items, as rclone and Box's SDKs make them: folders
// and their items, a file's information and the user, over TLS, and what the
// storage folder holds afterwards.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "box_service.h"
#include "digests.h"
#include "standin_harness.h"
#include "text_codec.h"

namespace kivo::standin::test {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// The same value goes into the Content-Type header and into MultipartBody. The two must agree for
// the parts to be told apart, and no uploaded content may contain it.
constexpr const char* kBoundary = "kivo-items-boundary-Qw8Zr2";

class BoxItems : public StandinTest {
protected:
    BoxItems() : StandinTest("box-standin") {}

    void SetUp() override {
        Start();
        HttpReply authorize = Get(origin_ + "/api/oauth2/authorize?response_type=code&client_id=" +
                                  kivo::box_service::kClientId.fallback + "&state=s");
        std::string code = ValueOf(QueryOf(authorize.Header("location")), "code");
        HttpReply token = Send({"POST",
                                origin_ + "/oauth2/token",
                                {"Content-Type: application/x-www-form-urlencoded"},
                                "grant_type=authorization_code&code=" + PercentEncode(code) +
                                    "&client_id=" + kivo::box_service::kClientId.fallback +
                                    "&client_secret=" + kivo::box_service::kClientSecret.fallback});
        // A fatal failure here makes gtest skip the test body. When a test calls SetUp itself,
        // only SetUp returns early.
        ASSERT_EQ(token.status, 200) << token.body;
        access_ = Json::parse(token.body)["access_token"];
    }

    // The path begins with a slash and may carry a query. Without a body, neither a Content-Type
    // nor any content is sent.
    HttpReply Call(const std::string& method, const std::string& path,
                   std::optional<Json> body = std::nullopt) {
        std::vector<std::string> headers = {"Authorization: Bearer " + access_};
        if (body) {
            headers.push_back("Content-Type: application/json");
        }
        return Send({method, origin_ + path, headers,
                     body ? std::optional<std::string>(body->dump()) : std::nullopt});
    }

    // The reply's body when it has the status expected.
    Json Expect(const HttpReply& reply, long status) {
        // ASSERT_EQ cannot stand in a function that returns a value, so a wrong status is recorded
        // and the test goes on. A body that is not JSON comes back as a discarded value instead of
        // throwing here.
        EXPECT_EQ(reply.status, status) << reply.body;
        return Json::parse(reply.body, nullptr, false);
    }

    // Returns the new folder's id; parent "0" is the root. A reply without an id throws when it is
    // converted to a string, and gtest reports that as a failure.
    std::string NewFolder(const std::string& name, const std::string& parent) {
        return Expect(
            Call("POST", "/2.0/folders", Json{{"name", name}, {"parent", {{"id", parent}}}}),
            201)["id"];
    }

    // The attributes part, which has no file name, goes before the content and names the folder
    // and the file. The raw reply is returned, so callers can expect either 201 or 409.
    HttpReply Upload(const std::string& folder, const std::string& name,
                     const std::string& content) {
        std::string attributes = Json{{"name", name}, {"parent", {{"id", folder}}}}.dump();
        return Send({"POST",
                     origin_ + "/api/2.0/files/content",
                     {"Authorization: Bearer " + access_,
                      std::string("Content-Type: multipart/form-data; boundary=") + kBoundary},
                     MultipartBody(kBoundary, {{"attributes", std::nullopt, attributes},
                                               {"file", name, content}})});
    }

    // The path is relative to the storage folder and begins with the root's id, as in
    // "0/Scans/2024/scan1.pdf".
    std::string Stored(const std::string& relative) {
        return ReadFile((fs::path(storage_.Path()) / relative).string());
    }

    std::string access_;
};

// Keeps the order of the reply, which the paging tests compare. The listing must have "entries",
// since the lookup on a const Json does not add a missing key.
std::vector<std::string> Names(const Json& listing) {
    std::vector<std::string> names;
    for (const Json& entry : listing["entries"]) {
        names.push_back(entry["name"]);
    }
    return names;
}

TEST_F(BoxItems, FoldersHoldFilesAsFoldersOnDisk) {
    const std::string scans = NewFolder("Scans", "0");
    Json year = Expect(
        Call("POST", "/2.0/folders/", Json{{"name", "2024"}, {"parent", {{"id", scans}}}}), 201);
    EXPECT_EQ(year["type"], "folder");
    EXPECT_EQ(year["parent"]["id"], scans);
    // The path runs from the root down to the parent and leaves out the item itself: the root,
    // then Scans at index 1. The file put into 2024 below therefore counts 3.
    EXPECT_EQ(year["path_collection"]["total_count"], 2);
    EXPECT_EQ(year["path_collection"]["entries"][1]["name"], "Scans");
    EXPECT_EQ(year["item_collection"]["total_count"], 0);

    Json file = Expect(Upload(year["id"], "scan1.pdf", "%PDF-1.4 one"), 201)["entries"][0];
    EXPECT_EQ(file["parent"]["id"], year["id"]);
    EXPECT_EQ(file["path_collection"]["total_count"], 3);
    EXPECT_EQ(Stored("0/Scans/2024/scan1.pdf"), "%PDF-1.4 one");

    // Files and folders share the names of a folder, letter case aside.
    Json clash = Expect(
        Call("POST", "/2.0/folders", Json{{"name", "scans"}, {"parent", {{"id", "0"}}}}), 409);
    EXPECT_EQ(clash["code"], "item_name_in_use");
    // Creating a folder reports its conflicts as an array, while an upload and its preflight
    // report a single object, so the lookups below have no index.
    EXPECT_EQ(clash["context_info"]["conflicts"][0]["id"], scans);
    Json held = Expect(Upload(scans, "2024", "a file named as the folder"), 409);
    EXPECT_EQ(held["context_info"]["conflicts"]["type"], "folder");
    // The preflight asks whether an upload would be accepted without sending content. SCAN1.pdf
    // differs from the stored scan1.pdf only in letter case, so it is refused with that file's id.
    Json preflight =
        Expect(Call("OPTIONS", "/2.0/files/content/",
                    Json{{"name", "SCAN1.pdf"}, {"parent", {{"id", year["id"]}}}, {"size", 5}}),
               409);
    EXPECT_EQ(preflight["context_info"]["conflicts"]["id"], file["id"]);

    struct Refusal {
        Json body;
        long status;
        std::string code;
    };
    // In order: a parent that does not exist, a slash in the name, a name of 256 characters, no
    // parent at all, and a name that is not a string.
    const Refusal refusals[] = {
        {Json{{"name", "x"}, {"parent", {{"id", "999"}}}}, 404, "not_found"},
        {Json{{"name", "a/b"}, {"parent", {{"id", "0"}}}}, 400, "item_name_invalid"},
        {Json{{"name", std::string(256, 'n')}, {"parent", {{"id", "0"}}}}, 400,
         "item_name_too_long"},
        {Json{{"name", "x"}}, 400, "bad_request"},
        {Json{{"name", 7}, {"parent", {{"id", "0"}}}}, 400, "bad_request"},
    };
    for (const Refusal& r : refusals) {
        EXPECT_EQ(Expect(Call("POST", "/2.0/folders", r.body), r.status)["code"], r.code)
            << r.body.dump();
    }
    // The path exists for POST, so another method gets 405 and not 404.
    EXPECT_EQ(Call("GET", "/2.0/folders").status, 405);
    EXPECT_EQ(Expect(Call("GET", "/2.0/folders/999/items"), 404)["code"], "not_found");

    // Folders come first; the items survive a restart.
    ASSERT_EQ(Expect(Upload(scans, "a.pdf", "aa"), 201)["entries"][0]["name"], "a.pdf");
    ASSERT_EQ(standin_->Stop(), 0);
    SetUp();
    Json items = Expect(Call("GET", "/2.0/folders/" + scans + "/items"), 200);
    EXPECT_EQ(Names(items), (std::vector<std::string>{"2024", "a.pdf"}));
    EXPECT_EQ(items["total_count"], 2);
    EXPECT_EQ(items["entries"][0]["type"], "folder");
    EXPECT_FALSE(items["entries"][1].contains("size"));  // the short form unless asked
    // Creating a folder must still work on the reloaded items, and must still reach the disk.
    EXPECT_EQ(NewFolder("Later", scans).empty(), false);
    EXPECT_TRUE(fs::is_directory(fs::path(storage_.Path()) / "0/Scans/Later"));
}

TEST_F(BoxItems, ItemsPageByOffsetAndByMarker) {
    // "Folder" would follow "e.pdf" by name alone, so its first place shows that folders precede
    // files. B.pdf between a.pdf and c.pdf shows that letter case is ignored, and the mixed upload
    // order rules out order of creation.
    std::vector<std::string> expected = {"Folder"};
    NewFolder("Folder", "0");
    for (const char* name : {"e.pdf", "B.pdf", "c.pdf", "a.pdf", "d.pdf"}) {
        ASSERT_EQ(Upload("0", name, name).status, 201);
    }
    expected.insert(expected.end(), {"a.pdf", "B.pdf", "c.pdf", "d.pdf", "e.pdf"});

    std::vector<std::string> byOffset;
    // Offsets 0 and 4 give pages of four and two items, while total_count stays 6 on both.
    for (int offset = 0; offset < 6; offset += 4) {
        Json page =
            Expect(Call("GET", "/2.0/folders/0/items?limit=4&offset=" + std::to_string(offset) +
                                   "&fields=size,name"),
                   200);
        EXPECT_EQ(page["total_count"], 6);
        EXPECT_EQ(page["offset"], offset);
        // On the first page this entry is the folder, so a size that is asked for is given for
        // folders too.
        EXPECT_TRUE(page["entries"][0].contains("size"));
        for (const std::string& name : Names(page)) {
            byOffset.push_back(name);
        }
    }
    EXPECT_EQ(byOffset, expected);

    std::vector<std::string> byMarker;
    std::string next = "/2.0/folders/0/items/?usemarker=true&limit=4";
    // The limit of five pages keeps a marker that never runs out from looping forever; two pages
    // are enough for six items.
    for (int pages = 0; pages < 5 && !next.empty(); ++pages) {
        Json page = Expect(Call("GET", next), 200);
        EXPECT_FALSE(page.contains("total_count"));
        for (const std::string& name : Names(page)) {
            byMarker.push_back(name);
        }
        // A null next_marker ends the walk. Any other is handed back as it came, percent-encoded
        // for the query.
        next = page["next_marker"].is_null()
                   ? ""
                   : "/2.0/folders/0/items?usemarker=true&limit=4&marker=" +
                         PercentEncode(page["next_marker"].get<std::string>());
    }
    EXPECT_EQ(byMarker, expected);

    for (const char* query : {"limit=0", "offset=x", "usemarker=true&marker=nothex"}) {
        EXPECT_EQ(Expect(Call("GET", std::string("/2.0/folders/0/items?") + query), 400)["code"],
                  "bad_request")
            << query;
    }
}

TEST_F(BoxItems, AFileAndTheUser) {
    Json file = Expect(Upload("0", "scan.pdf", "%PDF-1.4 x"), 201)["entries"][0];
    const std::string id = file["id"];
    Json got = Expect(Call("GET", "/2.0/files/" + id), 200);
    EXPECT_EQ(got["sha1"], HexLower(Sha1("%PDF-1.4 x")));
    // "%PDF-1.4 x" is ten bytes long. As the only file stored in this test, it also makes up the
    // user's space_used below.
    EXPECT_EQ(got["size"], 10);
    Json some = Expect(Call("GET", "/2.0/files/" + id + "?fields=size,modified_at"), 200);
    EXPECT_TRUE(some.contains("modified_at"));
    // Naming fields replaces the full form, so what was not asked for is left out.
    EXPECT_FALSE(some.contains("path_collection"));
    EXPECT_EQ(Call("GET", "/2.0/files/999").status, 404);

    // A new modification time, as rclone sets it; a rename is not done here.
    Json touched = Expect(
        Call("PUT", "/2.0/files/" + id, Json{{"content_modified_at", "2024-03-01T10:00:00+01:00"}}),
        200);
    // The time comes back as it was sent, with its +01:00 offset, and is not turned into 09:00
    // UTC.
    EXPECT_EQ(touched["content_modified_at"], "2024-03-01T10:00:00+01:00");
    EXPECT_EQ(Call("PUT", "/2.0/files/" + id, Json{{"name", "other.pdf"}}).status, 400);

    Json user = Expect(Call("GET", "/2.0/users/me/"), 200);
    EXPECT_EQ(user["type"], "user");
    EXPECT_EQ(user["login"], "kivo@example.com");
    EXPECT_EQ(user["space_used"], 10);

    // This comes last because every later Call would send the bad token.
    access_ = "not-a-token";
    for (const char* path : {"/2.0/users/me", "/2.0/folders/0/items", "/2.0/files/1"}) {
        EXPECT_EQ(Call("GET", path).status, 401) << path;
    }
}

}  // namespace
}  // namespace kivo::standin::test
