// Box sign-in requests and the Parcelon uploader against box-standin over TLS.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <stdexcept>
#include <thread>

#include "box_service.h"
#include "box_signin.h"
#include "box_token_request.h"
#include "box_uploader.h"
#include "box_uploader_helper.h"
#include "component_loader.h"
#include "generalfns.h"
#include "source_file.h"
#include "standin_harness.h"

using namespace kivo::parcelon;
namespace fs = std::filesystem;
namespace st = kivo::standin::test;
namespace box = KivoPlugin::box;
using namespace std::chrono_literals;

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

    // The names of the files of the root folder.
    std::vector<std::string> StoredNames() const {
        std::vector<std::string> names;
        if (fs::exists(storage.Path() + "/0")) {
            for (const auto& entry : fs::directory_iterator(storage.Path() + "/0")) {
                names.push_back(entry.path().filename().string());
            }
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    mutable int waited = 0;
};

using st::WriteFile;

// What the plug-in hands the component for the file at `path`.
void FillArguments(Parcelon::BoxArguments& args, const TokenPair& tokens, const std::string& path) {
    args.ClientID = generalfns::Utf8ToUtf16(kClientId);
    args.ClientSecret = generalfns::Utf8ToUtf16(kClientSecret);
    args.AccessToken = generalfns::Utf8ToUtf16(tokens.accessToken);
    args.RefreshToken = generalfns::Utf8ToUtf16(tokens.refreshToken);
    args.FilePath = generalfns::Utf8ToUtf16(path);
    args.OutputFileName = generalfns::Utf8ToUtf16(fs::path(path).filename().string());
}

UploadRequest RequestFor(const TokenPair& tokens, const std::string& path) {
    return {kClientId,           kClientSecret, tokens.accessToken,
            tokens.refreshToken, path,          fs::path(path).filename().string()};
}

std::string RandomContent(std::size_t size, unsigned seed) {
    std::string content(size, '\0');
    std::mt19937 random(seed);
    for (char& c : content) {
        c = static_cast<char>(random());
    }
    return content;
}

// The smallest file Box takes in an upload session (three parts), sent in one
// with the uploader's limit lowered.
constexpr std::size_t kSessionFileSize = 20000001;
UploaderConfig SessionConfig(const Service& service) {
    UploaderConfig config = service.Config();
    config.singleRequestLimit = 1;
    return config;
}

// A TCP port on 127.0.0.1 that listens and never answers: whether anyone
// connected shows in its queue.
class SilentListener {
public:
    SilentListener() : m_fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_fd < 0 || bind(m_fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            listen(m_fd, 8) != 0 ||
            getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            ADD_FAILURE() << "no listening socket";
            return;
        }
        m_port = ntohs(address.sin_port);
    }
    ~SilentListener() {
        if (m_fd >= 0) {
            close(m_fd);
        }
    }
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;

    int Port() const { return m_port; }
    bool Connected() const {
        pollfd waiting{m_fd, POLLIN, 0};
        return poll(&waiting, 1, 0) > 0;
    }

private:
    int m_fd;
    int m_port = 0;
};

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

