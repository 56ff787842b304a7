// evernote-standin: a local Evernote service over TLS for tests and demos.
#include <memory>

#include "edam_endpoints.h"
#include "evernote_options.h"
#include "hostile_replies.h"
#include "oauth_provider.h"
#include "standin_cli.h"

namespace {

using namespace kivo::standin;
using namespace kivo::standin::evernote;

constexpr const char* kProgram = "evernote-standin";
constexpr const char* kSummary =
    "Plays the Evernote service on 127.0.0.1: OAuth 1.0a sign-in (/oauth, /OAuth.action,\n"
    "/Home.action) and EDAM over HTTP (/edam/user and the note store URL it hands out,\n"
    "/shard/s1/notestore). Each created note is kept in DIR/<note guid>/.\n"
    "The failure options take N, the number of notes created first (0 = from the start);\n"
    "the hostile-reply options take N, the number of replies that turn hostile.";

CommandOption CountOption(std::string name, std::string help, std::optional<uint64_t>& target) {
    return {std::move(name), "N", std::move(help), [&target](const std::string& v, std::string&) {
                uint64_t n = 0;
                if (!ParseNumber(v, n)) {
                    return false;
                }
                target = n;
                return true;
            }};
}

CommandOption FirstOption(std::string name, std::string help, uint64_t& target) {
    return {std::move(name), "N", std::move(help),
            [&target](const std::string& v, std::string&) { return ParseNumber(v, target); }};
}

std::vector<CommandOption> Options(CommonOptions& common, EvernoteOptions& options) {
    std::vector<CommandOption> commandOptions;
    AddCommonOptions(commandOptions, common);
    commandOptions.push_back({"--consumer", "KEY:SECRET", "the registered consumer key and secret",
                              [&options](const std::string& v, std::string&) {
                                  return SplitPair(v, options.consumerKey, options.consumerSecret);
                              }});
    commandOptions.push_back({"--temp-secret", "MODE",
                              "secret sent with a temporary token: random (default),\n"
                              "empty, or missing (left out of the reply)",
                              [&options](const std::string& v, std::string&) {
                                  using Mode = EvernoteOptions::TemporarySecret;
                                  if (v == "random") {
                                      options.temporarySecret = Mode::kRandom;
                                  } else if (v == "empty") {
                                      options.temporarySecret = Mode::kEmpty;
                                  } else if (v == "missing") {
                                      options.temporarySecret = Mode::kMissing;
                                  } else {
                                      return false;
                                  }
                                  return true;
                              }});
    commandOptions.push_back({"--premium", "",
                              "premium account limits (resources up to 200 MiB, 10 GiB a\n"
                              "month) instead of the free ones (25 MiB, 60 MiB a month)",
                              [&options](const std::string&, std::string&) {
                                  options.premium = true;
                                  return true;
                              }});
    commandOptions.push_back(CountOption("--quota-after",
                                         "after N notes, createNote fails with QUOTA_REACHED (7)",
                                         options.quotaAfter));
    commandOptions.push_back(CountOption(
        "--rate-limit-after", "after N notes, createNote fails with RATE_LIMIT_REACHED (19)",
        options.rateLimitAfter));
    commandOptions.push_back({"--rate-limit-duration", "S",
                              "rateLimitDuration sent with the rate limit (default 60)",
                              [&options](const std::string& v, std::string&) {
                                  uint64_t n = 0;
                                  if (!ParseNumber(v, n) || n > 86400) {
                                      return false;
                                  }
                                  options.rateLimitDuration = static_cast<int32_t>(n);
                                  return true;
                              }});
    commandOptions.push_back(CountOption("--expire-after",
                                         "an access token expires after N notes made with it:\n"
                                         "AUTH_EXPIRED (9) from then on",
                                         options.expireAfter));
    commandOptions.push_back(CountOption("--revoke-after",
                                         "an access token is revoked after N notes made with it:\n"
                                         "INVALID_AUTH (8) from then on",
                                         options.revokeAfter));
    commandOptions.push_back(CountOption("--no-guid-after",
                                         "after N notes, createNote answers a note without guid\n"
                                         "(and keeps nothing)",
                                         options.noGuidAfter));
    commandOptions.push_back(
        CountOption("--html-error-after",
                    "after N notes, every EDAM call answers an HTML error page\n"
                    "instead of Thrift",
                    options.htmlErrorAfter));
    commandOptions.push_back({"--html-error-status", "CODE",
                              "HTTP status of that page (default 503; 200 tests the\ncontent type)",
                              [&options](const std::string& v, std::string&) {
                                  uint64_t n = 0;
                                  if (!ParseNumber(v, n) || n < 200 || n > 599) {
                                      return false;
                                  }
                                  options.htmlErrorStatus = static_cast<int>(n);
                                  return true;
                              }});
    commandOptions.push_back(
        CountOption("--drop-after",
                    "after N notes, createNote keeps the note but the connection\n"
                    "drops half way through the reply",
                    options.dropAfter));
    commandOptions.push_back({"--deny-first", "N",
                              "the first N consents end in refusal, the later ones as\nusual",
                              [&options](const std::string& v, std::string&) {
                                  return ParseNumber(v, options.denyFirst);
                              }});
    commandOptions.push_back({"--slow-notes", "MS",
                              "createNote waits MS milliseconds before it starts",
                              [&options](const std::string& v, std::string&) {
                                  return ParseNumber(v, options.slowNotesMs);
                              }});
    commandOptions.push_back(FirstOption("--huge-length-reply",
                                         "the first N service replies give their method name a\n"
                                         "length of 0x7fffffff (2 GiB)",
                                         options.hugeLengthReplies));
    commandOptions.push_back(FirstOption("--endless-service-reply",
                                         "the first N service replies come in a body without end\n"
                                         "(chunked; cut after 256 MiB or 120 s)",
                                         options.endlessServiceReplies));
    commandOptions.push_back(FirstOption("--trickle-service-reply",
                                         "the first N service replies come one byte a second\n"
                                         "(cut after 120 s)",
                                         options.trickleServiceReplies));
    commandOptions.push_back(FirstOption("--endless-token-reply",
                                         "the first N granted tokens (temporary or access) come\n"
                                         "in a body without end",
                                         options.endlessTokenReplies));
    commandOptions.push_back(FirstOption("--drop-sign-in-page",
                                         "the first N sign-in page requests (/OAuth.action)\n"
                                         "have their connection cut, without a reply",
                                         options.dropSignInPages));
    commandOptions.push_back({"--callback-redirects", "",
                              "the callback page (/Home.action?action=oauthCallback)\n"
                              "redirects on to /Home.action",
                              [&options](const std::string&, std::string&) {
                                  options.callbackRedirects = true;
                                  return true;
                              }});
    commandOptions.push_back({"--callback-hangs", "",
                              "the callback page (/Home.action) never answers",
                              [&options](const std::string&, std::string&) {
                                  options.callbackHangs = true;
                                  return true;
                              }});
    commandOptions.push_back({"--remember-users", "",
                              "a user who signs in through the form gets a cookie (30 days);\n"
                              "a sign-in page request that brings it back is granted at\n"
                              "once, without the form. With --auto-approve the form is\n"
                              "shown and submits itself",
                              [&options](const std::string&, std::string&) {
                                  options.rememberUsers = true;
                                  return true;
                              }});
    commandOptions.push_back({"--odd-verifiers", "",
                              "verifiers that hold '&', '=', '%' and '+' (sent percent-encoded)",
                              [&options](const std::string&, std::string&) {
                                  options.oddVerifiers = true;
                                  return true;
                              }});
    return commandOptions;
}

void NotFound(Exchange& exchange) {
    exchange.Response().Set(404, "text/html; charset=utf-8",
                            "<!DOCTYPE html>\n<html><body><h1>Not Found</h1></body></html>\n");
}

}  // namespace

