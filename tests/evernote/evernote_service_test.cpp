// The Evernote sign-in requests and note creation against evernote-standin
// over TLS: the plug-in's own code, with the service component loaded from
// the plug-in folder, and no window.
#include <edam/UserStore.h>
#include <gtest/gtest.h>
#include <thrift/transport/TTransportException.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "EvernoteUploaderCLR.h"
#include "component_loader.h"
#include "curl_http_transport.h"
#include "evernote_service.h"
#include "evernote_token_requests.h"
#include "generalfns.h"
#include "http_wrapper.h"
#include "source_file.h"
#include "standin_harness.h"

using namespace KivoPlugin;
using namespace KivoPlugin::evernote;
namespace fs = std::filesystem;
namespace st = kivo::standin::test;
using namespace std::chrono_literals;
using namespace std::string_literals;

namespace {

std::string Utf8(const std::u16string& s) {
    return generalfns::Utf16ToUtf8(s);
}
std::u16string Utf16(const std::string& s) {
    return generalfns::Utf8ToUtf16(s);
}

kivo::net::ConnectionOptions Options() {
    kivo::net::ConnectionOptions options;
    options.caFile = st::TestCertificates().caFile;
    return options;
}

// The component reads KIVO_CA_FILE when it is loaded, and the plug-in finds it
// in its own folder; here the test plays the plug-in.
class ServiceEnvironment : public testing::Environment {
public:
    void SetUp() override {
        setenv("KIVO_CA_FILE", st::TestCertificates().caFile.c_str(), 1);
        // The plus sign turns the lambda into a plain function pointer, which works because it
        // captures nothing.
        CComponentLoader::Instance().AddResolver(+[](std::string_view identity) {
            return LoadComponentFromDirectory(KIVO_PLUGIN_DIR, identity);
        });
    }
};
// The initializer registers the environment before main runs, and SetUp then runs ahead of the
// first test. GoogleTest owns the object and deletes it.
const auto* const kEnvironment = testing::AddGlobalTestEnvironment(new ServiceEnvironment);

// The plug-in's own consumer, which the stand-in knows too.
const std::u16string kConsumerKey = Utf16(kivo::evernote_service::kConsumerKey.fallback);
const std::u16string kConsumerSecret = Utf16(kivo::evernote_service::kConsumerSecret.fallback);

struct Service : st::RunningStandin {
    explicit Service(const std::vector<std::string>& options = {})
        : RunningStandin("evernote-standin", options) {}

    // Hides the base class's UTF-8 version; without the qualified name the call would recurse
    // without end.
    std::u16string Host() const { return Utf16(RunningStandin::Host()); }
    // The default is the constant, not the consumerSecret member. A test that changes the member
    // relies on Grant passing it explicitly.
    OAuthClient Client(std::u16string secret = kConsumerSecret) const {
        return {Host(), consumerKey, std::move(secret)};
    }

    // The whole sign-in, with libcurl following the consent page's redirect
    // as the browser would; the token, and the note store granted with it.
    std::optional<AccessGrant> Grant() {
        TemporaryTokenOutcome temporary = RequestTemporaryToken(Client(consumerSecret), Options());
        if (temporary.result != TemporaryTokenResult::Received) {
            return std::nullopt;
        }
        // The consent page answers with a redirect to the callback. Its Location header is enough,
        // since the verifier is in that address.
        st::HttpReply page = st::Get(Utf8(AuthenticationUrl(Host(), temporary.credentials.token)));
        std::u16string callback = Utf16(page.Header("location"));
        std::u16string verifier =
            VerifierFromCallback(callback, Host(), temporary.credentials.token);
        // Empty when the callback names another host or token, or when consent brought no
        // verifier.
        if (verifier.empty()) {
            return std::nullopt;
        }
        // The second signature needs the temporary token's secret, so the credentials of the first
        // step go along with the verifier.
        return RequestAccessToken(Client(consumerSecret), temporary.credentials, verifier,
                                  Options());
    }

