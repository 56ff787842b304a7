#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace KivoPlugin::box {

// The component's ErrorCode when it could not read the file, at the start or
// partway through; no status comes with it.
inline constexpr char16_t kFileUnreadableCode[] = u"file_unreadable";
// The component's ErrorCode when the user's cancel stopped the upload.
inline constexpr char16_t kCancelledCode[] = u"cancelled";

// What the upload component said of a failed upload: who refused ("token":
// the token endpoint, to a refresh; "upload": the upload API; "": no usable
// reply came, or none was asked for), Box's status and Box's code, or the
// component's own code for a failure without a reply.
struct UploadFailure {
    std::string source;
    int status = 0;
    std::string code;
};

struct FailureText {
    // The string that gives the reason, or nothing: the message then says
    // only that the upload failed.
    std::optional<int> stringId;
    bool forgetTokens = false;  // the authorization is gone: the next run signs in again
    bool operator==(const FailureText&) const = default;
};

// The reason of a failed run: by who refused and how, else the cancel text
// after a cancel.
FailureText ErrorStringFor(const UploadFailure& failure, bool cancelled);

// The reason given when Box answers a sign-in with `error` (OAuth 2.0's
// authorization error, other than the user's access_denied): a server fault
// or a service out of reach as the uploads name them, else that the sign-in
// could not go on.
int SignInErrorStringFor(std::string_view error);

}  // namespace KivoPlugin::box
