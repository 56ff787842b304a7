#include "evernote_messages.h"

namespace KivoPlugin::evernote {

int ErrorStringId(std::int32_t errorCode, bool cancelled) {
    switch (errorCode) {
        case 3: return 130;   // PERMISSION_DENIED
        case 4: return 131;   // INTERNAL_ERROR
        case 5: return 132;   // DATA_REQUIRED
        case 6: return 133;   // LIMIT_REACHED
        case 7: return 134;   // QUOTA_REACHED
        case 8: return 135;   // INVALID_AUTH
        case 9: return 136;   // AUTH_EXPIRED
        case 17: return 137;  // UNSUPPORTED_OPERATION
        case 19: return 138;  // RATE_LIMIT_REACHED
        default: return cancelled ? 139 : 103;
    }
}

bool TokenIsGone(std::int32_t errorCode) {
    return errorCode == 8 || errorCode == 9;  // INVALID_AUTH, AUTH_EXPIRED
}

}  // namespace KivoPlugin::evernote
