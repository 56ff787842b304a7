#include "standin_cli.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <thread>

#include "issued_secrets.h"
#include "request_echo.h"

namespace kivo::standin {

// Applies each option as soon as it is read, so those before a mistake have already taken effect
// when kError comes back. The first --help or mistake reached ends the parse, and a text option
// given twice keeps its last value.
ParseOutcome ParseCommandLine(const std::vector<CommandOption>& commandOptions,
                              const std::vector<std::string>& args, std::string& error) {
    for (size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        std::optional<std::string> inlineValue;
        if (name == "--help" || name == "-h") {
            return ParseOutcome::kHelp;
        }
        // Splits at the first equals sign only, so "--storage=/tmp/a=b" gives the name "--storage"
        // and the value "/tmp/a=b". Arguments without the leading dashes stay whole.
        if (size_t equals = name.find('='); name.starts_with("--") && equals != std::string::npos) {
            inlineValue = name.substr(equals + 1);
            name.resize(equals);
        }
        auto option = std::find_if(commandOptions.begin(), commandOptions.end(),
                                   [&](const CommandOption& s) { return s.name == name; });
        if (option == commandOptions.end()) {
            error = "unknown option " + name;
            return ParseOutcome::kError;
        }
        std::string value;
        if (!option->valueName.empty()) {
            if (inlineValue) {
                value = *inlineValue;
            } else if (i + 1 < args.size()) {
                // Advancing i consumes the value, so the loop does not take it for an option.
                // Whatever follows counts as the value, even text that starts with dashes:
                // "--storage --help" names a folder "--help".
                value = args[++i];
            } else {
                error = name + " needs a value (" + option->valueName + ")";
                return ParseOutcome::kError;
            }
        } else if (inlineValue) {
            error = name + " takes no value";
            return ParseOutcome::kError;
        }
        std::string problem;
        if (!option->apply(value, problem)) {
            // An option that refuses a value without giving a reason gets the general message, as
            // TextOption does: "--cert=" ends in "--cert: bad value ''".
            error = name + ": " + (problem.empty() ? "bad value '" + value + "'" : problem);
            return ParseOutcome::kError;
        }
    }
    return ParseOutcome::kRun;
}

std::string Usage(const std::string& program, const std::string& summary,
                  const std::vector<CommandOption>& commandOptions) {
    std::string text = "Usage: " + program +
                       " --port N --storage DIR --cert PEM --key PEM [options]\n" + summary +
                       "\n\nOptions:\n";
    for (const CommandOption& option : commandOptions) {
        std::string left =
            "  " + option.name + (option.valueName.empty() ? "" : " " + option.valueName);
        text += left;
        // Help texts start at column 30. "  --port N" is 10 characters and gets 20 spaces; a left
        // part of 30 or more puts its help on the next line.
        text += left.size() < 30 ? std::string(30 - left.size(), ' ') : "\n" + std::string(30, ' ');
        // Continuation lines of the help text line up under its start.
        for (char c : option.help) {
            text += c;
            if (c == '\n') {
                text += std::string(30, ' ');
            }
        }
        text += "\n";
    }
    text += "  --help                      this text\n";
    return text;
}

// Accepts only plain decimal digits that fit 64 bits: a sign, a space or an overflow fails. The
// end check refuses trailing text, but by then value may be written: "80a" returns false and
// leaves 80 there, so callers must look at the result first.
bool ParseNumber(const std::string& text, uint64_t& value) {
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && ec == std::errc() && end == text.data() + text.size();
}

// Cuts at the first colon, so "a:b:c" gives "a" and "b:c". Both sides must be non-empty, and on
// failure the two outputs keep what they held.
bool SplitPair(const std::string& text, std::string& first, std::string& second) {
    size_t colon = text.find(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) {
        return false;
    }
    first = text.substr(0, colon);
    second = text.substr(colon + 1);
    return true;
}

// The empty value name is what makes ParseCommandLine refuse "--deny=x" and leave the next
// argument alone.
CommandOption FlagOption(std::string name, std::string help, bool& target) {
    return {std::move(name), "", std::move(help), [&target](const std::string&, std::string&) {
                target = true;
                return true;
            }};
}

CommandOption TextOption(std::string name, std::string valueName, std::string help,
                         std::string& target) {
    return {std::move(name), std::move(valueName), std::move(help),
            [&target](const std::string& value, std::string&) {
                // The target is overwritten before the check, so a refused empty value still
                // clears it.
                target = value;
                return !value.empty();
            }};
}

CommandOption PairOption(std::string name, std::string valueName, std::string help,
                         std::string& first, std::string& second) {
    return {std::move(name), std::move(valueName), std::move(help),
            [&first, &second](const std::string& value, std::string&) {
                return SplitPair(value, first, second);
            }};
}

namespace {

std::vector<CommandOption> CommonCommandOptions(CommonOptions& options, ConsentOptions& consent) {
    return {
        NumberOption("--port", "N", "port on 127.0.0.1; 0 picks a free one", options.port,
                     {0, 65535}),
        TextOption("--storage", "DIR",
                   "folder that keeps everything uploaded (created if\nmissing)", options.storage),
        TextOption("--cert", "PEM", "server certificate (chain) in PEM", options.certFile),
        TextOption("--key", "PEM", "private key of the certificate in PEM", options.keyFile),
        FlagOption("--auto-approve",
                   "the sign-in page redirects at once, as if the user had\n"
                   "signed in and pressed Allow",
                   consent.autoApprove),
        FlagOption("--deny", "every consent ends in refusal, whichever button is\npressed",
                   consent.deny),
        FlagOption("--log-requests",
                   "print method, path and status of each request on stderr\n"
                   "(never queries, bodies or tokens)",
                   options.logRequests),
        FlagOption("--log-body-bytes",
                   "with --log-requests: each line also says how many\n"
                   "bytes of the request's body were read (body=N)",
                   options.logBodyBytes),
        TextOption("--issued-secrets", "FILE",
                   "append every token, code, verifier and secret handed\n"
                   "out to FILE, one a line, for tests to look for where\n"
                   "they must never be",
                   options.issuedSecretsFile),
        FlagOption("--echo-requests",
                   "refusals quote back what was sent, as a faulty service\n"
                   "does: the request line, the Authorization field and the\n"
                   "form (Box: in message, and in error_description of the\n"
                   "token endpoint; Evernote: in oauth_problem_advice of a\n"
                   "token request, and in the parameter or message of a\n"
                   "createNote's exception, with the call's token)",
                   options.echoRequests),
        NumberOption("--body-rate", "BYTES",
                     "read request bodies no faster than BYTES a second, as\n"
                     "over a slow link (0, the default: as they come)",
                     options.bodyBytesPerSecond),
    };
}

// The required options are there; creates the storage folder.
bool PrepareCommonOptions(const CommonOptions& options, std::string& error) {
    // An empty string stands for an option that was not given, which works because TextOption
    // refuses empty values.
    if (options.storage.empty() || options.certFile.empty() || options.keyFile.empty()) {
        error = "--storage, --cert and --key are required";
        return false;
    }
    std::error_code ec;
    std::filesystem::create_directories(options.storage, ec);
    if (ec || !std::filesystem::is_directory(options.storage)) {
        error = "cannot use the storage folder " + options.storage + ": " + ec.message();
        return false;
    }
    return true;
}

// Shared by the code that blocks the signals and the thread that waits for them, because sigwait
// needs every signal it waits for to be blocked.
sigset_t StopSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    return set;
}

}  // namespace

