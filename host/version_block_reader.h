#pragma once

#include <map>
#include <string>

namespace kivo::host {

// The key=value pairs of a plug-in file's version section; empty when the file
// is not a 64-bit ELF object or carries no version block.
std::map<std::string, std::string> ReadVersionBlock(const std::string& path);

}  // namespace kivo::host
