/*
 * Finds a MIME type from a file's name alone, without opening the file. The text after the last
 * dot is lower-cased and compared with the table from top to bottom. A name without a dot, or with
 * an extension that is not listed, gets the generic binary type.
 */
#include <algorithm>
#include <string_view>

#include "http_wrapper.h"

namespace {

// Extensions must be written in lower case and without the dot, because the lookup changes only
// the file name's side. The views point at string literals, which live as long as the program.
struct ContentTypeRow {
    std::u16string_view extension;
    std::u16string_view type;
};

// In the order they are compared; the first equal extension wins.
constexpr ContentTypeRow kContentTypes[] = {
    {u"csv", u"text/csv"},
    {u"tsv", u"text/tab-separated-values"},
    {u"tab", u"text/tab-separated-values"},
    {u"htm", u"text/html"},
    {u"html", u"text/html"},
    {u"doc", u"application/msword"},
    {u"docx", u"application/msword"},
    {u"ods", u"application/x-vnd.oasis.opendocument.spreadsheet"},
    {u"odt", u"application/vnd.oasis.opendocument.text"},
    {u"rtf", u"application/rtf"},
    {u"sxw", u"application/vnd.sun.xml.writer"},
    {u"txt", u"text/plain"},
    {u"log", u"text/plain"},
    {u"xls", u"application/vnd.ms-excel"},
    {u"xlsx", u"application/vnd.ms-excel"},
    {u"ppt", u"application/vnd.ms-powerpoint"},
    {u"pps", u"application/vnd.ms-powerpoint"},
    {u"pdf", u"application/pdf"},
    {u"jpg", u"image/jpeg"},
    {u"jpeg", u"image/jpeg"},
    {u"gif", u"image/gif"},
    {u"png", u"image/png"},
    {u"bmp", u"image/bmp"},
    {u"tif", u"image/tiff"},
    {u"tiff", u"image/tiff"},
    {u"wpd", u"application/wordperfect"},
    {u"xml", u"application/xml"},
    {u"opf", u"application/opf"},
    {u"css", u"text/css"},
    {u"xmp", u"application/rdf+xml"},
};

// Services refuse "*/*" as a resource's type; this is the generic one they take.
constexpr std::u16string_view kUnknownType = u"application/octet-stream";

}  // namespace

// A dot in a folder name does no harm: "dir.d/readme" yields "d/readme", which equals no row.
std::u16string CHttpWrapper::GetFileContentType(const std::u16string& filename) {
    std::size_t dot = filename.rfind(u'.');
    if (dot == std::u16string::npos) {
        return std::u16string(kUnknownType);
    }
    // For a name ending in a dot this is substr at the very end, which gives an empty string
    // rather than throwing.
    std::u16string extension = filename.substr(dot + 1);
    // ASCII letters only, so the result does not depend on the locale: "Report.PDF" becomes "pdf"
    // and matches application/pdf.
    std::transform(extension.begin(), extension.end(), extension.begin(), [](char16_t c) {
        return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c - u'A' + u'a') : c;
    });
    for (const ContentTypeRow& row : kContentTypes) {
        if (row.extension == extension) {
            return std::u16string(row.type);
        }
    }
    return std::u16string(kUnknownType);
}