    // The token, its note store kept for ArgsFor.
    std::optional<std::u16string> SignIn() {
        std::optional<AccessGrant> grant = Grant();
        if (!grant) {
            return std::nullopt;
        }
        // May be empty when the reply named no note store; the uploader then has to ask the user
        // store.
        noteStore = grant->noteStoreUrl;
        return grant->token;
    }

    std::u16string consumerKey = kConsumerKey;
    std::u16string consumerSecret = kConsumerSecret;
    std::u16string noteStore;
};

using st::WriteFile;

// Peak resident memory of this process, in bytes, since the last reset.
std::uint64_t PeakMemory() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // The line reads like "VmHWM:   2048 kB". Past the six characters of the name, stoull
        // skips the blanks and stops at the unit: 2048 * 1024 = 2097152 bytes.
        if (line.starts_with("VmHWM:")) {
            return std::stoull(line.substr(6)) * 1024;
        }
    }
    // Reached only if the status has no such line.
    return 0;
}

void ResetPeakMemory() {
    // Linux sets the peak back to the current resident size on this write. The temporary stream is
    // flushed and closed at the end of the statement, so the next reading already sees the reset.
    std::ofstream("/proc/self/clear_refs") << "5";
}

// 64 MiB: room for the ordinary cost of a call, yet well below the 255 MiB and 2 GiB lengths that
// the false calls name.
constexpr std::uint64_t kMemoryHeadroom = 64u << 20;

// Most significant byte first, as Thrift's binary protocol writes integers: 10 becomes 00 00 00
// 0A. The braces list four characters, so zero bytes stay in the string.
std::string BigEndian32(std::uint32_t value) {
    return {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
            static_cast<char>(value >> 8), static_cast<char>(value)};
}

// The file name serves as the note's title and also decides its content type. The note store is
// whatever the service object holds at this moment.
EvernoteArgs ArgsFor(const Service& service, const std::u16string& token, const std::string& path) {
    std::u16string name = Utf16(fs::path(path).filename().string());
    return {service.Host(),   token, Utf16(path), name, CHttpWrapper::GetFileContentType(name),
            service.noteStore};
}

}  // namespace

TEST(EvernoteService, SignsInAndTurnsEachFileIntoANote) {
    Service service;
    ASSERT_TRUE(service.process.Running()) << service.process.Error();
    std::optional<std::u16string> token = service.SignIn();
    ASSERT_TRUE(token.has_value());
    EXPECT_NE(token->find(u"S="), std::u16string::npos);  // decoded: '=' and ':' as they are

    st::TempFolder scans;
    const std::pair<std::string, std::string> files[] = {
        {"scan1.pdf", "%PDF-1.4 scanned page"},
        {"scan2.jpg", "\xFF\xD8\xFF\xE0 jpeg\0bytes"s},
        {"scan3.tiff", "II*\0 tiff"s},
    };
    // A new uploader for each file keeps one upload's response from being taken for another's.
    for (const auto& [name, content] : files) {
        EvernoteUploaderCLR uploader;
        EXPECT_EQ(
            uploader.UploadToEvernote(ArgsFor(service, *token, WriteFile(scans, name, content))), 1)
            << name << ": " << Utf8(uploader.m_EvernoteResponse.StrErrorString);
    }

    std::map<std::string, nlohmann::json> notes;
    for (const auto& entry : fs::directory_iterator(service.storage.Path())) {
        // A folder in the storage counts as a note only if it holds a note.json.
        if (fs::exists(entry.path() / "note.json")) {
            auto meta = nlohmann::json::parse(st::ReadFile((entry.path() / "note.json").string()));
            notes[meta.value("title", "")] = meta;
            std::string title = meta.value("title", "");
            for (const auto& [name, content] : files) {
                if (name == title) {
                    // The contents include zero bytes, so this also shows that no step treats a
                    // file as a C string.
                    EXPECT_EQ(st::ReadFile((entry.path() / name).string()), content) << name;
                }
            }
        }
    }
    // The notes are keyed by title, so two notes with one title would count once and fail here.
    ASSERT_EQ(notes.size(), 3u);
    // Indexing a missing title would add an empty entry, whose dump lacks the type, so the check
    // still fails.
    EXPECT_NE(notes["scan1.pdf"].dump().find("application/pdf"), std::string::npos);
    EXPECT_NE(notes["scan2.jpg"].dump().find("image/jpeg"), std::string::npos);
    EXPECT_NE(notes["scan3.tiff"].dump().find("image/tiff"), std::string::npos);
}

