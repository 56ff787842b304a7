/*
 * Builds two plug-in folders in the temporary directory and checks what FindPlugin makes of names
 * and paths against them. The folders are handed over in search order, and each row of the table
 * pairs a request with the path expected back. The tree is removed at the end.
 */
#include "plugin_search.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

using kivo::host::FindPlugin;

TEST(PluginSearch, NameOrPath) {
    // The process id keeps test runs that overlap out of each other's folders.
    const auto root =
        std::filesystem::temp_directory_path() / ("kivo-plugin-search-" + std::to_string(getpid()));
    const std::string first = root / "first", second = root / "second";
    std::filesystem::create_directories(first);
    std::filesystem::create_directories(second + "/Folder.dpo");
    for (const std::string& file :
         {first + "/Both.dpo", second + "/Both.dpo", second + "/Second.dpo"}) {
        std::ofstream(file) << "x";
    }
    const std::vector<std::string> folders = {first, second};
    // plug-in as given, the file found ("" = none)
    const std::pair<std::string, std::string> cases[] = {
        {"Both", first + "/Both.dpo"},  // the first folder that has it
        {"Both.dpo", first + "/Both.dpo"},
        {"Second", second + "/Second.dpo"},
        {"Folder", ""},  // only a regular file is a plug-in
        {"Missing", ""},
        {"", ""},
        {"sub/Both.dpo", "sub/Both.dpo"},  // a path is taken as it is
        {"/elsewhere/Both", "/elsewhere/Both"},
    };
    for (const auto& [plugin, expected] : cases) {
        std::string error;
        const auto found = FindPlugin(plugin, folders, error);
        EXPECT_EQ(found.value_or(""), expected) << plugin;
        // The message must be there exactly when no file is: a search that succeeds leaves the
        // string empty.
        EXPECT_EQ(error.empty(), found.has_value()) << plugin << ": " << error;
    }
    std::string error;
    EXPECT_FALSE(FindPlugin("Missing", folders, error));
    EXPECT_EQ(error, "no plug-in named 'Missing' in " + first + ", " + second);
    std::filesystem::remove_all(root);
}
