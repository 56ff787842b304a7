// The Evernote service component: the EDAM calls of an upload over Thrift's binary
// protocol, carried by HTTPS POSTs. Every failure is caught here and reported
// through EdamFailure; no exception leaves the component.
#include <cstdlib>
#include <cstring>
#include <memory>

#include "curl_http_transport.h"
#include "edam/NoteStore.h"
#include "edam/UserStore.h"
#include "evernote_abi.h"

namespace {

using kivo::edam::CurlHttpTransport;
namespace edam = evernote::edam;

char* Duplicate(const std::string& text) {
    char* copy = static_cast<char*>(std::malloc(text.size() + 1));
    if (copy != nullptr) {
        std::memcpy(copy, text.c_str(), text.size() + 1);
    }
    return copy;
}

void Fill(EdamFailure* failure, EdamFailureKind kind, int32_t code, const std::string& message) {
    if (failure != nullptr) {
        failure->kind = kind;
        failure->errorCode = code;
        failure->message = Duplicate(message);
    }
}

std::string CodeName(edam::EDAMErrorCode::type code) {
    auto it = edam::_EDAMErrorCode_VALUES_TO_NAMES.find(code);
    return it != edam::_EDAMErrorCode_VALUES_TO_NAMES.end()
               ? it->second
               : std::to_string(static_cast<int>(code));
}

// Runs one call and turns whatever it throws into a failure report.
template <typename Call>
int Guarded(EdamFailure* failure, Call&& call) {
    if (failure != nullptr) {
        *failure = EdamFailure{EdamNoFailure, 0, nullptr};
    }
    try {
        call();
        return 1;
    } catch (const edam::EDAMUserException& e) {
        Fill(failure, EdamUserFailure, e.errorCode,
             "The service refused the request: " + CodeName(e.errorCode) +
                 (e.__isset.parameter ? " (" + e.parameter + ")" : std::string()));
    } catch (const edam::EDAMSystemException& e) {
        Fill(failure, EdamSystemFailure, e.errorCode,
             e.__isset.message ? e.message : "The service failed: " + CodeName(e.errorCode));
    } catch (const edam::EDAMNotFoundException& e) {
        Fill(failure, EdamNotFoundFailure, 0,
             "The service did not find " +
                 (e.__isset.identifier ? e.identifier : std::string("it")));
    } catch (const std::exception& e) {
        Fill(failure, EdamOtherFailure, 0, e.what());
    } catch (...) {
        Fill(failure, EdamOtherFailure, 0, "The service call failed.");
    }
    return 0;
}

template <typename Client>
Client MakeClient(const char* url, CurlHttpTransport::Payload payload) {
    auto transport = std::make_shared<CurlHttpTransport>(
        url != nullptr ? url : "", kivo::net::ConnectionOptions::FromSettings(), payload);
    return Client(kivo::edam::ServiceProtocol(std::move(transport)));
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int EdamGetUserUrls(
    const char* userStoreUrl, const char* authenticationToken, char** noteStoreUrl,
    EdamFailure* failure) {
    return Guarded(failure, [&] {
        auto client =
            MakeClient<edam::UserStoreClient>(userStoreUrl, CurlHttpTransport::Payload::kSmall);
        edam::UserUrls urls;
        client.getUserUrls(urls, authenticationToken != nullptr ? authenticationToken : "");
        if (noteStoreUrl != nullptr) {
            *noteStoreUrl = Duplicate(urls.__isset.noteStoreUrl ? urls.noteStoreUrl : "");
        }
    });
}

extern "C" __attribute__((visibility("default"))) int EdamCreateNote(
    const char* noteStoreUrl, const char* authenticationToken, const EdamNote* note, char** guid,
    EdamFailure* failure) {
    return Guarded(failure, [&] {
        if (note == nullptr || note->size < 0 || (note->size > 0 && note->body == nullptr)) {
            throw std::invalid_argument("No note to create.");
        }
        // The file's bytes are copied once, into the resource inside the
        // request, and moved from there on: the generated setters take their
        // values by const reference and would copy the file each time.
        edam::Note request;
        request.__set_title(note->title != nullptr ? note->title : "");
        request.__set_content(note->content != nullptr ? note->content : "");
        request.__isset.resources = true;
        edam::Resource& resource = request.resources.emplace_back();
        resource.__set_mime(note->mime != nullptr ? note->mime : "");
        resource.__isset.attributes = true;
        resource.attributes.__set_fileName(note->fileName != nullptr ? note->fileName : "");
        resource.__isset.data = true;
        edam::Data& data = resource.data;
        data.__set_size(note->size);
        data.__set_bodyHash(std::string(reinterpret_cast<const char*>(note->bodyHash), 16));
        data.__isset.body = true;
        data.body.assign(reinterpret_cast<const char*>(note->body),
                         static_cast<std::size_t>(note->size));

        auto client =
            MakeClient<edam::NoteStoreClient>(noteStoreUrl, CurlHttpTransport::Payload::kFile);
        edam::Note created;
        client.createNote(created, authenticationToken != nullptr ? authenticationToken : "",
                          request);
        if (guid != nullptr) {
            *guid = Duplicate(created.__isset.guid ? created.guid : std::string());
        }
    });
}

extern "C" __attribute__((visibility("default"))) void EdamFree(char* text) {
    std::free(text);
}