// A run's names are asked before any of its bytes go: the first free of each
// name and its numbers, never one number for two of its files, nor a number
// that is another of its files' own name. An expired token is refreshed on
// the way, as an upload refreshes it.
TEST(BoxService, ARunsNamesAreFoundBeforeItsFilesGo) {
    Service service({"--expire-tokens-after", "3"});
    ASSERT_TRUE(service.process.Running()) << service.process.Error();
    TokenPair tokens = service.SignIn().value();
    st::TempFolder scans;
    for (const char* name : {"scan.pdf", "scan (1).pdf", "other.pdf"}) {
        UploadRequest earlier = RequestFor(tokens, WriteFile(scans, name, name));
        ASSERT_TRUE(UploadToBox(service.Config(), earlier).succeeded) << name;
    }
    struct Case {
        const char* name;
        int number;
        const char* storedAs;
    };
    const Case run[] = {
        {"scan.pdf", 3, "scan (3).pdf"},  // 1 is stored, 2 is the run's own below
        {"scan.pdf", 4, "scan (4).pdf"},   {"new.pdf", 0, "new.pdf"},
        {"other.pdf", 1, "other (1).pdf"}, {"scan (2).pdf", 0, "scan (2).pdf"},
    };
    NamesRequest names{kClientId, kClientSecret, tokens.accessToken, tokens.refreshToken, {}};
    for (const Case& file : run) {
        names.files.push_back({file.name, 1000, ""});
    }
    const NamesOutcome found = FindFreeNames(service.Config(), names);
    ASSERT_EQ(found.numbers.size(), std::size(run));
    EXPECT_TRUE(found.tokensChanged);
    TokenPair current = found.tokens;  // each upload may rotate it again
    std::size_t index = 0;
    for (const Case& file : run) {
        EXPECT_EQ(found.numbers[index], file.number) << file.name << " #" << index;
        UploadRequest upload = RequestFor(
            current, WriteFile(scans, "run" + std::to_string(index), std::string(1000, 'r')));
        upload.fileName = file.name;
        upload.nameNumber = found.numbers[index++];
        const UploadOutcome outcome = UploadToBox(service.Config(), upload);
        EXPECT_TRUE(outcome.succeeded) << file.name << ": " << outcome.error.code;
        current = outcome.tokens;
        EXPECT_EQ(service.Stored(file.storedAs), std::string(1000, 'r')) << file.storedAs;
    }
    EXPECT_EQ(service.Stored("scan.pdf"), "scan.pdf");

    // A name taken since it was found free: the next free number, nothing replaced.
    UploadRequest late = RequestFor(current, WriteFile(scans, "late", "late"));
    late.fileName = "new.pdf";
    late.nameNumber = 0;
    const UploadOutcome lateOutcome = UploadToBox(service.Config(), late);
    EXPECT_TRUE(lateOutcome.succeeded);
    current = lateOutcome.tokens;
    EXPECT_EQ(service.Stored("new (1).pdf"), "late");
    EXPECT_EQ(service.Stored("new.pdf"), std::string(1000, 'r'));

    // An upload session starts from the number found too.
    UploadRequest large =
        RequestFor(current, WriteFile(scans, "large", RandomContent(kSessionFileSize, 3)));
    large.fileName = "scan.pdf";
    large.nameNumber = 7;
    const UploadOutcome largeOutcome = UploadToBox(SessionConfig(service), large);
    EXPECT_TRUE(largeOutcome.succeeded) << largeOutcome.error.code;
    current = largeOutcome.tokens;
    EXPECT_EQ(service.Stored("scan (7).pdf").size(), kSessionFileSize);

    // A name the folder holds in another case only: Box's preflight says.
    UploadRequest mixed = RequestFor(current, WriteFile(scans, "mixed", "mixed"));
    mixed.fileName = "Mixed.pdf";
    ASSERT_TRUE(UploadToBox(service.Config(), mixed).succeeded);
    NamesRequest other{kClientId,
                       kClientSecret,
                       current.accessToken,
                       current.refreshToken,
                       {{"mixed.pdf", 5, ""}}};
    const NamesOutcome asked = FindFreeNames(service.Config(), other);
    ASSERT_EQ(asked.numbers.size(), 1u);
    ASSERT_GE(asked.numbers[0], 0);
    mixed.fileName = "mixed.pdf";
    mixed.nameNumber = asked.numbers[0];
    EXPECT_TRUE(UploadToBox(service.Config(), mixed).succeeded);
    EXPECT_EQ(service.Stored("Mixed.pdf"), "mixed");
    EXPECT_EQ(service.StoredNames().size(), 12u);  // nothing replaced

    // Cancelled: nothing is known, and nothing waits.
    UploaderConfig cancelled = service.Config();
    cancelled.observer.cancelled = [] { return true; };
    names.accessToken = current.accessToken;
    names.refreshToken = current.refreshToken;
    const NamesOutcome none = FindFreeNames(cancelled, names);
    EXPECT_EQ(none.numbers, std::vector<int>(std::size(run), -1));
}

TEST(BoxService, FailuresCarryStatusCodeAndWhoRefused) {
    struct Case {
        std::vector<std::string> options;
        long status;
        const char* code;
        ErrorSource source;
    };
    constexpr ErrorSource kUpload = ErrorSource::kUpload;
    const Case cases[] = {
        {{"--fail-upload", "1:403"}, 403, "access_denied_insufficient_permissions", kUpload},
        {{"--fail-upload", "1:403:1:file_size_limit_exceeded"},
         403,
         "file_size_limit_exceeded",
         kUpload},
        // Server faults and a broken link, still there after three more tries.
        {{"--fail-upload", "1:500:4"}, 500, "", kUpload},
        {{"--fail-upload", "1:504:4"}, 504, "", kUpload},
        // Still unavailable or limited after three waits.
        {{"--fail-upload", "1:503:4"}, 503, "unavailable", kUpload},
        {{"--fail-upload", "1:429:4"}, 429, "rate_limit_exceeded", kUpload},
        {{"--fail-upload", "1:400:1:bad_digest"}, 400, "bad_digest", kUpload},
        // Box's own status for an expired session, not to be read as a sign-in to renew.
        {{"--fail-upload", "1:410"}, 410, "session_expired", kUpload},
        {{"--cut-file-requests", "4"}, 0, "network_error", ErrorSource::kNone},
        // The token endpoint's own refusal of the refresh after a 401.
        {{"--expire-tokens-after", "0", "--refuse-refresh"},
         400,
         "invalid_grant",
         ErrorSource::kToken},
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
        EXPECT_EQ(outcome.error.source, c.source) << c.options[0] << " " << c.options[1];
        EXPECT_EQ(outcome.error.message.find(tokens.accessToken), std::string::npos);
        EXPECT_EQ(service.StoredNames(), std::vector<std::string>{}) << c.options[1];
    }
}

