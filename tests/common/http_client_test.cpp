// CHttpWrapper against real local servers: TLS with the test CA, replies,
// headers, bodies, time-outs and the proxy, all on 127.0.0.1.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <random>
#include <system_error>

#include "generalfns.h"
#include "http_request.h"
#include "http_wrapper.h"
#include "test_https_server.h"

using generalfns::Utf16ToUtf8;
using generalfns::Utf8ToUtf16;
using kivo::test::CannedReply;
using kivo::test::HeaderList;
using kivo::test::Security;
using kivo::test::ServerOptions;
using kivo::test::TestCerts;
using kivo::test::TestConnectProxy;
using kivo::test::TestHttpServer;
using namespace std::chrono_literals;
using namespace std::string_literals;

namespace {

// Fills in the fields the tests use most. A reply that is to be sent slowly gets its `trickle` set
// by the caller afterwards.
CannedReply Reply(int status, std::string body = {}, HeaderList headers = {},
                  std::chrono::milliseconds delay = 0ms) {
    CannedReply reply;
    reply.status = status;
    reply.body = std::move(body);
    reply.headers = std::move(headers);
    reply.delay = delay;
    return reply;
}

// Options that accept the test servers' certificates. Passing an empty or wrong path is how tests
// get a client that does not trust them.
kivo::net::ConnectionOptions Trusting(std::string caFile = TestCerts().caFile) {
    kivo::net::ConnectionOptions options;
    options.caFile = std::move(caFile);
    return options;
}

// Returns the HTTP status, or 0 when the request failed before a usable reply. A status alone does
// not prove that the body arrived; GetResponseStream tells that.
std::uint32_t Get(CHttpWrapper& http, const std::string& url) {
    return http.GetResponse(u"GET", Utf8ToUtf16(url), u"", "", nullptr, 0);
}

// Starts from a marker text, so a read that claims success without storing anything shows up as
// "untouched". It uses EXPECT because ASSERT cannot be used in a function that returns a value.
std::string Body(CHttpWrapper& http) {
    std::u16string text = u"untouched";
    EXPECT_TRUE(http.GetResponseStream(text)) << Utf16ToUtf8(http.GetErrorMsg());
    return Utf16ToUtf8(text);
}

// A readable failure: "\n" and a reason.
void ExpectFailureText(const CHttpWrapper& http, const char* mentions = nullptr) {
    std::string text = Utf16ToUtf8(http.GetErrorMsg());
    // A failed ASSERT leaves this helper but not the test that called it, so the caller's later
    // checks still run.
    ASSERT_GT(text.size(), 5u);
    EXPECT_EQ(text[0], '\n');
    if (mentions != nullptr) {
        EXPECT_NE(text.find(mentions), std::string::npos) << text;
    }
}

// Sets (or with nullptr unsets) an environment variable for one scope.
class ScopedEnv {
public:
    // The old value is copied before the change, since the pointer from getenv may no longer be
    // valid once setenv or unsetenv has run.
    ScopedEnv(const char* name, const char* value) : m_name(name) {
        if (const char* old = std::getenv(name)) {
            m_old = old;
        }
        value != nullptr ? setenv(name, value, 1) : unsetenv(name);
    }
    // Puts back the old value, or removes the variable if there was none. Nested scopes end in
    // reverse order, so a test's own setting falls back to the fixture's and then to the
    // machine's.
    ~ScopedEnv() { m_old ? setenv(m_name, m_old->c_str(), 1) : unsetenv(m_name); }

private:
    // Kept as a pointer, not copied: the name must outlive the object, as the string literals used
    // here do.
    const char* m_name;
    // Empty means the variable was not set, which is different from set to an empty text.
    std::optional<std::string> m_old;
};

// No proxy from the machine's environment may get between a test and its server.
class HttpClient : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so these are unset before the body runs and
    // restored after it. Both spellings are covered because libcurl reads either for most of them.
    // `no_proxy` goes too, as an exemption for localhost would bypass the proxy that some tests
    // set up.
    ScopedEnv m_noHttps{"https_proxy", nullptr}, m_noHttpsUpper{"HTTPS_PROXY", nullptr},
        m_noHttp{"http_proxy", nullptr}, m_noHttpUpper{"HTTP_PROXY", nullptr},
        m_noAll{"all_proxy", nullptr}, m_noNoProxy{"no_proxy", nullptr};
};

