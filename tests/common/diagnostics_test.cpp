// The records for a support desk: what they hold and what they never do.
#include <glib.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "diagnostics.h"

namespace {

using Fields = std::map<std::string, std::string>;

// Every record written while it lives, by its fields; nothing reaches the
// terminal meanwhile. GLib takes one writer for the life of a process: it is
// set once, and hands records to the capture of the moment.
class CapturedRecords {
public:
    CapturedRecords() {
        static const bool installed = [] {
            g_log_set_writer_func(&Write, nullptr, nullptr);
            return true;
        }();
        (void)installed;
        s_current = this;
    }
    ~CapturedRecords() { s_current = nullptr; }

    std::vector<Fields> records;

private:
    static GLogWriterOutput Write(GLogLevelFlags level, const GLogField* fields, gsize count,
                                  gpointer data) {
        if (s_current == nullptr) {
            return g_log_writer_default(level, fields, count, data);
        }
        Fields record;
        for (gsize i = 0; i < count; ++i) {
            const auto* value = static_cast<const char*>(fields[i].value);
            record[fields[i].key] = fields[i].length < 0
                                        ? std::string(value)
                                        : std::string(value, static_cast<size_t>(fields[i].length));
        }
        s_current->records.push_back(record);
        return G_LOG_WRITER_HANDLED;
    }

    static inline CapturedRecords* s_current = nullptr;
};

}  // namespace

TEST(Diagnostics, AFailureIsOneRecordWithItsFields) {
    CapturedRecords captured;
    kivo::diag::RecordFailure({"Box", "post_files_content", 403, "storage_limit_exceeded", "8a1e4c",
                               "Account storage limit reached"});
    ASSERT_EQ(captured.records.size(), 1u);
    Fields& r = captured.records[0];
    EXPECT_EQ(r["GLIB_DOMAIN"], "kivo");
    EXPECT_EQ(r["PRIORITY"], "4");
    EXPECT_EQ(r["KIVO_DESTINATION"], "Box");
    EXPECT_EQ(r["KIVO_CALL"], "post_files_content");
    EXPECT_EQ(r["KIVO_HTTP_STATUS"], "403");
    EXPECT_EQ(r["KIVO_ERROR_CODE"], "storage_limit_exceeded");
    EXPECT_EQ(r["KIVO_REQUEST_ID"], "8a1e4c");
    EXPECT_EQ(r["MESSAGE"],
              "Box: post_files_content failed: HTTP status 403, code storage_limit_exceeded, "
              "request id 8a1e4c: Account storage limit reached");

    // Without a reply: no status, and no empty fields.
    kivo::diag::RecordFailure(
        {"Evernote", "NoteStore.createNote", 0, "", "", "Failed to connect to 127.0.0.1 port 1"});
    ASSERT_EQ(captured.records.size(), 2u);
    EXPECT_EQ(captured.records[1]["MESSAGE"],
              "Evernote: NoteStore.createNote failed: HTTP status none (no reply): "
              "Failed to connect to 127.0.0.1 port 1");
    EXPECT_EQ(captured.records[1].count("KIVO_ERROR_CODE"), 0u);
}

// What a server sends is bounded and cannot forge another line.
TEST(Diagnostics, OutsideTextIsTidied) {
    const std::pair<std::string, std::string> cases[] = {
        {"plain", "plain"},
        {"two\nlines\r", "two lines "},
        {"\x1b[31mred", " [31mred"},
        {std::string(500, 'x'), std::string(300, 'x')},
    };
    for (const auto& [text, tidy] : cases) {
        EXPECT_EQ(kivo::diag::Tidy(text), tidy);
    }
}

// Addresses lose their queries, which carry tokens and codes.
TEST(Diagnostics, AddressesWithoutTheirQueries) {
    const std::pair<const char*, const char*> cases[] = {
        {"https://h/oauth?oauth_token=T&oauth_verifier=V", "https://h/oauth"},
        {"https://h/p#frag", "https://h/p"},
        {"https://h/api/2.0/files/content", "https://h/api/2.0/files/content"},
    };
    for (const auto& [url, shown] : cases) {
        EXPECT_EQ(kivo::diag::WithoutQuery(url), shown);
    }
}

// A service that echoes a request back: what is shaped like a credential is
// hidden in every text of its own, before the text is cut.
TEST(Diagnostics, CredentialsAServiceEchoesAreHidden) {
    CapturedRecords captured;
    const std::string token = "Tq7Wm2Xc9Lr4Vb8Ns3Kd6Hf1Gj5Py0Za";
    kivo::diag::RecordFailure({"Box", "post_oauth2_token", 400, "invalid_grant code=Cd3F", "",
                               std::string(250, '.') +
                                   " sent: POST /oauth2/token\r\nAuthorization: Bearer " + token +
                                   "\r\n\r\nrefresh_token=R9x&client_secret=S8y&code=C7z"});
    kivo::diag::RecordRequest("POST", "https://h/oauth2/token", 0, 0.1,
                              "proxy said: Bearer " + token);
    ASSERT_EQ(captured.records.size(), kivo::diag::RequestsRecorded() ? 2u : 1u);
    for (Fields& r : captured.records) {
        for (const std::string& leak : {token.substr(0, 6), std::string("R9x"), std::string("S8y"),
                                        std::string("C7z"), std::string("Cd3F")}) {
            EXPECT_EQ(r["MESSAGE"].find(leak), std::string::npos) << r["MESSAGE"];
            EXPECT_EQ(r["KIVO_DETAIL"].find(leak), std::string::npos) << r["KIVO_DETAIL"];
        }
    }
    EXPECT_EQ(captured.records[0]["KIVO_ERROR_CODE"], "invalid_grant code=[hidden]");
    EXPECT_EQ(captured.records[0]["KIVO_DETAIL"],
              std::string(250, '.') + " sent: POST /oauth2/token  Authorization: [hidden]");
}