// A service that quotes the request back in its refusals: an upload's
// Authorization field, the token requests' forms. No result carries what
// the requests carried; the quote itself shows, with them hidden.
TEST(BoxService, RefusalsThatQuoteTheRequestBackCarryNoSecret) {
    auto expectHidden = [](const BoxError& error, const std::vector<std::string>& secrets,
                           const std::string& what) {
        EXPECT_NE(error.message.find("(as sent: POST "), std::string::npos)
            << what << ": " << error.message;
        for (const std::string& secret : secrets) {
            for (const std::string* text : {&error.message, &error.code, &error.requestId}) {
                EXPECT_EQ(text->find(secret), std::string::npos) << what << ": " << *text;
            }
        }
    };
    st::TempFolder scans;
    const std::string path = WriteFile(scans, "scan.pdf", "%PDF-1.4");
    const std::vector<std::string> cases[] = {
        {"--fail-upload", "1:403"},
        {"--expire-tokens-after", "0", "--refuse-refresh"},
    };
    for (const std::vector<std::string>& options : cases) {
        std::vector<std::string> echoing = options;
        echoing.push_back("--echo-requests");
        Service service(echoing);
        ASSERT_TRUE(service.process.Running()) << service.process.Error();
        TokenPair tokens = service.SignIn().value();
        UploadOutcome outcome = UploadToBox(service.Config(), RequestFor(tokens, path));
        EXPECT_FALSE(outcome.succeeded) << options[0];
        expectHidden(outcome.error, {tokens.accessToken, tokens.refreshToken, kClientSecret},
                     options[0]);
    }
    // The sign-in's exchange, refused: its code and the client secret come back.
    Service service({"--echo-requests"});
    ASSERT_TRUE(service.process.Running()) << service.process.Error();
    const std::string code = "Cq4Wn8Xr2Lt6Vz0Bm3Ks7Hd1Fj5Gp9Ya";
    BoxError why;
    EXPECT_FALSE(box::ExchangeCodeForTokens({service.Host(), kClientId, kClientSecret, code},
                                            Options(), &why)
                     .has_value());
    EXPECT_EQ(why.code, "invalid_grant");
    expectHidden(why, {code, kClientSecret}, "code exchange");
}

