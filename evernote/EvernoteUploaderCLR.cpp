#include "EvernoteUploaderCLR.h"

#include <openssl/evp.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "component_loader.h"
#include "evernote_abi.h"
#include "evernote_service.h"
#include "generalfns.h"
#include "hidden_secrets.h"
#include "note_fields.h"

namespace KivoPlugin {
namespace {

using generalfns::Utf16ToUtf8;
using generalfns::Utf8ToUtf16;

// The service takes a resource's size as a signed 32-bit value.
constexpr std::uint64_t kLargestFile = 0x7FFFFFFF;

// Holds the component's handle beside the functions taken from it, so that the handle is kept for
// as long as they are in use.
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
    // All three are required up front, so no call starts whose texts could not be released
    // afterwards.
    if (!api.getUserUrls || !api.createNote || !api.release) {
        error = "The Evernote component is incomplete.";
        return false;
    }
    return true;
}

// The file's MD5, read through its descriptor in pieces, so that a cancel is
// seen between them; nothing when it cannot be read or is cancelled.
std::optional<std::string> Md5Hex(const kivo::SourceFile& file, unsigned char (&digest)[16],
                                  const EvernoteFollower& follower) {
    constexpr std::size_t kPiece = 1u << 20;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> md5(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!md5 || EVP_DigestInit_ex(md5.get(), EVP_md5(), nullptr) != 1) {
        return std::nullopt;
    }
    std::vector<char> buffer(kPiece);
    // A file of 2.5 MiB is read as 1 MiB, 1 MiB and 0.5 MiB. An empty file skips the loop and gets
    // the MD5 of no data.
    for (std::uint64_t offset = 0; offset < file.Size(); offset += kPiece) {
        const auto n =
            static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, file.Size() - offset));
        if ((follower.cancelled && follower.cancelled()) ||
            !file.ReadAt(offset, buffer.data(), n) ||
            EVP_DigestUpdate(md5.get(), buffer.data(), n) != 1) {
            return std::nullopt;
        }
    }
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(md5.get(), digest, &length) != 1 || length != 16) {
        return std::nullopt;
    }
    std::string out;
    for (unsigned char b : digest) {
        out += generalfns::char2Hex(static_cast<char>(b));
    }
    return out;
}

// Called through a C function pointer, so the follower's exceptions are dropped here and a failed
// report does not end the upload.
void Sent(void* context, std::uint64_t bytes) {
    try {
        static_cast<const EvernoteFollower*>(context)->sent(bytes);
    } catch (...) {
    }
}

int Cancelled(void* context) {
    try {
        return static_cast<const EvernoteFollower*>(context)->cancelled() ? 1 : 0;
    } catch (...) {
        // An exception is taken as no wish to cancel.
        return 0;
    }
}

}  // namespace

// The hash in en-media is the link to the attached file: it must be the MD5 of the very bytes
// sent. Both values go into attributes without escaping, so they must contain no quotes or markup.
std::string NoteContent(const std::string& mime, const std::string& md5Hex) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
           "<!DOCTYPE en-note SYSTEM \"http://xml.evernote.com/pub/enml2.dtd\">"
           "<en-note>Uploaded from Evernote plugin:<br/>"
           "<en-media type=\"" +
           mime + "\" hash=\"" + md5Hex + "\"/></en-note>";
}

// Opens the path and hands over to the overload that works on an open file; the file stays open
// until that call returns.
std::int32_t EvernoteUploaderCLR::UploadToEvernote(const EvernoteArgs& args) {
    std::string why;
    std::optional<kivo::SourceFile> file =
        kivo::SourceFile::Open(generalfns::Utf16ToPath(args.StrFilePath), why);
    if (!file) {
        m_EvernoteResponse.evernoteErrorCode = 1;
        m_EvernoteResponse.fileUnreadable = true;
        m_EvernoteResponse.StrErrorString = Utf8ToUtf16("The file could not be read: " + why);
        return 0;
    }
    return UploadToEvernote(args, *file);
}

