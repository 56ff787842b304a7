// box-standin run as a program: authorization, tokens, uploads in one
// request and in sessions, what it keeps and the failures it can be asked for.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <thread>

#include "box_service.h"
#include "digests.h"
#include "standin_harness.h"
#include "text_codec.h"

namespace kivo::standin::test {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// The plug-in's own client, which the stand-in knows.
constexpr const char* kClientId = kivo::box_service::kClientId.fallback;
constexpr const char* kClientSecret = kivo::box_service::kClientSecret.fallback;
// The Content-Type header and the body it describes must name the same boundary, so Upload and the
// table of refused uploads both take it from here.
constexpr const char* kBoundary = "kivo-boundary-7MA4YWxkTrZu0gW";

// The two tokens of one grant: `access` goes into Bearer headers, `refresh` is traded through
// RefreshForm for the next pair.
struct TokenPair {
    std::string access;
    std::string refresh;
};

class BoxStandin : public StandinTest {
protected:
    BoxStandin() : StandinTest("box-standin") {}

    std::string AuthorizeUrl(const std::string& state, const std::string& clientId = kClientId,
                             const std::string& redirect = "") {
        return origin_ + "/api/oauth2/authorize?response_type=code&client_id=" + clientId +
               "&redirect_uri=" + (redirect.empty() ? origin_ + "/oauth2/" : redirect) +
               "&state=" + PercentEncode(state) + "&locale=en";
    }

    // Sends the form exactly as given, so whoever builds it has to percent-encode the values.
    // CodeForm and RefreshForm do that for the code and the refresh token.
    HttpReply Token(const std::string& form) {
        return Send({"POST",
                     origin_ + "/oauth2/token",
                     {"Content-Type: application/x-www-form-urlencoded"},
                     form});
    }

    static std::string CodeForm(const std::string& code) {
        return "grant_type=authorization_code&code=" + PercentEncode(code) +
               "&client_id=" + kClientId + "&client_secret=" + kClientSecret;
    }

    static std::string RefreshForm(const std::string& refresh) {
        return "grant_type=refresh_token&refresh_token=" + PercentEncode(refresh) +
               "&client_id=" + kClientId + "&client_secret=" + kClientSecret;
    }

    // Meant for granted replies only. A refusal has no `access_token`, and turning the missing
    // value into a string throws, which ends the test there instead of carrying empty tokens
    // onward.
    static TokenPair PairOf(const HttpReply& reply) {
        Json body = Json::parse(reply.body);
        return {body["access_token"], body["refresh_token"]};
    }

    TokenPair SignIn() {
        HttpReply authorize = Get(AuthorizeUrl("st-1"));
        std::string code = ValueOf(QueryOf(authorize.Header("location")), "code");
        HttpReply token = Token(CodeForm(code));
        // ASSERT_EQ can't be used in a function that returns a value, so this only records the
        // failure; PairOf then throws on a reply without tokens.
        EXPECT_EQ(token.status, 200) << token.body;
        return PairOf(token);
    }

    // An empty `fileId` creates a file in the root folder "0"; any other id adds a version to that
    // file. `headers` is taken by value, so extras such as Content-MD5 come first and the two
    // standard ones are appended to a private copy.
    HttpReply Upload(const std::string& access, const std::string& name, const std::string& content,
                     const std::string& fileId = "", std::vector<std::string> headers = {}) {
        // The name is pasted into the JSON without escaping, so it must not hold quotes or
        // backslashes. A new version gives no parent, as the id in the address already says which
        // file is meant.
        std::string attributes = fileId.empty()
                                     ? "{\"name\":\"" + name + "\",\"parent\":{\"id\":\"0\"}}"
                                     : "{\"name\":\"" + name + "\"}";
        headers.push_back("Authorization: Bearer " + access);
        headers.push_back(std::string("Content-Type: multipart/form-data; boundary=") + kBoundary);
        std::string path =
            fileId.empty() ? "/api/2.0/files/content" : "/api/2.0/files/" + fileId + "/content";
        // The attributes part must come before the file part: the reverse order is refused with
        // `metadata_after_file_contents`, as UploadsThatAreRefused shows.
        return Send({"POST", origin_ + path, headers,
                     MultipartBody(kBoundary, {{"attributes", std::nullopt, attributes},
                                               {"file", name, content}})});
    }

    // Paths are relative to the storage folder: "0/scan.pdf" is a file in the root folder, and
    // ".versions/" followed by the file id holds replaced contents.
    std::string Stored(const std::string& relative) {
        return ReadFile((fs::path(storage_.Path()) / relative).string());
    }

    // An upload session for a new file of the root folder (the reply, parsed).
    Json CreateSession(const std::string& access, const std::string& name, uint64_t size) {
        HttpReply created =
            Send({"POST",
                  origin_ + "/api/2.0/files/upload_sessions",
                  {"Authorization: Bearer " + access, "Content-Type: application/json"},
                  Json{{"folder_id", "0"}, {"file_size", size}, {"file_name", name}}.dump()});
        EXPECT_EQ(created.status, 201) << created.body;
        // With exceptions switched off, a body that isn't JSON gives a discarded value here, after
        // the status check above has already recorded what came back.
        return Json::parse(created.body, nullptr, false);
    }

    // Part `index` of `content` to the session's upload_part address.
    HttpReply PutPart(const std::string& access, const Json& session, const std::string& content,
                      uint64_t index) {
        // The layout follows the part size of the reply, not a constant. With 20000001 bytes and
        // parts of 8388608, index 2 runs from 16777216 to 20000000, which is 3222785 bytes. `last`
        // is inclusive, hence the -1 here and the +1 in the length. `index` must be below
        // `total_parts`; beyond the end of the content substr throws.
        const uint64_t partSize = session["part_size"];
        const uint64_t first = index * partSize;
        const uint64_t last = std::min<uint64_t>(first + partSize, content.size()) - 1;
        const std::string part = content.substr(first, last - first + 1);
        // The digest covers this part alone, while the number after the slash in Content-Range is
        // the size of the whole file. Commit sends the digest of the whole.
        return Send({"PUT",
                     session["session_endpoints"]["upload_part"],
                     {"Authorization: Bearer " + access, "Content-Type: application/octet-stream",
                      "Content-Range: bytes " + std::to_string(first) + "-" + std::to_string(last) +
                          "/" + std::to_string(content.size()),
                      "Digest: sha=" + Base64Encode(Sha1(part))},
                     part});
    }

