#include <gtest/gtest.h>

#include <tuple>

#include "box_api.h"

using namespace kivo::parcelon;

TEST(BoxApi, ErrorBodies) {
    struct Case {
        long status;
        const char* body;
        const char* code;
        const char* message;
    };
    const Case cases[] = {
        {403,
         R"({"type":"error","status":403,"code":"storage_limit_exceeded","message":"Account storage limit reached","request_id":"x"})",
         "storage_limit_exceeded", "Account storage limit reached"},
        {400, R"({"error":"invalid_grant","error_description":"Invalid refresh token"})",
         "invalid_grant", "Invalid refresh token"},
        {401, "", "", ""},
        {502, "<html>Bad gateway</html>", "", ""},
        {500, R"(["not","an","object"])", "", ""},
    };
    for (const Case& c : cases) {
        BoxError e = ParseBoxError(c.status, c.body);
        EXPECT_EQ(e.status, c.status);
        EXPECT_EQ(e.code, c.code) << c.body;
        EXPECT_EQ(e.message, c.message) << c.body;
    }
}

TEST(BoxApi, ConflictingFileIdAsObjectOrArray) {
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {R"({"type":"error","status":409,"code":"item_name_in_use","context_info":{"conflicts":{"type":"file","id":"12345","name":"scan.pdf"}}})",
         "12345"},
        {R"({"code":"item_name_in_use","context_info":{"conflicts":[{"type":"file","id":"678"}]}})",
         "678"},
        {R"({"code":"item_name_in_use","context_info":{"conflicts":[]}})", std::nullopt},
        {R"({"code":"item_name_in_use"})", std::nullopt},
        {R"({"context_info":{"conflicts":{"id":42}}})", std::nullopt},
        {"not json", std::nullopt},
        // The id goes into a request path that carries the bearer token.
        {R"({"context_info":{"conflicts":{"id":"../../2.0/users/me"}}})", std::nullopt},
        {R"({"context_info":{"conflicts":{"id":"123?x=1"}}})", std::nullopt},
        {R"({"context_info":{"conflicts":{"id":"12 3"}}})", std::nullopt},
    };
    for (const auto& [body, id] : cases) {
        EXPECT_EQ(ConflictingFileId(body), id) << body;
    }
}

TEST(BoxApi, TokenRepliesInAnyOrder) {
    const std::pair<const char*, std::optional<std::pair<std::string, std::string>>> cases[] = {
        {R"({"access_token":"A1","expires_in":4140,"restricted_to":[],"refresh_token":"R1","token_type":"bearer"})",
         std::pair<std::string, std::string>{"A1", "R1"}},
        {R"({"expires_in":3600,"refresh_token":"R2","access_token":"A2"})",
         std::pair<std::string, std::string>{"A2", "R2"}},
        {R"({ "access_token" : "A3" , "refresh_token" : "R3" })",
         std::pair<std::string, std::string>{"A3", "R3"}},
        {R"({"access_token":"A4"})", std::nullopt},
        {R"({"access_token":"","refresh_token":"R5"})", std::nullopt},
        {R"({"access_token":5,"refresh_token":"R6"})", std::nullopt},
        {R"({"error":"invalid_grant","error_description":"Invalid refresh token"})", std::nullopt},
    };
    for (const auto& [body, expected] : cases) {
        auto pair = ParseTokenReply(body);
        ASSERT_EQ(pair.has_value(), expected.has_value()) << body;
        if (pair) {
            EXPECT_EQ(pair->accessToken, expected->first);
            EXPECT_EQ(pair->refreshToken, expected->second);
        }
    }
}

TEST(BoxApi, RequestBodies) {
    EXPECT_EQ(AttributesForNewFile("scan \"1\".pdf"),
              R"({"name":"scan \"1\".pdf","parent":{"id":"0"}})");
    EXPECT_EQ(PreflightBody("scan.pdf", 7), R"({"name":"scan.pdf","parent":{"id":"0"},"size":7})");
    EXPECT_EQ(SessionForNewFile("big.pdf", 62914560),
              R"({"file_name":"big.pdf","file_size":62914560,"folder_id":"0"})");
    EXPECT_EQ(FormEncode({{"grant_type", "refresh_token"}, {"refresh_token", "a+b/c=d&e f"}}),
              "grant_type=refresh_token&refresh_token=a%2Bb%2Fc%3Dd%26e%20f");
    EXPECT_EQ(ContentRange(0, 8388608, 62914560), "bytes 0-8388607/62914560");
    EXPECT_EQ(ContentRange(58720256, 4194304, 62914560), "bytes 58720256-62914559/62914560");
}

