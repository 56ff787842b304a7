/*
 * Checks helpers that need no network: cracking a URL into server, path, port and scheme, finding
 * a content type from a file name, and choosing a proxy. Each test walks a table of inputs with
 * expected results, and a new client is made for each URL so that an error text can't carry over
 * from the case before.
 */
#include <gtest/gtest.h>

#include "generalfns.h"
#include "http_wrapper.h"
#include "proxy_detect.h"

using generalfns::Utf8ToUtf16;

TEST(CrackUrl, SplitsHttpAndHttpsUrls) {
    struct Case {
        std::u16string url, server, path;
        std::uint16_t port;
        bool secure;
    };
    const Case cases[] = {
        {u"https://h/oauth2/token", u"h", u"/oauth2/token", 443, true},
        {u"https://h/p?a=b", u"h", u"/p?a=b", 443, true},
        {u"https://h/p?a=b#top", u"h", u"/p?a=b#top", 443, true},
        {u"https://h:8443/x", u"h", u"/x", 8443, true},  // TLS follows the scheme...
        {u"http://h:443/x", u"h", u"/x", 443, false},    // ...not the port
        {u"http://h", u"h", u"/", 80, false},
        {u"https://h?x=1", u"h", u"/?x=1", 443, true},
        {u"HTTPS://h/A/../b", u"h", u"/A/../b", 443, true},  // as written
        {u"https://user:pw@h/x", u"h", u"/x", 443, true},
        {u"https://[::1]:8080/x", u"[::1]", u"/x", 8080, true},
        {u"https://127.0.0.1:9/a%2Fb", u"127.0.0.1", u"/a%2Fb", 9, true},
    };
    for (const Case& c : cases) {
        CHttpWrapper http(0, {});
        std::u16string server, path;
        // Starts as the opposite of the expected value, so a call that forgets to set it can't
        // pass by chance.
        bool secure = !c.secure;
        std::uint16_t port = 0;
        ASSERT_NE(http.CrackURL(c.url, server, path, secure, port), 0)
            << generalfns::Utf16ToUtf8(c.url);
        EXPECT_EQ(server, c.server);
        EXPECT_EQ(path, c.path);
        EXPECT_EQ(port, c.port);
        EXPECT_EQ(secure, c.secure);
        EXPECT_EQ(http.GetErrorMsg(), u"");
    }
}

TEST(CrackUrl, RefusesWhatIsNoHttpUrl) {
    // Among the ports, 99999 is above the 16-bit limit of 65535 and 0 is no usable port.
    const std::u16string cases[] = {
        u"",
        u"h/x",
        u"ftp://h/x",
        u"file:///etc/passwd",
        u"https://h:99999/",
        u"https://h:0/",
        u"https://h/a b",
        u"https://",
        u"https://h:80x/",
        u"https://h/\n",
    };
    for (const std::u16string& url : cases) {
        CHttpWrapper http(0, {});
        std::u16string server = u"keep", path = u"keep", params = u"params";
        bool secure = false;
        std::uint16_t port = 7;
        // CrackURL2 runs first because CrackURL sets the error text, which would spoil the check
        // that it is still empty.
        EXPECT_EQ(http.CrackURL2(url, server, path, params, secure, port), 0)
            << generalfns::Utf16ToUtf8(url);
        EXPECT_EQ(http.GetErrorMsg(), u"");  // CrackURL2 leaves the error text alone
        EXPECT_EQ(params, u"params");
        EXPECT_EQ(http.CrackURL(url, server, path, secure, port), 0);
        ASSERT_GT(http.GetErrorMsg().size(), 1u);
        EXPECT_EQ(http.GetErrorMsg()[0], u'\n');
    }
}

TEST(FileContentType, ByExtension) {
    // The part after the last '.' decides, whatever its letter case: "a.b.txt" is text/plain. A
    // name without a known extension falls back to application/octet-stream.
    const std::pair<std::u16string, std::u16string> cases[] = {
        {u"Scan.PDF", u"application/pdf"},
        {u"a.b.txt", u"text/plain"},
        {u"report.docx", u"application/msword"},
        {u"sheet.XLSX", u"application/vnd.ms-excel"},
        {u"photo.JpEg", u"image/jpeg"},
        {u"scan.tif", u"image/tiff"},
        {u"data.tab", u"text/tab-separated-values"},
        {u"page.htm", u"text/html"},
        {u"meta.xmp", u"application/rdf+xml"},
        {u"scan.tiff", u"image/tiff"},
        {u"scan.heic", u"application/octet-stream"},  // not a type of the table
        {u"README", u"application/octet-stream"},     // no '.'
        {u"archive.", u"application/octet-stream"},
        {u"\u30b9\u30ad\u30e3\u30f3.png", u"image/png"},
    };
    for (const auto& [name, type] : cases) {
        EXPECT_EQ(CHttpWrapper::GetFileContentType(name), type) << generalfns::Utf16ToUtf8(name);
    }
}

TEST(ProxyDetect, LoopbackHostsGoDirect) {
    const std::pair<std::string, bool> cases[] = {
        {"127.0.0.1", true},
        {"127.5.6.7", true},
        {"[::1]", true},
        {"::1", true},
        {"[::ffff:127.0.0.1]", true},
        {"localhost", false},
        {"128.0.0.1", false},
        {"10.0.0.1", false},
        {"www.evernote.com", false},
        {"[::2]", false},
        {"", false},
    };
    for (const auto& [host, loopback] : cases) {
        EXPECT_EQ(kivo::net::IsLoopbackHost(host), loopback) << host;
    }
}

TEST(ProxyDetect, ChoosesTheFirstUsableAnswer) {
    struct Case {
        std::vector<std::string> answers;
        std::string proxy;
    };
    const Case cases[] = {
        {{}, ""},
        {{"direct://"}, ""},
        {{"http://proxy:3128"}, "http://proxy:3128"},
        {{"http://user:pw@proxy:3128", "direct://"}, "http://user:pw@proxy:3128"},
        {{"https://proxy:443"}, "https://proxy:443"},
        {{"socks://s:1080"}, "socks5h://s:1080"},
        {{"socks5://s:1080"}, "socks5h://s:1080"},
        {{"socks4://s:1080"}, "socks4a://s:1080"},
        {{"ftp://odd:21", "http://proxy:8080"}, "http://proxy:8080"},
        {{"direct://", "http://proxy:8080"}, ""},
        {{"ftp://odd:21"}, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kivo::net::ChooseProxy(c.answers), c.proxy)
            << (c.answers.empty() ? "(none)" : c.answers.front());
    }
}