    // Every part, then the list of them the commit names.
    Json PutAllParts(const std::string& access, const Json& session, const std::string& content) {
        // Starting from an explicit array keeps the type right even without parts: it would be
        // sent as [] and not as null.
        Json parts = Json::array();
        for (uint64_t i = 0; i < session["total_parts"].get<uint64_t>(); ++i) {
            HttpReply part = PutPart(access, session, content, i);
            EXPECT_EQ(part.status, 200) << part.body;
            // What the commit must list is the `part` object inside the reply, not the reply
            // itself. Going up by index leaves the list in file order.
            parts.push_back(Json::parse(part.body, nullptr, false)["part"]);
        }
        return parts;
    }

    // The session's commit, with `attributes` beside the parts when not null.
    HttpReply Commit(const std::string& access, const Json& session, const std::string& content,
                     const Json& parts, const Json& attributes = nullptr) {
        Json body{{"parts", parts}};
        // The default nullptr becomes a JSON null, which leaves `attributes` out of the body, so
        // the name given when the session was created applies. NameTakenWhileTheSessionRan passes
        // a name here to replace it.
        if (!attributes.is_null()) {
            body["attributes"] = attributes;
        }
        return Send({"POST",
                     session["session_endpoints"]["commit"],
                     {"Authorization: Bearer " + access, "Content-Type: application/json",
                      "Digest: sha=" + Base64Encode(Sha1(content))},
                     body.dump()});
    }
};

// The smallest file Box takes in a session: three parts.
std::string SessionContent() {
    // A size of 19999999 is turned down with `file_size_too_small`. These 20000001 bytes make two
    // full parts of 8388608 and a last one of 3222785, so a short final part is covered too.
    std::string content(20000001, '\0');
    for (size_t i = 0; i < content.size(); ++i) {
        // The cast keeps bits 13 to 20 of the product: index 0 gives 0 and index 1 gives 187. The
        // content is the same on each run, so digests and stored files can be compared without a
        // fixture on disk.
        content[i] = static_cast<char>((i * 2654435761u) >> 13);
    }
    return content;
}

TEST_F(BoxStandin, SignInUploadConflictAndNewVersion) {
    Start();
    // The state holds an equals sign on purpose: it must come back as %3D, or it would read as one
    // more key and value in the redirect's query.
    HttpReply authorize = Get(AuthorizeUrl("security_token=Wq3Z"));
    ASSERT_EQ(authorize.status, 302);
    std::string location = authorize.Header("location");
    // The state comes back unchanged and before the code.
    ASSERT_TRUE(location.starts_with(origin_ + "/oauth2/?state=security_token%3DWq3Z&code="))
        << location;
    std::string code = ValueOf(QueryOf(location), "code");

    HttpReply token = Token(CodeForm(code));
    ASSERT_EQ(token.status, 200);
    EXPECT_EQ(token.Header("content-type"), "application/json");
    // Matching the raw text and not the parsed JSON also fixes the order of the members, the lack
    // of spaces and the bare number in `expires_in`.
    static const std::regex kTokenReply(
        R"(\{"access_token":"[A-Za-z0-9]+","expires_in":4140,"restricted_to":\[\],)"
        R"("refresh_token":"[A-Za-z0-9]+","token_type":"bearer"\})");
    EXPECT_TRUE(std::regex_match(token.body, kTokenReply)) << token.body;
    TokenPair pair = PairOf(token);

    const std::string first = "%PDF-1.4 first";
    // Despite its name, the Content-MD5 header carries a SHA-1 in lower-case hex here. The digest
    // case in UploadsThatAreRefused shows that a mismatch is refused.
    HttpReply created =
        Upload(pair.access, "scan.pdf", first, "", {"Content-MD5: " + HexLower(Sha1(first))});
    ASSERT_EQ(created.status, 201) << created.body;
    Json file = Json::parse(created.body)["entries"][0];
    EXPECT_EQ(file["name"], "scan.pdf");
    EXPECT_EQ(file["sha1"], HexLower(Sha1(first)));
    EXPECT_EQ(file["size"], first.size());
    EXPECT_EQ(Stored("0/scan.pdf"), first);

    // Same name, other case: Box's 409 names the file to version.
    HttpReply clash = Upload(pair.access, "SCAN.pdf", "other");
    ASSERT_EQ(clash.status, 409);
    Json error = Json::parse(clash.body);
    EXPECT_EQ(error["code"], "item_name_in_use");
    // The id in the conflict is what a client needs to go on: the next upload passes it to Upload
    // to add a version instead of a second file.
    EXPECT_EQ(error["context_info"]["conflicts"]["id"], file["id"]);

    const std::string second = "%PDF-1.4 second";
    HttpReply version = Upload(pair.access, "scan.pdf", second, file["id"]);
    // A new file is answered with 201, a new version with 200, and the version keeps the file's
    // id.
    ASSERT_EQ(version.status, 200) << version.body;
    EXPECT_EQ(Json::parse(version.body)["entries"][0]["id"], file["id"]);
    EXPECT_EQ(Stored("0/scan.pdf"), second);
    // The current content stays under the plain name, and the replaced one moves to a folder named
    // after the file id, with its version number in front of the name.
    EXPECT_EQ(Stored(".versions/" + file["id"].get<std::string>() + "/1-scan.pdf"), first);

    // The account survives a restart of the stand-in.
    ASSERT_EQ(standin_->Stop(), 0);
    Start();
    // Signing in again makes the check independent of whether old tokens outlive a restart. The
    // 409 shows that the new process still knows the name in the same storage folder.
    EXPECT_EQ(Upload(SignIn().access, "scan.pdf", "third").status, 409);
}

TEST_F(BoxStandin, UploadsThatAreRefused) {
    Start();
    std::string access = SignIn().access;
    const std::string form =
        std::string("Content-Type: multipart/form-data; boundary=") + kBoundary;
    const std::string bearer = "Authorization: Bearer " + access;
    // `what` only labels a failing case in the output. `headers` is spelled out per case so that
    // one of them can add a digest that doesn't fit.
    struct Case {
        const char* what;
        std::vector<std::string> headers;
        std::string body;
        int status;
        std::string code;
    };
    // Each entry breaks one rule and keeps the rest valid, so the expected code can come from that
    // rule alone. The long name has 256 characters, and its file part is named just "n", so the
    // name from the attributes is the one that gets measured.
    const Case cases[] = {
        {"file part first",
         {bearer, form},
         MultipartBody(kBoundary,
                       {{"file", "a.pdf", "data"},
                        {"attributes", std::nullopt, R"({"name":"a.pdf","parent":{"id":"0"}})"}}),
         400,
         "metadata_after_file_contents"},
        {"slash in the name",
         {bearer, form},
         MultipartBody(kBoundary,
                       {{"attributes", std::nullopt, R"({"name":"a/b.pdf","parent":{"id":"0"}})"},
                        {"file", "b.pdf", "data"}}),
         400,
         "item_name_invalid"},
        {"name too long",
         {bearer, form},
         MultipartBody(kBoundary,
                       {{"attributes", std::nullopt,
                         R"({"name":")" + std::string(256, 'n') + R"(","parent":{"id":"0"}})"},
                        {"file", "n", "data"}}),
         400,
         "item_name_too_long"},
        {"unknown folder",
         {bearer, form},
         MultipartBody(kBoundary,
                       {{"attributes", std::nullopt, R"({"name":"c.pdf","parent":{"id":"77"}})"},
                        {"file", "c.pdf", "data"}}),
         404,
         "not_found"},
        {"digest of other bytes",
         {bearer, form, "Content-MD5: " + HexLower(Sha1("other"))},
         MultipartBody(kBoundary,
                       {{"attributes", std::nullopt, R"({"name":"d.pdf","parent":{"id":"0"}})"},
                        {"file", "d.pdf", "data"}}),
         400,
         "bad_digest"},
    };
    for (const Case& c : cases) {
        HttpReply reply = Send({"POST", origin_ + "/api/2.0/files/content", c.headers, c.body});
        EXPECT_EQ(reply.status, c.status) << c.what << ": " << reply.body;
        EXPECT_EQ(Json::parse(reply.body, nullptr, false).value("code", ""), c.code) << c.what;
    }
    // Tokens: none, or one Box does not know.
    HttpReply none = Send({"POST", origin_ + "/api/2.0/files/content", {form}, "x"});
    EXPECT_EQ(none.status, 401);
    EXPECT_EQ(none.Header("www-authenticate"), "Bearer realm=\"Service\"");
    HttpReply unknown = Upload("not-a-token", "e.pdf", "data");
    EXPECT_EQ(unknown.status, 401);
    EXPECT_NE(unknown.Header("www-authenticate").find("error=\"invalid_token\""),
              std::string::npos);
    // Runs after all the refusals, so it covers each of them at once: a refused upload must not
    // leave even a partial file in the root folder.
    EXPECT_TRUE(fs::is_empty(fs::path(storage_.Path()) / "0"));
}

TEST_F(BoxStandin, AuthorizationRefusals) {
    // The empty list matters. Without `--auto-approve` the authorize address serves the consent
    // page with 200, whereas the other tests get the redirect straight away.
    Start({});
    struct Case {
        const char* what;
        std::string url;
    };
    const Case cases[] = {
        {"unknown client", AuthorizeUrl("s", "wrongclient")},
        {"unregistered redirect", AuthorizeUrl("s", kClientId, "https://evil.example/oauth2/")},
        {"other response type",
         origin_ + "/api/oauth2/authorize?response_type=token&client_id=" + kClientId},
    };
    for (const Case& c : cases) {
        HttpReply reply = Get(c.url);
        EXPECT_EQ(reply.status, 400) << c.what;
        EXPECT_EQ(reply.Header("location"), "") << c.what;
    }
    HttpReply page = Get(AuthorizeUrl("s-9"));
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.Header("content-type"), "text/html; charset=utf-8");
    EXPECT_NE(page.body.find(">Allow</button>"), std::string::npos);
    // The page has to carry the state along, since the later form post must return it to the
    // client unchanged.
    EXPECT_NE(page.body.find("value=\"s-9\""), std::string::npos);
    // The fields of the consent form, shared by both posts below; only `action` differs, and it
    // decides between an error and a code.
    std::string form = "response_type=code&client_id=" + std::string(kClientId) +
                       "&redirect_uri=" + PercentEncode(origin_ + "/oauth2/") + "&state=s-9";
    HttpReply denied = Send({"POST",
                             origin_ + "/api/oauth2/authorize",
                             {"Content-Type: application/x-www-form-urlencoded"},
                             form + "&action=deny"});
    // On a refusal the state comes after the error, on success it comes before the code, so the
    // two redirects are checked in different ways.
    EXPECT_EQ(denied.Header("location"),
              origin_ +
                  "/oauth2/?error=access_denied&error_description="
                  "The%20user%20denied%20access%20to%20your%20application&state=s-9");
    HttpReply allowed = Send({"POST",
                              origin_ + "/api/oauth2/authorize",
                              {"Content-Type: application/x-www-form-urlencoded"},
                              form + "&action=allow"});
    EXPECT_TRUE(allowed.Header("location").starts_with(origin_ + "/oauth2/?state=s-9&code="));
}

