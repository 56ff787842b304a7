// The Evernote stand-in's checks: OAuth 1.0a signatures and what the service
// accepts in a new note.
#include <gtest/gtest.h>

#include "digests.h"
#include "enml_check.h"
#include "evernote_test_notes.h"
#include "note_rules.h"
#include "oauth1.h"
#include "signed_request.h"
#include "text_codec.h"

namespace kivo::standin::evernote {
namespace {

using test::Enml;

TEST(EvernoteStandinSignature, BaseStringOfTheWorkedExample) {
    // RFC 5849 3.4.1.1: query, Authorization header and form body together.
    NameValueList parameters = *ParseFormEncoded("b5=%3D%253D&a3=a&c%40=&a2=r%20b");
    // "c2" has no equals sign and still has to be kept, as a name with an empty value, and "+" has
    // to become a space. The expected text shows both, as c2%3D and as 2%2520q.
    NameValueList body = *ParseFormEncoded("c2&a3=2+q");
    // The lists are simply joined, in no sorted order. SignatureBaseString has to sort them
    // itself, by name and then by value: a3 occurs twice, and "2 q" is expected ahead of "a"
    // although "a" came first.
    parameters.insert(parameters.end(), body.begin(), body.end());
    // The signature is put in the list on purpose. It is missing from the expected text, so
    // SignatureBaseString has to leave it out; a signature cannot cover itself.
    NameValueList header = {{"oauth_consumer_key", "9djdj82h48djs9d2"},
                            {"oauth_token", "kkg2d1bg8f75shh5"},
                            {"oauth_signature_method", "HMAC-SHA1"},
                            {"oauth_timestamp", "137131201"},
                            {"oauth_nonce", "7d8f3e4a"},
                            {"oauth_signature", "djosJKDKJSD8743243%2Fjdk33klY%3D"}};
    parameters.insert(parameters.end(), header.begin(), header.end());
    // Values are encoded twice. b5 arrives as %3D%253D and is decoded to =%3D, encoded back to
    // %3D%253D, and then encoded again with the whole parameter string, which gives %253D%25253D.
    EXPECT_EQ(
        SignatureBaseString("POST", BaseStringUri("http", "example.com", "/request"), parameters),
        "POST&http%3A%2F%2Fexample.com%2Frequest&a2%3Dr%2520b%26a3%3D2%2520q%26a3%3Da%26b5%3D"
        "%253D%25253D%26c%2540%3D%26c2%3D%26oauth_consumer_key%3D9djdj82h48djs9d2%26oauth_"
        "nonce%3D7d8f3e4a%26oauth_signature_method%3DHMAC-SHA1%26oauth_timestamp%3D13713120"
        "1%26oauth_token%3Dkkg2d1bg8f75shh5");
}

// Client and service each derive this address on their own, so a difference in spelling would
// break the signature. Scheme and host are lowered and the path keeps its case and its escapes.
// Port 80 is dropped for http and port 443 for https, while 8080 stays.
TEST(EvernoteStandinSignature, BaseStringUriKeepsOnlyOtherPorts) {
    EXPECT_EQ(BaseStringUri("HTTP", "EXAMPLE.COM:80", "/r%20v/X"), "http://example.com/r%20v/X");
    EXPECT_EQ(BaseStringUri("https", "www.example.net:8080", "/"), "https://www.example.net:8080/");
    EXPECT_EQ(BaseStringUri("https", "127.0.0.1:443", "/oauth"), "https://127.0.0.1/oauth");
}

TEST(EvernoteStandinSignature, HmacSha1OfTheIntroductionExample) {
    // RFC 5849 1.2.
    NameValueList parameters = {{"file", "vacation.jpg"},
                                {"size", "original"},
                                {"oauth_consumer_key", "dpf43f3p2l4k3l03"},
                                {"oauth_token", "nnpp935s01sl7vtp"},
                                {"oauth_signature_method", "HMAC-SHA1"},
                                {"oauth_timestamp", "137131202"},
                                {"oauth_nonce", "chapoH"}};
    // This list carries no oauth_signature and is not in name order, so the result rests on the
    // sorting alone.
    std::string base = SignatureBaseString(
        "GET", BaseStringUri("http", "photos.example.net", "/photos"), parameters);
    // The consumer secret is passed first and the token secret second; swapping them makes another
    // key. The result is plain Base64, so whoever sends it must percent-encode its slash and
    // equals sign.
    EXPECT_EQ(HmacSha1Signature(base, "kd94hf93k423kf44", "pfsferu6ol9j7j98"),
              "MdpQcU8iPSUjWoN/UDMsK2sui9I=");
}

// ReadOAuthQuery looks at the form of the protocol parameters and not at their truth: a signature
// of "x" and a timestamp of 5 pass here. Whether a timestamp is recent is left to
// TimestampIsFresh.
TEST(EvernoteStandinOAuthQuery, ProtocolParametersAreCheckedFirst) {
    // Holds no oauth_version, so the first case shows that it may be left out and the next two
    // that, when given, 1.0 is taken and 2.0 is not.
    const std::string signedPart =
        "oauth_consumer_key=k&oauth_nonce=1&oauth_signature_method=HMAC-SHA1&"
        "oauth_timestamp=5&oauth_signature=x";
    struct Case {
        std::string query;
        std::string problem;  // empty: accepted
    };
    // A second oauth_nonce is refused even though its value differs from the first, so no rule is
    // needed for which one counts. Absent parameters are reported together, joined by %26, because
    // the list is itself one value inside a form-encoded reply.
    const Case cases[] = {
        {signedPart, ""},
        {signedPart + "&oauth_version=1.0", ""},
        {signedPart + "&oauth_version=2.0", "oauth_problem=version_rejected"},
        {signedPart + "&oauth_nonce=2", "oauth_problem=parameter_rejected"},
        {"oauth_consumer_key=k&oauth_nonce=1&oauth_signature_method=PLAINTEXT&"
         "oauth_timestamp=5&oauth_signature=x",
         "oauth_problem=signature_method_rejected"},
        {"oauth_consumer_key=k&oauth_signature=x",
         "oauth_problem=parameter_absent&oauth_parameters_absent="
         "oauth_signature_method%26oauth_timestamp%26oauth_nonce"},
        {signedPart + "&x=%zz", "oauth_problem=parameter_rejected"},
    };
    for (const Case& c : cases) {
        std::string problem;
        bool accepted = ReadOAuthQuery(c.query, problem).has_value();
        EXPECT_EQ(accepted, c.problem.empty()) << c.query;
        // Compares the beginning only, so a refusal may add details after its code. For an
        // accepted query the expected text is empty and this check holds whatever the problem
        // string contains.
        EXPECT_TRUE(problem.starts_with(c.problem)) << c.query << " → " << problem;
    }
    // With a window of 600 seconds, 1000 seen at 1500 is 500 old and passes, while at 1601 it is
    // 601 old and fails. The window also runs forward: 2101 is 601 ahead of 1500. "1e3" fails at
    // time 1000, so it is not read as the number 1000.
    EXPECT_TRUE(TimestampIsFresh("1000", 1500, 600));
    EXPECT_FALSE(TimestampIsFresh("1000", 1601, 600));
    EXPECT_FALSE(TimestampIsFresh("2101", 1500, 600));
    EXPECT_FALSE(TimestampIsFresh("1e3", 1000, 600));
}

TEST(EvernoteStandinSignedRequest, TheWorkedExampleFromItsThreePlaces) {
    // RFC 5849 3.4.1.1 as sent: query, Authorization header (with a realm) and form body.
    std::string problem;
    // The three strings are the query, the Authorization field and the form body, in that order.
    // The result holds the protocol parameters by name in `oauth` and the whole list to be signed
    // in `all`. The realm must not reach `all`, as the base string below has no trace of it.
    std::optional<OAuthQuery> request = CollectSignedParameters(
        {"b5=%3D%253D&a3=a&c%40=&a2=r%20b",
         "OAuth realm=\"Example\", oauth_consumer_key=\"9djdj82h48djs9d2\", "
         "oauth_token=\"kkg2d1bg8f75shh5\", oauth_signature_method=\"HMAC-SHA1\", "
         "oauth_timestamp=\"137131201\", oauth_nonce=\"7d8f3e4a\", "
         "oauth_signature=\"djosJKDKJSD8743243%2Fjdk33klY%3D\"",
         "c2&a3=2+q"},
        problem);
    // Has to stop the test here, because the lines below dereference the result.
    ASSERT_TRUE(request) << problem;
    // Header values are percent-decoded once on reading: %2F becomes a slash and %3D an equals
    // sign. Without that, a comparison with a freshly computed Base64 signature would fail.
    EXPECT_EQ(request->oauth["oauth_signature"], "djosJKDKJSD8743243/jdk33klY=");
    // The same text as in BaseStringOfTheWorkedExample, where the parameters are put together by
    // hand, so reading them from a raw request must lose and add nothing.
    EXPECT_EQ(
        SignatureBaseString("POST", BaseStringUri("http", "example.com", "/request"), request->all),
        "POST&http%3A%2F%2Fexample.com%2Frequest&a2%3Dr%2520b%26a3%3D2%2520q%26a3%3Da%26b5%3D"
        "%253D%25253D%26c%2540%3D%26c2%3D%26oauth_consumer_key%3D9djdj82h48djs9d2%26oauth_"
        "nonce%3D7d8f3e4a%26oauth_signature_method%3DHMAC-SHA1%26oauth_timestamp%3D13713120"
        "1%26oauth_token%3Dkkg2d1bg8f75shh5");
}

TEST(EvernoteStandinSignedRequest, TheSignatureHoldsWhereverTheParametersAre) {
    // RFC 5849 1.2's signed request, its parameters moved between the three places.
    const std::string protocol =
        "oauth_consumer_key=\"dpf43f3p2l4k3l03\",oauth_token=\"nnpp935s01sl7vtp\","
        "oauth_signature_method=\"HMAC-SHA1\",oauth_timestamp=\"137131202\","
        "oauth_nonce=\"chapoH\"";
    // The signature is a fixed value and is not computed again for the cases. It can match only if
    // the collected parameters come to the same set wherever they were sent.
    const std::string header =
        "OAuth " + protocol + ",oauth_signature=\"MdpQcU8iPSUjWoN%2FUDMsK2sui9I%3D\"";
    const std::string inQuery =
        "oauth_consumer_key=dpf43f3p2l4k3l03&oauth_token=nnpp935s01sl7vtp&oauth_signature_method="
        "HMAC-SHA1&oauth_timestamp=137131202&oauth_nonce=chapoH&oauth_signature="
        "MdpQcU8iPSUjWoN%2FUDMsK2sui9I%3D";
    // kDiffers means that the request could be read but its signature does not fit; kRejected
    // means that CollectSignedParameters gave nothing back, so there is no signature to compare.
    enum class Outcome { kHolds, kDiffers, kRejected };
    struct Case {
        std::string query;
        std::string authorization;
        std::string form;
        Outcome outcome;
    };
    // The sixth case varies the header's spelling: a lower-case scheme, a realm, and spaces around
    // commas and the equals sign. Among the rejected ones, the repeated oauth_nonce has the same
    // value in both places, so even an exact copy is refused.
    const Case cases[] = {
        {"file=vacation.jpg&size=original&" + inQuery, "", "", Outcome::kHolds},
        {"file=vacation.jpg&size=original", header, "", Outcome::kHolds},
        {"", header, "file=vacation.jpg&size=original", Outcome::kHolds},
        {"size=original", header, "file=vacation.jpg", Outcome::kHolds},
        {"", "", "file=vacation.jpg&size=original&" + inQuery, Outcome::kHolds},
        {"file=vacation.jpg&size=original",
         "oauth  realm=\"Photos\" , " + protocol +
             " ,oauth_signature = "
             "\"MdpQcU8iPSUjWoN%2FUDMsK2sui9I%3D\"",
         "", Outcome::kHolds},
        // Another scheme carries no parameters of ours.
        {"file=vacation.jpg&size=original&" + inQuery, "Basic a2l2bzpzZWNyZXQ=", "",
         Outcome::kHolds},
        {"file=vacation.jpg&size=large", header, "", Outcome::kDiffers},
        {"file=vacation.jpg", header, "", Outcome::kDiffers},
        // A protocol parameter in two places.
        {"file=vacation.jpg&size=original&oauth_nonce=chapoH", header, "", Outcome::kRejected},
        {"file=vacation.jpg&size=original", header, "oauth_token=nnpp935s01sl7vtp",
         Outcome::kRejected},
        {"file=vacation.jpg&size=original", header + ",oauth_signature=\"x\"", "",
         Outcome::kRejected},
        // Headers that cannot be read.
        {"", "OAuth oauth_consumer_key=dpf43f3p2l4k3l03", "", Outcome::kRejected},
        {"", "OAuth " + protocol + " oauth_signature=\"x\"", "", Outcome::kRejected},
        {"", "OAuth oauth_nonce=\"ab%zz\"", "", Outcome::kRejected},
        {"", "OAuth oauth_nonce=\"unclosed", "", Outcome::kRejected},
        {"", "OAuth =\"x\"", "", Outcome::kRejected},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query + " | " + c.authorization + " | " + c.form);
        std::string problem;
        std::optional<OAuthQuery> request =
            CollectSignedParameters({c.query, c.authorization, c.form}, problem);
        ASSERT_EQ(request.has_value(), c.outcome != Outcome::kRejected) << problem;
        if (!request) {
            // Repeated parameters and unreadable headers share one problem code, so a client
            // cannot tell them apart by the code alone.
            EXPECT_TRUE(problem.starts_with("oauth_problem=parameter_rejected")) << problem;
            continue;
        }
        // Method, address and both secrets stay the same for all cases, so a mismatch can come
        // only from the parameters collected.
        std::string expected = HmacSha1Signature(
            SignatureBaseString("GET", BaseStringUri("http", "photos.example.net", "/photos"),
                                request->all),
            "kd94hf93k423kf44", "pfsferu6ol9j7j98");
        // Compares two truth values, so a kDiffers case fails the test if its signature happens to
        // match.
        EXPECT_EQ(expected == request->oauth["oauth_signature"], c.outcome == Outcome::kHolds);
    }
}

// Two results must be kept apart. An empty list means that the field brings no parameters, as with
// another scheme, an empty field or a realm alone; nullopt means an OAuth field that cannot be
// read, which has to refuse the request.
TEST(EvernoteStandinSignedRequest, AuthorizationFields) {
    struct Case {
        std::string field;
        std::optional<NameValueList> parameters;
    };
    // "t+1" keeps its plus sign: header values are percent-decoded but are not form data, where
    // the plus would turn into a space. Values need quotes, and a comma may stand neither first
    // nor last.
    const Case cases[] = {
        {"OAuth oauth_nonce=\"a%20b\", x=\"\"", NameValueList{{"oauth_nonce", "a b"}, {"x", ""}}},
        {"OAuth realm=\"r\"", NameValueList{}},
        {"OAuth", NameValueList{}},
        {"OAUTH oauth_token=\"t+1\"", NameValueList{{"oauth_token", "t+1"}}},
        {"Bearer abc", NameValueList{}},
        {"", NameValueList{}},
        {"OAuth oauth_token=t", std::nullopt},
        {"OAuth oauth_token=\"t\",", std::nullopt},
        {"OAuth ,oauth_token=\"t\"", std::nullopt},
        {"OAuth oauth token=\"t\"", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseOAuthAuthorization(c.field), c.parameters) << c.field;
    }
}

TEST(EvernoteStandinNoteRules, Titles) {
    struct Case {
        std::string title;
        bool valid;
    };
    // The limit of 255 counts characters and not bytes: replacing one x by a two-byte letter makes
    // 256 bytes and is still accepted. Spaces are allowed inside but not at either end, and a
    // no-break space counts as one at the start.
    const Case cases[] = {
        {"scan1.pdf", true},
        {"a", true},
        {"two  spaces inside", true},
        {std::string(255, 'x'), true},
        {std::string(256, 'x'), false},
        {std::string(255, 'x').replace(0, 1, "\xc3\xa9"), true},  // 255 characters, 256 bytes
        {"", false},
        {" leading", false},
        {"trailing ", false},
        {"\xc2\xa0nbsp first", false},
        {"tab\tinside", false},
        {"line\xe2\x80\xa8separator", false},
        {"del\x7f", false},
        {"bad \xff utf8", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TitleIsValid(c.title), c.valid) << c.title;
    }
}

TEST(EvernoteStandinNoteRules, MimeTypesAndStringAttributes) {
    // The subtype may hold dots, hyphens and plus signs. "app1/pdf" below shows that a digit is
    // refused in the part before the slash.
    for (const char* good : {"application/pdf", "image/jpeg", "application/octet-stream",
                             "application/vnd.ms-excel", "image/svg+xml", "a/b"}) {
        EXPECT_TRUE(MimeIsValid(good)) << good;
    }
    // A type with parameters, such as a charset, is refused as a whole and is not cut down to its
    // bare type.
    for (const char* bad :
         {"*/*", "application", "/pdf", "image/", "text/plain; charset=x", "app1/pdf", "ab"}) {
        EXPECT_FALSE(MimeIsValid(bad)) << bad;
    }
    EXPECT_TRUE(StringAttributeIsValid("scan 1.pdf"));
    // 4096 is the last length accepted and 4097 the first refused. The empty string is refused
    // too, so an attribute without a value has to be left unset.
    EXPECT_TRUE(StringAttributeIsValid(std::string(4096, 'n')));
    EXPECT_FALSE(StringAttributeIsValid(std::string(4097, 'n')));
    EXPECT_FALSE(StringAttributeIsValid(""));
    EXPECT_FALSE(StringAttributeIsValid("two\nlines.pdf"));
    EXPECT_FALSE(StringAttributeIsValid("para\xe2\x80\xa9.pdf"));
}

TEST(EvernoteStandinEnml, DocumentAndMediaChecks) {
    const std::string hash = HexLower(Md5("%PDF-1.4 scan"));
    // EnmlProblem finds a note's resources by the lower-case hex MD5 of their bytes and compares
    // the type stored here with the one en-media names.
    const std::map<std::string, std::string> resources = {{hash, "application/pdf"}};
    const std::string doctype =
        "<!DOCTYPE en-note SYSTEM \"http://xml.evernote.com/pub/enml2.dtd\">";
    struct Case {
        std::string content;
        std::string problem;  // part of the refusal; empty: accepted
    };
    // "&nbsp;" is accepted though the document declares no such entity, while a document with
    // declarations of its own is refused. The en-media cases go step by step: 32 capital letters
    // fail on form, 32 small ones have the form but match no resource, and the right hash with
    // another type fails on the type.
    const Case cases[] = {
        {Enml("application/pdf", hash), ""},
        {"<?xml version=\"1.0\"?>" + doctype + "<en-note><div>&nbsp;text</div></en-note>", ""},
        {doctype + "<en-note/>", "XML declaration"},
        {"<?xml version=\"1.0\"?><en-note/>", "DOCTYPE"},
        {"<?xml version=\"1.0\"?><!DOCTYPE en-note SYSTEM \"http://example.com/enml2.dtd\">"
         "<en-note/>",
         "DOCTYPE"},
        {"<?xml version=\"1.0\"?>" + doctype + "<note/>", "root"},
        {"<?xml version=\"1.0\"?>" + doctype + "<en-note><br></en-note>", "Line 1"},
        {"<?xml version=\"1.0\"?><!DOCTYPE en-note SYSTEM "
         "\"http://xml.evernote.com/pub/enml2.dtd\" [<!ENTITY x \"y\">]><en-note>&x;</en-note>",
         "internal"},
        {"<?xml version=\"1.0\"?>" + doctype + "<en-note><script>x</script></en-note>", "script"},
        {"<?xml version=\"1.0\"?>" + doctype + "<en-note><p onclick=\"x\"/></en-note>", "onclick"},
        {Enml("application/pdf", std::string(32, 'A')), "32 lower-case"},
        {Enml("application/pdf", std::string(32, 'a')), "names no resource"},
        {Enml("image/jpeg", hash), "differs"},
        {"<?xml version=\"1.0\"?>" + doctype + "<en-note><en-media hash=\"" + hash +
             "\"/></en-note>",
         "\"type\" is required"},
    };
    for (const Case& c : cases) {
        // No value means that the content is accepted; otherwise the text says what is wrong, and
        // the cases look for a part of it so that its wording can change.
        std::optional<std::string> problem = EnmlProblem(c.content, resources);
        if (c.problem.empty()) {
            EXPECT_FALSE(problem) << c.content << " → " << problem.value_or("");
        } else {
            ASSERT_TRUE(problem) << c.content;
            EXPECT_NE(problem->find(c.problem), std::string::npos) << *problem;
        }
    }
}

// The note the plug-in makes of a scan.
edam::Note NoteWithFile(const std::string& body) {
    return test::NoteOf("scan1.pdf", "application/pdf", body);
}

TEST(EvernoteStandinNoteRules, WhatANewNoteIsRefusedFor) {
    // The limit is small so that 65 bytes are enough to pass it, while the usual body of 13 bytes
    // stays well below.
    const NoteLimits limits{.maxResourceSize = 64, .defaultNotebookGuid = "nb-1"};
    // "no body" clears just the Thrift flag and leaves the bytes in place, so the check must go by
    // the flag. "size" claims 3 bytes for a body of 13.
    const test::NoteRefusalCase cases[] = {
        {"title", [](edam::Note& n) { n.__set_title(" scan"); },
         edam::EDAMErrorCode::BAD_DATA_FORMAT, "Note.title"},
        {"no body", [](edam::Note& n) { n.resources[0].data.__isset.body = false; },
         edam::EDAMErrorCode::DATA_REQUIRED, "Resource.data"},
        {"size", [](edam::Note& n) { n.resources[0].data.__set_size(3); },
         edam::EDAMErrorCode::BAD_DATA_FORMAT, "Resource.data.size"},
        {"hash", [](edam::Note& n) { n.resources[0].data.__set_bodyHash(Md5("other")); },
         edam::EDAMErrorCode::BAD_DATA_FORMAT, "Resource.data.bodyHash"},
        {"mime", [](edam::Note& n) { n.resources[0].__set_mime("*/*"); },
         edam::EDAMErrorCode::BAD_DATA_FORMAT, "Resource.mime"},
        {"file name", [](edam::Note& n) { n.resources[0].attributes.__set_fileName("a\nb.pdf"); },
         edam::EDAMErrorCode::BAD_DATA_FORMAT, "ResourceAttributes.fileName"},
        {"too large",
         [](edam::Note& n) {
             std::string big(65, 'x');
             n.resources[0].data.__set_body(big);
             // Size and hash are set to fit the new body, or the note could be refused as badly
             // formed before its 65 bytes are held against the limit of 64. The parameter is the
             // same as for a wrong size, so the code is what tells the two apart.
             n.resources[0].data.__set_size(65);
             n.resources[0].data.__set_bodyHash(Md5(big));
         },
         edam::EDAMErrorCode::LIMIT_REACHED, "Resource.data.size"},
        {"content", [](edam::Note& n) { n.__set_content("<en-note/>"); },
         edam::EDAMErrorCode::ENML_VALIDATION, ""},
    };
    // The unchanged note has to pass first; otherwise the refusals below would not prove that the
    // changes caused them.
    ASSERT_FALSE(CheckNewNote(NoteWithFile("%PDF-1.4 scan"), limits));
    for (const test::NoteRefusalCase& c : cases) {
        // A new note for each case keeps one change from spilling into the next.
        edam::Note note = NoteWithFile("%PDF-1.4 scan");
        c.change(note);
        std::optional<NoteRefusal> refusal = CheckNewNote(note, limits);
        ASSERT_TRUE(refusal) << c.what;
        EXPECT_EQ(refusal->kind, NoteRefusal::kUser) << c.what;
        EXPECT_EQ(refusal->code, c.code) << c.what;
        // An empty parameter in a case means that it is not compared, not that it is expected to
        // be empty.
        if (!c.parameter.empty()) {
            EXPECT_EQ(refusal->parameter, c.parameter) << c.what;
        }
    }
    edam::Note elsewhere = NoteWithFile("%PDF-1.4 scan");
    // Any notebook but the default "nb-1" is unknown here. This is reported as kNotFound and not
    // as kUser, so a caller has to look at the kind before it reads the code.
    elsewhere.__set_notebookGuid("nb-2");
    std::optional<NoteRefusal> refusal = CheckNewNote(elsewhere, limits);
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->kind, NoteRefusal::kNotFound);
    EXPECT_EQ(refusal->parameter, "Note.notebookGuid");
}

}  // namespace
}  // namespace kivo::standin::evernote
