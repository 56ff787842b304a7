/*
 * Maps an EDAM error code to the string a failed run shows, to the name written in diagnostics,
 * and to whether the stored token is dropped.
 */
#include "evernote_messages.h"

#include <iterator>

#include "resource_ids.h"

namespace KivoPlugin::evernote {
namespace {

// Evernote's own meanings of the service reasons in its string table, named
// after the EDAM error codes they explain.
enum Reason : int {
    // Only this value is set; the rest count up to kCancelledByUser at 139, so inserting or
    // reordering entries shifts the string ids.
    kPermissionDenied = 130,
    kInternalError,
    kDataRequired,
    kLimitReached,
    kQuotaReached,
    kInvalidAuth,
    kAuthExpired,
    kUnsupportedOperation,
    kRateLimitReached,
    kCancelledByUser,
};

}  // namespace

int ErrorStringId(std::int32_t errorCode, bool cancelled) {
    // clang-format off
    switch (errorCode) {
        case 3: return kPermissionDenied;
        case 4: return kInternalError;
        case 5: return kDataRequired;
        case 6: return kLimitReached;
        case 7: return kQuotaReached;
        case 8: return kInvalidAuth;
        case 9: return kAuthExpired;
        case 17: return kUnsupportedOperation;
        case 19: return kRateLimitReached;
        // A listed code wins over the cancel flag, so UploadOne zeroes the code after a cancel to
        // land here.
        default: return cancelled ? kCancelledByUser : kivo::res::ids::kNetworkFailed;
    }
    // clang-format on
}

std::string EdamCodeName(std::int32_t errorCode) {
    static constexpr const char* kNames[] = {
        "UNKNOWN",          "BAD_DATA_FORMAT",  "PERMISSION_DENIED",     "INTERNAL_ERROR",
        "DATA_REQUIRED",    "LIMIT_REACHED",    "QUOTA_REACHED",         "INVALID_AUTH",
        "AUTH_EXPIRED",     "DATA_CONFLICT",    "ENML_VALIDATION",       "SHARD_UNAVAILABLE",
        "LEN_TOO_SHORT",    "LEN_TOO_LONG",     "TOO_FEW",               "TOO_MANY",
        "UNSUPPORTED_OPERATION", "TAKEN_DOWN", "RATE_LIMIT_REACHED"};
    // Codes start at 1 and the array at 0: 7 reads kNames[6], QUOTA_REACHED, while 0 or 20 comes
    // back as digits.
    if (errorCode >= 1 && errorCode <= static_cast<std::int32_t>(std::size(kNames))) {
        return kNames[errorCode - 1];
    }
    return std::to_string(errorCode);
}

bool TokenIsGone(std::int32_t errorCode) {
    return errorCode == 8 || errorCode == 9;  // INVALID_AUTH, AUTH_EXPIRED
}

}  // namespace KivoPlugin::evernote
