#include "evernote_test_notes.h"

#include "digests.h"
#include "text_codec.h"

namespace kivo::standin::test {

std::string Enml(const std::string& type, const std::string& hash) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><!DOCTYPE en-note SYSTEM "
           "\"http://xml.evernote.com/pub/enml2.dtd\"><en-note>Uploaded from Evernote plugin:<br/>"
           "<en-media type=\"" +
           type + "\" hash=\"" + hash + "\"/></en-note>";
}

edam::Note NoteOf(const std::string& fileName, const std::string& mime, const std::string& body) {
    edam::Data data;
    data.__set_size(static_cast<int32_t>(body.size()));
    data.__set_bodyHash(Md5(body));
    data.__set_body(body);
    edam::ResourceAttributes attributes;
    attributes.__set_fileName(fileName);
    edam::Resource resource;
    resource.__set_mime(mime);
    resource.__set_data(data);
    resource.__set_attributes(attributes);
    edam::Note note;
    note.__set_title(fileName);
    note.__set_resources({resource});
    note.__set_content(Enml(mime, HexLower(Md5(body))));
    return note;
}

}  // namespace kivo::standin::test
