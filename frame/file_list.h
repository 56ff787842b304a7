#pragma once

#include <optional>
#include <string_view>

#include "kivo/plugin_api.h"

namespace KivoPlugin {

// The record for one handed-over path: the name is cut after the last '/' or
// '\' (whichever comes later), and trailing ';' are dropped from both. An
// empty text gives nothing. A ';' inside the text stays part of the path.
std::optional<FileList> MakeFileListEntry(std::u16string_view files);

}  // namespace KivoPlugin