// Box's other 409s are failures of the file: nothing is sent again under
// another name, and nothing is stored (the next request would go through).
TEST(BoxService, A409ThatIsNotANameClashFailsWithoutSendingAgain) {
    struct Case {
        const char* what;
        std::size_t size;
        const char* failure;
        const char* code;
    };
    const Case cases[] = {
        {"one request", 100, "1:409:1:operation_blocked_temporary", "operation_blocked_temporary"},
        {"one request", 100, "1:409:1:name_temporarily_reserved", "name_temporarily_reserved"},
        {"session creation", kSessionFileSize, "1:409:1:name_temporarily_reserved",
         "name_temporarily_reserved"},
        // Creation, three parts, then the commit.
        {"commit", kSessionFileSize, "5:409:1:operation_blocked_temporary",
         "operation_blocked_temporary"},
    };
    st::TempFolder scans;
    for (const Case& c : cases) {
        Service service({"--fail-upload", c.failure});
        ASSERT_TRUE(service.process.Running()) << service.process.Error();
        TokenPair tokens = service.SignIn().value();
        const std::string path = WriteFile(scans, "scan.pdf", RandomContent(c.size, 3));
        UploadOutcome outcome =
            UploadToBox(c.size >= kSessionFileSize ? SessionConfig(service) : service.Config(),
                        RequestFor(tokens, path));
        EXPECT_FALSE(outcome.succeeded) << c.what;
        EXPECT_EQ(outcome.error.status, 409) << c.what;
        EXPECT_EQ(outcome.error.code, c.code) << c.what;
        EXPECT_EQ(outcome.error.source, ErrorSource::kUpload) << c.what;
        EXPECT_EQ(service.StoredNames(), std::vector<std::string>{}) << c.what << " " << c.code;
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
    EXPECT_EQ(stale.error.status, 400);
    EXPECT_EQ(stale.error.code, "invalid_grant");
    EXPECT_EQ(stale.error.source, ErrorSource::kToken);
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

TEST(BoxService, SessionAddressesOnAnotherPathAreFollowed) {
    // The stand-in answers 404 for the session where sessions usually are.
    Service service({"--session-endpoints-path", "/api/2.0/other_sessions", "--commit-202"});
    ASSERT_TRUE(service.process.Running()) << service.process.Error();
    TokenPair tokens = service.SignIn().value();
    st::TempFolder scans;
    const std::string content = RandomContent(kSessionFileSize, 11);
    UploadOutcome outcome = UploadToBox(SessionConfig(service),
                                        RequestFor(tokens, WriteFile(scans, "moved.pdf", content)));
    ASSERT_TRUE(outcome.succeeded)
        << outcome.error.status << " " << outcome.error.code << " " << outcome.error.message;
    EXPECT_TRUE(service.Stored("moved.pdf") == content);
}

// Addresses off the upload host's origin would take the bearer token there:
// the file fails before anything is sent to them, not even an abort.
TEST(BoxService, SessionAddressesOffTheUploadOriginAreNeverAsked) {
    st::TempFolder scans;
    const std::string path = WriteFile(scans, "scan.pdf", RandomContent(kSessionFileSize, 5));
    for (const char* scheme : {"https", "http"}) {
        SilentListener elsewhere;
        const std::string origin =
            std::string(scheme) + "://127.0.0.1:" + std::to_string(elsewhere.Port());
        Service service({"--session-endpoints-origin", origin});
        ASSERT_TRUE(service.process.Running()) << service.process.Error();
        TokenPair tokens = service.SignIn().value();
        UploadOutcome outcome = UploadToBox(SessionConfig(service), RequestFor(tokens, path));
        EXPECT_FALSE(outcome.succeeded) << origin;
        EXPECT_EQ(outcome.error.status, 201) << origin;
        EXPECT_EQ(outcome.error.code, "session_endpoints_refused") << origin;
        EXPECT_EQ(outcome.error.source, ErrorSource::kUpload) << origin;
        EXPECT_FALSE(elsewhere.Connected()) << origin;
        EXPECT_EQ(service.StoredNames(), std::vector<std::string>{}) << origin;
    }
}

// A name taken while the parts went up: the commit is made again under the
// next free numbered name, counting on from the one the session got.
TEST(BoxService, ANameTakenWhileTheSessionRanIsCommittedUnderTheNextNumber) {
    struct Case {
        const char* takenAtCommit;
        bool takenBefore;  // a file of the name is there before the session
        const char* storedAs;
    };
    const Case cases[] = {
        {"1", false, "big (1).pdf"},
        {"2", false, "big (2).pdf"},
        {"1", true, "big (2).pdf"},
    };
    st::TempFolder scans;
    const std::string content = RandomContent(kSessionFileSize, 13);
    const std::string path = WriteFile(scans, "big.pdf", content);
    for (const Case& c : cases) {
        Service service({"--name-taken-at-commit", c.takenAtCommit});
        ASSERT_TRUE(service.process.Running()) << service.process.Error();
        TokenPair tokens = service.SignIn().value();
        if (c.takenBefore) {
            UploadRequest small = RequestFor(tokens, WriteFile(scans, "small.pdf", "small"));
            small.fileName = "big.pdf";
            ASSERT_TRUE(UploadToBox(service.Config(), small).succeeded);
        }
        UploadOutcome outcome = UploadToBox(SessionConfig(service), RequestFor(tokens, path));
        ASSERT_TRUE(outcome.succeeded)
            << c.storedAs << ": " << outcome.error.status << " " << outcome.error.code;
        EXPECT_TRUE(service.Stored(c.storedAs) == content) << c.storedAs;
        EXPECT_TRUE(service.Stored("big.pdf") != content) << c.storedAs;
    }
}

// Box's 410 for a session that expired says nothing about the tokens.
TEST(BoxService, AnExpiredSessionFailsTheFileAndKeepsTheTokens) {
    Service service({"--expire-session-after-parts", "1"});
    ASSERT_TRUE(service.process.Running()) << service.process.Error();
    TokenPair tokens = service.SignIn().value();
    st::TempFolder scans;
    const std::string path = WriteFile(scans, "big.pdf", RandomContent(kSessionFileSize, 17));
    UploadOutcome outcome = UploadToBox(SessionConfig(service), RequestFor(tokens, path));
    EXPECT_FALSE(outcome.succeeded);
    EXPECT_EQ(outcome.error.status, 410);
    EXPECT_EQ(outcome.error.code, "session_expired");
    EXPECT_EQ(outcome.error.source, ErrorSource::kUpload);
    EXPECT_FALSE(outcome.tokensChanged);
    EXPECT_EQ(outcome.tokens.accessToken, tokens.accessToken);
    EXPECT_EQ(outcome.tokens.refreshToken, tokens.refreshToken);
    EXPECT_EQ(service.StoredNames(), std::vector<std::string>{});
}

// What the plug-in is told across the component's C boundary: who refused,
// with Box's own status and code.
TEST(BoxService, TheComponentSaysWhoRefused) {
    // Upload 1 refused; upload 2 goes through and uses the token up; upload 3
    // meets the token endpoint's refusal of the refresh.
    // Its refusals quote the requests back: what the plug-in is told holds
    // none of the secrets it gave.
    Service service({"--fail-upload", "1:409:1:operation_blocked_temporary",
                     "--expire-tokens-after", "1", "--refuse-refresh", "--echo-requests"});
    ASSERT_TRUE(service.process.Running()) << service.process.Error();
    // Read when the component is loaded, as the plug-in's settings are.
    for (const char* host : {"KIVO_BOX_API_HOST", "KIVO_BOX_UPLOAD_HOST"}) {
        setenv(host, service.Host().c_str(), 1);
    }
    setenv("KIVO_CA_FILE", st::TestCertificates().caFile.c_str(), 1);
    KivoPlugin::CComponentLoader::Instance().AddResolver(+[](std::string_view identity) {
        return KivoPlugin::LoadComponentFromDirectory(KIVO_PLUGIN_DIR, identity);
    });
    TokenPair tokens = service.SignIn().value();
    st::TempFolder scans;
    const std::string path = WriteFile(scans, "scan.pdf", "%PDF-1.4");
    struct Expected {
        bool succeeded;
        std::u16string source, status, code;
    };
    const Expected calls[] = {
        {false, u"upload", u"409", u"operation_blocked_temporary"},
        {true, u"", u"0", u""},
        {false, u"token", u"400", u"invalid_grant"},
    };
    for (const Expected& expected : calls) {
        Parcelon::BoxUploaderHelper helper;
        FillArguments(helper.boxArgs, tokens, path);
        const std::string what = generalfns::Utf16ToUtf8(expected.code);
        EXPECT_EQ(helper.CallBoxUpload(), expected.succeeded) << what;
        EXPECT_TRUE(helper.boxResponse.ErrorSource == expected.source) << what;
        EXPECT_TRUE(helper.boxResponse.ErrorStatus == expected.status) << what;
        EXPECT_TRUE(helper.boxResponse.ErrorCode == expected.code) << what;
        const std::string message = generalfns::Utf16ToUtf8(helper.boxResponse.ErrorMessage);
        EXPECT_EQ(message.find("(as sent: POST ") != std::string::npos, !expected.succeeded)
            << what << ": " << message;
        for (const std::string& secret : {tokens.accessToken, tokens.refreshToken, kClientSecret}) {
            EXPECT_EQ(message.find(secret), std::string::npos) << what << ": " << message;
        }
    }

    // The follower hears from one of the component's threads at a time, never
    // from both of its callbacks at once, while parts go up side by side.
    tokens = service.SignIn().value();  // the pair above was refused
    const std::string big = WriteFile(scans, "big.pdf", RandomContent(60 * 1000 * 1000, 37));
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    std::atomic<int> called{0};
    auto hold = [&] {
        ++called;
        if (inside.fetch_add(1) != 0) {
            ++overlaps;
        }
        std::this_thread::sleep_for(50us);
        inside.fetch_sub(1);
    };
    const Parcelon::BoxUploadFollower follower{[&](std::uint64_t) { hold(); },
                                               [&] {
                                                   hold();
                                                   return false;
                                               }};
    Parcelon::BoxUploaderHelper helper;
    FillArguments(helper.boxArgs, tokens, big);
    EXPECT_TRUE(helper.CallBoxUpload(&follower))
        << generalfns::Utf16ToUtf8(helper.boxResponse.ErrorCode);
    EXPECT_GT(called.load(), 100);
    EXPECT_EQ(overlaps.load(), 0) << "of " << called.load() << " calls";
}

// The file is read through the one descriptor opened for it: one removed
// after that is still sent whole, and one that grows while it is sent (here
// while Box asks to wait) is not stored at all, its session aborted.
TEST(BoxService, WhatIsSentIsTheFileAsItWasOpened) {
    struct Case {
        const char* what;
        std::size_t size;
        bool session;
        bool grow;  // else removed
        bool stored;
    };
    const Case cases[] = {
        {"one request, removed", 1000, false, false, true},
        {"one request, grown", 1000, false, true, false},
        {"session, removed", kSessionFileSize, true, false, true},
        {"session, grown", kSessionFileSize, true, true, false},
    };
    for (const Case& c : cases) {
        Service service({"--fail-upload", "1:429:1"});
        ASSERT_TRUE(service.process.Running()) << service.process.Error();
        TokenPair tokens = service.SignIn().value();
        st::TempFolder scans;
        const std::string content = RandomContent(c.size, 3);
        const std::string path = WriteFile(scans, "a.pdf", content);
        UploaderConfig config = c.session ? SessionConfig(service) : service.Config();
        config.sleep = [&](int) {
            if (c.grow) {
                std::ofstream(path, std::ios::app) << "more";
            } else {
                fs::remove(path);
            }
        };
        std::string why;
        std::optional<kivo::SourceFile> file = kivo::SourceFile::Open(path, why);
        ASSERT_TRUE(file.has_value()) << why;
        UploadRequest request = RequestFor(tokens, path);
        request.fileDescriptor = file->Descriptor();
        UploadOutcome outcome = UploadToBox(config, request);
        EXPECT_EQ(outcome.succeeded, c.stored) << c.what << ": " << outcome.error.message;
        if (c.stored) {
            EXPECT_TRUE(service.Stored("a.pdf") == content) << c.what;
        } else {
            EXPECT_EQ(outcome.error.code, "file_unreadable") << c.what;
            EXPECT_EQ(service.StoredNames(), std::vector<std::string>{}) << c.what;
            EXPECT_FALSE(fs::exists(service.storage.Path() + "/.sessions") &&
                         !fs::is_empty(service.storage.Path() + "/.sessions"))
                << c.what << ": the session was not aborted";
        }
    }
}

// Anything but a regular file is refused at once, without waiting for a
// writer, whether it is given by its path or by a descriptor.
TEST(BoxService, AFifoIsRefusedWithoutWaiting) {
    Service service;
    ASSERT_TRUE(service.process.Running()) << service.process.Error();
    TokenPair tokens = service.SignIn().value();
    st::TempFolder scans;
    const std::string fifo = scans.Path() + "/scan.pdf";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    UploadOutcome byPath = UploadToBox(service.Config(), RequestFor(tokens, fifo));
    EXPECT_EQ(byPath.error.code, "file_unreadable");
    const int fd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    UploadRequest request = RequestFor(tokens, fifo);
    request.fileDescriptor = fd;
    UploadOutcome byDescriptor = UploadToBox(service.Config(), request);
    close(fd);
    EXPECT_EQ(byDescriptor.error.code, "file_unreadable");
}

// A link that drops in the middle of a part, or of the one request, is tried
// again after a short wait; the file arrives whole.
TEST(BoxService, ACutLinkIsTriedAgain) {
    struct Case {
        const char* what;
        std::size_t size;
        bool session;
        const char* cuts;
    };
    const Case cases[] = {
        {"one request, cut once", 100000, false, "1"},
        {"session, first two parts cut", kSessionFileSize, true, "2"},
    };
    for (const Case& c : cases) {
        Service service({"--cut-file-requests", c.cuts});
        ASSERT_TRUE(service.process.Running()) << service.process.Error();
        TokenPair tokens = service.SignIn().value();
        st::TempFolder scans;
        const std::string content = RandomContent(c.size, 11);
        const std::string path = WriteFile(scans, "cut.pdf", content);
        UploaderConfig config = c.session ? SessionConfig(service) : service.Config();
        UploadOutcome outcome = UploadToBox(config, RequestFor(tokens, path));
        ASSERT_TRUE(outcome.succeeded)
            << c.what << ": " << outcome.error.code << " " << outcome.error.message;
        EXPECT_TRUE(service.Stored("cut.pdf") == content) << c.what;
        EXPECT_GE(service.waited, 1) << c.what << ": no wait before the next try";
    }
}

// A reply lost after Box stored the file (here one that trickles until the
// client gives up on it): the next try finds the name taken by these very
// bytes, and that is the upload, not a second copy under another name.
TEST(BoxService, AnUploadWhoseReplyWasLostIsNotStoredTwice) {
    Service service({"--trickle-upload-reply", "1"});
    ASSERT_TRUE(service.process.Running()) << service.process.Error();
    TokenPair tokens = service.SignIn().value();
    st::TempFolder scans;
    const std::string content = RandomContent(5000, 17);
    const std::string path = WriteFile(scans, "once.pdf", content);
    UploaderConfig config = service.Config();
    config.transport.stallTimeout = 2;
    UploadOutcome outcome = UploadToBox(config, RequestFor(tokens, path));
    ASSERT_TRUE(outcome.succeeded) << outcome.error.code << " " << outcome.error.message;
    EXPECT_EQ(service.StoredNames(), std::vector<std::string>{"once.pdf"});
    EXPECT_TRUE(service.Stored("once.pdf") == content);
}

// Cancel stops the transfer under way at once and leaves nothing on Box's
// side: neither a file nor a session.
TEST(BoxService, CancelStopsTheTransferAndLeavesNothing) {
    struct Case {
        const char* what;
        std::size_t size;
        bool session;
    };
    const Case cases[] = {
        {"one request", 30 * 1000 * 1000, false},
        {"session", kSessionFileSize, true},
    };
    for (const Case& c : cases) {
        // A slow link: the cancel comes while the body goes out.
        Service service({"--body-rate", "10000000"});
        ASSERT_TRUE(service.process.Running()) << service.process.Error();
        TokenPair tokens = service.SignIn().value();
        st::TempFolder scans;
        const std::string path = WriteFile(scans, "stop.pdf", RandomContent(c.size, 5));
        UploaderConfig config = c.session ? SessionConfig(service) : service.Config();
        std::atomic<std::uint64_t> sent{0};
        std::vector<std::uint64_t> reported;
        config.observer.sent = [&](std::uint64_t bytes) {
            reported.push_back(bytes);
            sent = bytes;
        };
        config.observer.cancelled = [&] { return sent.load() > 0; };
        const auto started = std::chrono::steady_clock::now();
        UploadOutcome outcome = UploadToBox(config, RequestFor(tokens, path));
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3)) << c.what;
        EXPECT_FALSE(outcome.succeeded) << c.what;
        EXPECT_EQ(outcome.error.code, kCancelledCode) << c.what;
        EXPECT_FALSE(reported.empty()) << c.what;
        EXPECT_TRUE(std::is_sorted(reported.begin(), reported.end())) << c.what;
        EXPECT_LT(reported.back(), c.size) << c.what << ": all of it said sent";
        EXPECT_EQ(service.StoredNames(), std::vector<std::string>{}) << c.what;
        EXPECT_FALSE(fs::exists(service.storage.Path() + "/.sessions") &&
                     !fs::is_empty(service.storage.Path() + "/.sessions"))
            << c.what << ": the session was not aborted";
    }
}