// Today's service has no getNoteStoreUrl: the note store comes with the token,
// or, when the reply does not name it, from getUserUrls.
TEST(EvernoteService, TheNoteStoreComesWithTheTokenOrFromTheUserStore) {
    struct Case {
        const char* shape;
        bool granted;  // the reply names the note store
    };
    const Case cases[] = {{"today", true}, {"plain", true}, {"no-note-store", false}};
    st::TempFolder scans;
    // 0x9F cannot stand alone in UTF-8, so any text conversion on the way would change the
    // content.
    const std::string content = "%PDF-1.4 " + std::string(5000, '\x9f');
    const std::string path = WriteFile(scans, "scan.pdf", content);
    for (const Case& c : cases) {
        Service service({"--access-reply", c.shape});
        ASSERT_TRUE(service.process.Running()) << service.process.Error();
        std::optional<AccessGrant> grant = service.Grant();
        ASSERT_TRUE(grant.has_value()) << c.shape;
        EXPECT_EQ(Utf8(grant->token).substr(0, 7), "S=s1:U=") << c.shape;
        // Host returns a copy, so inserting the scheme in front leaves the service object alone.
        const std::u16string store = service.Host().insert(0, u"https://") + u"/shard/s1/notestore";
        EXPECT_EQ(Utf8(grant->noteStoreUrl), c.granted ? Utf8(store) : "") << c.shape;

        // Grant does not store the address as SignIn does. In the no-note-store case this passes
        // an empty one on, and the uploader must find it.
        service.noteStore = grant->noteStoreUrl;
        EvernoteUploaderCLR uploader;
        EXPECT_EQ(uploader.UploadToEvernote(ArgsFor(service, grant->token, path)), 1)
            << c.shape << ": " << Utf8(uploader.m_EvernoteResponse.StrErrorString);
        // The address used must be the same whether it was granted or asked for.
        EXPECT_EQ(Utf8(uploader.m_strNoteStoreUrl), Utf8(store)) << c.shape;
        std::vector<std::string> stored;
        for (const auto& note : fs::directory_iterator(service.storage.Path())) {
            if (fs::exists(note.path() / "scan.pdf")) {
                stored.push_back(st::ReadFile((note.path() / "scan.pdf").string()));
            }
        }
        // Comparing the whole list demands exactly one stored copy as well as the right bytes.
        EXPECT_EQ(stored, std::vector<std::string>{content}) << c.shape;
    }
}

// The note goes out read from the file as it is sent: the uploader's memory
// does not grow with the file.
TEST(EvernoteService, TheNoteIsNeverWholeInMemory) {
    if (std::getenv("KIVO_SANITIZED") != nullptr) {
        GTEST_SKIP() << "peaks say nothing under the sanitizer's allocator";
    }
    Service service({"--premium"});
    ASSERT_TRUE(service.process.Running()) << service.process.Error();
    std::optional<std::u16string> token = service.SignIn();
    ASSERT_TRUE(token.has_value());
    st::TempFolder scans;
    std::string content(100u << 20, '\0');
    // Marks the start of each 4096-byte block with its number modulo 256, so that a lost or
    // shifted block shows in the comparison. Block 257 gets the value 1.
    for (std::size_t i = 0; i < content.size(); i += 4096) {
        content[i] = static_cast<char>(i / 4096);
    }
    const std::string path = WriteFile(scans, "big.pdf", content);
    // The 100 MiB string stays alive during the upload, so the reset has to come after it is
    // built; the baseline then includes it and the difference is the upload's own.
    ResetPeakMemory();
    const std::uint64_t before = PeakMemory();
    EvernoteUploaderCLR uploader;
    EXPECT_EQ(uploader.UploadToEvernote(ArgsFor(service, *token, path)), 1)
        << Utf8(uploader.m_EvernoteResponse.StrErrorString);
    // 32 MiB is under a third of the file, so even one full copy in memory would exceed it.
    EXPECT_LT(PeakMemory() - before, 32u << 20);
    // Read back only after the peak was checked, because this loads the whole file again.
    bool stored = false;
    for (const auto& note : fs::directory_iterator(service.storage.Path())) {
        stored = stored || (fs::exists(note.path() / "big.pdf") &&
                            st::ReadFile((note.path() / "big.pdf").string()) == content);
    }
    EXPECT_TRUE(stored);
}

