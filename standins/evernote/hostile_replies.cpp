#include "hostile_replies.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace kivo::standin::evernote {
namespace {

// A strict binary message starts with the version word, then the method
// name's length and the name, then the sequence id.
constexpr size_t kNameLengthAt = 4;

bool IsThriftReply(const HttpResponse& response) {
    return response.status == 200 &&
           response.headers.Get("Content-Type") == "application/x-thrift" &&
           response.body.size() >= kNameLengthAt + 4 &&
           static_cast<unsigned char>(response.body[0]) == 0x80;
}

size_t NameLength(const std::string& body) {
    size_t length = 0;
    for (size_t i = kNameLengthAt; i < kNameLengthAt + 4; ++i) {
        length = (length << 8) | static_cast<unsigned char>(body[i]);
    }
    return length;
}

// The method name claims 0x7fffffff bytes; the real name and the rest of the
// reply follow, some 2 GiB short of it.
void MakeHugeLength(HttpResponse& response) {
    std::memcpy(response.body.data() + kNameLengthAt, "\x7f\xff\xff\xff", 4);
}

// The message header, then unknown i32 fields for ever: a reader skips them
// one after the other and never reaches the end of the result.
void MakeEndlessThrift(HttpResponse& response) {
    size_t header =
        std::min(response.body.size(), kNameLengthAt + 4 + NameLength(response.body) + 4);
    std::string opening = response.body.substr(0, header);
    std::string field("\x08\x7f\xff\x00\x00\x00\x01", 7);
    std::string filler;
    while (filler.size() + field.size() <= kEndlessPieceSize) {
        filler += field;
    }
    standin::MakeEndless(response, std::move(opening), std::move(filler));
}

// "oauth_token=" and then the token for ever.
void MakeEndlessToken(HttpResponse& response) {
    standin::MakeEndless(response, OpeningThrough(response.body, "="),
                         std::string(kEndlessPieceSize, 'a'));
}

}  // namespace

HostileReplies::HostileReplies(const EvernoteOptions& options)
    : hugeLengths_(options.hugeLengthReplies),
      endlessService_(options.endlessServiceReplies),
      trickleService_(options.trickleServiceReplies),
      endlessTokens_(options.endlessTokenReplies) {}

void HostileReplies::Apply(Exchange& exchange, ReplyKind kind) {
    HttpResponse& response = exchange.Response();
    if (exchange.Cut() || response.cutMidBody) {
        return;
    }
    if (kind == ReplyKind::kToken) {
        if (response.status == 200 && endlessTokens_.Take()) {
            MakeEndlessToken(response);
        }
        return;
    }
    if (!IsThriftReply(response)) {
        return;  // only replies that went through turn hostile
    }
    if (hugeLengths_.Take()) {
        MakeHugeLength(response);
    } else if (endlessService_.Take()) {
        MakeEndlessThrift(response);
    } else if (trickleService_.Take()) {
        response.trickle = kTrickleInterval;
    }
}

}  // namespace kivo::standin::evernote
