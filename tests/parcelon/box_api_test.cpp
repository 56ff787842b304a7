/*
 * Checks the functions that build request bodies for Box, read its replies and decide what to do
 * next, without any network. Most tests are tables of input and expected result, with the input
 * printed when a row fails. Replies are treated as untrusted text: a missing, mistyped or oddly
 * shaped field gives an empty result, since ids and addresses from them end up in later requests.
 * The decisions on retries, waits and names are functions of their arguments, so the time already
 * waited and the names already taken are passed in.
 */
#include <gtest/gtest.h>

#include <tuple>

#include "box_api.h"

using namespace kivo::parcelon;

// Two shapes of error are read into the same fields: code with message, and error with
// error_description. A body that is empty, not JSON or not an object leaves both texts empty, but
// the HTTP status is kept, so a caller can still decide by it.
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

// The conflict may come as one object or as a list, and an empty list counts as no conflict. The
// id must be a string: the number 42 is refused, as are strings with a slash, a question mark or a
// blank, which would change the request path they are put into.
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

// The hash comes back in lower case whichever way it was written, so it can be compared as text
// with another lower-case one. It must be 40 hex digits: eight digits are too few, and the row
// beginning with zz has the right length but the wrong characters.
TEST(BoxApi, ConflictingFileSha1) {
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {R"({"code":"item_name_in_use","context_info":{"conflicts":{"id":"1","sha1":"85136C79CBF9FE36BB9D05D0639C70C265C18D37"}}})",
         "85136c79cbf9fe36bb9d05d0639c70c265c18d37"},
        {R"({"code":"item_name_in_use","context_info":{"conflicts":[{"id":"1","sha1":"85136c79cbf9fe36bb9d05d0639c70c265c18d37"}]}})",
         "85136c79cbf9fe36bb9d05d0639c70c265c18d37"},
        {R"({"context_info":{"conflicts":{"sha1":"85136c79"}}})", std::nullopt},
        {R"({"context_info":{"conflicts":{"sha1":"zz136c79cbf9fe36bb9d05d0639c70c265c18d37"}}})",
         std::nullopt},
        {R"({"context_info":{"conflicts":{"id":"1"}}})", std::nullopt},
        {"not json", std::nullopt},
    };
    for (const auto& [body, sha1] : cases) {
        EXPECT_EQ(ConflictingFileSha1(body), sha1) << body;
    }
}

// Both tokens must be there as non-empty strings, otherwise there is no pair at all. A reply with
// an access token alone is refused as a whole, so a caller never holds half a pair.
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
        // This has to stop the test on a mismatch, because the lines below dereference expected
        // whenever pair is set.
        ASSERT_EQ(pair.has_value(), expected.has_value()) << body;
        if (pair) {
            EXPECT_EQ(pair->accessToken, expected->first);
            EXPECT_EQ(pair->refreshToken, expected->second);
        }
    }
}

// The bodies are compared as whole strings, so the order of the JSON keys, alphabetical here, is
// part of what is checked. Quotes in a file name must come out escaped, or the name would end
// early.
TEST(BoxApi, RequestBodies) {
    EXPECT_EQ(AttributesForNewFile("scan \"1\".pdf"),
              R"({"name":"scan \"1\".pdf","parent":{"id":"0"}})");
    EXPECT_EQ(PreflightBody("scan.pdf", 7), R"({"name":"scan.pdf","parent":{"id":"0"},"size":7})");
    EXPECT_EQ(SessionForNewFile("big.pdf", 62914560),
              R"({"file_name":"big.pdf","file_size":62914560,"folder_id":"0"})");
    // A plus sign in a token has to become %2B, since form decoding reads a bare plus as a blank.
    // The blank itself is written as %20.
    EXPECT_EQ(FormEncode({{"grant_type", "refresh_token"}, {"refresh_token", "a+b/c=d&e f"}}),
              "grant_type=refresh_token&refresh_token=a%2Bb%2Fc%3Dd%26e%20f");
    // The arguments are offset, length and total, while the header names the last byte
    // inclusively: 0 + 8388608 - 1 = 8388607. The next check is the short last part of the same
    // file: seven full parts end at 58720256, and the 4194304 bytes left end at 62914559.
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
    // Both ends of the range are allowed, 1048576 and 134217728. The list above holds the
    // neighbours just outside, 1048575 and 134217729.
    EXPECT_TRUE(ParseUploadSession(R"({"id":"ABC123","part_size":1048576})").has_value());
    EXPECT_TRUE(ParseUploadSession(R"({"id":"ABC123","part_size":134217728})").has_value());

    // The extra member is ignored, while part_id, offset, size and sha1 must all be there and
    // well-formed. The record parsed here is used again for the commit body at the end of the
    // test.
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
    // The text is valid JSON with a complete part record, so depth is the one reason for
    // ParsePartRecord to refuse it. The two objects around the brackets add two levels, which
    // makes 100002. A parser that recursed once per level could run out of stack on such a reply.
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
    // Depth is the deepest nesting, not the number of brackets: the 2 sits inside three arrays,
    // and the closed [1] beside it adds nothing.
    EXPECT_EQ(JsonNestingDepth(R"([[1],[[2]]])"), 3u);
    EXPECT_EQ(JsonNestingDepth(""), 0u);
}