// A cancel while the note goes out, and a file that changes meanwhile: the
// call stops, and nothing is stored.
TEST(EvernoteService, CancelledOrChangedWhileSentStoresNothing) {
    struct Case {
        const char* what;
        bool cancel;  // else the file grows
    };
    const Case cases[] = {{"cancelled", true}, {"grown", false}};
    for (const Case& c : cases) {
        // A slow link: what follows the first bytes happens while the rest goes out.
        Service service({"--body-rate", "4000000"});
        ASSERT_TRUE(service.process.Running()) << service.process.Error();
        std::optional<std::u16string> token = service.SignIn();
        ASSERT_TRUE(token.has_value());
        st::TempFolder scans;
        const std::string path = WriteFile(scans, "a.pdf", std::string(8u << 20, 'a'));
        std::string why;
        // Opened before the upload starts, so the growth below happens behind a file that is
        // already in use.
        std::optional<kivo::SourceFile> file = kivo::SourceFile::Open(path, why);
        ASSERT_TRUE(file.has_value()) << why;
        std::vector<std::uint64_t> reported;
        bool stop = false;
        // The first callback receives progress, the second is asked whether to stop. Both refer to
        // local variables, which must outlive the upload.
        EvernoteFollower follower{[&](std::uint64_t bytes) {
                                      reported.push_back(bytes);
                                      // Appends once, on the first report. The temporary stream
                                      // closes at once, so the longer file is on disk while the
                                      // rest is still going out.
                                      if (!c.cancel && reported.size() == 1) {
                                          std::ofstream(path, std::ios::app) << "more";
                                      }
                                      // Stays false in the growing case, so that failure can come
                                      // only from the file and not from a cancel.
                                      stop = c.cancel;
                                  },
                                  [&] { return stop; }};
        EvernoteUploaderCLR uploader;
        EXPECT_EQ(uploader.UploadToEvernote(ArgsFor(service, *token, path), *file, follower), 0)
            << c.what;
        // The two causes must stay apart: a cancel is not reported as an unreadable file, nor a
        // changed file as a cancel.
        EXPECT_EQ(uploader.m_EvernoteResponse.cancelled, c.cancel) << c.what;
        EXPECT_EQ(uploader.m_EvernoteResponse.fileUnreadable, !c.cancel) << c.what;
        // At least one report shows that sending had begun and the call was not turned down
        // beforehand.
        EXPECT_FALSE(reported.empty()) << c.what;
        std::size_t notes = 0;
        for (const auto& note : fs::directory_iterator(service.storage.Path())) {
            notes += fs::exists(note.path() / "note.json") ? 1 : 0;
        }
        EXPECT_EQ(notes, 0u) << c.what;
    }
}

// Keys and secrets with '~' and characters beyond ASCII are signed as the
// service reads them (RFC 5849, 3.6).
TEST(EvernoteService, ConsumersWithTildesAndAccents) {
    Service service({"--consumer", "lumbard~toxenq:s\xC3\xA9~cret"});
    ASSERT_TRUE(service.process.Running()) << service.process.Error();
    service.consumerKey = u"lumbard~toxenq";
    service.consumerSecret = u"s\u00e9~cret";
    EXPECT_TRUE(service.SignIn().has_value());
}

