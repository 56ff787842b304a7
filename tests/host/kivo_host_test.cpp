// kivo-host run as a user runs it.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <tuple>

namespace {

struct Result {
    int status;
    std::string output;  // standard output and error together
    std::string out;     // standard output alone
};

// kivo-host with `arguments`, started in `folder` when one is given.
Result RunHost(const std::string& arguments, const std::string& folder = "") {
    char errors[] = "/tmp/kivo-host-test-XXXXXX";
    const int fd = mkstemp(errors);
    Result result{-1, {}, {}};
    if (fd < 0) {
        return result;
    }
    close(fd);
    std::string command = (folder.empty() ? "" : "cd '" + folder + "' && ") +
                          KIVO_BIN_DIR "/kivo-host " + arguments + " 2>" + errors;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe != nullptr) {
        std::array<char, 256> buffer{};
        while (fgets(buffer.data(), buffer.size(), pipe) != nullptr) {
            result.out += buffer.data();
        }
        int status = pclose(pipe);
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::ifstream err(errors);
    result.output = result.out + std::string(std::istreambuf_iterator<char>(err), {});
    unlink(errors);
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
        // By path, and by the name a desktop entry gives, with or without
        // the suffix: found in the build's plug-in folder beside the program.
        const std::string name = std::string(file).substr(0, std::string(file).size() - 4);
        for (const std::string& plugin :
             {std::string(KIVO_PLUGIN_DIR "/") + file, std::string(file), name}) {
            Result r = RunHost("--info " + plugin);
            EXPECT_EQ(r.status, 0) << plugin << ": " << r.output;
            EXPECT_EQ(r.output, expected) << plugin;
        }
    }
}

TEST(KivoHost, HelpAndVersionOnStandardOutput) {
    const std::pair<const char*, const char*> cases[] = {
        {"--help", "usage: kivo-host"},
        {"--info --help KivoBoxPlugin", "usage: kivo-host"},
        {"--version", "kivo-host " KIVO_VERSION "\n"},
    };
    for (const auto& [arguments, start] : cases) {
        Result r = RunHost(arguments);
        EXPECT_EQ(r.status, 0) << arguments;
        EXPECT_EQ(r.output, r.out) << arguments << ": wrote on standard error";
        EXPECT_TRUE(r.out.starts_with(start)) << arguments << ": " << r.out;
    }
    // The testing options are there, and said to be such.
    const std::string help = RunHost("--help").out;
    const std::size_t testing = help.find("testing options");
    EXPECT_NE(testing, std::string::npos) << help;
    for (const char* option :
         {"--runs", "--from-thread", "--reenter", "--reenter-file", "--reenter-delay"}) {
        EXPECT_GT(help.find(std::string("  ") + option + " ", testing), testing) << option;
    }
    // Every exit status, in the help and in the manual page.
    std::ifstream page(KIVO_SOURCE_DIR "/host/kivo-host.1");
    const std::string manual((std::istreambuf_iterator<char>(page)), {});
    const std::size_t section = manual.find(".SH EXIT STATUS");
    ASSERT_NE(section, std::string::npos);
    for (int status = 0; status <= 6; ++status) {
        const std::string n = std::to_string(status);
        EXPECT_NE(help.find("\n  " + n + "  "), std::string::npos) << status;
        EXPECT_GT(manual.find("\n.B " + n + "\n", section), section) << status;
    }
}

TEST(KivoHost, RefusesWhatIsNotAPlugin) {
    const std::tuple<std::string, std::string, std::string> cases[] = {
        {"/nonexistent/KivoBoxPlugin.dpo", "cannot open", ""},
        {KIVO_SOURCE_DIR "/README.md", "is not a plug-in", ""},
        {"/lib/x86_64-linux-gnu/libz.so.1", "does not export CPluginObjectConstructor", ""},
        {"", "usage:", ""},
        {"--lang xx " KIVO_PLUGIN_DIR "/KivoBoxPlugin.dpo", "invalid value for --lang", ""},
        {"KivoNoSuchPlugin", "no plug-in named 'KivoNoSuchPlugin' in ", ""},
        // A name is looked up in the plug-in folders only, never in the
        // current folder, where a desktop entry may start the host.
        {"README.md", "no plug-in named 'README.md' in ", KIVO_SOURCE_DIR},
        {"./README.md", "is not a plug-in", KIVO_SOURCE_DIR},
    };
    for (const auto& [arguments, message, folder] : cases) {
        Result r = RunHost(arguments, folder);
        EXPECT_EQ(r.status, 2) << arguments;
        EXPECT_NE(r.output.find(message), std::string::npos) << arguments << ": " << r.output;
    }
}