TEST_F(BoxStandin, RefuseWithAnswersTheFirstConsentsWithAnOAuthError) {
    // The number after the colon is how many consents get the error. With 1, the first is refused
    // and the second receives a code as usual.
    Start({"--auto-approve", "--refuse-with", "temporarily_unavailable:1"});
    EXPECT_EQ(Get(AuthorizeUrl("s-1")).Header("location"),
              origin_ +
                  "/oauth2/?error=temporarily_unavailable&error_description=box-standin%20answers"
                  "%20this%20consent%20with%20temporarily_unavailable&state=s-1");
    EXPECT_TRUE(Get(AuthorizeUrl("s-2"))
                    .Header("location")
                    .starts_with(origin_ + "/oauth2/?state=s-2&code="));
}

TEST_F(BoxStandin, CodesAreSingleUseAndRefreshTokensRotate) {
    Start();
    HttpReply authorize = Get(AuthorizeUrl("s"));
    std::string code = ValueOf(QueryOf(authorize.Header("location")), "code");
    // A wrong secret must not use up the code: the same code is exchanged successfully just below,
    // and PairOf would throw if it were spent.
    HttpReply wrongSecret = Token("grant_type=authorization_code&code=" + code +
                                  "&client_id=" + kClientId + "&client_secret=nope");
    EXPECT_EQ(wrongSecret.status, 400);
    EXPECT_EQ(Json::parse(wrongSecret.body)["error"], "invalid_client");
    TokenPair first = PairOf(Token(CodeForm(code)));
    HttpReply again = Token(CodeForm(code));
    EXPECT_EQ(again.status, 400);
    EXPECT_EQ(Json::parse(again.body)["error"], "invalid_grant");

    // Using a refresh token gives a new one and retires the old, so the second attempt with
    // `first.refresh` is refused. The fresh access token must still work.
    HttpReply refreshed = Token(RefreshForm(first.refresh));
    ASSERT_EQ(refreshed.status, 200);
    TokenPair second = PairOf(refreshed);
    EXPECT_NE(second.refresh, first.refresh);
    EXPECT_EQ(Token(RefreshForm(first.refresh)).body,
              R"({"error":"invalid_grant","error_description":"Invalid refresh token"})");
    EXPECT_EQ(Upload(second.access, "a.pdf", "x").status, 201);
}