TEST(EvernoteService, ServiceRefusalsComeBackAsCodes) {
    // httpStatus: that of the reply the refusal came in, the service's own
    // refusals in a 200; 0 without a reply.
    struct Case {
        std::vector<std::string> options;
        std::int32_t result;
        std::int32_t code;
        std::int32_t httpStatus;
    };
    const Case cases[] = {
        {{"--quota-after", "0"}, 0, 7, 200},
        {{"--rate-limit-after", "0"}, 0, 19, 200},
        {{"--expire-after", "0"}, 0, 9, 200},
        {{"--revoke-after", "0"}, 0, 8, 200},
        {{"--html-error-after", "0"}, 0, 1, 503},
        {{"--html-error-after", "0", "--html-error-status", "200"}, 0, 1, 200},
        {{"--drop-after", "0"}, 0, 1, 0},
        {{"--no-guid-after", "0"}, 0, 0, 0},
    };
    st::TempFolder scans;
    std::string path = WriteFile(scans, "scan.pdf", "%PDF-1.4");
    for (const Case& c : cases) {
        Service service(c.options);
        ASSERT_TRUE(service.process.Running()) << service.process.Error();
        std::optional<std::u16string> token = service.SignIn();
        ASSERT_TRUE(token.has_value());
        EvernoteUploaderCLR uploader;
        EXPECT_EQ(uploader.UploadToEvernote(ArgsFor(service, *token, path)), c.result)
            << c.options[0];
        EXPECT_EQ(uploader.m_EvernoteResponse.evernoteErrorCode, c.code) << c.options[0];
        EXPECT_EQ(uploader.m_EvernoteResponse.httpStatus, c.httpStatus) << c.options[0];
    }
}

// A service that quotes the request back in its refusals: the token
// requests' queries, createNote's token. No result carries what the
// requests carried; the quote itself shows, with them hidden.
TEST(EvernoteService, RefusalsThatQuoteTheRequestBackCarryNoSecret) {
    auto expectHidden = [](const std::string& text, const std::vector<std::string>& secrets,
                           const char* what) {
        EXPECT_NE(text.find("as sent: "), std::string::npos) << what << ": " << text;
        for (const std::string& secret : secrets) {
            EXPECT_EQ(text.find(secret), std::string::npos) << what << ": " << text;
        }
    };
    {
        // The temporary credentials: a consumer secret the service does not
        // take; the signature comes back.
        Service service({"--echo-requests"});
        ASSERT_TRUE(service.process.Running()) << service.process.Error();
        TemporaryTokenOutcome refused =
            RequestTemporaryToken(service.Client(u"not-the-secret"), Options());
        EXPECT_EQ(refused.result, TemporaryTokenResult::Refused);
        EXPECT_EQ(refused.failure.status, 401u);
        EXPECT_EQ(refused.failure.problem, "signature_invalid");
        expectHidden(refused.failure.detail, {"not-the-secret"}, "temporary credentials");
        EXPECT_NE(refused.failure.detail.find("oauth_signature=[hidden]"), std::string::npos)
            << refused.failure.detail;
    }
    {
        // The access token: the temporary token and the verifier come back.
        Service service({"--echo-requests", "--refuse-access-token"});
        ASSERT_TRUE(service.process.Running()) << service.process.Error();
        TemporaryTokenOutcome temporary = RequestTemporaryToken(service.Client(), Options());
        ASSERT_EQ(temporary.result, TemporaryTokenResult::Received);
        st::HttpReply page =
            st::Get(Utf8(AuthenticationUrl(service.Host(), temporary.credentials.token)));
        const std::u16string verifier = VerifierFromCallback(
            Utf16(page.Header("location")), service.Host(), temporary.credentials.token);
        ASSERT_FALSE(verifier.empty());
        TokenRequestFailure why;
        EXPECT_FALSE(
            RequestAccessToken(service.Client(), temporary.credentials, verifier, Options(), &why)
                .has_value());
        EXPECT_EQ(why.problem, "permission_denied");
        expectHidden(
            why.detail,
            {Utf8(temporary.credentials.token), Utf8(temporary.credentials.secret), Utf8(verifier)},
            "access token");
    }
    // createNote: its token comes back in the exception's parameter (a
    // refusal) or message (a fault).
    for (const char* option : {"--quota-after", "--rate-limit-after"}) {
        Service service({"--echo-requests", option, "0"});
        ASSERT_TRUE(service.process.Running()) << service.process.Error();
        std::optional<std::u16string> token = service.SignIn();
        ASSERT_TRUE(token.has_value());
        st::TempFolder scans;
        EvernoteUploaderCLR uploader;
        EXPECT_EQ(uploader.UploadToEvernote(
                      ArgsFor(service, *token, WriteFile(scans, "scan.pdf", "%PDF-1.4"))),
                  0);
        const EvernoteResponse& failure = uploader.m_EvernoteResponse;
        // The whole token, and the part of it that shows however it is encoded.
        const std::vector<std::string> held = {Utf8(*token),
                                               Utf8(token->substr(token->size() - 32))};
        expectHidden(Utf8(failure.StrErrorString), held, option);
        if (std::string_view(option) == "--quota-after") {
            expectHidden(failure.parameter, held, option);
        }
    }
}