// A port on which nothing listens.
std::uint16_t ClosedPort() {
    // The address is bound with port 0, so the kernel picks a free port. The socket is closed
    // without ever listening, and a connection to that port is then refused.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof addr;
    bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    // Reads back the port the kernel chose. It is in network byte order, hence the ntohs below.
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length);
    close(fd);
    return ntohs(addr.sin_port);
}

}  // namespace

TEST_F(HttpClient, TlsWithTheCaFromTheSetting) {
    TestHttpServer server;
    server.Answer("/oauth", Reply(200, "oauth_token=t&oauth_token_secret=s"));
    ASSERT_NE(server.Port(), 443);  // https on another port: TLS all the same

    CHttpWrapper http(0, Trusting());
    EXPECT_EQ(Get(http, server.Url("/oauth?oauth_callback=x%3Ay&b=1")), 200u);
    EXPECT_EQ(Body(http), "oauth_token=t&oauth_token_secret=s");
    EXPECT_EQ(http.GetErrorMsg(), u"");

    auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    // The target must arrive as it was given: "%3A" is neither decoded to ":" nor encoded again to
    // "%253A", which would change what a signed OAuth request means.
    EXPECT_EQ(requests[0].target, "/oauth?oauth_callback=x%3Ay&b=1");
    EXPECT_TRUE(requests[0].tlsVersion == "TLSv1.2" || requests[0].tlsVersion == "TLSv1.3")
        << requests[0].tlsVersion;
    // GetResponse and GetResponse2 name themselves differently; HeadersGoOutInMapOrder checks the
    // other name.
    EXPECT_EQ(requests[0].Header("User-Agent"), "OrvoScan");
    EXPECT_EQ(requests[0].Header("Accept"), "");
}

TEST_F(HttpClient, UntrustedServerFailsReadably) {
    TestHttpServer server;
    server.Answer("/", Reply(200, "secret page"));
    CHttpWrapper http(0, Trusting(""));
    EXPECT_EQ(Get(http, server.Url("/")), 0u);
    ExpectFailureText(http, "certificate");
    // The certificate is checked in the handshake, so the server must not have seen even the
    // request line.
    EXPECT_TRUE(server.Requests().empty());
    std::u16string text = u"untouched";
    EXPECT_FALSE(http.GetResponseStream(text));
    // A failed read leaves the caller's text as it was rather than clearing it.
    EXPECT_EQ(text, u"untouched");
}

TEST_F(HttpClient, UnreadableCaFileFailsReadably) {
    TestHttpServer server;
    CHttpWrapper http(0, Trusting("/nonexistent/ca.pem"));
    EXPECT_EQ(Get(http, server.Url("/")), 0u);
    ExpectFailureText(http, "/nonexistent/ca.pem");
    // Unlike an untrusted certificate, which needs a connection to be noticed, a CA file that
    // cannot be read ends the request before anything is opened.
    EXPECT_EQ(server.Connections(), 0);
}

TEST_F(HttpClient, PlainHttpOnPort443StaysPlain) {
    // Port 443 on a loopback address of its own, so nothing else is in the way.
    std::mt19937 random(std::random_device{}());
    std::string address = "127." + std::to_string(random() % 200 + 20) + "." +
                          std::to_string(random() % 250 + 1) + "." +
                          std::to_string(random() % 250 + 1);
    // An optional, so that the server can be built inside the try block and still be there after
    // it.
    std::optional<TestHttpServer> server;
    try {
        // Ports below 1024 often need a privilege. The test is then skipped, since being unable to
        // listen says nothing about the client.
        server.emplace(ServerOptions{.security = Security::Plain, .address = address, .port = 443});
    } catch (const std::system_error& error) {
        GTEST_SKIP() << "cannot listen on port 443 here: " << error.what();
    }
    server->Answer("/x", Reply(200, "plain"));
    CHttpWrapper http(0, Trusting());
    EXPECT_EQ(Get(http, "http://" + address + ":443/x"), 200u);
    EXPECT_EQ(Body(http), "plain");
    ASSERT_EQ(server->Requests().size(), 1u);
    // An empty TLS version marks a request that came in plain. The scheme decides, not the port
    // number.
    EXPECT_EQ(server->Requests()[0].tlsVersion, "");
}