TEST_F(BoxStandin, TokensExpireAfterUploadsAndRefreshCanBeRefused) {
    // The limit counts uploads per access token: the first upload with a token passes and the
    // second gets 401. A refreshed token starts its own count.
    Start({"--auto-approve", "--expire-tokens-after", "1"});
    TokenPair pair = SignIn();
    EXPECT_EQ(Upload(pair.access, "1.pdf", "x").status, 201);
    EXPECT_EQ(Upload(pair.access, "2.pdf", "x").status, 401);
    TokenPair next = PairOf(Token(RefreshForm(pair.refresh)));
    // 201 and not 409: the upload refused with 401 did not take the name "2.pdf".
    EXPECT_EQ(Upload(next.access, "2.pdf", "x").status, 201);
    ASSERT_EQ(standin_->Stop(), 0);

    Start({"--auto-approve", "--refuse-refresh"});
    // The option touches only the refresh grant, so SignIn still gets its pair. The description
    // also differs from the one for a rotated token, "Invalid refresh token".
    HttpReply refused = Token(RefreshForm(SignIn().refresh));
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(refused.body,
              R"({"error":"invalid_grant","error_description":"Refresh token has expired"})");
}

TEST_F(BoxStandin, FailuresOfNumberedUploads) {
    // Failures go by the number of the upload, and failed uploads count too: 1 gets 503, 2 gets
    // 403, 3 is dropped, 4 has no entry and passes, 5 and 6 get 409. The last field of an entry
    // sets the error code; upload 6 leaves it out and gets `operation_blocked_temporary`. Adding
    // an upload anywhere in this test shifts all later ones.
    Start({"--auto-approve", "--fail-upload", "1:503", "--fail-upload",
           "2:403:1:storage_limit_exceeded", "--retry-after", "7", "--drop-upload", "3",
           "--fail-upload", "5:409:1:name_temporarily_reserved", "--fail-upload", "6:409"});
    std::string access = SignIn().access;
    HttpReply unavailable = Upload(access, "a.pdf", "x");
    EXPECT_EQ(unavailable.status, 503);
    EXPECT_EQ(unavailable.Header("retry-after"), "7");
    EXPECT_EQ(Json::parse(unavailable.body)["code"], "unavailable");
    HttpReply forbidden = Upload(access, "a.pdf", "x");
    EXPECT_EQ(forbidden.status, 403);
    EXPECT_EQ(Json::parse(forbidden.body)["code"], "storage_limit_exceeded");
    HttpReply dropped = Upload(access, "a.pdf", std::string(200000, 'd'));
    EXPECT_NE(dropped.curlCode, 0);
    EXPECT_EQ(dropped.status, 0) << "no status may arrive";
    // The fourth try under the same name is stored as a new file, which proves that none of the
    // three failures before it kept anything.
    EXPECT_EQ(Upload(access, "a.pdf", "x").status, 201);
    // 409s that are not name clashes: no file is named in them.
    for (const char* code : {"name_temporarily_reserved", "operation_blocked_temporary"}) {
        // The name "b.pdf" was never stored, so these 409s can't be true clashes. A client must
        // tell them apart by the missing `context_info` before it looks for a file to version.
        HttpReply blocked = Upload(access, "b.pdf", "x");
        EXPECT_EQ(blocked.status, 409) << code;
        Json error = Json::parse(blocked.body);
        EXPECT_EQ(error["code"], code);
        EXPECT_FALSE(error.contains("context_info")) << code;
    }
}