int main(int argc, char** argv) {
    BlockStopSignals();
    CommonOptions common;
    EvernoteOptions options;
    std::vector<CommandOption> commandOptions = Options(common, options);
    if (std::optional<int> status =
            HandleCommandLine(kProgram, kSummary, commandOptions, argc, argv)) {
        return *status;
    }
    std::string error;
    if (!PrepareCommonOptions(common, error)) {
        std::fprintf(stderr, "%s: %s\n", kProgram, error.c_str());
        return 2;
    }
    options.autoApprove = common.autoApprove;
    options.deny = common.deny;

    std::unique_ptr<OAuthProvider> oauth;
    std::unique_ptr<EdamEndpoints> edam;
    HostileReplies hostile(options);
    return ServeUntilSignalled(
        kProgram, common, [&](uint16_t port, std::string&) -> std::optional<HttpHandler> {
            std::string origin = "https://127.0.0.1:" + std::to_string(port);
            oauth = std::make_unique<OAuthProvider>(options, origin);
            edam = std::make_unique<EdamEndpoints>(options, *oauth, common.storage, origin);
            return [&oauth, &edam, &hostile](Exchange& exchange) {
                const std::string& path = exchange.Request().path;
                if (path == "/oauth") {
                    oauth->HandleTokenRequest(exchange);
                    hostile.Apply(exchange, ReplyKind::kToken);
                } else if (path == "/OAuth.action") {
                    oauth->HandleSignIn(exchange);
                } else if (path == "/Home.action") {
                    oauth->HandleCallbackPage(exchange);
                } else if (path == "/edam/user" || path == "//edam/user") {
                    edam->HandleUserStore(exchange);
                    hostile.Apply(exchange, ReplyKind::kService);
                } else if (path == "/shard/s1/notestore") {
                    edam->HandleNoteStore(exchange);
                    hostile.Apply(exchange, ReplyKind::kService);
                } else {
                    NotFound(exchange);
                }
            };
        });
}