TEST(EvernoteService, FailuresBeforeTheServiceAnswers) {
    Service service;
    ASSERT_TRUE(service.process.Running()) << service.process.Error();
    std::optional<std::u16string> token = service.SignIn();
    ASSERT_TRUE(token.has_value());
    st::TempFolder scans;

    // A missing file gives code 1 just as a network failure does; fileUnreadable is what tells
    // them apart.
    EvernoteUploaderCLR missing;
    EXPECT_EQ(missing.UploadToEvernote(ArgsFor(service, *token, scans.Path() + "/gone.pdf")), 0);
    EXPECT_EQ(missing.m_EvernoteResponse.evernoteErrorCode, 1);
    EXPECT_TRUE(missing.m_EvernoteResponse.fileUnreadable);

    // Linux can open a folder for reading although its content cannot be read as a file, so a
    // successful open alone proves nothing.
    EvernoteUploaderCLR folder;
    EXPECT_EQ(folder.UploadToEvernote(ArgsFor(service, *token, scans.Path())), 0);
    EXPECT_TRUE(folder.m_EvernoteResponse.fileUnreadable);

    EvernoteUploaderCLR badToken;
    EXPECT_EQ(badToken.UploadToEvernote(
                  ArgsFor(service, u"S=s1:U=1:H=00", WriteFile(scans, "a.pdf", "x"))),
              0);
    // Code 8 is the service's own answer to the token, the same one that --revoke-after brings.
    EXPECT_EQ(badToken.m_EvernoteResponse.evernoteErrorCode, 8);
    EXPECT_FALSE(badToken.m_EvernoteResponse.fileUnreadable);

    // Nobody listens there.
    EvernoteArgs args = ArgsFor(service, *token, WriteFile(scans, "b.pdf", "x"));
    args.StrEvernoteHost = u"127.0.0.1:1";
    args.StrNoteStoreUrl.clear();
    EvernoteUploaderCLR offline;
    EXPECT_EQ(offline.UploadToEvernote(args), 0);
    EXPECT_EQ(offline.m_EvernoteResponse.evernoteErrorCode, 1);
    EXPECT_FALSE(offline.m_EvernoteResponse.fileUnreadable);
    // Tokens begin with "S=s", so this keeps the token out of an error text that a user may see.
    EXPECT_EQ(Utf8(offline.m_EvernoteResponse.StrErrorString).find("S=s"), std::string::npos);
}

