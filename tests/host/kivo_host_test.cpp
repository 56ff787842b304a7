// kivo-host run as a user runs it.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <memory>
#include <string>

namespace {

struct Result {
    int status;
    std::string output;  // standard output and error together
};

Result RunHost(const std::string& arguments) {
    std::string command = std::string(KIVO_BIN_DIR "/kivo-host ") + arguments + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    Result result{-1, {}};
    if (pipe == nullptr) {
        return result;
    }
    std::array<char, 256> buffer{};
    while (fgets(buffer.data(), buffer.size(), pipe) != nullptr) {
        result.output += buffer.data();
    }
    int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

}  // namespace

TEST(KivoHost, InfoOfBothPlugins) {
    const std::pair<const char*, const char*> cases[] = {
        {"KivoBoxPlugin.dpo",
         "name: Box\nguid: {1511F4B7-05FC-45BC-920F-5F25F9DA7E55}\ntype: 1\n"
         "user: Not yet specified\nconfigurable: true\nfile types: 255\nversion: 1.1.0.0\n"},
        {"KivoEvernotePlugin.dpo",
         "name: Evernote\nguid: {E62E8321-A675-4F77-9F38-829EC3FF6C27}\ntype: 1\n"
         "user: Not yet specified\nconfigurable: true\nfile types: 255\nversion: 1.1.0.0\n"},
    };
    for (const auto& [file, expected] : cases) {
        Result r = RunHost(std::string("--info " KIVO_PLUGIN_DIR "/") + file);
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_EQ(r.output, expected);
    }
}

TEST(KivoHost, RefusesWhatIsNotAPlugin) {
    const std::pair<std::string, std::string> cases[] = {
        {"/nonexistent/KivoBoxPlugin.dpo", "cannot open"},
        {KIVO_SOURCE_DIR "/README.md", "is not a plug-in"},
        {"/lib/x86_64-linux-gnu/libz.so.1", "does not export CPluginObjectConstructor"},
        {"", "usage:"},
        {"--lang xx " KIVO_PLUGIN_DIR "/KivoBoxPlugin.dpo", "invalid value for --lang"},
    };
    for (const auto& [arguments, message] : cases) {
        Result r = RunHost(arguments);
        EXPECT_EQ(r.status, 2) << arguments;
        EXPECT_NE(r.output.find(message), std::string::npos) << arguments << ": " << r.output;
    }
}