TEST_F(HttpClient, ServerOfferingOnlyTls11IsRefused) {
    TestHttpServer server(ServerOptions{.security = Security::Tls11Only});
    server.Answer("/", Reply(200, "old"));

    CHttpWrapper http(0, Trusting());
    EXPECT_EQ(Get(http, server.Url("/")), 0u);
    ExpectFailureText(http);
    // One connection without a request: the client got as far as the handshake, refused there, and
    // did not try again.
    EXPECT_EQ(server.Connections(), 1);
    EXPECT_TRUE(server.Requests().empty());

    // The server itself works for a client that still accepts TLS 1.1.
    CURL* curl = curl_easy_init();
    ASSERT_NE(curl, nullptr);
    std::string url = server.Url("/");
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_CAINFO, TestCerts().caFile.c_str());
    // Lowest and highest version are packed into one value, which pins the client to TLS 1.1.
    // curl_easy_setopt is variadic and reads a long here, hence the long operands.
    curl_easy_setopt(curl, CURLOPT_SSLVERSION,
                     long{CURL_SSLVERSION_TLSv1_1} | long{CURL_SSLVERSION_MAX_TLSv1_1});
    // OpenSSL at its usual security levels may refuse TLS 1.1 whatever version is asked for; level
    // 0 lets this control client use it.
    curl_easy_setopt(curl, CURLOPT_SSL_CIPHER_LIST, "DEFAULT:@SECLEVEL=0");
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    // The unary plus turns the lambda into a plain function pointer, which a variadic call needs.
    // Returning the full size tells libcurl that the data was taken; anything less would fail the
    // transfer. Without a function the body would go to standard output.
    curl_easy_setopt(
        curl, CURLOPT_WRITEFUNCTION,
        +[](char*, size_t size, size_t count, void*) { return size * count; });
    EXPECT_EQ(curl_easy_perform(curl), CURLE_OK);
    curl_easy_cleanup(curl);
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(server.Requests()[0].tlsVersion, "TLSv1.1");
}

TEST_F(HttpClient, RepliesComeBackAsTheyAre) {
    TestHttpServer server;
    server.Answer("/moved", Reply(302, "", {{"Location", "/target"}}));
    server.Answer("/target", Reply(200, "followed"));
    server.Answer("/bad", Reply(400, R"({"error":"invalid_grant"})"));
    server.Answer("/empty", Reply(200, ""));
    // The s suffix keeps the NUL and what follows it. The last byte, 0xFF, is not valid UTF-8 and
    // must come back as U+FFFD, so eight bytes become seven UTF-16 units.
    server.Answer("/bytes", Reply(200, "caf\xC3\xA9\0x\xFF"s));

    struct Case {
        const char* path;
        std::uint32_t status;
        std::u16string body;
    };
    const Case cases[] = {
        {"/moved", 302, u""},  // not followed
        {"/bad", 400, u"{\"error\":\"invalid_grant\"}"},
        {"/empty", 200, u""},
        {"/bytes", 200, u"caf\u00e9\0x\uFFFD"s},  // UTF-8, NUL and what follows kept
        {"/unknown", 404, u""},
    };
    for (const Case& c : cases) {
        CHttpWrapper http(0, Trusting());
        EXPECT_EQ(Get(http, server.Url(c.path)), c.status) << c.path;
        std::u16string body = u"untouched";
        // Reading succeeds for an error status and for an empty body too. In the empty rows
        // "untouched" must be replaced by an empty text.
        EXPECT_TRUE(http.GetResponseStream(body)) << c.path;
        EXPECT_EQ(body, c.body) << c.path;
    }
    // Checked at the server, because a followed redirect could otherwise go unnoticed: "/target"
    // must not have been asked for by any row.
    for (const auto& request : server.Requests()) {
        EXPECT_NE(request.target, "/target");
    }
}