TEST(BoxApi, RetryDecisions) {
    struct Case {
        Attempt attempt;
        int repeats, waited;
        bool retry;
        int wait;
        bool mayHaveStored;
    };
    // A reply to a request that may store the file (a one-request upload, a
    // commit), its body all sent, or to one that stores nothing (a part).
    auto reply = [](long status, const char* retryAfter) {
        // The values are status, Retry-After, transient, body sent and idempotent, in that order.
        // The three booleans would swap without a compiler error, which is why the rows go through
        // these helpers.
        return Attempt{status, retryAfter, false, true, false};
    };
    auto partReply = [](long status, const char* retryAfter) {
        return Attempt{status, retryAfter, false, true, true};
    };
    // No reply: cut or stalled (transient) or not, its body all sent or not,
    // a part (idempotent) or not.
    auto noReply = [](bool transient, bool bodySent, bool idempotent) {
        return Attempt{0, "", transient, bodySent, idempotent};
    };
    // After the attempt come the repeats made, the seconds waited, and the expected retry, wait
    // and mayHaveStored. The limits are three repeats and 60 seconds in total: a wait of 60 after
    // none is allowed, 30 after 31 is not. The back-off doubles, 1, 2, 4, so three repeats have
    // used 7 seconds. A 429 without a readable Retry-After is not repeated, whereas a 503 falls
    // back to the back-off.
    const Case cases[] = {
        {reply(429, "5"), 0, 0, true, 5, false},
        {reply(503, "2"), 2, 10, true, 2, true},
        {reply(429, "soon"), 0, 0, false, 0, false},
        {reply(429, "5"), 3, 0, false, 0, false},
        {reply(429, "30"), 1, 31, false, 0, false},
        {reply(429, "60"), 0, 0, true, 60, false},
        {reply(429, " 7 "), 0, 0, true, 7, false},
        {reply(429, "-1"), 0, 0, false, 0, false},
        // A huge header must not overflow the budget's sum into a wait of decades.
        {reply(429, "2147483647"), 1, 1, false, 0, false},
        {reply(429, "2147483647"), 0, 0, false, 0, false},
        {reply(429, "61"), 0, 0, false, 0, false},
        {reply(429, "1"), 2, 60, false, 0, false},
        // Server faults: Retry-After when given, else a short back-off. A
        // gateway may answer them after Box stored the file: a request that
        // may store it goes again only once the file is found not there.
        {reply(503, ""), 0, 0, true, 1, true},
        {reply(503, "2147483648"), 1, 0, true, 2, true},
        {reply(500, ""), 0, 0, true, 1, true},
        {reply(502, "1"), 1, 1, true, 2, true},
        {reply(504, ""), 2, 3, true, 4, true},
        {partReply(500, ""), 0, 0, true, 1, false},
        {partReply(504, ""), 1, 1, true, 2, false},
        // Budget spent: not again, and still perhaps stored.
        {reply(500, ""), 3, 7, false, 0, true},
        {reply(500, ""), 2, 58, false, 0, true},
        {reply(501, ""), 0, 0, false, 0, false},
        {reply(400, ""), 0, 0, false, 0, false},
        {reply(409, ""), 0, 0, false, 0, false},
        {reply(410, ""), 0, 0, false, 0, false},
        {reply(200, ""), 0, 0, false, 0, false},
        // A server fault before the body was all sent stored nothing.
        {Attempt{500, "", false, false, false}, 0, 0, true, 1, false},
        // The link: a broken or stalled connection is tried again; when the
        // body had gone whole, a request that may store the file only once
        // it is found not there.
        {noReply(true, false, false), 0, 0, true, 1, false},
        {noReply(true, true, true), 1, 1, true, 2, false},
        {noReply(true, true, false), 0, 0, true, 1, true},
        {noReply(false, false, true), 0, 0, false, 0, false},  // a certificate, ...
        {noReply(false, true, false), 0, 0, false, 0, true},   // a reply too large, ...
        {noReply(true, false, true), 3, 7, false, 0, false},
    };
    for (const Case& c : cases) {
        RetryDecision d = DecideRetry(c.attempt, c.repeats, c.waited);
        const std::string what =
            std::to_string(c.attempt.status) + " " + c.attempt.retryAfter + " " +
            std::to_string(c.attempt.transient) + std::to_string(c.attempt.bodySent) +
            std::to_string(c.attempt.idempotent) + " after " + std::to_string(c.repeats);
        EXPECT_EQ(d.retry, c.retry) << what;
        EXPECT_EQ(d.mayHaveStored, c.mayHaveStored) << what;
        // Whether the file may be stored depends on the attempt alone. A spent budget changes
        // retry but not this flag, so a caller that gives up still knows to look for the file.
        EXPECT_EQ(d.mayHaveStored, MayHaveStored(c.attempt)) << what;
        // The wait has a meaning only together with a retry; the 0 in the other rows is a filler
        // and is not compared.
        if (d.retry) {
            EXPECT_EQ(d.waitSeconds, c.wait) << what;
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
    // Only a 202 asks for waiting. A missing, zero or unreadable Retry-After becomes one second,
    // so the commit is not repeated without a pause. The total may reach 60 seconds but not pass
    // it: 30 after 31 gives none. The largest int after 1 second must be refused too, without the
    // sum overflowing.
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
    // The number goes before the last dot, so archive.tar.gz keeps only .gz as its extension. A
    // dot at the very start does not begin an extension, and a dot at the end stays at the end.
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

TEST(BoxApi, FolderListingPages) {
    // Files and folders are listed alike, because a folder's name is taken for a new file as well.
    const auto page = ParseFolderNames(
        R"({"entries":[{"type":"file","id":"1","name":"a.pdf"},{"type":"folder","id":"2","name":"Scans"}],"limit":1000})");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->names, (std::vector<std::string>{"a.pdf", "Scans"}));
    EXPECT_FALSE(page->more);
    // More pages, by marker or by offset: the names are not all there.
    EXPECT_TRUE(ParseFolderNames(R"({"entries":[],"next_marker":"m2"})")->more);
    // A null marker means the last page. Without a marker the count decides: one entry from offset
    // 0 out of 2 leaves more, and one out of 1 does not, with a missing offset read as 0.
    EXPECT_FALSE(ParseFolderNames(R"({"entries":[],"next_marker":null})")->more);
    EXPECT_TRUE(ParseFolderNames(R"({"entries":[{"name":"a"}],"total_count":2,"offset":0})")->more);
    EXPECT_FALSE(ParseFolderNames(R"({"entries":[{"name":"a"}],"total_count":1})")->more);
    // An item without a name could hold any: no listing at all.
    for (const char* body : {R"({"entries":[{"id":"1"}]})", R"({"entries":{}})", "[]", "",
                             R"({"entries":[{"name":7}]})"}) {
        EXPECT_FALSE(ParseFolderNames(body)) << body;
    }
}

TEST(BoxApi, NumbersFromTheFolderListing) {
    // In numbers, 0 keeps the file's own name, a positive n stands for NumberedName with n, and
    // kAskBox leaves the choice to the server. In the third row the first a.pdf gets 1 since the
    // name is listed; the second finds 1 just given out and 2 claimed by the third file's own
    // name, so it gets 3. The numbers are thus chosen for the whole batch, not file by file.
    const struct {
        std::vector<std::string> files;
        std::vector<std::string> listed;
        std::vector<int> numbers;
    } cases[] = {
        {{"a.pdf", "b.pdf"}, {}, {0, 0}},
        {{"a.pdf"}, {"a.pdf", "a (1).pdf"}, {2}},
        // Two files of one name, and a number that another file's own name is.
        {{"a.pdf", "a.pdf", "a (2).pdf"}, {"a.pdf"}, {1, 3, 0}},
        // Another case only: Box decides, for that file and the later ones of its name.
        {{"A.pdf", "A.pdf", "b.pdf"}, {"a.pdf"}, {kAskBox, kAskBox, 0}},
        {{"a.pdf"}, {"a.pdf", "A (1).pdf"}, {kAskBox}},
        {{".hidden"}, {".hidden"}, {1}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NumbersFromListing(c.files, c.listed), c.numbers) << c.files[0];
    }
    // Every number taken: none left.
    std::vector<std::string> all = {"a.pdf"};
    // The loop includes kMaxNumberedNames itself; leaving out the last name would leave one number
    // free, and the result would not be -1.
    for (int n = 1; n <= kMaxNumberedNames; ++n) {
        all.push_back(NumberedName("a.pdf", n));
    }
    EXPECT_EQ(NumbersFromListing({"a.pdf"}, all), std::vector<int>{-1});
}

TEST(BoxApi, NameClashesAreOnlyItemNameInUse) {
    // Status and code must both match: the same code with 400 or 200 is no clash, and neither is
    // another 409. The code is compared with its case, so the upper-case spelling does not count.
    const std::tuple<long, const char*, bool> cases[] = {
        {409,
         R"({"type":"error","status":409,"code":"item_name_in_use","context_info":{"conflicts":{"id":"1"}}})",
         true},
        {409, R"({"code":"item_name_in_use"})", true},
        {409, R"({"type":"error","status":409,"code":"operation_blocked_temporary"})", false},
        {409, R"({"type":"error","status":409,"code":"name_temporarily_reserved"})", false},
        {409, R"({"code":"ITEM_NAME_IN_USE"})", false},
        {409, "", false},
        {409, "<html>Conflict</html>", false},
        {409, R"({"error":"item_name_in_use"})", true},  // read as any error body
        {400, R"({"code":"item_name_in_use"})", false},
        {200, R"({"code":"item_name_in_use"})", false},
    };
    for (const auto& [status, body, clash] : cases) {
        EXPECT_EQ(IsNameInUse(status, body), clash) << status << " " << body;
    }
}

TEST(BoxApi, CommitBodyNamesTheFileOnlyWhenRenamed) {
    // The second part starts where the first ends, at 8388608. The parts are written in the order
    // given, and the name, when there is one, goes into attributes before them.
    const std::vector<PartRecord> parts = {{"A1", 0, 8388608, "x"}, {"B2", 8388608, 5, "y"}};
    const std::string list = R"([{"offset":0,"part_id":"A1","sha1":"x","size":8388608},)"
                             R"({"offset":8388608,"part_id":"B2","sha1":"y","size":5}])";
    EXPECT_EQ(CommitBody(parts), R"({"parts":)" + list + "}");
    EXPECT_EQ(CommitBody(parts, "big \"scan\" (1).pdf"),
              R"({"attributes":{"name":"big \"scan\" (1).pdf"},"parts":)" + list + "}");
}