// The bytes reported sent climb to the whole file only once its last byte
// has gone, parts in flight and all.
TEST(BoxService, TheBytesSentFollowTheParts) {
    Service service;
    ASSERT_TRUE(service.process.Running()) << service.process.Error();
    TokenPair tokens = service.SignIn().value();
    st::TempFolder scans;
    const std::string content = RandomContent(kSessionFileSize, 9);
    const std::string path = WriteFile(scans, "parts.pdf", content);
    UploaderConfig config = SessionConfig(service);
    std::vector<std::uint64_t> reported;
    std::mutex mutex;
    config.observer.sent = [&](std::uint64_t bytes) {
        std::lock_guard lock(mutex);
        reported.push_back(bytes);
    };
    UploadOutcome outcome = UploadToBox(config, RequestFor(tokens, path));
    ASSERT_TRUE(outcome.succeeded) << outcome.error.message;
    ASSERT_GE(reported.size(), 3u);
    EXPECT_TRUE(std::is_sorted(reported.begin(), reported.end()));
    EXPECT_EQ(reported.back(), content.size());
    EXPECT_EQ(std::count(reported.begin(), reported.end(), content.size()), 1);
}

// Whatever breaks an upload off, a pair a refresh put in place is reported:
// Box has retired the old refresh token.
TEST(BoxService, AnUploadBrokenOffAfterARefreshKeepsTheNewPair) {
    Service service({"--fail-upload", "1:401", "--fail-upload", "2:429"});
    ASSERT_TRUE(service.process.Running()) << service.process.Error();
    TokenPair tokens = service.SignIn().value();
    st::TempFolder scans;
    const std::string path = WriteFile(scans, "a.pdf", "%PDF-1.4");
    UploaderConfig config = service.Config();
    config.sleep = [](int) { throw std::runtime_error("broken off"); };
    UploadOutcome outcome = UploadToBox(config, RequestFor(tokens, path));
    EXPECT_FALSE(outcome.succeeded);
    EXPECT_EQ(outcome.error.code, "internal_error");
    EXPECT_TRUE(outcome.tokensChanged);
    EXPECT_NE(outcome.tokens.refreshToken, tokens.refreshToken);
    EXPECT_FALSE(outcome.tokens.accessToken.empty());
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

    // Cut short once opened (at the first look at the cancel): its digest
    // cannot be taken, and the request that waited for it never goes.
    st::TempFolder scans;
    const std::string path = WriteFile(scans, "short.pdf", RandomContent(3 << 20, 21));
    UploaderConfig config = service.Config();
    std::atomic<bool> cut{false};
    config.observer.cancelled = [&] {
        if (!cut.exchange(true)) {
            EXPECT_EQ(truncate(path.c_str(), 1 << 20), 0);
        }
        return false;
    };
    outcome = UploadToBox(config, RequestFor(tokens, path));
    EXPECT_FALSE(outcome.succeeded);
    EXPECT_EQ(outcome.error.status, 0);
    EXPECT_EQ(outcome.error.code, "file_unreadable");
    EXPECT_EQ(service.StoredNames(), std::vector<std::string>{});
}

