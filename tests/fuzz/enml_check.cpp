// The Evernote stand-in's ENML check, over content a client sends. Whatever
// the content, the check ends with a verdict; the note body the plug-in
// writes passes it for every type the service accepts, and so does any text
// written as proper ENML.
#include <fuzzer/FuzzedDataProvider.h>

#include <cctype>
#include <map>

#include "EvernoteUploaderCLR.h"
#include "enml_check.h"
#include "fuzz_support.h"
#include "generalfns.h"
#include "text_codec.h"

namespace {

using kivo::standin::evernote::EnmlProblem;

constexpr char kHead[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
    "<!DOCTYPE en-note SYSTEM \"http://xml.evernote.com/pub/enml2.dtd\">";

std::string LowerHex(std::string_view bytes) {
    std::string out;
    for (char c : bytes) {
        out += generalfns::char2Hex(c);
    }
    return out;
}

// A MIME type of the form the service accepts: letters "/" letters, digits, ._+-
std::string MimeType(std::string_view raw) {
    std::string type, subtype;
    std::size_t slash = raw.find('/');
    for (char c : raw.substr(0, slash)) {
        if (std::isalpha(static_cast<unsigned char>(c))) {
            type += c;
        }
    }
    if (slash != std::string_view::npos) {
        for (char c : raw.substr(slash + 1)) {
            if (std::isalnum(static_cast<unsigned char>(c)) ||
                std::string_view("._+-").find(c) != std::string_view::npos) {
                subtype += c;
            }
        }
    }
    return (type.empty() ? "application" : type) + "/" + (subtype.empty() ? "pdf" : subtype);
}

// Characters XML allows, with markup characters escaped.
std::string XmlText(std::string_view raw) {
    std::u16string text = generalfns::Utf8ToUtf16(raw);
    std::erase_if(text, [](char16_t c) {
        return (c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r') || c == 0xFFFE || c == 0xFFFF;
    });
    return kivo::standin::HtmlEscape(generalfns::Utf16ToUtf8(text));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    std::string hash = LowerHex(input.ConsumeBytesAsString(16));
    hash.resize(32, '0');
    const std::string mime = MimeType(input.ConsumeRandomLengthString(40));
    const std::string text = input.ConsumeRandomLengthString(200);
    const std::string content = input.ConsumeRemainingBytesAsString();

    // Any content, judged against a note with one PDF.
    const std::map<std::string, std::string> pdf = {
        {"5d41402abc4b2a76b9719d911017c592", "application/pdf"}};
    if (!EnmlProblem(content, pdf)) {
        FUZZ_CHECK(content.starts_with("<?xml"));
    }

    // The plug-in's note body, and a hash that names no resource.
    const std::string body = KivoPlugin::NoteContent(mime, hash);
    FUZZ_CHECK(!EnmlProblem(body, {{hash, mime}}));
    FUZZ_CHECK(EnmlProblem(body, pdf) || hash == pdf.begin()->first);

    // Text of any characters, escaped.
    FUZZ_CHECK(!EnmlProblem(std::string(kHead) + "<en-note>" + XmlText(text) + "</en-note>", {}));
    return 0;
}