TEST(BoxApi, AddressesOnTheUploadOrigin) {
    const std::string base = "https://upload.box.com";
    const std::string path = "/api/2.0/files/upload_sessions/F97";
    // Scheme, host and port must all agree with the base. The host is compared without regard to
    // case and a missing port equals 443, but an upper-case scheme or a dot after the host is
    // refused. The row with a NUL gives its length, 26, because the string would otherwise end at
    // that byte. The row with the long path passes kMaxEndpointLength through the origin in front
    // of it.
    const std::tuple<std::string, std::string, bool> cases[] = {
        {"https://upload.box.com" + path, base, true},
        {"https://UPLOAD.Box.com" + path, base, true},
        {"https://upload.box.com:443" + path, base, true},
        {"https://upload.box.com", base, true},
        {"https://upload.box.com/other/path?x=1", base, true},
        {"https://127.0.0.1:8444" + path, "https://127.0.0.1:8444", true},
        // Another host, port or scheme.
        {"https://upload.box.com.evil.example" + path, base, false},
        {"https://upload.box.com.:443" + path, base, false},
        {"https://api.box.com" + path, base, false},
        {"https://upload.box.com:8443" + path, base, false},
        {"https://127.0.0.1:8445" + path, "https://127.0.0.1:8444", false},
        {"https://127.0.0.1" + path, "https://127.0.0.1:8444", false},
        {"http://upload.box.com" + path, base, false},
        {"http://upload.box.com:443" + path, base, false},
        {"HTTPS://upload.box.com" + path, base, false},
        {"ftp://upload.box.com" + path, base, false},
        {"//upload.box.com" + path, base, false},
        {path, base, false},
        // Names that read as one host and connect to another.
        {"https://upload.box.com@evil.example" + path, base, false},
        {"https://user:pw@upload.box.com" + path, base, false},
        {"https://evil.example\\@upload.box.com" + path, base, false},
        {"https://evil.example#@upload.box.com" + path, base, false},
        // Unparsable, blanks and control characters.
        {"", base, false},
        {"https://", base, false},
        {"https://upload.box.com:99999" + path, base, false},
        {"https://upload.box.com/a b", base, false},
        {"https://upload.box.com/a\tb", base, false},
        {"https://upload.box.com/a\r\nX-Evil: 1", base, false},
        {std::string("https://upload.box.com/a\0b", 26), base, false},
        {"https://upload.box.com/caf\xc3\xa9", base, false},
        {"https://upload.box.com/" + std::string(kMaxEndpointLength, 'a'), base, false},
        // A base that is not https has no origin to be on.
        {"http://upload.box.com" + path, "http://upload.box.com", false},
    };
    for (const auto& [url, origin, on] : cases) {
        EXPECT_EQ(IsOnOrigin(url, origin), on) << url << " on " << origin;
    }
}