TEST_F(HttpClient, MalformedUrlMakesNoConnection) {
    TestHttpServer server;
    std::string base = "127.0.0.1:" + std::to_string(server.Port());
    // In order: a space in the path, a port that is not a number, a scheme libcurl may know but
    // this client must refuse, no scheme, and nothing at all.
    const std::string cases[] = {
        "https://" + base + "/a b",
        "https://" + base + "x/",
        "ftp://" + base + "/",
        base + "/no-scheme",
        "",
    };
    for (const std::string& url : cases) {
        CHttpWrapper http(0, Trusting());
        EXPECT_EQ(Get(http, url), 0u) << url;
        ExpectFailureText(http);
    }
    // Checked once after the loop, so it covers every row: the refusal comes from looking at the
    // URL, not from a failed attempt.
    EXPECT_EQ(server.Connections(), 0);
}

TEST_F(HttpClient, HeadersGoOutInMapOrder) {
    TestHttpServer server;
    server.Answer("/oauth2/token", Reply(200, R"({"access_token":"a"})"));
    CHttpWrapper http(0, Trusting());
    http.AddRequestHeader(u"X-B", u"second");
    http.AddRequestHeader(u"Content-Type", u"text/plain");
    http.AddRequestHeader(u"Content-Type", u"application/x-www-form-urlencoded");  // replaces
    // libcurl takes a header line with nothing after its colon as an order to leave that header
    // out, so one with an empty value needs a different form to be sent.
    http.AddRequestHeader(u"X-Empty", u"");
    const std::string body = "grant_type=authorization_code&code=c";
    EXPECT_EQ(
        http.GetResponse2(u"POST", Utf8ToUtf16(server.Url("/oauth2/token")), u"", body, nullptr, 0),
        200u);

    auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& request = requests[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.body, body);
    EXPECT_EQ(request.Header("User-Agent"), "Dovecrest");
    EXPECT_EQ(request.Header("Content-Length"), std::to_string(body.size()));
    EXPECT_EQ(request.Header("Expect"), "");
    // Gathers the headers set above in the order they arrived, leaving aside those the client or
    // libcurl adds.
    std::vector<std::pair<std::string, std::string>> extra;
    for (const auto& header : request.headers) {
        if (header.first.starts_with("X-") || header.first == "Content-Type") {
            extra.push_back(header);
        }
    }
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"Content-Type", "application/x-www-form-urlencoded"}, {"X-B", "second"}, {"X-Empty", ""}};
    // Comparing whole lists checks three things at once: Content-Type comes before X-B although it
    // was added later, it appears once with its second value, and X-Empty is there.
    EXPECT_EQ(extra, expected);
}

TEST_F(HttpClient, RequestBodies) {
    TestHttpServer server;
    server.Answer("/edam", Reply(200, "ok"));
    const unsigned char extra[] = {0x00, 0x01, 0xFF};

    CHttpWrapper first(0, Trusting());
    // GetResponse sends the extra bytes in place of the text when both are given; GetResponse2
    // below sends the text and then the bytes.
    EXPECT_EQ(first.GetResponse(u"POST", Utf8ToUtf16(server.Url("/edam")), u"", "ignored", extra,
                                sizeof extra),
              200u);
    CHttpWrapper second(0, Trusting());
    EXPECT_EQ(second.GetResponse2(u"PUT", Utf8ToUtf16(server.Url("/edam")), u"", "data", extra,
                                  sizeof extra),
              200u);
    CHttpWrapper third(0, Trusting());
    // A POST with nothing to send must still state a length of 0, so the server does not wait for
    // a body.
    EXPECT_EQ(third.GetResponse2(u"POST", Utf8ToUtf16(server.Url("/edam")), u"", "", nullptr, 0),
              200u);

    auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 3u);
    // The s suffix matters: without it the literal would end at its first byte, the NUL, and
    // compare as empty.
    EXPECT_EQ(requests[0].body, "\x00\x01\xFF"s);
    EXPECT_EQ(requests[1].method, "PUT");
    EXPECT_EQ(requests[1].body, "data\x00\x01\xFF"s);
    EXPECT_EQ(requests[2].body, "");
    EXPECT_EQ(requests[2].Header("Content-Length"), "0");
    // libcurl labels a POST as a form unless told otherwise; a request that set no Content-Type
    // must go out without one.
    EXPECT_EQ(requests[2].Header("Content-Type"), "");
}

