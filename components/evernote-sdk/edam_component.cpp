// The Evernote service component: the EDAM calls of an upload over Thrift's binary
// protocol, carried by HTTPS POSTs. Every failure is caught here and reported
// through EdamFailure; no exception leaves the component.
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>

#include "curl_http_transport.h"
#include "edam/NoteStore.h"
#include "edam/UserStore.h"
#include "evernote_abi.h"
#include "hidden_secrets.h"
#include "source_file.h"

namespace {

using apache::thrift::protocol::TProtocol;
using kivo::edam::CurlHttpTransport;
namespace edam = evernote::edam;

// The copy is made with malloc so that it can cross the C interface, and whoever receives it
// releases it with EdamFree. The extra byte takes the terminator. Null comes back when memory runs
// out, so a caller may find a null string even where text was meant.
char* Duplicate(const std::string& text) {
    char* copy = static_cast<char*>(std::malloc(text.size() + 1));
    if (copy != nullptr) {
        std::memcpy(copy, text.c_str(), text.size() + 1);
    }
    return copy;
}

// What the service said of a failed call, and the token that call carried:
// a service may quote the call back, and the token goes no further.
struct Said {
    const std::string& token;
    std::string Hidden(const std::string& text) const {
        return kivo::diag::HideSecrets(text, {token});
    }
};

void Fill(EdamFailure* failure, const Said& said, EdamFailureKind kind, int32_t code,
          const std::string& message, const std::string* parameter = nullptr) {
    if (failure != nullptr) {
        failure->kind = kind;
        failure->errorCode = code;
        failure->message = Duplicate(said.Hidden(message));
        failure->parameter = parameter != nullptr ? Duplicate(said.Hidden(*parameter)) : nullptr;
    }
}

// The file could not be read, or changed since it was opened.
struct UnreadableFile : std::runtime_error {
    // The text is fixed; it is the type that lets Guarded report EdamUnreadableFailure and not the
    // general kind.
    UnreadableFile()
        : std::runtime_error("The file could not be read, or changed while it was sent.") {}
};

// A code that the generated table does not know is given as its number, so the message still says
// something definite.
std::string CodeName(edam::EDAMErrorCode::type code) {
    auto it = edam::_EDAMErrorCode_VALUES_TO_NAMES.find(code);
    return it != edam::_EDAMErrorCode_VALUES_TO_NAMES.end()
               ? it->second
               : std::to_string(static_cast<int>(code));
}

// Runs one call that carries `token` and turns whatever it throws into a
// failure report.
template <typename Call>
int Guarded(EdamFailure* failure, const std::string& token, Call&& call) {
    if (failure != nullptr) {
        *failure = EdamFailure{EdamNoFailure, 0, nullptr, 0, nullptr, 0};
    }
    const Said said{token};
    try {
        call();
        return 1;
    } catch (const edam::EDAMUserException& e) {
        Fill(failure, said, EdamUserFailure, e.errorCode,
             "The service refused the request: " + CodeName(e.errorCode) +
                 (e.__isset.parameter ? " (" + e.parameter + ")" : std::string()),
             e.__isset.parameter ? &e.parameter : nullptr);
    } catch (const edam::EDAMSystemException& e) {
        Fill(failure, said, EdamSystemFailure, e.errorCode,
             e.__isset.message ? e.message : "The service failed: " + CodeName(e.errorCode));
    } catch (const edam::EDAMNotFoundException& e) {
        Fill(failure, said, EdamNotFoundFailure, 0,
             "The service did not find " +
                 (e.__isset.identifier ? e.identifier : std::string("it")));
    } catch (const UnreadableFile& e) {
        Fill(failure, said, EdamUnreadableFailure, 0, e.what());
    } catch (const std::exception& e) {
        Fill(failure, said, EdamOtherFailure, 0, e.what());
    } catch (...) {
        Fill(failure, said, EdamOtherFailure, 0, "The service call failed.");
    }
    return 0;
}

// The HTTP status of the reply a failed call got (200 for the service's own
// refusals); 0 when none came.
void NoteStatus(EdamFailure* failure, int succeeded, const CurlHttpTransport& transport) {
    if (!succeeded && failure != nullptr) {
        failure->httpStatus = static_cast<int32_t>(transport.lastStatus());
    }
}

// How long a reply is awaited after a cancel once the whole call has gone.
constexpr std::chrono::milliseconds kReplyAfterCancel{1250};

kivo::net::Progress FileProgress(const EdamProgress* progress, std::uint64_t fileBytes) {
    if (progress == nullptr) {
        return {};
    }
    std::optional<std::chrono::steady_clock::time_point> cancelSeen;
    return [progress, fileBytes, cancelSeen](std::uint64_t sent, std::uint64_t total) mutable {
        if (progress->cancelled != nullptr && progress->cancelled(progress->context) != 0) {
            if (total == 0 || sent < total) {
                return false;
            }
            // The call has all gone, and the service may have taken it: its
            // reply is awaited a moment, so that what is stored is known, but
            // a cancel is over within two seconds all the same.
            const auto now = std::chrono::steady_clock::now();
            if (!cancelSeen) {
                cancelSeen = now;
            } else if (now - *cancelSeen > kReplyAfterCancel) {
                return false;
            }
        }
        if (progress->sent != nullptr) {
            progress->sent(progress->context, kivo::net::ShareSent(sent, total, fileBytes));
        }
        return true;
    };
}

// NoteStore.createNote's call, written field by field as the generated client
// would, but for the resource's body: its bytes are read from the file as they
// go out, so the note is never whole in memory. The reply is read by the
// generated client.
void WriteCreateNote(TProtocol& out, CurlHttpTransport& transport, const std::string& token,
                     const EdamNote& note, const kivo::SourceFile& file) {
    using apache::thrift::protocol::T_CALL;
    using apache::thrift::protocol::T_I32;
    using apache::thrift::protocol::T_LIST;
    using apache::thrift::protocol::T_STRING;
    using apache::thrift::protocol::T_STRUCT;
    // A null from the C caller goes out as an empty string, as std::string must not be built from
    // null.
    auto text = [](const char* value) { return std::string(value != nullptr ? value : ""); };
    // On the wire a field is known by its type and number, not by its name, so the numbers here
    // must agree with the service's definition.
    out.writeMessageBegin("createNote", T_CALL, 0);
    out.writeStructBegin("NoteStore_createNote_args");
    out.writeFieldBegin("authenticationToken", T_STRING, 1);
    out.writeString(token);
    out.writeFieldEnd();
    out.writeFieldBegin("note", T_STRUCT, 2);
    out.writeStructBegin("Note");
    out.writeFieldBegin("title", T_STRING, 2);
    out.writeString(text(note.title));
    out.writeFieldEnd();
    out.writeFieldBegin("content", T_STRING, 3);
    out.writeString(text(note.content));
    out.writeFieldEnd();
    out.writeFieldBegin("resources", T_LIST, 13);
    // The count goes out ahead of the elements, so it must equal the number of structs written
    // before the list ends.
    out.writeListBegin(T_STRUCT, 1);
    out.writeStructBegin("Resource");
    out.writeFieldBegin("data", T_STRUCT, 3);
    out.writeStructBegin("Data");
    out.writeFieldBegin("bodyHash", T_STRING, 1);
    // The digest is 16 raw bytes and may hold zeros, so its length is given and no terminator is
    // looked for.
    out.writeBinary(std::string(reinterpret_cast<const char*>(note.bodyHash), 16));
    out.writeFieldEnd();
    out.writeFieldBegin("size", T_I32, 2);
    out.writeI32(note.size);
    out.writeFieldEnd();
    // A binary field is its length, then its bytes.
    out.writeFieldBegin("body", T_STRING, 3);
    // This length must equal the bytes streamed next, or the service would read the following
    // fields from the wrong place. For a 5-byte file it is 5, then the five bytes; EdamCreateNote
    // has checked that both sizes agree.
    out.writeI32(note.size);
    // The reader refers to the file, which outlives the flush below. Only the read that reaches
    // the end asks whether the file is unchanged: for 10 bytes read by fours, that is the one at
    // offset 8 with size 2.
    transport.writeStreamed(
        [&file](std::uint64_t offset, char* buffer, std::size_t size) {
            // A file changed since its digest was taken is not sent whole.
            return file.ReadAt(offset, buffer, size) &&
                   (offset + size < file.Size() || file.Unchanged());
        },
        file.Size());
    out.writeFieldEnd();
    // A struct carries no field count: the stop mark is what tells the reader that it ends, so
    // each struct written by hand needs one.
    out.writeFieldStop();
    out.writeStructEnd();
    out.writeFieldEnd();
    out.writeFieldBegin("mime", T_STRING, 4);
    out.writeString(text(note.mime));
    out.writeFieldEnd();
    out.writeFieldBegin("attributes", T_STRUCT, 11);
    edam::ResourceAttributes attributes;
    attributes.__set_fileName(text(note.fileName));
    attributes.write(&out);
    out.writeFieldEnd();
    out.writeFieldStop();
    out.writeStructEnd();
    out.writeListEnd();
    out.writeFieldEnd();
    out.writeFieldStop();
    out.writeStructEnd();
    out.writeFieldEnd();
    out.writeFieldStop();
    out.writeStructEnd();
    out.writeMessageEnd();
    transport.writeEnd();
    // The calls above only gather the message. This sends it and takes in the reply, which
    // recv_createNote then reads.
    transport.flush();
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int EdamGetUserUrls(
    const char* userStoreUrl, const char* authenticationToken, char** noteStoreUrl,
    EdamFailure* failure) {
    auto transport = std::make_shared<CurlHttpTransport>(
        userStoreUrl != nullptr ? userStoreUrl : "", kivo::net::ConnectionOptions::FromSettings(),
        CurlHttpTransport::Payload::kSmall);
    const std::string token = authenticationToken != nullptr ? authenticationToken : "";
    const int answered = Guarded(failure, token, [&] {
        edam::UserStoreClient client(kivo::edam::ServiceProtocol(transport));
        edam::UserUrls urls;
        client.getUserUrls(urls, token);
        if (noteStoreUrl != nullptr) {
            *noteStoreUrl = Duplicate(urls.__isset.noteStoreUrl ? urls.noteStoreUrl : "");
        }
    });
    NoteStatus(failure, answered, *transport);
    return answered;
}

extern "C" __attribute__((visibility("default"))) int EdamCreateNote(
    const char* noteStoreUrl, const char* authenticationToken, const EdamNote* note,
    const EdamProgress* progress, char** guid, EdamFailure* failure) {
    std::shared_ptr<CurlHttpTransport> transport;
    const std::string token = authenticationToken != nullptr ? authenticationToken : "";
    const int created = Guarded(failure, token, [&] {
        if (note == nullptr || note->size < 0) {
            throw std::invalid_argument("No note to create.");
        }
        std::string why;
        std::optional<kivo::SourceFile> file = kivo::SourceFile::Borrow(note->fd, why);
        if (!file || file->Size() != static_cast<std::uint64_t>(note->size)) {
            throw UnreadableFile();
        }
        transport = std::make_shared<CurlHttpTransport>(
            noteStoreUrl != nullptr ? noteStoreUrl : "",
            kivo::net::ConnectionOptions::FromSettings(), CurlHttpTransport::Payload::kFile);
        transport->setProgress(FileProgress(progress, file->Size()));
        auto protocol = kivo::edam::ServiceProtocol(transport);
        WriteCreateNote(*protocol, *transport, token, *note, *file);
        edam::NoteStoreClient client(protocol);
        edam::Note result;
        client.recv_createNote(result);
        if (guid != nullptr) {
            *guid = Duplicate(result.__isset.guid ? result.guid : std::string());
        }
    });
    if (transport != nullptr) {
        NoteStatus(failure, created, *transport);
    }
    // The transport knows when the failure was not the network's.
    if (!created && failure != nullptr && transport != nullptr &&
        failure->kind == EdamOtherFailure) {
        if (transport->streamUnreadable()) {
            failure->kind = EdamUnreadableFailure;
        } else if (transport->stopped()) {
            failure->kind = EdamCancelledFailure;
            failure->outcomeUnknown = transport->stoppedAfterTheBody() ? 1 : 0;
        }
    }
    return created;
}

// For the strings this component hands out. Null is accepted, as free ignores it.
extern "C" __attribute__((visibility("default"))) void EdamFree(char* text) {
    std::free(text);
}