TEST(BoxApi, SessionEndpointsToUse) {
    const std::string base = "https://upload.box.com:8444";
    // The upload and abort addresses are the same here; only the commit has a path of its own. The
    // named set below uses other paths on the same origin, so a result taken from the wrong set
    // cannot pass unnoticed.
    const SessionEndpoints built{base + "/api/2.0/files/upload_sessions/S1",
                                 base + "/api/2.0/files/upload_sessions/S1/commit",
                                 base + "/api/2.0/files/upload_sessions/S1"};
    const std::string other = base + "/api/2.0/other/S1";
    const SessionEndpoints named{other, other + "/commit", other + "/abort"};
    // An empty argument leaves session_endpoints out altogether, which is a different case from
    // naming it with null or an empty object.
    auto reply = [](const std::string& endpoints) {
        return R"({"id":"S1","type":"upload_session","part_size":8388608)" +
               (endpoints.empty() ? "" : R"(,"session_endpoints":)" + endpoints) + "}";
    };
    auto endpoints = [](const std::string& part, const std::string& commit,
                        const std::string& abort) {
        // The list_parts address is on another host in each of these replies, yet the row named on
        // the origin is accepted: only the three addresses that are used are checked.
        return R"({"upload_part":")" + part + R"(","commit":")" + commit + R"(","abort":")" +
               abort + R"(","list_parts":"https://elsewhere.example/p","status":"x"})";
    };
    const std::string evil = "https://evil.example:8444/S1";
    const std::string plain = "http://upload.box.com:8444/S1";
    const std::string otherPort = "https://upload.box.com:8445/S1";
    // The built addresses are used only when the reply names none. Once session_endpoints is
    // there, all three must be strings on the origin; one bad or missing address gives no result,
    // not a mix with the built ones. In the control character row the doubled backslashes are JSON
    // escapes, so the line break appears only after parsing.
    const std::tuple<const char*, std::string, std::optional<SessionEndpoints>> cases[] = {
        {"none named: the addresses built", reply(""), built},
        {"named on the origin", reply(endpoints(named.uploadPart, named.commit, named.abort)),
         named},
        {"parts elsewhere", reply(endpoints(evil, named.commit, named.abort)), std::nullopt},
        {"commit elsewhere", reply(endpoints(named.uploadPart, evil, named.abort)), std::nullopt},
        {"abort elsewhere", reply(endpoints(named.uploadPart, named.commit, evil)), std::nullopt},
        {"plain http", reply(endpoints(plain, plain, plain)), std::nullopt},
        {"another port", reply(endpoints(otherPort, otherPort, otherPort)), std::nullopt},
        {"a control character",
         reply(endpoints(named.uploadPart + "\\r\\nX: 1", named.commit, named.abort)),
         std::nullopt},
        {"commit missing",
         reply(R"({"upload_part":")" + named.uploadPart + R"(","abort":")" + named.abort + "\"}"),
         std::nullopt},
        {"not a string",
         reply(R"({"upload_part":7,"commit":")" + named.commit + R"(","abort":")" + named.abort +
               "\"}"),
         std::nullopt},
        {"an empty object", reply("{}"), std::nullopt},
        {"null", reply("null"), std::nullopt},
        {"an array", reply(R"([")" + named.uploadPart + R"("])"), std::nullopt},
        {"not JSON", "<html>", std::nullopt},
    };
    for (const auto& [what, body, expected] : cases) {
        EXPECT_EQ(SessionEndpointsToUse(body, base, built), expected) << what;
    }
}
