#include "box_messages.h"

#include "resource_ids.h"

namespace KivoPlugin::box {
namespace {

// Box's own meanings of the service reasons in its string table.
enum Reason : int {
    kCancelledByUser = 130,
    kTokenExpired = 131,
    kFileTooLarge = 133,
    kSessionExpired = 134,
    kServerError = 135,
    kBadGateway = 136,
    kServiceUnavailable = 137,
};

// A server that could not answer, whoever it is; nothing for any other status.
std::optional<int> ServerFault(int status) {
    if (status == 502) {
        return kBadGateway;
    }
    if (status == 503) {
        return kServiceUnavailable;
    }
    if (status >= 500 && status <= 599) {
        return kServerError;
    }
    return std::nullopt;
}

}  // namespace

FailureText ErrorStringFor(const UploadFailure& failure, bool cancelled) {
    if (failure.source == "token") {
        // Only a grant Box has let go of is a reason to sign in again.
        if (failure.code == "invalid_grant") {
            return {kSessionExpired, true};
        }
        return {ServerFault(failure.status), false};
    }
    if (failure.source == "upload") {
        const int status = failure.status;
        if (status == 401) {  // still refused with the refreshed token
            return {kTokenExpired, false};
        }
        if (status == 413 || (status == 403 && failure.code == "file_size_limit_exceeded")) {
            return {kFileTooLarge, false};
        }
        if (status == 429) {  // still limited after the waits Box asked for
            return {kServiceUnavailable, false};
        }
        // Anything else (a bad digest or name, storage full, a name reserved,
        // an expired session) has no text of its own.
        return {ServerFault(status), false};
    }
    if (failure.code == "network_error" || failure.code == "bad_reply") {
        return {kivo::res::ids::kNetworkFailed, false};
    }
    if (failure.code.empty() && failure.status == 0) {
        // Nothing failed: the run stopped at the user's cancel, or never
        // had a token to upload with.
        return {cancelled ? kCancelledByUser : kivo::res::ids::kNetworkFailed, false};
    }
    return {};  // the component missing or stopped unexpectedly
}

int SignInErrorStringFor(std::string_view error) {
    if (error == "server_error") {
        return kServerError;
    }
    if (error == "temporarily_unavailable") {
        return kServiceUnavailable;
    }
    return kivo::res::ids::kTemporaryTokenFailed;
}

}  // namespace KivoPlugin::box
