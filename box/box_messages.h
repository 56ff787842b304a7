#pragma once

namespace KivoPlugin::box {

// The component's ErrorCode when it could not read the file, at the start or
// partway through; no status comes with it.
inline constexpr char16_t kFileUnreadableCode[] = u"file_unreadable";

struct FailureText {
    int stringId;
    bool forgetTokens;  // the authorization is gone: the next run signs in again
};

// The string that explains a failed run: by the HTTP status of the failure,
// else the cancel text after a cancel, else the network text.
FailureText ErrorStringFor(int status, bool cancelled);

}  // namespace KivoPlugin::box
