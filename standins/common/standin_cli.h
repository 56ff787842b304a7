// What both stand-in programs share: the command line, the storage folder and
// serving until SIGTERM or SIGINT.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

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

struct CommonOptions {
    uint16_t port = 0;
    std::string storage;
    std::string certFile;
    std::string keyFile;
    bool autoApprove = false;
    bool deny = false;
    bool logRequests = false;
};

void AddCommonOptions(std::vector<CommandOption>& commandOptions, CommonOptions& options);
// The required options are there; creates the storage folder.
bool PrepareCommonOptions(const CommonOptions& options, std::string& error);

// Value parsers for option callbacks.
bool ParseNumber(const std::string& text, uint64_t& value);
// "A:B" split at the first colon; both sides non-empty.
bool SplitPair(const std::string& text, std::string& first, std::string& second);

// Blocks SIGTERM and SIGINT in this thread and every thread started after it,
// so that one thread can wait for them. Call first thing in main.
void BlockStopSignals();

using HandlerFactory = std::function<std::optional<HttpHandler>(uint16_t port, std::string& error)>;

// Binds 127.0.0.1, builds the handler for the bound port, prints
// "listening https://127.0.0.1:PORT", serves until SIGTERM or SIGINT and
// returns the exit status.
int ServeUntilSignalled(const std::string& program, const CommonOptions& options,
                        const HandlerFactory& makeHandler);

// Parses argv with commandOptions, printing usage or errors; the exit status when the
// program should end at once, nullopt when it should run.
std::optional<int> HandleCommandLine(const std::string& program, const std::string& summary,
                                     const std::vector<CommandOption>& commandOptions, int argc,
                                     char** argv);

}  // namespace kivo::standin
