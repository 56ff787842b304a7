#pragma once

#include <cstdint>
#include <string>

namespace KivoPlugin::evernote {

// The string that explains a failed run: by the service's error code, else
// the cancel text after a cancel, else the network text.
int ErrorStringId(std::int32_t errorCode, bool cancelled);

// Whether the service's error code says the access token no longer works
// (revoked or expired), so that the next run has to sign in again.
bool TokenIsGone(std::int32_t errorCode);

// EDAMErrorCode's name of an error code ("QUOTA_REACHED"), or its number.
std::string EdamCodeName(std::int32_t errorCode);

}  // namespace KivoPlugin::evernote