TEST(EvernoteService, SignInFailures) {
    Service service;
    ASSERT_TRUE(service.process.Running()) << service.process.Error();
    // A wrong consumer secret: the service refuses the signature.
    EXPECT_EQ(RequestTemporaryToken(service.Client(u"wrong"), Options()).result,
              TemporaryTokenResult::Refused);
    // A verifier for another temporary token is not exchanged.
    TemporaryTokenOutcome temporary = RequestTemporaryToken(service.Client(), Options());
    // The exchange below needs real credentials, so that the verifier is the one thing wrong with
    // it.
    ASSERT_EQ(temporary.result, TemporaryTokenResult::Received);
    EXPECT_FALSE(RequestAccessToken(service.Client(), temporary.credentials, u"bogus", Options())
                     .has_value());

    // Whether the temporary secret is empty or absent, signing goes on with an empty one, and the
    // whole sign-in must work.
    for (const char* mode : {"empty", "missing"}) {
        Service plain({"--temp-secret", mode});
        ASSERT_TRUE(plain.process.Running());
        EXPECT_TRUE(plain.SignIn().has_value()) << mode;
    }
}

// Each fault is played on the first service reply only: the upload fails as
// any broken reply does, without taking the memory or the time the server
// asks for, and the next upload goes through.
TEST(EvernoteService, HostileRepliesFailQuicklyWithoutTheirMemory) {
    const std::vector<std::string> faults[] = {
        {"--huge-length-reply", "1"},
        {"--endless-service-reply", "1"},
    };
    st::TempFolder scans;
    const std::string path = WriteFile(scans, "scan.pdf", "%PDF-1.4");
    for (const auto& fault : faults) {
        Service service(fault);
        ASSERT_TRUE(service.process.Running()) << service.process.Error();
        std::optional<std::u16string> token = service.SignIn();
        ASSERT_TRUE(token.has_value());

        // A peak never falls by itself: without the reset, a large upload in an earlier test could
        // hide the growth measured here.
        ResetPeakMemory();
        const std::uint64_t before = PeakMemory();
        const auto started = std::chrono::steady_clock::now();
        EvernoteUploaderCLR hostile;
        EXPECT_EQ(hostile.UploadToEvernote(ArgsFor(service, *token, path)), 0) << fault[0];
        EXPECT_LT(std::chrono::steady_clock::now() - started, 10s) << fault[0];
        EXPECT_LT(PeakMemory() - before, kMemoryHeadroom) << fault[0];
        EXPECT_EQ(hostile.m_EvernoteResponse.evernoteErrorCode, 1) << fault[0];

        EvernoteUploaderCLR next;
        // Same service and token as before, so this shows that the failure left nothing behind
        // that blocks a later upload.
        EXPECT_EQ(next.UploadToEvernote(ArgsFor(service, *token, path)), 1)
            << fault[0] << ": " << Utf8(next.m_EvernoteResponse.StrErrorString);
    }
}

// Calls that name lengths far beyond their own bytes: the stand-in refuses
// them as any broken call, without taking the memory they name.
TEST(EvernoteService, StandinRefusesCallsThatLieAboutLengths) {
    // Opening of a Thrift binary call: version and call type in one word, the name's length of 10,
    // the name, then sequence number 1.
    const std::string createNote =
        BigEndian32(0x80010001) + BigEndian32(10) + "createNote" + BigEndian32(1);
    // One string field: type 0x0b, field number 1, length 1 and the text. The s suffix keeps the
    // zero byte, where a plain literal would end.
    const std::string token = "\x0b\x00\x01"s + BigEndian32(1) + "t";
    struct Case {
        const char* what;
        const char* path;
        std::string body;
    };
    // Each body is well formed up to its last length or count, which promises far more than
    // follows. 0x7fffffff is 2147483647, one less than 2 GiB; 0x0fffffff is 268435455, one less
    // than 256 MiB.
    const Case cases[] = {
        {"method name", "/edam/user", BigEndian32(0x80010001) + BigEndian32(0x7fffffff) + "get"},
        {"token of 2 GiB", "/shard/s1/notestore",
         createNote + "\x0b\x00\x01"s + BigEndian32(0x7fffffff)},
        // Within what a call may carry, but far beyond this call's end.
        {"token of 255 MiB", "/shard/s1/notestore",
         createNote + "\x0b\x00\x01"s + BigEndian32(0x0fffffff) + "S=s1"},
        {"resource count", "/shard/s1/notestore",
         createNote + token + "\x0c\x00\x02\x0f\x00\x0d\x0c"s + BigEndian32(0x7fffffff)},
    };
    for (const Case& c : cases) {
        Service service;
        ASSERT_TRUE(service.process.Running()) << service.process.Error();
        const std::uint64_t before = service.process.PeakMemory();
        const auto started = std::chrono::steady_clock::now();
        st::HttpReply reply = st::Send({"POST",
                                        service.process.Origin() + c.path,
                                        {"Content-Type: application/x-thrift"},
                                        c.body});
        // The call has to be answered with a status; a closed connection or a crash would not give
        // 400.
        EXPECT_EQ(reply.status, 400) << c.what;
        EXPECT_LT(std::chrono::steady_clock::now() - started, 5s) << c.what;
        EXPECT_LT(service.process.PeakMemory() - before, kMemoryHeadroom) << c.what;
        // A complete sign-in afterwards needs the same process to be alive and answering.
        EXPECT_TRUE(service.SignIn().has_value()) << c.what << ": the stand-in still serves";
    }
}