TEST_F(HttpClient, BadHeaderOrMethodIsRefusedBeforeSending) {
    TestHttpServer server;
    CHttpWrapper injected(0, Trusting());
    // On the wire the line end would close X-A and begin a header of its own, so the value is
    // refused and the message names the header at fault.
    injected.AddRequestHeader(u"X-A", u"v\r\nX-Injected: 1");
    EXPECT_EQ(Get(injected, server.Url("/")), 0u);
    ExpectFailureText(injected, "X-A");

    CHttpWrapper badName(0, Trusting());
    badName.AddRequestHeader(u"Bad Name", u"v");
    EXPECT_EQ(Get(badName, server.Url("/")), 0u);
    ExpectFailureText(badName);

    CHttpWrapper badVerb(0, Trusting());
    // The method is the first word of the request line. Sent as given, this text would supply a
    // whole request line of its own.
    EXPECT_EQ(badVerb.GetResponse(u"GET /x HTTP/1.1\r\n", Utf8ToUtf16(server.Url("/")), u"", "",
                                  nullptr, 0),
              0u);
    ExpectFailureText(badVerb);
    EXPECT_EQ(server.Connections(), 0);
}

TEST_F(HttpClient, BodyCutOffAfterTheStatus) {
    TestHttpServer server;
    // Promises 100 bytes and delivers 5.
    server.Answer("/cut", Reply(200, "short", {{"Content-Length", "100"}}));
    CHttpWrapper http(0, Trusting());
    // The status arrived before the break, so it is still reported. A caller has to check
    // GetResponseStream as well, or it would take a cut reply for a full one.
    EXPECT_EQ(Get(http, server.Url("/cut")), 200u);
    std::u16string text = u"untouched";
    EXPECT_FALSE(http.GetResponseStream(text));
    EXPECT_EQ(text, u"untouched");
    ExpectFailureText(http);
}

TEST_F(HttpClient, NoReplyToReadBeforeARequest) {
    CHttpWrapper http(0, Trusting());
    std::u16string text;
    EXPECT_FALSE(http.GetResponseStream(text));
    ExpectFailureText(http);
}

TEST_F(HttpClient, TimeOuts) {
    TestHttpServer server;
    server.Answer("/slow", Reply(200, "late", {}, 5s));
    auto options = Trusting();
    options.stallTimeout = 1;
    CHttpWrapper slow(0, options);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Get(slow, server.Url("/slow?oauth_token=S3cr3tT0ken")), 0u);
    // The reply comes after 5 seconds, so ending within 4 shows that the limit of 1 second cut the
    // wait short. The margin is for slow machines.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 4s);
    // 28 is libcurl's code for an operation that timed out.
    ExpectFailureText(slow, "curl error 28");
    // The token was in the query of the requested URL, which must not be repeated in the message.
    EXPECT_EQ(Utf16ToUtf8(slow.GetErrorMsg()).find("S3cr3tT0ken"), std::string::npos);

    // A server that accepts the connection and never answers the handshake.
    int silent = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof addr;
    ASSERT_EQ(bind(silent, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // The kernel completes TCP connections for a listening socket even if accept is not called.
    // The client therefore connects, sends its first handshake message and waits for an answer
    // that does not come.
    ASSERT_EQ(listen(silent, 4), 0);
    getsockname(silent, reinterpret_cast<sockaddr*>(&addr), &length);
    // Starts again from the defaults, so the short stall limit from the first half cannot be what
    // ends this request.
    options = Trusting();
    options.connectTimeout = 1;
    CHttpWrapper hanging(0, options);
    start = std::chrono::steady_clock::now();
    EXPECT_EQ(Get(hanging, "https://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/"), 0u);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 4s);
    ExpectFailureText(hanging, "curl error 28");
    close(silent);
}

