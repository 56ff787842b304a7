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

}  // namespace

FailureText ErrorStringFor(int status, bool cancelled) {
    // clang-format off
    switch (status) {
        case 400: return {kTokenExpired, false};
        case 403: return {kFileTooLarge, false};
        case 410: return {kSessionExpired, true};
        case 500: return {kServerError, false};
        case 502: return {kBadGateway, false};
        case 503: return {kServiceUnavailable, false};
        default: return {cancelled ? kCancelledByUser : kivo::res::ids::kNetworkFailed, false};
    }
    // clang-format on
}

}  // namespace KivoPlugin::box
