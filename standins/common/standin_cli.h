// What both stand-in programs share: the command line, the storage folder and
// serving until SIGTERM or SIGINT.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "consent_options.h"
#include "https_server.h"

namespace kivo::standin {

struct CommandOption {
    std::string name;       // "--port"
    std::string valueName;  // "N"; empty for a flag
    std::string help;
    // Takes the value ("" for a flag); false with a message when it is bad.
    std::function<bool(const std::string& value, std::string& error)> apply;
};

enum class ParseOutcome { kRun, kHelp, kError };

// "--name value" and "--name=value"; an option may repeat.
ParseOutcome ParseCommandLine(const std::vector<CommandOption>& commandOptions,
                              const std::vector<std::string>& args, std::string& error);
std::string Usage(const std::string& program, const std::string& summary,
                  const std::vector<CommandOption>& commandOptions);

// Value parsers for option callbacks.
bool ParseNumber(const std::string& text, uint64_t& value);
// "A:B" split at the first colon; both sides non-empty.
bool SplitPair(const std::string& text, std::string& first, std::string& second);

// The kinds of option both programs' tables are made of.
CommandOption FlagOption(std::string name, std::string help, bool& target);
// A value that must not be empty.
CommandOption TextOption(std::string name, std::string valueName, std::string help,
                         std::string& target);
// "A:B", as SplitPair reads it.
CommandOption PairOption(std::string name, std::string valueName, std::string help,
                         std::string& first, std::string& second);

struct NumberRange {
    uint64_t min = 0;
    uint64_t max = UINT64_MAX;
};

// A whole number within range, into an integer or an optional one.
template <typename T>
CommandOption NumberOption(std::string name, std::string valueName, std::string help, T& target,
                           NumberRange range = {}) {
    return {std::move(name), std::move(valueName), std::move(help),
            [&target, range](const std::string& value, std::string&) {
                uint64_t number = 0;
                if (!ParseNumber(value, number) || number < range.min || number > range.max) {
                    return false;
                }
                target = static_cast<T>(number);
                return true;
            }};
}

// One of a few words, each standing for a value.
template <typename T>
CommandOption ChoiceOption(std::string name, std::string valueName, std::string help, T& target,
                           std::vector<std::pair<std::string, T>> choices) {
    return {std::move(name), std::move(valueName), std::move(help),
            [&target, choices = std::move(choices)](const std::string& value, std::string&) {
                for (const auto& [word, choice] : choices) {
                    if (word == value) {
                        target = choice;
                        return true;
                    }
                }
                return false;
            }};
}

struct CommonOptions {
    uint16_t port = 0;
    std::string storage;
    std::string certFile;
    std::string keyFile;
    bool logRequests = false;
    bool logBodyBytes = false;        // each logged request says how many body bytes were read
    uint64_t bodyBytesPerSecond = 0;  // 0: request bodies are read as they come
    std::string issuedSecretsFile;    // where the secrets handed out are noted
    bool echoRequests = false;        // refusals quote back what was sent
};

struct Program {
    const char* name;     // "box-standin"
    const char* summary;  // what --help says of it
};

// The start of both programs' main(): blocks SIGTERM and SIGINT in this thread
// and every thread started after it (so that one thread can wait for them),
// reads the command line (the common options, --auto-approve and --deny among
// them, then the program's own) and makes the storage folder. The exit status
// when the program is to end at once, after its usage or a message; nullopt
// when it is to run.
std::optional<int> StartProgram(const Program& program, CommonOptions& common,
                                ConsentOptions& consent,
                                const std::vector<CommandOption>& ownOptions, int argc,
                                char** argv);

// Builds the handler for the origin the server got ("https://127.0.0.1:PORT");
// nullopt with a message when it cannot.
using HandlerFactory =
    std::function<std::optional<HttpHandler>(const std::string& origin, std::string& error)>;

// Binds 127.0.0.1, builds the handler, prints "listening ORIGIN", serves until
// SIGTERM or SIGINT and returns the exit status.
int ServeUntilSignalled(const Program& program, const CommonOptions& options,
                        const HandlerFactory& makeHandler);

}  // namespace kivo::standin