TEST_F(HttpClient, ProxyFromTheEnvironment) {
    TestHttpServer server;
    server.Answer("/via", Reply(200, "through the tunnel"));
    TestConnectProxy proxy;
    // Overrides the fixture's unset variable until the test ends. The temporary URL text may go
    // after this line, since setenv copies its value.
    ScopedEnv env("https_proxy", proxy.Url().c_str());

    // "localhost", not a loopback literal: those are never sent to a proxy.
    CHttpWrapper http(0, Trusting());
    EXPECT_EQ(Get(http, "https://localhost:" + std::to_string(server.Port()) + "/via"), 200u)
        << Utf16ToUtf8(http.GetErrorMsg());
    EXPECT_EQ(Body(http), "through the tunnel");
    EXPECT_EQ(proxy.Tunnels(),
              std::vector<std::string>{"localhost:" + std::to_string(server.Port())});

    CHttpWrapper direct(0, Trusting());
    EXPECT_EQ(Get(direct, server.Url("/via")), 200u);
    // Still one tunnel while the server has two requests: the second went straight to the loopback
    // address although the proxy was set.
    EXPECT_EQ(proxy.Tunnels().size(), 1u);
    EXPECT_EQ(server.Requests().size(), 2u);
}

TEST_F(HttpClient, NoSecretInAnyErrorText) {
    const std::string secret = "S3cr3tT0ken";
    TestHttpServer untrusted;
    TestHttpServer old(ServerOptions{.security = Security::Tls11Only});
    TestConnectProxy proxy;
    const std::string closed = "127.0.0.1:" + std::to_string(ClosedPort());
    const std::string query = "/p?oauth_token=" + secret + "&oauth_signature=" + secret;

    // A way for a request to fail. An empty `caFile` leaves the server untrusted, and an empty
    // `header` means that no X-Token is added.
    struct Case {
        const char* what;
        std::string url;
        std::string caFile;
        std::string header;
        bool viaProxy;
    };
    const std::string ca = TestCerts().caFile;
    const Case cases[] = {
        {"connection refused", "https://" + closed + query, ca, "", false},
        {"user info", "https://user:" + secret + "@" + closed + "/", ca, "", false},
        {"untrusted certificate", untrusted.Url(query), "", "", false},
        {"outdated TLS", old.Url(query), ca, "", false},
        {"malformed URL", "https://" + closed + "/p?token=" + secret + " x", ca, "", false},
        {"bad header", untrusted.Url(query), ca, "v\n" + secret, false},
        {"proxy cannot reach the target", "https://localhost:" + closed.substr(10) + query, ca, "",
         true},
    };
    // The proxy's own URL carries the secret as its password, so a message that quotes the proxy
    // would show it.
    const std::string proxyWithCredentials =
        "http://user:" + secret + "@127.0.0.1:" + std::to_string(proxy.Port());
    for (const Case& c : cases) {
        // Set anew for each row and undone at the end of the round; nullptr keeps the variable
        // unset for the rows that go direct.
        ScopedEnv env("https_proxy", c.viaProxy ? proxyWithCredentials.c_str() : nullptr);
        auto options = Trusting(c.caFile);
        options.stallTimeout = 1;
        CHttpWrapper http(0, options);
        http.AddRequestHeader(u"Authorization", Utf8ToUtf16("Bearer " + secret));
        if (!c.header.empty()) {
            http.AddRequestHeader(u"X-Token", Utf8ToUtf16(c.header));
        }
        // Besides what the row itself holds, the secret is in the Authorization header and in the
        // body, so quoting any part of the request would be caught.
        EXPECT_EQ(http.GetResponse2(u"POST", Utf8ToUtf16(c.url), u"", "client_secret=" + secret,
                                    nullptr, 0),
                  0u)
            << c.what;
        std::string text = Utf16ToUtf8(http.GetErrorMsg());
        // An empty message would pass the search below without proving anything.
        EXPECT_GT(text.size(), 5u) << c.what;
        EXPECT_EQ(text.find(secret), std::string::npos) << c.what << ": " << text;
    }
    // Confirms that the proxy row did reach the proxy, and that no other row did.
    EXPECT_EQ(proxy.Tunnels().size(), 1u);
}