TEST_F(BoxStandin, PreflightAndLimits) {
    // The numbers are chosen so that each limit can be hit alone. With 50 bytes stored, 10 more
    // fit, and 55 pass the file limit of 60 but make 105, above the storage limit of 100.
    Start({"--auto-approve", "--storage-limit", "100", "--max-file-size", "60"});
    std::string access = SignIn().access;
    ASSERT_EQ(Upload(access, "a.pdf", std::string(50, 'a')).status, 201);
    // A preflight is an OPTIONS request with a JSON body that states the size, and its path lacks
    // the "/api" prefix that the upload itself uses.
    auto preflight = [&](const std::string& body) {
        return Send({"OPTIONS",
                     origin_ + "/2.0/files/content",
                     {"Authorization: Bearer " + access, "Content-Type: application/json"},
                     body});
    };
    EXPECT_EQ(preflight(R"({"name":"b.pdf","parent":{"id":"0"},"size":10})").status, 200);
    HttpReply clash = preflight(R"({"name":"a.pdf","parent":{"id":"0"},"size":10})");
    EXPECT_EQ(clash.status, 409);
    EXPECT_FALSE(
        Json::parse(clash.body)["context_info"]["conflicts"]["id"].get<std::string>().empty());
    // 61 bytes break both limits, since 50 + 61 is 111. The expected code shows that the limit per
    // file is reported ahead of the storage limit.
    EXPECT_EQ(
        Json::parse(preflight(R"({"name":"b.pdf","parent":{"id":"0"},"size":61})").body)["code"],
        "file_size_limit_exceeded");
    EXPECT_EQ(
        Json::parse(preflight(R"({"name":"b.pdf","parent":{"id":"0"},"size":55})").body)["code"],
        "storage_limit_exceeded");
    // The connection stays usable after a preflight with a body.
    EXPECT_EQ(Json::parse(Upload(access, "b.pdf", std::string(55, 'b')).body)["code"],
              "storage_limit_exceeded");
    EXPECT_EQ(Json::parse(Upload(access, "c.pdf", std::string(61, 'c')).body)["code"],
              "file_size_limit_exceeded");
}

TEST_F(BoxStandin, UploadSessionWithAcceptedCommit) {
    Start({"--auto-approve", "--commit-202"});
    std::string access = SignIn().access;
    const uint64_t baseline = standin_->PeakMemory();
    const std::string bearer = "Authorization: Bearer " + access;
    const uint64_t partSize = 8388608;
    std::string content(20000001, '\0');
    for (size_t i = 0; i < content.size(); ++i) {
        content[i] = static_cast<char>((i * 2654435761u) >> 13);
    }
    auto create = [&](const std::string& body) {
        return Send({"POST",
                     origin_ + "/api/2.0/files/upload_sessions",
                     {bearer, "Content-Type: application/json"},
                     body});
    };
    // One byte below the smallest size a session accepts; 20000000 is taken in another test.
    EXPECT_EQ(
        Json::parse(
            create(R"({"folder_id":"0","file_size":19999999,"file_name":"s.pdf"})").body)["code"],
        "file_size_too_small");
    HttpReply created =
        create(R"({"folder_id":"0","file_size":20000001,"file_name":"big scan.pdf"})");
    ASSERT_EQ(created.status, 201) << created.body;
    Json session = Json::parse(created.body);
    EXPECT_EQ(session["part_size"], partSize);
    EXPECT_EQ(session["total_parts"], 3);
    std::string partUrl = session["session_endpoints"]["upload_part"];

    // `digestOf` is separate from the range so that a call can send the right bytes with the
    // digest of others.
    auto put = [&](uint64_t first, uint64_t last, const std::string& digestOf) {
        std::string range = "Content-Range: bytes " + std::to_string(first) + "-" +
                            std::to_string(last) + "/" + std::to_string(content.size());
        return Send({"PUT",
                     partUrl,
                     {bearer, "Content-Type: application/octet-stream", range,
                      "Digest: sha=" + Base64Encode(Sha1(digestOf))},
                     content.substr(first, last - first + 1)});
    };
    EXPECT_EQ(Json::parse(put(0, partSize - 1, "wrong").body)["code"], "digest_mismatch");
    // Length and digest are both right here; only the start is wrong, as parts must begin at a
    // multiple of the part size. The answer is 416, not a digest error.
    EXPECT_EQ(put(1, partSize, content.substr(1, partSize)).status, 416);
    // Parts may come in any order: last first here.
    std::map<uint64_t, Json> byOffset;
    // Visits the offsets 16777216, 8388608 and 0. The loop has no condition because `first` is
    // unsigned and can't go below zero: without the break after offset 0, the subtraction would
    // wrap to a huge number.
    for (uint64_t first = (content.size() - 1) / partSize * partSize;; first -= partSize) {
        uint64_t last = std::min<uint64_t>(first + partSize, content.size()) - 1;
        HttpReply part = put(first, last, content.substr(first, last - first + 1));
        ASSERT_EQ(part.status, 200) << part.body;
        byOffset[first] = Json::parse(part.body)["part"];
        if (first == 0) {
            break;
        }
    }
    Json parts = Json::array();
    for (const auto& [offset, part] : byOffset) {
        parts.push_back(part);
    }
    std::string commitUrl = session["session_endpoints"]["commit"];
    // `wholeFile` affects only the digest; the list of parts is the same in each call, so a wrong
    // digest can be tried without touching the session.
    auto commit = [&](const std::string& wholeFile) {
        return Send({"POST",
                     commitUrl,
                     {bearer, "Content-Type: application/json",
                      "Digest: sha=" + Base64Encode(Sha1(wholeFile))},
                     Json{{"parts", parts}}.dump()});
    };
    // With `--commit-202` the first good commit is only accepted, with a wait in Retry-After. The
    // client has to send the same commit again to get the file entry.
    HttpReply accepted = commit(content);
    EXPECT_EQ(accepted.status, 202);
    EXPECT_EQ(accepted.Header("retry-after"), "1");
    // A commit whose digest is not the file's keeps the parts for another.
    EXPECT_EQ(Json::parse(commit("other bytes").body)["code"], "digest_mismatch");
    HttpReply committed = commit(content);
    ASSERT_EQ(committed.status, 201) << committed.body;
    EXPECT_EQ(Json::parse(committed.body)["entries"][0]["sha1"], HexLower(Sha1(content)));
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both operands on a mismatch, here
    // 20 million bytes each.
    EXPECT_TRUE(Stored("0/big scan.pdf") == content);
    EXPECT_EQ(Get(partUrl, {bearer}).status, 404) << "the session ends with its commit";
    // A session given up leaves nothing behind.
    Json other = Json::parse(
        create(R"({"folder_id":"0","file_size":20000001,"file_name":"given up.pdf"})").body);
    std::string otherUrl = other["session_endpoints"]["abort"];
    EXPECT_EQ(Send({"DELETE", otherUrl, {bearer}, std::nullopt}).status, 204);
    EXPECT_EQ(Get(otherUrl, {bearer}).status, 404);
    // Covers the committed session as well as the one given up: neither may leave parts on disk.
    EXPECT_TRUE(fs::is_empty(fs::path(storage_.Path()) / ".sessions"));

    const std::string large = content.substr(0, 12000000);
    ASSERT_EQ(Upload(access, "one request.pdf", large).status, 201);
    EXPECT_TRUE(Stored("0/one request.pdf") == large);

    // Parts and uploads go to disk as they come, never whole into memory.
    if (std::getenv("KIVO_SANITIZED")) {
        // AddressSanitizer holds freed memory back for a while: peaks say nothing there.
        GTEST_SKIP() << "peak memory check (sanitized build)";
    }
    // The bound is 4194304, below both a full part of 8388608 and the single upload of 12000000,
    // so holding either one whole would exceed it. The check stands last because the skip before
    // it leaves the test, and the functional checks must have run by then.
    EXPECT_LT(standin_->PeakMemory() - baseline, partSize / 2);
}

