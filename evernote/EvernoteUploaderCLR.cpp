#include "EvernoteUploaderCLR.h"

#include <openssl/evp.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <vector>

#include "component_loader.h"
#include "evernote_abi.h"
#include "evernote_service.h"
#include "generalfns.h"
#include "note_fields.h"

namespace KivoPlugin {
namespace {

using generalfns::Utf16ToUtf8;
using generalfns::Utf8ToUtf16;

// The service takes a resource's size as a signed 32-bit value.
constexpr std::uint64_t kLargestFile = 0x7FFFFFFF;

struct EdamApi {
    KivoPlugin::ComponentPtr component;
    PFN_EdamGetUserUrls getUserUrls = nullptr;
    PFN_EdamCreateNote createNote = nullptr;
    PFN_EdamFree release = nullptr;
};

bool LoadEdam(EdamApi& api, std::string& error) {
    api.component = CComponentLoader::Instance().Load(
        "Evernote, Version=1.25.0.0, Culture=neutral, PublicKeyToken=null", &error);
    if (!api.component) {
        return false;
    }
    api.getUserUrls =
        reinterpret_cast<PFN_EdamGetUserUrls>(api.component->Symbol("EdamGetUserUrls"));
    api.createNote = reinterpret_cast<PFN_EdamCreateNote>(api.component->Symbol("EdamCreateNote"));
    api.release = reinterpret_cast<PFN_EdamFree>(api.component->Symbol("EdamFree"));
    if (!api.getUserUrls || !api.createNote || !api.release) {
        error = "The Evernote component is incomplete.";
        return false;
    }
    return true;
}

std::string Md5Hex(const std::vector<unsigned char>& content, unsigned char (&digest)[16]) {
    unsigned int length = 0;
    EVP_Digest(content.data(), content.size(), digest, &length, EVP_md5(), nullptr);
    std::string out;
    for (unsigned char b : digest) {
        out += generalfns::char2Hex(static_cast<char>(b));
    }
    return out;
}

}  // namespace

std::string NoteContent(const std::string& mime, const std::string& md5Hex) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
           "<!DOCTYPE en-note SYSTEM \"http://xml.evernote.com/pub/enml2.dtd\">"
           "<en-note>Uploaded from Evernote plugin:<br/>"
           "<en-media type=\"" +
           mime + "\" hash=\"" + md5Hex + "\"/></en-note>";
}

std::int32_t EvernoteUploaderCLR::UploadToEvernote(const EvernoteArgs& args) {
    auto fail = [this](std::int32_t code, const std::string& message) {
        m_EvernoteResponse.evernoteErrorCode = code;
        m_EvernoteResponse.StrErrorString = Utf8ToUtf16(message);
        return 0;
    };
    auto failWith = [&](EdamFailure& failure, const EdamApi& api) {
        std::string message = failure.message != nullptr ? failure.message : "";
        api.release(failure.message);
        failure.message = nullptr;
        bool coded = failure.kind == EdamUserFailure || failure.kind == EdamSystemFailure;
        return fail(coded ? failure.errorCode : 1, message);
    };
    auto failToRead = [&](const std::string& message) {
        m_EvernoteResponse.fileUnreadable = true;
        return fail(1, message);
    };
    try {
        EdamApi api;
        std::string error;
        if (!LoadEdam(api, error)) {
            return fail(1, error);
        }
        const std::string token = Utf16ToUtf8(args.StrAccessToken);
        std::string noteStore = Utf16ToUtf8(args.StrNoteStoreUrl);
        if (noteStore.empty()) {
            const std::string userStore = "https://" + Utf16ToUtf8(args.StrEvernoteHost) +
                                          kivo::evernote_service::kUserStorePath;
            EdamFailure failure{};
            char* rawUrl = nullptr;
            if (!api.getUserUrls(userStore.c_str(), token.c_str(), &rawUrl, &failure)) {
                return failWith(failure, api);
            }
            std::unique_ptr<char, PFN_EdamFree> named(rawUrl, api.release);
            noteStore = named ? named.get() : "";
        }
        // The token goes with every call: never to an address without TLS.
        if (!std::string_view(noteStore).starts_with("https://")) {
            return fail(1, "The service named no note store with TLS.");
        }
        m_strNoteStoreUrl = Utf8ToUtf16(noteStore);

        const std::string path = generalfns::Utf16ToPath(args.StrFilePath);
        struct stat st {};
        if (stat(path.c_str(), &st) != 0) {
            return failToRead("The file could not be read: " + std::string(std::strerror(errno)));
        }
        if (!S_ISREG(st.st_mode)) {
            return failToRead("The file could not be read: it is not a regular file.");
        }
        if (static_cast<std::uint64_t>(st.st_size) > kLargestFile) {
            return fail(1, "The file is too large for a note.");
        }
        std::vector<unsigned char> content(static_cast<std::size_t>(st.st_size));
        {
            std::ifstream in(path,
                             std::ios::binary);  // closed at the end of this scope, on every path
            if (!in.read(reinterpret_cast<char*>(content.data()),
                         static_cast<std::streamsize>(content.size()))) {
                return failToRead("The file could not be read.");
            }
        }
        unsigned char digest[16];
        const std::string md5 = Md5Hex(content, digest);  // from memory: the file is read once
        // The service refuses titles, file names and types outside its rules.
        const std::string title = Utf16ToUtf8(evernote::NoteTitle(args.StrFileName));
        const std::string fileName = Utf16ToUtf8(evernote::ResourceFileName(args.StrFileName));
        const std::string mime = evernote::EdamMime(Utf16ToUtf8(args.StrFileType));
        const std::string enml = NoteContent(mime, md5);
        EdamNote note{title.c_str(),  enml.c_str(),
                      mime.c_str(),   fileName.c_str(),
                      content.data(), static_cast<std::int32_t>(content.size()),
                      digest};
        EdamFailure failure{};
        char* rawGuid = nullptr;
        if (!api.createNote(noteStore.c_str(), token.c_str(), &note, &rawGuid, &failure)) {
            return failWith(failure, api);
        }
        std::unique_ptr<char, PFN_EdamFree> guid(rawGuid, api.release);
        return (guid && guid.get()[0] != '\0') ? 1 : 0;
    } catch (const std::exception& e) {
        return fail(1, e.what());
    }
}

}  // namespace KivoPlugin