// What a server may send is bounded: the body and header block by size, the
// whole request by time, and a trickle by the low-speed limit. Each case
// failed before the bounds existed (the reply was taken whole, or waited for).
TEST_F(HttpClient, RepliesAreBoundedInSizeAndTime) {
    TestHttpServer server;
    HeaderList manyHeaders;
    // Adds up to about 113 kB of headers. Their row allows a body of 1 GiB, so it is the bound on
    // the header block that must stop it.
    for (int i = 0; i < 2000; ++i) {
        manyHeaders.emplace_back("X-Filler-" + std::to_string(i), std::string(40, 'h'));
    }
    CannedReply trickle = Reply(200, std::string(1000, 't'));
    trickle.trickle = 300ms;  // about three bytes a second: once enough to count as progress
    server.Answer("/fits", Reply(200, std::string(1000, 'a')));
    // One byte over the limit of 1000, next to a reply of exactly 1000 that must pass.
    server.Answer("/one-over", Reply(200, std::string(1001, 'b')));
    server.Answer("/huge", Reply(200, std::string(16 << 20, 'c')));
    server.Answer("/headers", Reply(200, "x", manyHeaders));
    server.Answer("/late", Reply(200, "late", {}, 3s));
    server.Answer("/trickle", trickle);

    // `tooLarge` tells a reply refused for its size from one given up for its time; both count as
    // not succeeding.
    struct Case {
        const char* path;
        std::size_t maxReplyBytes;
        long timeLimitSeconds;
        bool succeeds;
        bool tooLarge;
    };
    const Case cases[] = {
        {"/fits", 1000, 30, true, false},
        {"/one-over", 1000, 30, false, true},
        {"/huge", kivo::net::kSmallReplyLimit, 30, false, true},
        {"/headers", 1 << 30, 30, false, true},
        {"/late", 1 << 20, 1, false, false},
        {"/trickle", 1 << 20, 30, false, false},
    };
    auto options = Trusting();
    // Sits between the other times. "/late" is ended by its total limit of 1 second before the
    // stall limit applies, and "/trickle", which would need about five minutes, is ended by the
    // stall limit long before its 30 seconds.
    options.stallTimeout = 2;
    for (const Case& c : cases) {
        kivo::net::HttpRequest request;
        request.url = server.Url(c.path);
        request.maxReplyBytes = c.maxReplyBytes;
        request.timeLimitSeconds = c.timeLimitSeconds;
        auto start = std::chrono::steady_clock::now();
        kivo::net::HttpResponse response = kivo::net::Perform(request, options);
        EXPECT_LT(std::chrono::steady_clock::now() - start, 10s) << c.path;
        EXPECT_EQ(response.status == 200, c.succeeds) << c.path << " " << response.error;
        EXPECT_EQ(response.tooLarge, c.tooLarge) << c.path;
        if (!c.succeeds) {
            // What had arrived before the limit is dropped, so a caller cannot mistake a part for
            // the whole.
            EXPECT_TRUE(response.body.empty()) << c.path;
            EXPECT_FALSE(response.error.empty()) << c.path;
        }
    }
}

TEST_F(HttpClient, TokenRepliesAreBoundedToo) {
    TestHttpServer server;
    server.Answer("/token", Reply(200, std::string(kivo::net::kSmallReplyLimit + 1, 'x')));
    server.Answer("/small", Reply(200, std::string(kivo::net::kSmallReplyLimit, 'y')));
    CHttpWrapper big(0, Trusting());
    // The wrapper still reports the status of a reply that was too large, and the read then fails.
    // Perform in the test above does not give 200 in that case.
    EXPECT_EQ(Get(big, server.Url("/token")), 200u);
    std::u16string text = u"untouched";
    EXPECT_FALSE(big.GetResponseStream(text));
    EXPECT_EQ(text, u"untouched");
    ExpectFailureText(big, "larger than expected");
    CHttpWrapper fits(0, Trusting());
    EXPECT_EQ(Get(fits, server.Url("/small")), 200u);
    // A reply of exactly the limit is accepted whole.
    EXPECT_EQ(Body(fits).size(), kivo::net::kSmallReplyLimit);
}

