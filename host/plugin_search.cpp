/*
 * Turns what the user typed into a plug-in path. ProgramDirectory finds where the host lies,
 * PluginFoldersBeside builds the folders from that, and FindPlugin tries them in order, so an
 * earlier folder wins.
 */
#include "plugin_search.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>

namespace kivo::host {

std::vector<std::string> PluginFoldersBeside(const std::string& programDirectory,
                                             const std::vector<std::string>& relativeFolders) {
    std::vector<std::string> folders;
    // Without this check the results would start at the root, as "/" plus the relative folder.
    if (programDirectory.empty()) {
        return folders;
    }
    for (const std::string& relative : relativeFolders) {
        folders.push_back(programDirectory + "/" + relative);
    }
    return folders;
}

std::optional<std::string> FindPlugin(const std::string& plugin,
                                      const std::vector<std::string>& folders, std::string& error) {
    // Returned without a look at the disk; PluginLibrary::Open reports a missing file.
    if (plugin.find('/') != std::string::npos) {
        return plugin;
    }
    if (plugin.empty()) {
        error = "no plug-in given";
        return std::nullopt;
    }
    // Never the current folder: a desktop entry starts the host in whatever
    // folder the user is in, and a name must mean the installed plug-in.
    const std::string file = plugin.ends_with(".dpo") ? plugin : plugin + ".dpo";
    std::string lookedIn;
    for (const std::string& folder : folders) {
        const std::string candidate = folder + "/" + file;
        struct stat st {};
        if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
            return candidate;
        }
        lookedIn += (lookedIn.empty() ? "" : ", ") + folder;
    }
    error = "no plug-in named '" + plugin + "' in " +
            (lookedIn.empty() ? std::string("any plug-in folder") : lookedIn);
    return std::nullopt;
}

std::string ProgramDirectory() {
    char path[PATH_MAX];
    // readlink writes no terminating null, so the string below is built from the returned length.
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) {
        return {};
    }
    const std::string program(path, static_cast<std::size_t>(length));
    const std::size_t slash = program.rfind('/');
    // "/opt/kivo/bin/kivo-host" gives "/opt/kivo/bin". A program directly under the root gives an
    // empty string, and so no plug-in folders.
    return slash == std::string::npos || slash == 0 ? std::string() : program.substr(0, slash);
}

}  // namespace kivo::host