TEST_F(BoxStandin, HostileRepliesForTheFirstRequestsOfTheirKind) {
    // Each option strikes its own kind of request at a fixed position, and the test makes the
    // requests in that order: two uploads with waits, one stored, two clashes, then three
    // sessions. The first session gets the odd id, the second (1:2) a part size of 1, and the
    // third is normal.
    Start({"--auto-approve", "--overflow-retry-after", "2", "--conflict-id", "../../x:1",
           "--session-id", "../../y:1", "--part-size", "1:2", "--deep-part-reply", "1"});
    std::string access = SignIn().access;
    const std::string bearer = "Authorization: Bearer " + access;
    // A short wait, then one that overflows a 32-bit sum of waits.
    for (const char* wait : {"1", "2147483647"}) {
        HttpReply limited = Upload(access, "a.pdf", "x");
        EXPECT_EQ(limited.status, 429);
        EXPECT_EQ(limited.Header("retry-after"), wait);
    }
    HttpReply created = Upload(access, "a.pdf", "x");
    ASSERT_EQ(created.status, 201) << created.body;
    std::string fileId = Json::parse(created.body)["entries"][0]["id"];
    // The first clash names an id made of path steps, the second the true id: the replacement is
    // used once only.
    for (const std::string& named : {std::string("../../x"), fileId}) {
        HttpReply clash = Upload(access, "a.pdf", "y");
        EXPECT_EQ(clash.status, 409);
        EXPECT_EQ(Json::parse(clash.body)["context_info"]["conflicts"]["id"], named);
    }

    // Must stay equal to the `file_size` written out in the JSON of `create`, since it is used for
    // the part count and the Content-Range total.
    const uint64_t size = 20000000;
    auto create = [&] {
        return Json::parse(Send({"POST",
                                 origin_ + "/api/2.0/files/upload_sessions",
                                 {bearer, "Content-Type: application/json"},
                                 R"({"folder_id":"0","file_size":20000000,"file_name":"s.pdf"})"})
                               .body);
    };
    Json renamed = create();
    EXPECT_EQ(renamed["id"], "../../y");
    EXPECT_TRUE(renamed["session_endpoints"]["upload_part"].get<std::string>().ends_with(
        "/upload_sessions/../../y"));
    // Parts are laid out by the size announced: one byte fits.
    Json byByte = create();
    EXPECT_EQ(byByte["part_size"], 1);
    // With one byte per part the announced size gives 20000000 parts, a count that a client should
    // be able to refuse before it sends any.
    EXPECT_EQ(byByte["total_parts"], size);
    auto put = [&](uint64_t offset) {
        std::string range = "Content-Range: bytes " + std::to_string(offset) + "-" +
                            std::to_string(offset) + "/" + std::to_string(size);
        return Send({"PUT",
                     byByte["session_endpoints"]["upload_part"],
                     {bearer, range, "Digest: sha=" + Base64Encode(Sha1("p"))},
                     "p"});
    };
    // The first part's reply nests 100000 arrays, so it is checked as text, by counting brackets,
    // and is not handed to the parser. The second part gets a plain reply again.
    HttpReply deep = put(0);
    ASSERT_EQ(deep.status, 200);
    EXPECT_TRUE(deep.body.starts_with("{\"part\":{\"part_id\":\"")) << deep.body.substr(0, 80);
    EXPECT_EQ(std::count(deep.body.begin(), deep.body.end(), '['), 100000);
    EXPECT_NE(deep.body.find(std::string(100000, '[') + std::string(100000, ']') + "}}"),
              std::string::npos);
    HttpReply plain = put(1);
    EXPECT_TRUE(Json::parse(plain.body)["part"].is_object()) << plain.body;
    Json usual = create();
    EXPECT_EQ(usual["part_size"], 8388608);
    EXPECT_TRUE(std::regex_match(usual["id"].get<std::string>(), std::regex("[0-9A-F]{32}")));
}

