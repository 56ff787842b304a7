// Box sign-in requests and the Parcelon uploader against box-standin over TLS.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "box_service.h"
#include "box_signin.h"
#include "box_token_request.h"
#include "box_uploader.h"
#include "box_uploader_helper.h"
#include "component_loader.h"
#include "generalfns.h"
#include "standin_harness.h"

using namespace kivo::parcelon;
namespace fs = std::filesystem;
namespace st = kivo::standin::test;
namespace box = KivoPlugin::box;

namespace {

// The plug-in's own client, which the stand-in knows too.
const std::string kClientId = kivo::box_service::kClientId.fallback;
const std::string kClientSecret = kivo::box_service::kClientSecret.fallback;

kivo::net::ConnectionOptions Options() {
    kivo::net::ConnectionOptions options;
    options.caFile = st::TestCertificates().caFile;
    return options;
}

struct Service : st::RunningStandin {
    explicit Service(const std::vector<std::string>& options = {})
        : RunningStandin("box-standin", options) {}

    std::string RedirectUri() const { return "https://" + Host() + "/oauth2/"; }

    // The sign-in as the plug-in makes it, libcurl following the consent
    // page's redirect as the browser would.
    std::optional<TokenPair> SignIn() {
        std::string state = box::NewStateToken();
        std::string url = box::AuthorizationUrl({Host(), kClientId, RedirectUri(), state, "en"});
        st::HttpReply page = st::Get(url);
        box::SignInDecision decision =
            box::DecideSignInAddress(page.Header("location"), RedirectUri(), state);
        if (decision.step != box::SignInStep::Accept) {
            return std::nullopt;
        }
        return box::ExchangeCodeForTokens({Host(), kClientId, kClientSecret, decision.code},
                                          Options());
    }

    UploaderConfig Config() const {
        UploaderConfig config;
        config.endpoints = {"https://" + Host(), "https://" + Host()};
        config.transport = Options();
        config.sleep = [this](int seconds) { waited += seconds; };
        return config;
    }

    std::string Stored(const std::string& name) const {
        return st::ReadFile(storage.Path() + "/0/" + name);
    }

    mutable int waited = 0;
};

using st::WriteFile;

UploadRequest RequestFor(const TokenPair& tokens, const std::string& path) {
    return {kClientId,           kClientSecret, tokens.accessToken,
            tokens.refreshToken, path,          fs::path(path).filename().string()};
}

}  // namespace

TEST(BoxService, SignInGivesATokenPair) {
    Service service;
    ASSERT_TRUE(service.process.Running()) << service.process.Error();
    std::optional<TokenPair> tokens = service.SignIn();
    ASSERT_TRUE(tokens.has_value());
    EXPECT_FALSE(tokens->accessToken.empty());
    EXPECT_NE(tokens->accessToken, tokens->refreshToken);
    // A code is good for one exchange only.
    EXPECT_FALSE(box::ExchangeCodeForTokens(
                     {service.Host(), kClientId, kClientSecret, "used-or-made-up"}, Options())
                     .has_value());
    EXPECT_FALSE(box::ExchangeCodeForTokens({service.Host(), kClientId, "wrong", "x"}, Options())
                     .has_value());
}

// Scanners reuse names; before, the second scan silently became a new
// version of the first, which accounts without version history lose.
TEST(BoxService, ATakenNameGetsTheFirstFreeNumberAndNothingIsReplaced) {
    Service service;
    ASSERT_TRUE(service.process.Running()) << service.process.Error();
    TokenPair tokens = service.SignIn().value();
    st::TempFolder scans;
    const std::pair<const char*, const char*> rounds[] = {
        {"scan1.pdf", "scan1.pdf"},     {"scan2.pdf", "scan2.pdf"},
        {"scan1.pdf", "scan1 (1).pdf"}, {"scan2.pdf", "scan2 (1).pdf"},
        {"scan1.pdf", "scan1 (2).pdf"},
    };
    int round = 0;
    for (const auto& [name, storedAs] : rounds) {
        std::string content = std::string(name) + " round " + std::to_string(++round);
        UploadOutcome outcome =
            UploadToBox(service.Config(), RequestFor(tokens, WriteFile(scans, name, content)));
        EXPECT_TRUE(outcome.succeeded) << name << ": " << outcome.error.status << " "
                                       << outcome.error.code << " " << outcome.error.message;
        EXPECT_FALSE(outcome.tokensChanged);
        EXPECT_EQ(service.Stored(storedAs), content) << storedAs;
    }
    EXPECT_EQ(service.Stored("scan1.pdf"), "scan1.pdf round 1");
    EXPECT_EQ(service.Stored("scan2.pdf"), "scan2.pdf round 2");
    int versions = 0;
    if (fs::exists(service.storage.Path() + "/.versions")) {
        for (const auto& entry :
             fs::recursive_directory_iterator(service.storage.Path() + "/.versions")) {
            versions += entry.is_regular_file() ? 1 : 0;
        }
    }
    EXPECT_EQ(versions, 0);
}