// A late header is asked for once the connection is up and before the request
// goes: it goes out with the request, and nothing goes out without it.
TEST_F(HttpClient, ALateHeaderIsAskedForOnceConnected) {
    TestHttpServer server;
    server.Answer("/upload", Reply(201, "stored"));
    // `header` is what the late callback answers; nullopt means that the request must not be sent.
    struct Case {
        const char* what;
        std::optional<std::string> header;
        long status;
    };
    const Case cases[] = {
        {"a digest", "Content-MD5: 0123abcd", 201},
        {"no digest", std::nullopt, 0},
    };
    int requestsBefore = 0;
    for (const Case& c : cases) {
        int asked = 0;
        // Starts at -1, which no count of connections can be, so a callback that was not called
        // cannot pass the check.
        int connectionsWhenAsked = -1;
        std::size_t requestsWhenAsked = 0;
        kivo::net::HttpRequest request;
        request.method = "POST";
        request.url = server.Url("/upload");
        request.body = "bytes";
        // Runs inside Perform and notes what the server has seen at that moment. Counting
        // afterwards could not show whether the question came before or after the request went
        // out.
        request.lateHeader = [&]() {
            ++asked;
            connectionsWhenAsked = server.Connections();
            requestsWhenAsked = server.Requests().size();
            return c.header;
        };
        const int connectionsBefore = server.Connections();
        kivo::net::HttpResponse response = kivo::net::Perform(request, Trusting());
        EXPECT_EQ(response.status, c.status) << c.what << " " << response.error;
        EXPECT_EQ(asked, 1) << c.what;
        // One connection more than before the call, with the number of requests unchanged: the
        // connection was up and nothing had been sent on it.
        EXPECT_EQ(connectionsWhenAsked, connectionsBefore + 1) << c.what;
        EXPECT_EQ(requestsWhenAsked, static_cast<std::size_t>(requestsBefore)) << c.what;
        const auto requests = server.Requests();
        if (c.header) {
            ASSERT_EQ(requests.size(), static_cast<std::size_t>(requestsBefore + 1)) << c.what;
            EXPECT_EQ(requests.back().Header("Content-MD5"), "0123abcd") << c.what;
            EXPECT_EQ(requests.back().body, "bytes") << c.what;
        } else {
            EXPECT_EQ(requests.size(), static_cast<std::size_t>(requestsBefore)) << c.what;
            // Declining the header counts as the caller's own stop, not as a passing failure.
            EXPECT_TRUE(response.stopped) << c.what;
            EXPECT_FALSE(response.transient) << c.what;
        }
        // The server's list grows over both rows, so the second row has to be measured against
        // what the first left behind.
        requestsBefore = static_cast<int>(requests.size());
    }
}

// The progress function is asked in every phase, not only as the body goes:
// a caller that says stop has the request ended at once, whether the
// handshake is never answered or the reply keeps it waiting.
TEST_F(HttpClient, AStopIsHeardInEveryPhase) {
    TestHttpServer server;
    // Long enough that a quick end can only come from the stop, not from the reply.
    server.Answer("/late", Reply(200, "late", {}, 20s));
    int silent = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof addr;
    ASSERT_EQ(bind(silent, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // Nothing accepts on this socket, so the connection opens and the handshake stays unanswered,
    // as in TimeOuts.
    ASSERT_EQ(listen(silent, 4), 0);
    getsockname(silent, reinterpret_cast<sockaddr*>(&addr), &length);
    const std::pair<const char*, std::string> cases[] = {
        {"the handshake", "https://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/"},
        {"the reply, the body sent", server.Url("/late")},
    };
    for (const auto& [what, url] : cases) {
        kivo::net::HttpRequest request;
        request.method = "POST";
        request.url = url;
        request.body = "bytes";
        const auto start = std::chrono::steady_clock::now();
        // True means go on. After 300 ms the answer turns to false, and the request must end the
        // next time it asks.
        request.progress = [&](std::uint64_t, std::uint64_t) {
            return std::chrono::steady_clock::now() - start < 300ms;
        };
        kivo::net::HttpResponse response = kivo::net::Perform(request, Trusting());
        // Wider than 300 ms because libcurl may call its progress function only about once a
        // second while no data moves.
        EXPECT_LT(std::chrono::steady_clock::now() - start, 2s) << what;
        EXPECT_EQ(response.status, 0) << what;
        EXPECT_TRUE(response.stopped) << what;
        EXPECT_FALSE(response.transient) << what;
    }
    close(silent);
}