TEST_F(BoxStandin, SessionsLiveWhereTheirReplyNamesThem) {
    const std::string path = "/api/2.0/other_sessions";
    Start({"--auto-approve", "--session-endpoints-path", path});
    const std::string access = SignIn().access;
    const std::string content = SessionContent();
    Json session = CreateSession(access, "moved.pdf", content.size());
    const std::string id = session["id"];
    const std::string base = origin_ + path + "/" + id;
    EXPECT_EQ(session["session_endpoints"]["upload_part"], base);
    EXPECT_EQ(session["session_endpoints"]["commit"], base + "/commit");
    EXPECT_EQ(session["session_endpoints"]["abort"], base);
    EXPECT_EQ(session["session_endpoints"]["list_parts"], base + "/parts");
    // Not where sessions usually are.
    const std::string usual = origin_ + "/api/2.0/files/upload_sessions/" + id;
    const std::string bearer = "Authorization: Bearer " + access;
    // The session must answer only under the addresses from its reply. A client that builds the
    // usual address from the id gets 404 for each method, and for the commit below.
    for (const char* method : {"GET", "PUT", "DELETE"}) {
        EXPECT_EQ(Send({method, usual, {bearer}, std::string("x")}).status, 404) << method;
    }
    EXPECT_EQ(Send({"POST", usual + "/commit", {bearer}, std::string("{}")}).status, 404);

    Json parts = PutAllParts(access, session, content);
    EXPECT_EQ(Json::parse(Get(base + "/parts", {bearer}).body)["total_count"], 3);
    HttpReply committed = Commit(access, session, content, parts);
    ASSERT_EQ(committed.status, 201) << committed.body;
    EXPECT_TRUE(Stored("0/moved.pdf") == content);
    ASSERT_EQ(standin_->Stop(), 0);

    // Addresses on an origin this server does not serve.
    Start({"--auto-approve", "--session-endpoints-origin", "http://127.0.0.1:9"});
    // Only the addresses are inspected here and no request goes to them, as nothing in this test
    // serves that origin.
    session = CreateSession(SignIn().access, "elsewhere.pdf", content.size());
    EXPECT_EQ(session["session_endpoints"]["commit"],
              "http://127.0.0.1:9/api/2.0/files/upload_sessions/" +
                  session["id"].get<std::string>() + "/commit");
}

TEST_F(BoxStandin, SessionThatExpiresAfterItsFirstPart) {
    // In "1:1", one session is affected and it expires after one part: part 0 is taken, and part 1
    // is the first request to get 410.
    Start({"--auto-approve", "--expire-session-after-parts", "1:1"});
    const std::string access = SignIn().access;
    const std::string bearer = "Authorization: Bearer " + access;
    const std::string content = SessionContent();
    const Json session = CreateSession(access, "expiring.pdf", content.size());
    EXPECT_EQ(PutPart(access, session, content, 0).status, 200);
    HttpReply expired = PutPart(access, session, content, 1);
    EXPECT_EQ(expired.status, 410);
    Json error = Json::parse(expired.body);
    EXPECT_EQ(error["type"], "error");
    EXPECT_EQ(error["status"], 410);
    EXPECT_EQ(error["code"], "session_expired");
    // The list of parts is empty, yet the answer is 410: expiry is reported ahead of any complaint
    // about parts. Status and abort say the same, so an expired session is told apart from an
    // unknown one, which gets 404.
    EXPECT_EQ(Commit(access, session, content, Json::array()).status, 410);
    EXPECT_EQ(Get(session["session_endpoints"]["status"], {bearer}).status, 410);
    EXPECT_EQ(
        Send({"DELETE", session["session_endpoints"]["abort"], {bearer}, std::nullopt}).status,
        410);
    // Only the first session expires so.
    const Json next = CreateSession(access, "expiring.pdf", content.size());
    // PutAllParts is an argument of Commit, so all parts are sent before the commit goes out. The
    // 201 also shows that the expired session did not reserve the name.
    ASSERT_EQ(Commit(access, next, content, PutAllParts(access, next, content)).status, 201);
    EXPECT_TRUE(Stored("0/expiring.pdf") == content);
}

TEST_F(BoxStandin, NameTakenWhileTheSessionRan) {
    Start({"--auto-approve", "--name-taken-at-commit", "1"});
    const std::string access = SignIn().access;
    const std::string content = SessionContent();
    const Json session = CreateSession(access, "scan.pdf", content.size());
    const Json parts = PutAllParts(access, session, content);
    HttpReply clash = Commit(access, session, content, parts);
    ASSERT_EQ(clash.status, 409) << clash.body;
    Json error = Json::parse(clash.body);
    EXPECT_EQ(error["code"], "item_name_in_use");
    EXPECT_EQ(error["context_info"]["conflicts"]["name"], "scan.pdf");
    EXPECT_FALSE(Stored("0/scan.pdf").empty()) << "someone else's file holds the name";
    // The session stays; a name of the commit's own is checked as any name.
    const std::pair<const char*, std::string> refused[] = {
        {"item_name_invalid", "a/b.pdf"},
        {"item_name_too_long", std::string(256, 'n')},
    };
    // The session and its parts are used again for each attempt. A refused commit must not end the
    // session, or the renamed commit below would get 404.
    for (const auto& [code, name] : refused) {
        HttpReply bad = Commit(access, session, content, parts, Json{{"name", name}});
        EXPECT_EQ(bad.status, 400) << code;
        EXPECT_EQ(Json::parse(bad.body)["code"], code);
    }
    // The name in the commit's attributes replaces the one given at creation, so the content is
    // stored without sending any part twice.
    HttpReply renamed = Commit(access, session, content, parts, Json{{"name", "scan (1).pdf"}});
    ASSERT_EQ(renamed.status, 201) << renamed.body;
    EXPECT_EQ(Json::parse(renamed.body)["entries"][0]["name"], "scan (1).pdf");
    EXPECT_TRUE(Stored("0/scan (1).pdf") == content);
    // The file that took the name must stay untouched by the renamed commit.
    EXPECT_TRUE(Stored("0/scan.pdf") != content);
    // Only the first commit finds its name taken.
    const Json next = CreateSession(access, "next.pdf", content.size());
    EXPECT_EQ(Commit(access, next, content, PutAllParts(access, next, content)).status, 201);
}