TEST(BoxService, FailuresCarryStatusAndCode) {
    struct Case {
        std::vector<std::string> options;
        long status;
        const char* code;
    };
    const Case cases[] = {
        {{"--fail-upload", "1:403"}, 403, "access_denied_insufficient_permissions"},
        {{"--fail-upload", "1:403:1:file_size_limit_exceeded"}, 403, "file_size_limit_exceeded"},
        {{"--fail-upload", "1:500"}, 500, ""},
        {{"--fail-upload", "1:503:4"}, 503, "unavailable"},  // still unavailable after three waits
        {{"--drop-upload", "1"}, 0, "network_error"},
        {{"--expire-tokens-after", "0", "--refuse-refresh"}, 410, "invalid_grant"},
    };
    st::TempFolder scans;
    std::string path = WriteFile(scans, "scan.pdf", "%PDF-1.4");
    for (const Case& c : cases) {
        Service service(c.options);
        ASSERT_TRUE(service.process.Running()) << service.process.Error();
        TokenPair tokens = service.SignIn().value();
        UploadOutcome outcome = UploadToBox(service.Config(), RequestFor(tokens, path));
        EXPECT_FALSE(outcome.succeeded) << c.options[0];
        EXPECT_EQ(outcome.error.status, c.status) << c.options[0] << " " << c.options[1];
        if (*c.code != '\0') {
            EXPECT_EQ(outcome.error.code, c.code) << c.options[0] << " " << c.options[1];
        }
        EXPECT_EQ(outcome.error.message.find(tokens.accessToken), std::string::npos);
    }
}

TEST(BoxService, WaitsAsBoxAsksThenSucceeds) {
    Service service({"--fail-upload", "1:429:2"});
    ASSERT_TRUE(service.process.Running()) << service.process.Error();
    TokenPair tokens = service.SignIn().value();
    st::TempFolder scans;
    UploadOutcome outcome =
        UploadToBox(service.Config(), RequestFor(tokens, WriteFile(scans, "a.pdf", "a")));
    EXPECT_TRUE(outcome.succeeded) << outcome.error.status;
    EXPECT_EQ(service.waited, 2);  // Retry-After: 1, twice
}

TEST(BoxService, AnExpiredTokenIsRefreshedOnceAndTheRotatedPairWorks) {
    Service service({"--expire-tokens-after", "1"});
    ASSERT_TRUE(service.process.Running()) << service.process.Error();
    TokenPair tokens = service.SignIn().value();
    st::TempFolder scans;
    UploadOutcome first =
        UploadToBox(service.Config(), RequestFor(tokens, WriteFile(scans, "1.pdf", "1")));
    ASSERT_TRUE(first.succeeded);
    EXPECT_FALSE(first.tokensChanged);
    UploadOutcome second =
        UploadToBox(service.Config(), RequestFor(tokens, WriteFile(scans, "2.pdf", "2")));
    ASSERT_TRUE(second.succeeded) << second.error.status << " " << second.error.code;
    ASSERT_TRUE(second.tokensChanged);
    EXPECT_NE(second.tokens.accessToken, tokens.accessToken);
    EXPECT_NE(second.tokens.refreshToken, tokens.refreshToken);
    UploadOutcome third =
        UploadToBox(service.Config(), RequestFor(second.tokens, WriteFile(scans, "3.pdf", "3")));
    EXPECT_TRUE(third.succeeded);
    // The old refresh token was used up by the rotation.
    UploadOutcome stale =
        UploadToBox(service.Config(), RequestFor(tokens, WriteFile(scans, "4.pdf", "4")));
    EXPECT_FALSE(stale.succeeded);
    EXPECT_EQ(stale.error.status, 410);
}

TEST(BoxService, LargeFilesGoThroughAnUploadSession) {
    Service service({"--commit-202"});
    ASSERT_TRUE(service.process.Running()) << service.process.Error();
    TokenPair tokens = service.SignIn().value();
    st::TempFolder scans;
    std::string content(60 * 1000 * 1000, '\0');
    std::mt19937 random(7);
    for (char& c : content) {
        c = static_cast<char>(random());
    }
    std::string path = WriteFile(scans, "big.pdf", content);
    UploadOutcome outcome = UploadToBox(service.Config(), RequestFor(tokens, path));
    ASSERT_TRUE(outcome.succeeded)
        << outcome.error.status << " " << outcome.error.code << " " << outcome.error.message;
    EXPECT_GE(service.waited, 1);  // the commit was answered 202 once
    EXPECT_TRUE(service.Stored("big.pdf") == content);

    // The same name again: a numbered name, through a session as well; the
    // first file stays as it was.
    const std::string first = content;
    content[12345] ^= 1;
    path = WriteFile(scans, "big.pdf", content);
    outcome = UploadToBox(service.Config(), RequestFor(tokens, path));
    ASSERT_TRUE(outcome.succeeded) << outcome.error.status << " " << outcome.error.code;
    EXPECT_TRUE(service.Stored("big (1).pdf") == content);
    EXPECT_TRUE(service.Stored("big.pdf") == first);
}

// The file is hashed first and read again while it is sent: one that goes
// away in between is still a file that could not be read, not a network fault.
TEST(BoxService, AFileGoneBeforeItIsSentIsUnreadableNotANetworkFault) {
    Service service({"--fail-upload", "1:429:1"});
    ASSERT_TRUE(service.process.Running()) << service.process.Error();
    TokenPair tokens = service.SignIn().value();
    st::TempFolder scans;
    const std::string path = WriteFile(scans, "a.pdf", "a");
    UploaderConfig config = service.Config();
    config.sleep = [&](int) { fs::remove(path); };  // while Box asks to wait
    UploadOutcome outcome = UploadToBox(config, RequestFor(tokens, path));
    EXPECT_FALSE(outcome.succeeded);
    EXPECT_EQ(outcome.error.status, 0);
    EXPECT_EQ(outcome.error.code, "file_unreadable") << outcome.error.message;
}

TEST(BoxService, UnreadableFileFailsWithoutAReply) {
    Service service;
    ASSERT_TRUE(service.process.Running()) << service.process.Error();
    TokenPair tokens = service.SignIn().value();
    UploadOutcome outcome =
        UploadToBox(service.Config(), RequestFor(tokens, "/nonexistent/scan.pdf"));
    EXPECT_FALSE(outcome.succeeded);
    EXPECT_EQ(outcome.error.status, 0);
    EXPECT_EQ(outcome.error.code, "file_unreadable");
}
