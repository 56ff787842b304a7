// The Evernote service's replies to the component's two calls, getUserUrls
// and createNote, read by the generated clients from memory
// with the component's limits. A reply is read or refused with a Thrift
// error, whatever it holds; nothing it claims makes the reader allocate
// beyond the limits (run with -malloc_limit_mb), and what is read fits in
// the reply.
#include <thrift/TConfiguration.h>
#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/transport/TBufferTransports.h>

#include <memory>

#include "edam/NoteStore.h"
#include "edam/UserStore.h"
#include "fuzz_support.h"
#include "http_limits.h"

namespace {

using apache::thrift::TConfiguration;
using apache::thrift::TException;
using apache::thrift::protocol::TBinaryProtocol;
using apache::thrift::transport::TMemoryBuffer;
namespace edam = evernote::edam;

// The reply as the component reads one (curl_http_transport.cpp): the binary
// protocol reading strictly, strings up to the reply limit, lists of up to 1000,
// 16 levels deep, and every size check counted against the reply's length.
std::shared_ptr<TBinaryProtocol> ReplyProtocol(const std::uint8_t* data, std::size_t size) {
    constexpr int kReplyLimit = static_cast<int>(kivo::net::kThriftReplyLimit);
    constexpr int kContainerLimit = 1000;
    constexpr int kDepthLimit = 16;
    auto configuration = std::make_shared<TConfiguration>(
        kReplyLimit, int{TConfiguration::DEFAULT_MAX_FRAME_SIZE}, kDepthLimit);
    auto buffer = std::make_shared<TMemoryBuffer>(const_cast<std::uint8_t*>(data),
                                                  static_cast<std::uint32_t>(size),
                                                  TMemoryBuffer::OBSERVE, configuration);
    buffer->updateKnownMessageSize(static_cast<long>(size));
    return std::make_shared<TBinaryProtocol>(buffer, kReplyLimit, kContainerLimit, true, true);
}

std::size_t TextSize(const edam::Data& data) {
    return data.bodyHash.size() + data.body.size();
}

// Every byte of text a created note holds.
std::size_t TextSize(const edam::Note& note) {
    std::size_t total = note.guid.size() + note.title.size() + note.content.size() +
                        note.contentHash.size() + note.notebookGuid.size();
    for (const std::string& text : note.tagGuids) {
        total += text.size();
    }
    for (const std::string& text : note.tagNames) {
        total += text.size();
    }
    for (const edam::Resource& r : note.resources) {
        total += r.guid.size() + r.noteGuid.size() + r.mime.size() + TextSize(r.data) +
                 TextSize(r.recognition) + TextSize(r.alternateData) +
                 r.attributes.sourceURL.size() + r.attributes.cameraMake.size() +
                 r.attributes.cameraModel.size() + r.attributes.recoType.size() +
                 r.attributes.fileName.size();
    }
    return total;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kivo::net::kThriftReplyLimit) {
        return 0;  // the transport takes no longer reply
    }
    auto requests = std::make_shared<TBinaryProtocol>(std::make_shared<TMemoryBuffer>());

    edam::UserStoreClient userStore(ReplyProtocol(data, size), requests);
    try {
        edam::UserUrls urls;
        userStore.recv_getUserUrls(urls);
        FUZZ_CHECK(urls.noteStoreUrl.size() + urls.webApiUrlPrefix.size() +
                       urls.userStoreUrl.size() + urls.utilityUrl.size() +
                       urls.messageStoreUrl.size() + urls.userWebSocketUrl.size() <=
                   size);
    } catch (const TException&) {
        // A refusal or an unreadable reply: the component reports it.
    }

    edam::NoteStoreClient noteStore(ReplyProtocol(data, size), requests);
    try {
        edam::Note created;
        noteStore.recv_createNote(created);
        FUZZ_CHECK(TextSize(created) <= size);
        FUZZ_CHECK(created.resources.size() <= size);
    } catch (const TException&) {
    }
    return 0;
}