// Box stored the file, and the client got a gateway's fault or half a reply:
// what it meets when it looks, or tries again, is the file it sent.
TEST_F(BoxStandin, StoredThenAnsweredWithAFaultOrCut) {
    // The first option stores the file and then answers with 504, once. The second keeps the
    // session open after its commit, so that a repeated commit reaches the name check instead of a
    // 404.
    Start({"--auto-approve", "--fail-after-store", "504", "--keep-committed-sessions"});
    const std::string access = SignIn().access;
    HttpReply fault = Upload(access, "a.pdf", "first");
    EXPECT_EQ(fault.status, 504);
    EXPECT_EQ(Json::parse(fault.body)["status"], 504);
    EXPECT_EQ(Stored("0/a.pdf"), "first");
    EXPECT_EQ(Upload(access, "b.pdf", "second").status, 201);  // only the first
    // A session kept after its commit: committing again meets the file.
    const std::string content = SessionContent();
    const Json session = CreateSession(access, "kept.pdf", content.size());
    const Json parts = PutAllParts(access, session, content);
    EXPECT_EQ(Commit(access, session, content, parts).status, 201);
    HttpReply again = Commit(access, session, content, parts);
    ASSERT_EQ(again.status, 409) << again.body;
    // The clash carries the SHA-1 of the stored file. By comparing it with its own, a client can
    // see that its earlier attempt succeeded and need not upload again.
    EXPECT_EQ(Json::parse(again.body)["context_info"]["conflicts"]["sha1"],
              HexLower(Sha1(content)));
    ASSERT_EQ(standin_->Stop(), 0);

    // Cut half way, and gone after the commit; commits that are never ready.
    Start({"--auto-approve", "--fail-after-store", "cut"});
    const std::string next = SignIn().access;
    const Json gone = CreateSession(next, "gone.pdf", content.size());
    const Json goneParts = PutAllParts(next, gone, content);
    HttpReply cut = Commit(next, gone, content, goneParts);
    EXPECT_NE(cut.curlCode, 0);
    EXPECT_TRUE(Stored("0/gone.pdf") == content);
    // Started without `--keep-committed-sessions`, so the session is gone after the cut reply and
    // a retry gets 404, where the kept session above gave 409.
    EXPECT_EQ(Commit(next, gone, content, goneParts).status, 404);
    ASSERT_EQ(standin_->Stop(), 0);
    Start({"--auto-approve", "--commit-never-ready"});
    const std::string waiting = SignIn().access;
    const Json never = CreateSession(waiting, "never.pdf", content.size());
    const Json neverParts = PutAllParts(waiting, never, content);
    // Three rounds stand for no end: with `--commit-202` the second good commit already succeeds,
    // here each one is put off again.
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(Commit(waiting, never, content, neverParts).status, 202) << round;
    }
}

// Threads of the stand-in: one per open connection besides its own.
size_t ThreadsOf(pid_t pid) {
    // On Linux this folder has one entry per thread of the process, so counting entries counts
    // threads. The process must still be running, or opening the folder throws.
    auto tasks = fs::directory_iterator("/proc/" + std::to_string(pid) + "/task");
    return static_cast<size_t>(std::distance(fs::begin(tasks), fs::end(tasks)));
}

TEST_F(BoxStandin, DraggedRepliesEndWithTheClientAndOnSignal) {
    Start({"--auto-approve", "--endless-token-reply", "1", "--trickle-upload-reply", "1"});
    // Has to be taken before the first request, so that it counts no connection threads; the wait
    // further down compares against it.
    const size_t idle = ThreadsOf(standin_->Pid());
    HttpReply authorize = Get(AuthorizeUrl("s"));
    // Built by hand and not through Token, because the call needs a limit on the body: the reply
    // never ends by itself, and the client breaks off after 1048576 bytes. That makes `curlCode`
    // non-zero even though the status is 200.
    HttpCall grant{"POST",
                   origin_ + "/oauth2/token",
                   {"Content-Type: application/x-www-form-urlencoded"},
                   CodeForm(ValueOf(QueryOf(authorize.Header("location")), "code"))};
    grant.bodyLimit = 1 << 20;
    HttpReply endless = Send(grant);
    EXPECT_EQ(endless.status, 200);
    EXPECT_NE(endless.curlCode, 0) << "the body must not end";
    EXPECT_EQ(endless.Header("transfer-encoding"), "chunked");
    EXPECT_TRUE(endless.body.starts_with("{\"access_token\":\"aaaa")) << endless.body.substr(0, 40);
    // Once the client has gone, the stand-in stops sending.
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (ThreadsOf(standin_->Pid()) > idle && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(ThreadsOf(standin_->Pid()), idle);

    std::string access = SignIn().access;  // the next grant is a plain one
    HttpReply trickled;
    std::thread upload([&] { trickled = Upload(access, "t.pdf", "x"); });
    // Gives the upload time to arrive and its slow reply time to begin, so that the stop meets a
    // connection in use.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    // A reply trickling to a client that waits does not hold up a stop.
    auto stopping = std::chrono::steady_clock::now();
    EXPECT_EQ(standin_->Stop(), 0);
    // At one byte a second a full reply would take far longer than two seconds, so a stop that
    // waited for it would fail here.
    EXPECT_LT(std::chrono::steady_clock::now() - stopping, std::chrono::seconds(2));
    upload.join();
    EXPECT_NE(trickled.curlCode, 0);
    EXPECT_EQ(trickled.status, 0) << "one byte a second: no status line yet";
}

TEST_F(BoxStandin, StartsQuicklyOnLoopbackOnlyAndStopsOnSignal) {
    Start();
    ExpectQuickLoopbackStartAndCleanStop();
}

}  // namespace
}  // namespace kivo::standin::test
