#pragma once

#include <string>

namespace KivoPlugin {

// The folder of the file this code was loaded from (the plug-in, or the
// program it is linked into); empty if the loader cannot tell.
std::string ModuleDirectory();

// The file itself, as an absolute path with links resolved; empty if the
// loader cannot tell.
std::string ModuleFile();

}  // namespace KivoPlugin