// A cancel once the whole note has gone waits a moment for the reply, not for
// a reply that trickles: back within two seconds as a cancel, and the
// response says whether the note was made is not known.
TEST(EvernoteService, ACancelAfterTheLastByteIsOverWithinTwoSeconds) {
    Service service({"--trickle-service-reply", "1"});
    ASSERT_TRUE(service.process.Running()) << service.process.Error();
    std::optional<std::u16string> token = service.SignIn();
    ASSERT_TRUE(token.has_value());
    st::TempFolder scans;
    const std::string content(64u << 10, 'n');
    const std::string path = WriteFile(scans, "late.pdf", content);
    std::string why;
    std::optional<kivo::SourceFile> file = kivo::SourceFile::Open(path, why);
    ASSERT_TRUE(file.has_value()) << why;
    std::optional<std::chrono::steady_clock::time_point> pressed;
    EvernoteFollower follower{[&](std::uint64_t bytes) {
                                  if (bytes == content.size() && !pressed) {
                                      pressed = std::chrono::steady_clock::now();
                                  }
                              },
                              [&] { return pressed.has_value(); }};
    EvernoteUploaderCLR uploader;
    EXPECT_EQ(uploader.UploadToEvernote(ArgsFor(service, *token, path), *file, follower), 0);
    ASSERT_TRUE(pressed.has_value());
    EXPECT_LT(std::chrono::steady_clock::now() - *pressed, 2s);
    EXPECT_TRUE(uploader.m_EvernoteResponse.cancelled);
    EXPECT_TRUE(uploader.m_EvernoteResponse.outcomeUnknown);
}

// One byte a second is far below the low-speed limit: the call ends once the
// stall time has passed (here shortened), and the next call gets its reply.
TEST(EvernoteService, ATricklingReplyEndsAtTheStallBound) {
    Service service({"--trickle-service-reply", "1"});
    ASSERT_TRUE(service.process.Running()) << service.process.Error();
    kivo::net::ConnectionOptions options = Options();
    // In seconds, like the limit it replaces, to keep the test short.
    options.stallTimeout = 2;
    // Each call builds its own transport and client, so the second does not inherit a connection
    // or half-read reply from the first.
    auto call = [&] {
        auto transport = std::make_shared<kivo::edam::CurlHttpTransport>(
            service.process.Origin() + "/edam/user", options);
        ::evernote::edam::UserStoreClient client(kivo::edam::ServiceProtocol(transport));
        ::evernote::edam::UserUrls urls;
        // The token is not valid, so even a proper reply ends in an exception; its type tells
        // whether the service answered.
        client.getUserUrls(urls, "S=s1:U=1:H=00");
    };
    const auto started = std::chrono::steady_clock::now();
    EXPECT_THROW(call(), apache::thrift::transport::TTransportException);
    // libcurl averages the speed over five seconds before it judges a stall.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
    // EDAMUserException is the service's own refusal of the token, so the reply arrived whole and
    // was parsed.
    EXPECT_THROW(call(), ::evernote::edam::EDAMUserException);
}
