#include <gtest/gtest.h>

#include "box_messages.h"

using KivoPlugin::box::ErrorStringFor;
using KivoPlugin::box::FailureText;
using KivoPlugin::box::SignInErrorStringFor;

TEST(BoxMessages, FailureTextByWhoRefusedAndHow) {
    // An empty optional, so a row can demand that no string number is given. It equals only
    // another empty optional, never 0.
    constexpr std::optional<int> kNone;
    struct Case {
        const char* source;
        int status;
        const char* code;
        bool cancelled;
        FailureText text;
    };
    // The same status can mean different things by source: 429 gives no string from the token
    // endpoint but 137 from the upload API. Within upload 403 the code decides, 133 for
    // file_size_limit_exceeded and none for storage_limit_exceeded, while 413 gives 133 even with
    // an empty code. Tokens are forgotten only for invalid_grant from the token endpoint; the same
    // code from an upload keeps them.
    const Case cases[] = {
        // The token endpoint, to a refresh: only a grant let go of signs in again.
        {"token", 400, "invalid_grant", false, {134, true}},
        {"token", 400, "invalid_grant", true, {134, true}},
        {"token", 400, "invalid_client", false, {kNone, false}},
        {"token", 401, "", false, {kNone, false}},
        {"token", 429, "rate_limit_exceeded", false, {kNone, false}},
        {"token", 500, "", false, {135, false}},
        {"token", 502, "", false, {136, false}},
        {"token", 503, "unavailable", false, {137, false}},
        {"token", 504, "", false, {135, false}},
        // The upload API.
        {"upload", 401, "", false, {131, false}},
        {"upload", 403, "file_size_limit_exceeded", false, {133, false}},
        {"upload", 413, "request_entity_too_large", false, {133, false}},
        {"upload", 413, "", false, {133, false}},
        {"upload", 500, "internal_server_error", false, {135, false}},
        {"upload", 504, "", false, {135, false}},
        {"upload", 599, "", false, {135, false}},
        {"upload", 502, "bad_gateway", false, {136, false}},
        {"upload", 503, "unavailable", false, {137, false}},
        {"upload", 429, "rate_limit_exceeded", false, {137, false}},
        {"upload", 400, "bad_digest", false, {kNone, false}},
        {"upload", 400, "digest_mismatch", false, {kNone, false}},
        {"upload", 400, "item_name_invalid", false, {kNone, false}},
        {"upload", 400, "item_name_too_long", false, {kNone, false}},
        {"upload", 403, "storage_limit_exceeded", false, {kNone, false}},
        {"upload", 403, "access_denied_insufficient_permissions", false, {kNone, false}},
        {"upload", 404, "not_found", false, {kNone, false}},
        {"upload", 409, "operation_blocked_temporary", false, {kNone, false}},
        {"upload", 409, "name_temporarily_reserved", false, {kNone, false}},
        {"upload", 409, "item_name_in_use", false, {kNone, false}},
        {"upload", 410, "session_expired", false, {kNone, false}},
        {"upload", 410, "invalid_grant", false, {kNone, false}},
        {"upload", 412, "precondition_failed", false, {kNone, false}},
        {"upload", 416, "range_not_satisfiable", false, {kNone, false}},
        {"upload", 201, "session_endpoints_refused", false, {kNone, false}},
        // A refusal is the reason even when the user pressed Cancel meanwhile.
        {"upload", 404, "not_found", true, {kNone, false}},
        {"upload", 503, "unavailable", true, {137, false}},
        // No usable reply.
        {"", 0, "network_error", false, {103, false}},
        {"", 0, "bad_reply", false, {103, false}},
        {"", 0, "network_error", true, {103, false}},
        {"", 0, "component_missing", false, {kNone, false}},
        {"", 0, "internal_error", false, {kNone, false}},
        // Nothing failed: the user cancelled, or there was no token to upload with.
        {"", 0, "", true, {130, false}},
        {"", 0, "", false, {103, false}},
    };
    for (const Case& c : cases) {
        const FailureText text = ErrorStringFor({c.source, c.status, c.code}, c.cancelled);
        // Some rows differ only in the cancel flag, such as the last two (130 and 103), so the
        // flag is printed to tell them apart.
        EXPECT_EQ(text.stringId, c.text.stringId)
            << c.source << " " << c.status << " " << c.code << " " << c.cancelled;
        EXPECT_EQ(text.forgetTokens, c.text.forgetTokens)
            << c.source << " " << c.status << " " << c.code;
    }
}

TEST(BoxMessages, SignInErrorTextByBoxsError) {
    const std::pair<const char*, int> cases[] = {
        {"server_error", 135},  // as for internal_server_error
        {"temporarily_unavailable", 137},
        {"invalid_scope", 104},
        {"invalid_request", 104},
        {"unauthorized_client", 104},
        {"unsupported_response_type", 104},
        {"", 104},
        {"Server_Error", 104},
    };
    for (const auto& [error, id] : cases) {
        EXPECT_EQ(SignInErrorStringFor(error), id) << error;
    }
}