// Returns the exit code when the program should end now (0 after the help, 2 after a mistake), or
// nothing when it should go on to serve.
std::optional<int> StartProgram(const Program& program, CommonOptions& common,
                                ConsentOptions& consent,
                                const std::vector<CommandOption>& ownOptions, int argc,
                                char** argv) {
    sigset_t stop = StopSignals();
    // Must run before any thread starts, since threads inherit this mask. With the signal
    // unblocked in some thread, SIGTERM could end the process by its default action instead of
    // reaching sigwait.
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    // Writes to a connection the client has closed must fail, not kill us.
    signal(SIGPIPE, SIG_IGN);

    std::vector<CommandOption> commandOptions = CommonCommandOptions(common, consent);
    // The parser takes the first option that matches, so a program's own option with the name of a
    // common one would never be applied.
    commandOptions.insert(commandOptions.end(), ownOptions.begin(), ownOptions.end());
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string error;
    switch (ParseCommandLine(commandOptions, args, error)) {
        case ParseOutcome::kHelp:
            std::cout << Usage(program.name, program.summary, commandOptions);
            return 0;
        case ParseOutcome::kError:
            std::cerr << program.name << ": " << error << "\n(" << program.name
                      << " --help lists the options)" << std::endl;
            return 2;
        case ParseOutcome::kRun:
            break;
    }
    // Runs only after a successful parse, so --help and mistyped options create no folder.
    if (!PrepareCommonOptions(common, error)) {
        std::fprintf(stderr, "%s: %s\n", program.name, error.c_str());
        return 2;
    }
    return std::nullopt;
}

// Returns 1 when the server cannot open or no handler can be made, with the reason on stderr, and
// 0 once serving has ended. It relies on StartProgram having blocked the stop signals.
int ServeUntilSignalled(const Program& program, const CommonOptions& options,
                        const HandlerFactory& makeHandler) {
    HttpsServer server;
    std::string error;
    if (!server.Open({.certFile = options.certFile,
                      .keyFile = options.keyFile,
                      .port = options.port,
                      .logRequests = options.logRequests,
                      .logBodyBytes = options.logBodyBytes,
                      .bodyBytesPerSecond = options.bodyBytesPerSecond},
                     error)) {
        std::cerr << program.name << ": " << error << std::endl;
        return 1;
    }
    // Both settings are process-wide, so they are in place before the handler is made and
    // connection threads run.
    SetIssuedSecretsFile(options.issuedSecretsFile);
    SetEchoRequests(options.echoRequests);
    // Built only after Open, because with port 0 the real number is known once the address is
    // bound.
    const std::string origin = "https://127.0.0.1:" + std::to_string(server.Port());
    std::optional<HttpHandler> handler = makeHandler(origin, error);
    if (!handler) {
        std::cerr << program.name << ": " << error << std::endl;
        return 1;
    }
    // Started after the last early return: destroying a std::thread that was not joined would
    // terminate the process. It holds the server by reference, so it must be joined before the
    // server goes out of scope.
    std::thread stopper([&server] {
        sigset_t stop = StopSignals();
        int signalNumber = 0;
        sigwait(&stop, &signalNumber);
        server.Stop();
    });
    std::printf("listening %s\n", origin.c_str());
    // Output to a pipe is usually buffered, and Serve blocks next, so without the flush a program
    // waiting for this line could wait for as long as the server runs.
    std::fflush(stdout);
    server.Serve(*handler);
    // Serving can only end through the stopper, but should it end otherwise,
    // the stopper still needs its signal to finish.
    kill(getpid(), SIGTERM);
    // If a signal already ended the serving, the stopper has finished waiting and the extra
    // SIGTERM just stays pending, as it is blocked, so the exit code is still 0.
    stopper.join();
    return 0;
}

}  // namespace kivo::standin