// A try that Box stored, whose reply was a gateway's fault or never came
// whole: the file is there once, under its own name, and reported stored;
// also for a commit, whether the session stays after it or is gone (404).
TEST(BoxService, AFileStoredThenAnsweredWithAFaultIsStoredOnceAndReportedStored) {
    struct Case {
        std::vector<std::string> options;
        bool session;
    };
    const Case cases[] = {
        {{"--fail-after-store", "500"}, false},
        {{"--fail-after-store", "502"}, false},
        {{"--fail-after-store", "503"}, false},
        {{"--fail-after-store", "504"}, false},
        {{"--fail-after-store", "cut"}, false},
        {{"--fail-after-store", "504"}, true},
        {{"--fail-after-store", "504", "--keep-committed-sessions"}, true},
        {{"--fail-after-store", "cut", "--keep-committed-sessions"}, true},
    };
    st::TempFolder scans;
    for (const Case& c : cases) {
        std::string what;
        for (const std::string& option : c.options) {
            what += option + " ";
        }
        what += c.session ? "(session)" : "(one request)";
        Service service(c.options);
        ASSERT_TRUE(service.process.Running()) << service.process.Error();
        TokenPair tokens = service.SignIn().value();
        const std::string content = RandomContent(c.session ? kSessionFileSize : 5000, 23);
        const std::string path = WriteFile(scans, "once.pdf", content);
        UploadOutcome outcome = UploadToBox(c.session ? SessionConfig(service) : service.Config(),
                                            RequestFor(tokens, path));
        EXPECT_TRUE(outcome.succeeded)
            << what << ": " << outcome.error.status << " " << outcome.error.code;
        EXPECT_FALSE(outcome.outcomeUnknown) << what;
        EXPECT_EQ(service.StoredNames(), std::vector<std::string>{"once.pdf"}) << what;
        EXPECT_TRUE(service.Stored("once.pdf") == content) << what;
    }
}