std::int32_t EvernoteUploaderCLR::UploadToEvernote(const EvernoteArgs& args,
                                                   const kivo::SourceFile& file,
                                                   const EvernoteFollower& follower) {
    const std::string token = Utf16ToUtf8(args.StrAccessToken);
    // What the service says may quote the call back, token and all.
    auto hidden = [&token](const std::string& text) {
        return kivo::diag::HideSecrets(text, {token});
    };
    auto fail = [this, &hidden](std::int32_t code, const std::string& message) {
        m_EvernoteResponse.evernoteErrorCode = code;
        m_EvernoteResponse.StrErrorString = Utf8ToUtf16(hidden(message));
        return 0;
    };
    auto failWith = [&](EdamFailure& failure, const EdamApi& api) {
        std::string message = failure.message != nullptr ? failure.message : "";
        m_EvernoteResponse.parameter =
            hidden(failure.parameter != nullptr ? failure.parameter : "");
        m_EvernoteResponse.httpStatus = failure.httpStatus;
        api.release(failure.message);
        api.release(failure.parameter);
        failure.message = nullptr;
        failure.parameter = nullptr;
        bool coded = failure.kind == EdamUserFailure || failure.kind == EdamSystemFailure;
        m_EvernoteResponse.serviceCode = coded ? failure.errorCode : 0;
        m_EvernoteResponse.fileUnreadable = failure.kind == EdamUnreadableFailure;
        m_EvernoteResponse.cancelled = failure.kind == EdamCancelledFailure;
        m_EvernoteResponse.outcomeUnknown = failure.outcomeUnknown != 0;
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
        std::string noteStore = Utf16ToUtf8(args.StrNoteStoreUrl);
        if (noteStore.empty()) {
            const std::string userStore = "https://" + Utf16ToUtf8(args.StrEvernoteHost) +
                                          kivo::evernote_service::kUserStorePath;
            EdamFailure failure{};
            char* rawUrl = nullptr;
            m_EvernoteResponse.call = "UserStore.getUserUrls";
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

        if (file.Size() > kLargestFile) {
            return fail(1, "The file is too large for a note.");
        }
        unsigned char digest[16];
        const std::optional<std::string> md5 = Md5Hex(file, digest, follower);
        if (!md5) {
            if (follower.cancelled && follower.cancelled()) {
                m_EvernoteResponse.cancelled = true;
                return fail(1, "The upload was cancelled.");
            }
            return failToRead("The file could not be read.");
        }
        // The service refuses titles, file names and types outside its rules.
        const std::string title = Utf16ToUtf8(evernote::NoteTitle(args.StrFileName));
        const std::string fileName = Utf16ToUtf8(evernote::ResourceFileName(args.StrFileName));
        const std::string mime = evernote::EdamMime(Utf16ToUtf8(args.StrFileType));
        const std::string enml = NoteContent(mime, *md5);
        EdamNote note{title.c_str(),
                      enml.c_str(),
                      mime.c_str(),
                      fileName.c_str(),
                      file.Descriptor(),
                      static_cast<std::int32_t>(file.Size()),
                      digest};
        const EdamProgress progress{const_cast<EvernoteFollower*>(&follower),
                                    follower.sent ? &Sent : nullptr,
                                    follower.cancelled ? &Cancelled : nullptr};
        EdamFailure failure{};
        char* rawGuid = nullptr;
        m_EvernoteResponse.call = "NoteStore.createNote";
        if (!api.createNote(noteStore.c_str(), token.c_str(), &note, &progress, &rawGuid,
                            &failure)) {
            return failWith(failure, api);
        }
        std::unique_ptr<char, PFN_EdamFree> guid(rawGuid, api.release);
        return (guid && guid.get()[0] != '\0') ? 1 : 0;
    } catch (const std::exception& e) {
        return fail(1, e.what());
    }
}

}  // namespace KivoPlugin
