/*
 * Judges note content with libxml2 and answers with the first problem found, or nullopt when there
 * is none. EnmlProblem works from the outside in: the opening characters, well-formedness, the
 * document type, then the root element, each step relying on what the earlier ones established.
 * CheckElements then walks the tree depth first and passes each en-media it reaches to
 * CheckEnMedia, which compares it with the caller's resource map. The DTD itself is not loaded, so
 * the two name tables stand in for its exclusions.
 */
#include "enml_check.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <array>
#include <memory>
#include <mutex>

namespace kivo::standin::evernote {
namespace {

// Compared character for character with the SYSTEM identifier, so an https address or a trailing
// space is refused.
constexpr std::string_view kEnmlDtd = "http://xml.evernote.com/pub/enml2.dtd";

// Elements the ENML document type leaves out of XHTML.
constexpr std::array<std::string_view, 37> kProhibitedElements = {
    "applet",    "base",     "basefont", "bgsound",  "blink",    "body",     "button", "dir",
    "embed",     "fieldset", "form",     "frame",    "frameset", "head",     "html",   "iframe",
    "ilayer",    "input",    "isindex",  "label",    "layer",    "legend",   "link",   "marquee",
    "menu",      "meta",     "noframes", "noscript", "object",   "optgroup", "option", "param",
    "plaintext", "script",   "select",   "style",    "textarea"};

// Exact, case-sensitive names; event handlers are not listed because CheckElements refuses them by
// their "on" prefix.
constexpr std::array<std::string_view, 6> kProhibitedAttributes = {"id",   "class",  "accesskey",
                                                                   "data", "dynsrc", "tabindex"};

// Turns a null libxml2 string into an empty one, so that an absent name or identifier simply fails
// the comparisons below.
std::string Text(const xmlChar* text) {
    return text != nullptr ? reinterpret_cast<const char*>(text) : "";
}

bool IsLowerHex32(std::string_view text) {
    return text.size() == 32 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// Checks one en-media in a fixed order: both attributes present, hash well formed, hash known,
// type equal to the resource's.
std::optional<std::string> CheckEnMedia(xmlNode* node,
                                        const std::map<std::string, std::string>& types) {
    // Presence is tested apart from the value: hash="" passes here and is refused below for its
    // length, with a different message.
    for (const char* required : {"type", "hash"}) {
        if (xmlHasProp(node, reinterpret_cast<const xmlChar*>(required)) == nullptr) {
            return std::string("Attribute \"") + required +
                   "\" is required and must be specified for element type \"en-media\".";
        }
    }
    // xmlGetProp returns an allocated copy that the caller must release. xmlFree is itself a
    // function pointer variable, hence decltype without the & used for xmlFreeDoc.
    std::unique_ptr<xmlChar, decltype(xmlFree)> type(
        xmlGetProp(node, reinterpret_cast<const xmlChar*>("type")), xmlFree);
    std::unique_ptr<xmlChar, decltype(xmlFree)> hash(
        xmlGetProp(node, reinterpret_cast<const xmlChar*>("hash")), xmlFree);
    std::string typeText = Text(type.get());
    std::string hashText = Text(hash.get());
    // The form is checked before the lookup, so an upper-case MD5 is reported as badly written and
    // not as an unknown resource.
    if (!IsLowerHex32(hashText)) {
        return "Attribute \"hash\" of element type \"en-media\" must be 32 lower-case "
               "hexadecimal digits: \"" +
               hashText + "\".";
    }
    auto resource = types.find(hashText);
    if (resource == types.end()) {
        return "en-media hash \"" + hashText + "\" names no resource of the note.";
    }
    // Exact text comparison: image/jpg in the note against image/jpeg in the map is a problem.
    if (resource->second != typeText) {
        return "en-media type \"" + typeText + "\" differs from the type of its resource, \"" +
               resource->second + "\".";
    }
    return std::nullopt;
}

// Covers node, its following siblings and all their descendants, stopping at the first problem. A
// null node, such as the children of an empty element, is valid.
std::optional<std::string> CheckElements(xmlNode* node,
                                         const std::map<std::string, std::string>& types) {
    for (; node != nullptr; node = node->next) {
        if (node->type != XML_ELEMENT_NODE) {
            continue;
        }
        std::string name = Text(node->name);
        for (std::string_view prohibited : kProhibitedElements) {
            if (name == prohibited) {
                return "Element type \"" + name + "\" must be declared.";
            }
        }
        for (xmlAttr* attribute = node->properties; attribute != nullptr;
             attribute = attribute->next) {
            std::string attributeName = Text(attribute->name);
            // The prefix catches onclick, onload and the like, along with whatever else begins
            // with "on".
            bool prohibited = attributeName.starts_with("on");
            for (std::string_view other : kProhibitedAttributes) {
                prohibited = prohibited || attributeName == other;
            }
            if (prohibited) {
                return "Attribute \"" + attributeName + "\" must be declared for element type \"" +
                       name + "\".";
            }
        }
        if (name == "en-media") {
            if (auto problem = CheckEnMedia(node, types)) {
                return problem;
            }
        }
        // Recursion comes after the element's own checks, so a parent's problem is reported before
        // its children's. Its depth follows the nesting of the content.
        if (auto problem = CheckElements(node->children, types)) {
            return problem;
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> EnmlProblem(std::string_view content,
                                       const std::map<std::string, std::string>& resourceTypes) {
    // Makes the parser's global setup run once, even when the first calls arrive on several
    // threads.
    static std::once_flag initialised;
    std::call_once(initialised, [] { xmlInitParser(); });

    // Tested on the raw text, so empty content, a leading space or a byte order mark is refused
    // before parsing.
    if (!content.starts_with("<?xml")) {
        return "The XML declaration must come first (Content is not allowed in prolog).";
    }
    std::unique_ptr<xmlParserCtxt, decltype(&xmlFreeParserCtxt)> context(xmlNewParserCtxt(),
                                                                         xmlFreeParserCtxt);
    if (!context) {
        return "The XML parser is not available.";
    }
    // No network and no outside document type: the content alone is judged.
    xmlDocPtr raw = xmlCtxtReadMemory(context.get(), content.data(),
                                      static_cast<int>(content.size()), "content.enml", "UTF-8",
                                      XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    // The document is owned separately: freeing the parser context does not free it.
    std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)> doc(raw, xmlFreeDoc);
    if (!doc || context->wellFormed == 0) {
        const xmlError* error = xmlCtxtGetLastError(context.get());
        std::string message = error != nullptr && error->message != nullptr
                                  ? error->message
                                  : "The content is not well-formed XML.";
        // libxml2 ends its messages with a newline, which would otherwise land inside the reason
        // sent back.
        while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) {
            message.pop_back();
        }
        if (error != nullptr && error->line > 0) {
            message = "Line " + std::to_string(error->line) + ": " + message;
        }
        return message;
    }
    xmlDtd* doctype = doc->intSubset;
    // A PUBLIC document type sets ExternalID and is refused even when its system address is right.
    if (doctype == nullptr || Text(doctype->name) != "en-note" ||
        Text(doctype->SystemID) != kEnmlDtd || doctype->ExternalID != nullptr) {
        return "The document type must be <!DOCTYPE en-note SYSTEM \"" + std::string(kEnmlDtd) +
               "\">.";
    }
    // Declarations between square brackets become children of the subset, so an entity defined
    // inside the note is caught here.
    if (doctype->children != nullptr) {
        return "An internal DTD subset is not allowed.";
    }
    xmlNode* root = xmlDocGetRootElement(doc.get());
    // The parser does not validate, so a correct DOCTYPE followed by an html root gets this far
    // and is refused here.
    if (root == nullptr || Text(root->name) != "en-note") {
        return "Document root element \"" + (root != nullptr ? Text(root->name) : "") +
               "\", must match DOCTYPE root \"en-note\".";
    }
    // Starting at the root puts en-note under the same attribute rules: <en-note id="x"> is a
    // problem.
    return CheckElements(root, resourceTypes);
}

}  // namespace kivo::standin::evernote
