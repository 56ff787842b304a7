#include "hostile_replies.h"

#include "box_rules.h"

namespace kivo::standin::box {
namespace {

constexpr auto kTrickleInterval = std::chrono::seconds(1);

// The reply's opening up to its first string value, then that string for
// ever: no parser reaches the end of it.
void MakeEndless(HttpResponse& response) {
    size_t value = response.body.find("\":\"");
    std::string opening =
        value == std::string::npos ? response.body : response.body.substr(0, value + 3);
    response.body.clear();
    response.stream = [opening = std::move(opening), first = true](std::string& piece) mutable {
        if (first) {
            piece = opening;
            first = false;
        } else {
            piece.assign(65536, 'a');
        }
        return true;
    };
}

// {"part":{…,"x":[[[…]]]}}: a part record any parser that recurses cannot take.
void MakeDeep(HttpResponse& response) {
    if (!response.body.ends_with("}}")) {
        return;
    }
    response.body.resize(response.body.size() - 2);
    response.body += ",\"x\":";
    response.body.append(HostileReplies::kDeepNesting, '[');
    response.body.append(HostileReplies::kDeepNesting, ']');
    response.body += "}}";
}

Json ParsedBody(const HttpResponse& response) {
    return Json::parse(response.body, nullptr, false);
}

void SetBody(HttpResponse& response, const Json& body) {
    response.body = body.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// The session announced under another id, its endpoints included.
void RenameSession(HttpResponse& response, const std::string& id) {
    Json body = ParsedBody(response);
    if (!body.is_object() || !body.contains("id") || !body["id"].is_string()) {
        return;
    }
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

bool HostileReplies::Take(uint64_t& used, uint64_t limit) {
    std::lock_guard guard(mutex_);
    if (used >= limit) {
        return false;
    }
    ++used;
    return true;
}

void HostileReplies::Apply(Exchange& exchange, RequestKind kind) {
    HttpResponse& response = exchange.Response();
    if (exchange.Cut()) {
        return;
    }
    if (options_.conflictId.count > 0 && IsNameClash(response)) {
        if (Take(conflictIds_, options_.conflictId.count)) {
            RenameConflict(response, options_.conflictId.value);
        }
        return;
    }
    if (kind == RequestKind::kOther) {
        return;
    }
    bool token = kind == RequestKind::kToken;
    if (token ? response.status != 200 : response.status != 200 && response.status != 201) {
        return;  // only replies that went through turn hostile
    }
    if (kind == RequestKind::kPart && Take(deepParts_, options_.deepPartReplies)) {
        MakeDeep(response);
        return;
    }
    if (kind == RequestKind::kSessionCreate && Take(sessionIds_, options_.sessionId.count)) {
        RenameSession(response, options_.sessionId.value);
        return;
    }
    if (token ? Take(endlessTokens_, options_.endlessTokenReplies)
              : Take(endlessUploads_, options_.endlessUploadReplies)) {
        MakeEndless(response);
    } else if (token ? Take(trickleTokens_, options_.trickleTokenReplies)
                     : Take(trickleUploads_, options_.trickleUploadReplies)) {
        response.trickle = kTrickleInterval;
    }
}

}  // namespace kivo::standin::box