// All the tries of one file share one budget: three repeats and a minute of
// waits, whether after a fault, a 202 or Retry-After, on whichever of its
// requests. A commit answered 500 three times and then 202 for ever ends
// within it; so do parts that fail one after the other.
TEST(BoxService, OneFileHasOneBudgetForAllItsTries) {
    struct Case {
        const char* what;
        std::vector<std::string> options;
        long status;
    };
    // Creation, three parts, then the commits.
    const Case cases[] = {
        {"commits 500, 500, 500, 202 for ever",
         {"--fail-upload", "5:500:3", "--commit-never-ready"},
         0},
        {"commits 202 for ever", {"--commit-never-ready"}, 202},
        {"parts failing one after the other", {"--fail-upload", "2:500:4"}, 500},
    };
    st::TempFolder scans;
    const std::string path = WriteFile(scans, "big.pdf", RandomContent(kSessionFileSize, 29));
    for (const Case& c : cases) {
        Service service(c.options);
        ASSERT_TRUE(service.process.Running()) << service.process.Error();
        TokenPair tokens = service.SignIn().value();
        UploaderConfig config = SessionConfig(service);
        int waits = 0;
        config.sleep = [&](int seconds) {
            ++waits;
            service.waited += seconds;
        };
        UploadOutcome outcome = UploadToBox(config, RequestFor(tokens, path));
        EXPECT_FALSE(outcome.succeeded) << c.what;
        if (c.status != 0) {
            EXPECT_EQ(outcome.error.status, c.status) << c.what;
        }
        EXPECT_LE(service.waited, 60) << c.what << ": " << waits << " waits";
        EXPECT_LE(waits, 60) << c.what;
        EXPECT_EQ(service.StoredNames(), std::vector<std::string>{}) << c.what;
    }
}

