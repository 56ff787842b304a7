/*
 * Changes a finished reply after its request was handled, so that the work stays done while the
 * client gets something misleading, broken, slow or endless. Apply chooses by request kind and
 * status, and the first case that fits ends the search. A counter per behaviour, asked with
 * Take(), decides whether this reply is still among those to change. The helpers edit the body in
 * place, either as text or as JSON parsed and written back.
 */
#include "hostile_replies.h"

#include "box_rules.h"
#include "upload_gate.h"

namespace kivo::standin::box {
namespace {

// The reply's opening up to its first string value, then that string for
// ever: no parser reaches the end of it.
void MakeEndless(HttpResponse& response) {
    standin::MakeEndless(response, OpeningThrough(response.body, "\":\""),
                         std::string(kEndlessPieceSize, 'a'));
}

// {"part":{…,"x":[[[…]]]}}: a part record any parser that recurses cannot take.
void MakeDeep(HttpResponse& response) {
    // The insertion works on text and needs the inner object to close right before the outer one;
    // another body stays as it is.
    if (!response.body.ends_with("}}")) {
        return;
    }
    // Opens both objects, adds x to the inner one and closes them again: {"part":{"a":1}} becomes
    // {"part":{"a":1,"x":[[…]]}}.
    response.body.resize(response.body.size() - 2);
    response.body += ",\"x\":";
    response.body.append(HostileReplies::kDeepNesting, '[');
    response.body.append(HostileReplies::kDeepNesting, ']');
    response.body += "}}";
}

Json ParsedBody(const HttpResponse& response) {
    // With exceptions turned off, a broken body gives a discarded value, for which is_object() is
    // false.
    return Json::parse(response.body, nullptr, false);
}

void SetBody(HttpResponse& response, const Json& body) {
    // Compact output; bytes that are not UTF-8 are replaced, where the default would throw.
    response.body = body.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// The session announced under another id, its endpoints included.
void RenameSession(HttpResponse& response, const std::string& id) {
    Json body = ParsedBody(response);
    if (!body.is_object() || !body.contains("id") || !body["id"].is_string()) {
        return;
    }
    // Copied before the id is overwritten, as the endpoints are searched for the old one.
    std::string real = body["id"];
    body["id"] = id;
    if (auto endpoints = body.find("session_endpoints"); endpoints != body.end()) {
        for (auto& url : *endpoints) {
            std::string text = url.get<std::string>();
            if (size_t at = text.find(real); at != std::string::npos) {
                url = text.replace(at, real.size(), id);
            }
        }
    }
    SetBody(response, body);
}

// A name clash that names another file as the one holding the name.
void RenameConflict(HttpResponse& response, const std::string& id) {
    Json body = ParsedBody(response);
    // Addresses conflicts as an object. The list form that a folder's clash has in items_api.cpp
    // does not come here, because main.cpp calls no Apply for those routes.
    body["context_info"]["conflicts"]["id"] = id;
    SetBody(response, body);
}

bool IsNameClash(const HttpResponse& response) {
    if (response.status != 409) {
        return false;
    }
    Json body = ParsedBody(response);
    return body.is_object() && body.value("code", "") == "item_name_in_use";
}

}  // namespace

HostileReplies::HostileReplies(const BoxOptions& options)
    : options_(options),
      endlessUploads_(options.endlessUploadReplies),
      endlessTokens_(options.endlessTokenReplies),
      trickleUploads_(options.trickleUploadReplies),
      trickleTokens_(options.trickleTokenReplies),
      deepParts_(options.deepPartReplies),
      sessionIds_(options.sessionId.count),
      conflictIds_(options.conflictId.count),
      lostStores_(options.failAfterStore.count) {}

void HostileReplies::Apply(Exchange& exchange, RequestKind kind) {
    HttpResponse& response = exchange.Response();
    if (exchange.Cut()) {
        return;
    }
    // Comes before the status test, which would drop a 409, and covers kOther too, so a
    // preflight's clash can be renamed.
    if (options_.conflictId.count > 0 && IsNameClash(response)) {
        if (conflictIds_.Take()) {
            RenameConflict(response, options_.conflictId.value);
        }
        return;
    }
    if (kind == RequestKind::kOther) {
        return;
    }
    bool token = kind == RequestKind::kToken;
    // A commit answered 202 stops here and uses up no count.
    if (token ? response.status != 200 : response.status != 200 && response.status != 201) {
        return;  // only replies that went through turn hostile
    }
    // The kind is tested before Take(), so other requests do not use up the count.
    if ((kind == RequestKind::kUpload || kind == RequestKind::kCommit) && lostStores_.Take()) {
        if (options_.failAfterStore.status == 0) {
            response.cutMidBody = true;
        } else {
            ReplyError(exchange, ApiError{options_.failAfterStore.status, "", "", nullptr},
                       options_.retryAfter);
        }
        return;
    }
    if (kind == RequestKind::kPart && deepParts_.Take()) {
        MakeDeep(response);
        return;
    }
    if (kind == RequestKind::kSessionCreate && sessionIds_.Take()) {
        RenameSession(response, options_.sessionId.value);
        return;
    }
    // A reply made endless takes nothing from the trickle count: with 1 of each, the first reply
    // is endless and the second trickles.
    if (token ? endlessTokens_.Take() : endlessUploads_.Take()) {
        MakeEndless(response);
    } else if (token ? trickleTokens_.Take() : trickleUploads_.Take()) {
        response.trickle = kTrickleInterval;
    }
}

}  // namespace kivo::standin::box
