#include <gtest/gtest.h>

#include "generalfns.h"
#include "http_wrapper.h"
#include "note_fields.h"

using namespace KivoPlugin::evernote;
using namespace std::string_literals;

namespace {

std::string Utf8(const std::u16string& s) {
    return generalfns::Utf16ToUtf8(s);
}

}  // namespace

// The service takes a title of 1 to 255 characters without control
// characters, and without spaces of any kind at either end.
TEST(NoteFields, TitlesTheServiceTakes) {
    const std::u16string longName = std::u16string(300, u'a') + u".pdf";
    // 254 letters, then a character of two UTF-16 units across the limit.
    const std::u16string pairAcross = std::u16string(254, u'b') + u"\U0001F4C4.pdf";
    // The cut leaves a space at the end, which goes too.
    const std::u16string spaceAtCut = std::u16string(254, u'c') + u" d.pdf";
    const std::pair<std::u16string, std::u16string> cases[] = {
        {u"scan1.pdf", u"scan1.pdf"},
        {u"  scan1.pdf  ", u"scan1.pdf"},
        {u"\u00a0\u3000scan1.pdf\u2003", u"scan1.pdf"},
        {u"scan\t7\n.pdf", u"scan 7 .pdf"},
        {u"\x1b[1mscan.pdf"s, u"[1mscan.pdf"},
        {u"a\u2028b\u2029c\u0085d.pdf", u"a b c d.pdf"},
        {u"\u00e9t\u00e9 \u20ac.pdf", u"\u00e9t\u00e9 \u20ac.pdf"},
        {longName, std::u16string(255, u'a')},
        {pairAcross, std::u16string(254, u'b')},
        {spaceAtCut, std::u16string(254, u'c')},
        {u"   ", kUntitled},
        {u"\t\r\n", kUntitled},
        {u"", kUntitled},
    };
    for (const auto& [name, title] : cases) {
        EXPECT_EQ(Utf8(NoteTitle(name)), Utf8(title)) << Utf8(name);
    }
}

TEST(NoteFields, ResourceFileNamesTheServiceTakes) {
    const std::pair<std::u16string, std::u16string> cases[] = {
        {u" scan1.pdf ", u" scan1.pdf "},  // spaces are allowed in a file name
        {u"scan\t7\u2028.pdf", u"scan 7 .pdf"},
        {std::u16string(5000, u'x'), std::u16string(kMaxFileNameLength, u'x')},
    };
    for (const auto& [name, fileName] : cases) {
        EXPECT_EQ(Utf8(ResourceFileName(name)), Utf8(fileName)) << Utf8(name).substr(0, 40);
    }
}

TEST(NoteFields, MimeTypesTheServiceTakes) {
    const std::pair<const char*, bool> cases[] = {
        {"image/tiff", true},
        {"application/vnd.oasis.opendocument.text", true},
        {"application/rdf+xml", true},
        {"a/b", true},
        {"*/*", false},
        {"image/", false},
        {"/tiff", false},
        {"image", false},
        {"image/ti ff", false},
        {"x-1/y", false},  // the type is letters only
        {"", false},
    };
    for (const auto& [mime, taken] : cases) {
        EXPECT_EQ(IsEdamMime(mime), taken) << mime;
        EXPECT_EQ(EdamMime(mime), taken ? mime : "application/octet-stream") << mime;
    }
    EXPECT_FALSE(IsEdamMime("a/" + std::string(254, 'b')));
}

// Every type the plug-ins name a file by is one the service takes, and TIFF
// scans are images under either extension.
TEST(NoteFields, EveryFileTypeIsOneTheServiceTakes) {
    const char16_t* names[] = {
        u"a.csv",  u"a.tsv", u"a.tab",     u"a.htm",      u"a.html", u"a.doc",  u"a.docx",
        u"a.ods",  u"a.odt", u"a.rtf",     u"a.sxw",      u"a.txt",  u"a.log",  u"a.xls",
        u"a.xlsx", u"a.ppt", u"a.pps",     u"a.pdf",      u"a.jpg",  u"a.jpeg", u"a.gif",
        u"a.png",  u"a.bmp", u"a.tif",     u"a.tiff",     u"a.wpd",  u"a.xml",  u"a.opf",
        u"a.css",  u"a.xmp", u"a.unknown", u"noextension"};
    for (const char16_t* name : names) {
        const std::string type = Utf8(CHttpWrapper::GetFileContentType(name));
        EXPECT_TRUE(IsEdamMime(type)) << Utf8(name) << ": " << type;
    }
    EXPECT_EQ(Utf8(CHttpWrapper::GetFileContentType(u"scan3.tiff")), "image/tiff");
    EXPECT_EQ(Utf8(CHttpWrapper::GetFileContentType(u"SCAN3.TIF")), "image/tiff");
}