// Cancel ends the upload within two seconds in every phase, and is reported
// as a cancel, never as the service's failure: while connecting (a server
// that never answers TLS), while Box's reply trickles after the last byte
// (the file then stored, and said to be of unknown outcome), while waiting
// out a Retry-After or a commit's 202.
TEST(BoxService, CancelIsBackWithinTwoSecondsInEveryPhase) {
    struct Case {
        const char* what;
        std::vector<std::string> options;
        bool session;
        bool silentUploadHost;  // the upload host takes the connection and says nothing
        bool outcomeUnknown;
        std::vector<std::string> stored;
    };
    const Case cases[] = {
        {"connecting", {}, false, true, false, {}},
        {"the reply trickling after the last byte",
         {"--trickle-upload-reply", "1"},
         false,
         false,
         true,
         {"stop.pdf"}},
        {"Retry-After of a rate limit",
         {"--fail-upload", "1:429", "--retry-after", "30"},
         false,
         false,
         false,
         {}},
        // Box may have stored the file before its 503: that stays open.
        {"Retry-After of a 503",
         {"--fail-upload", "1:503", "--retry-after", "30"},
         false,
         false,
         true,
         {}},
        {"the commit's Retry-After of 50 s",
         {"--commit-202", "--retry-after", "50"},
         true,
         false,
         false,
         {}},
    };
    st::TempFolder scans;
    for (const Case& c : cases) {
        Service service(c.options);
        ASSERT_TRUE(service.process.Running()) << service.process.Error();
        TokenPair tokens = service.SignIn().value();
        const std::size_t size = c.session ? kSessionFileSize : 20000;
        const std::string path = WriteFile(scans, "stop.pdf", RandomContent(size, 31));
        UploaderConfig config = c.session ? SessionConfig(service) : service.Config();
        config.sleep = nullptr;  // real waits, which the cancel must cut short
        SilentListener silent;
        if (c.silentUploadHost) {
            config.endpoints.uploadBase = "https://127.0.0.1:" + std::to_string(silent.Port());
        }
        // The cancel comes a moment after the last byte went (at once with
        // nothing to send, as before a connection).
        using Clock = std::chrono::steady_clock;
        const auto started = Clock::now();
        std::atomic<Clock::rep> allSentAt{c.silentUploadHost ? started.time_since_epoch().count()
                                                             : 0};
        std::atomic<Clock::rep> cancelledAt{0};
        config.observer.sent = [&](std::uint64_t bytes) {
            if (bytes == size && allSentAt.load() == 0) {
                allSentAt = Clock::now().time_since_epoch().count();
            }
        };
        config.observer.cancelled = [&] {
            const Clock::rep sent = allSentAt.load();
            const Clock::time_point now = Clock::now();
            if (sent == 0 || now - Clock::time_point(Clock::duration(sent)) < 300ms) {
                return false;
            }
            Clock::rep none = 0;
            cancelledAt.compare_exchange_strong(none, now.time_since_epoch().count());
            return true;
        };
        UploadOutcome outcome = UploadToBox(config, RequestFor(tokens, path));
        const auto ended = Clock::now();
        ASSERT_NE(cancelledAt.load(), 0) << c.what << ": never cancelled";
        EXPECT_LT(ended - Clock::time_point(Clock::duration(cancelledAt.load())), 2s) << c.what;
        EXPECT_FALSE(outcome.succeeded) << c.what;
        EXPECT_EQ(outcome.error.code, kCancelledCode)
            << c.what << ": " << outcome.error.status << " " << outcome.error.message;
        EXPECT_EQ(outcome.error.status, 0) << c.what;
        EXPECT_EQ(outcome.outcomeUnknown, c.outcomeUnknown) << c.what;
        EXPECT_EQ(service.StoredNames(), c.stored) << c.what;
        EXPECT_FALSE(fs::exists(service.storage.Path() + "/.sessions") &&
                     !fs::is_empty(service.storage.Path() + "/.sessions"))
            << c.what << ": the session was not aborted";
    }
}
