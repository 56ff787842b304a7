// Where kivo-host finds the plug-in it is given: a path as it is, a bare name
// in the plug-in folders beside the program, so that a desktop entry can name
// an installed plug-in without knowing the prefix or the architecture.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kivo::host {

// The plug-in folders of a kivo-host whose program lies in `programDirectory`:
// each of `relativeFolders` (the installed layout's, then the build folder's)
// taken from there.
std::vector<std::string> PluginFoldersBeside(const std::string& programDirectory,
                                             const std::vector<std::string>& relativeFolders);

// `plugin` itself when it holds a '/'; otherwise the first regular file
// `plugin` (with ".dpo" added when it lacks it) in `folders`, or nothing with
// `error` naming the folders looked in.
std::optional<std::string> FindPlugin(const std::string& plugin,
                                      const std::vector<std::string>& folders, std::string& error);

// The folder of the running program, links resolved; empty if unknown.
std::string ProgramDirectory();

}  // namespace kivo::host
