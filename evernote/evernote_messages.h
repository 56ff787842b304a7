#pragma once

#include <cstdint>

namespace KivoPlugin::evernote {

// The string that explains a failed run: by the service's error code, else
// the cancel text after a cancel, else the network text.
int ErrorStringId(std::int32_t errorCode, bool cancelled);

}  // namespace KivoPlugin::evernote