TEST(BoxApi, UploadSessionAndParts) {
    auto session = ParseUploadSession(
        R"({"id":"F971964745A5CD0C001BBE4E58196BFD","type":"upload_session","part_size":8388608,"total_parts":8})");
    ASSERT_TRUE(session.has_value());
    EXPECT_EQ(session->id, "F971964745A5CD0C001BBE4E58196BFD");
    EXPECT_EQ(session->partSize, 8388608u);

    // A part size outside Box's range would mean a request per byte or the
    // whole file in memory; an id not of Box's form would go into a path.
    const char* refused[] = {
        R"({"id":"x"})",
        R"({"id":"x","part_size":0})",
        R"({"id":"ABC123","part_size":1})",
        R"({"id":"ABC123","part_size":1048575})",
        R"({"id":"ABC123","part_size":134217729})",
        R"({"id":"ABC123","part_size":1099511627776})",
        R"({"id":"ABC123","part_size":-8388608})",
        R"({"id":"ABC123","part_size":8388608.5})",
        R"({"id":"../../files/1","part_size":8388608})",
        R"({"id":"ABC/123","part_size":8388608})",
        R"({"id":"","part_size":8388608})",
    };
    for (const char* body : refused) {
        EXPECT_FALSE(ParseUploadSession(body).has_value()) << body;
    }
    EXPECT_TRUE(ParseUploadSession(R"({"id":"ABC123","part_size":1048576})").has_value());
    EXPECT_TRUE(ParseUploadSession(R"({"id":"ABC123","part_size":134217728})").has_value());

    auto part = ParsePartRecord(
        R"({"part":{"part_id":"6F2D3486","offset":0,"size":8388608,"sha1":"abc","extra":{"x":[1,2]}}})");
    ASSERT_TRUE(part.has_value());
    EXPECT_EQ(*part, (PartRecord{"6F2D3486", 0, 8388608, "abc"}));
    for (const char* body :
         {R"({"part":{}})", R"({"part":{"part_id":"6F2D3486","offset":0,"size":1}})",
          R"({"part":{"part_id":"6F2D3486","offset":-1,"size":1,"sha1":"abc"}})",
          R"({"part":{"part_id":"../x","offset":0,"size":1,"sha1":"abc"}})"}) {
        EXPECT_FALSE(ParsePartRecord(body).has_value()) << body;
    }
    // Only the validated fields go into the commit, whatever else the reply held.
    EXPECT_EQ(CommitBody({*part}),
              R"({"parts":[{"offset":0,"part_id":"6F2D3486","sha1":"abc","size":8388608}]})");
}

TEST(BoxApi, DeeplyNestedRepliesAreRefusedUnread) {
    const std::size_t depth = 100000;
    std::string deep = R"({"part":{"part_id":"1","offset":0,"size":1,"sha1":"a","x":)";
    deep += std::string(depth, '[') + std::string(depth, ']') + "}}";
    EXPECT_EQ(JsonNestingDepth(deep), depth + 2);
    EXPECT_FALSE(ParsePartRecord(deep).has_value());
    EXPECT_FALSE(ParseUploadSession(deep).has_value());
    EXPECT_FALSE(ParseTokenReply(deep).has_value());
    EXPECT_FALSE(ConflictingFileId(deep).has_value());
    EXPECT_EQ(ParseBoxError(500, deep).code, "");

    // Brackets inside strings, escaped quotes included, do not count.
    EXPECT_EQ(JsonNestingDepth(R"({"a":"[[[{{{\"[[["})"), 1u);
    EXPECT_EQ(JsonNestingDepth(R"([[1],[[2]]])"), 3u);
    EXPECT_EQ(JsonNestingDepth(""), 0u);
}

TEST(BoxApi, RetryDecisions) {
    struct Case {
        long status;
        const char* retryAfter;
        int repeats, waited;
        bool retry;
        int wait;
    };
    const Case cases[] = {
        {429, "5", 0, 0, true, 5},
        {503, "2", 2, 10, true, 2},
        {503, "", 0, 0, false, 0},
        {429, "soon", 0, 0, false, 0},
        {429, "5", 3, 0, false, 0},
        {429, "30", 1, 31, false, 0},
        {429, "60", 0, 0, true, 60},
        {500, "5", 0, 0, false, 0},
        {502, "1", 0, 0, false, 0},
        {429, " 7 ", 0, 0, true, 7},
        {429, "-1", 0, 0, false, 0},
        // A huge header must not overflow the budget's sum into a wait of decades.
        {429, "2147483647", 1, 1, false, 0},
        {429, "2147483647", 0, 0, false, 0},
        {503, "2147483648", 0, 0, false, 0},
        {429, "61", 0, 0, false, 0},
        {429, "1", 2, 60, false, 0},
    };
    for (const Case& c : cases) {
        RetryDecision d = DecideRetry(c.status, c.retryAfter, c.repeats, c.waited);
        EXPECT_EQ(d.retry, c.retry) << c.status << " " << c.retryAfter;
        if (d.retry) {
            EXPECT_EQ(d.waitSeconds, c.wait);
        }
    }
}

TEST(BoxApi, CommitWaits) {
    struct Case {
        long status;
        const char* retryAfter;
        int waited;
        std::optional<int> wait;
    };
    const Case cases[] = {
        {202, "5", 0, 5},
        {202, "", 0, 1},
        {202, "0", 0, 1},
        {202, "soon", 10, 1},
        {202, "60", 0, 60},
        {202, "30", 31, std::nullopt},
        {202, "2147483647", 1, std::nullopt},
        {202, "1", 60, std::nullopt},
        {201, "5", 0, std::nullopt},
        {500, "5", 0, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DecideCommitWait(c.status, c.retryAfter, c.waited), c.wait)
            << c.status << " " << c.retryAfter << " " << c.waited;
    }
}

TEST(BoxApi, NumberedNamesKeepTheExtension) {
    const std::tuple<const char*, int, const char*> cases[] = {
        {"scan0001.pdf", 1, "scan0001 (1).pdf"},
        {"scan0001.pdf", 12, "scan0001 (12).pdf"},
        {"archive.tar.gz", 1, "archive.tar (1).gz"},
        {"README", 2, "README (2)"},
        {".hidden", 1, ".hidden (1)"},
        {"trailing.", 1, "trailing (1)."},
    };
    for (const auto& [name, number, expected] : cases) {
        EXPECT_EQ(NumberedName(name, number), expected);
    }
}
