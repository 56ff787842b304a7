#include "upload_gate.h"

#include <algorithm>
#include <charconv>
#include <chrono>

#include "request_echo.h"

namespace kivo::standin::box {
namespace {

// Reads about half of the body and cuts the connection: an upload broken off.
void CutMidBody(Exchange& exchange) {
    // Stays 0 when the header is missing or not a number, and 65536 bytes are then the goal. With
    // 100000 declared the goal is 50000: three full buffers of 16384 and a last read of 848.
    uint64_t length = 0;
    std::string declared = exchange.Request().headers.Get("Content-Length");
    std::from_chars(declared.data(), declared.data() + declared.size(), length);
    uint64_t target = length > 0 ? std::max<uint64_t>(length / 2, 1) : 65536;
    char buffer[16384];
    uint64_t read = 0;
    while (read < target) {
        long got = exchange.Body().Read(
            buffer, static_cast<size_t>(std::min<uint64_t>(sizeof buffer, target - read)));
        if (got <= 0) {
            break;
        }
        read += static_cast<uint64_t>(got);
    }
    exchange.CutConnection();
}

}  // namespace

void ReplyError(Exchange& exchange, const ApiError& error, uint64_t retryAfter) {
    std::string code = error.code.empty() ? DefaultErrorCode(error.status) : error.code;
    std::string message = error.message.empty() ? DefaultErrorMessage(error.status) : error.message;
    exchange.Response().Set(
        error.status, "application/json",
        ErrorBody(error.status, code, WithEcho(message, exchange.Request()), error.context));
    if (error.status == 429 || error.status == 503) {
        exchange.Response().headers.Set("Retry-After", std::to_string(retryAfter));
    }
}

void ReplyJson(Exchange& exchange, int status, const Json& body) {
    // The replace handler puts a substitute character for invalid UTF-8, where the default would
    // throw.
    exchange.Response().Set(status, "application/json",
                            body.dump(-1, ' ', false, Json::error_handler_t::replace));
}

std::optional<Json> ReadJsonObject(Exchange& exchange, size_t limit) {
    std::string text;
    if (!exchange.Body().ReadAll(text, limit)) {
        return std::nullopt;
    }
    // With exceptions off, bad JSON gives a discarded value, which is not an object and so ends as
    // nullopt.
    Json body = Json::parse(text, nullptr, false);
    return body.is_object() ? std::optional<Json>(std::move(body)) : std::nullopt;
}

UploadGate::UploadGate(const BoxOptions& options, BoxOAuth& oauth)
    : options_(options), oauth_(oauth) {}

std::optional<std::string> UploadGate::Admit(Exchange& exchange, bool counted, bool carriesFile) {
    uint64_t number = 0;
    uint64_t fileNumber = 0;
    if (counted) {
        // Numbers are taken before the token check, so a request refused for its token uses one up
        // too.
        std::lock_guard guard(mutex_);
        number = ++uploads_;
        fileNumber = carriesFile ? ++fileRequests_ : 0;
    }
    std::string token;
    BearerStatus status = oauth_.Check(exchange.Request(), token);
    if (status != BearerStatus::kValid) {
        BoxOAuth::RefuseBearer(exchange, status);
        return std::nullopt;
    }
    if (!counted) {
        return token;
    }
    // With a setting of 2, request 1 is told to wait 1 second, request 2 gets the huge wait, and
    // request 3 goes on.
    if (number <= options_.overflowRetryAfter) {
        // The second wait is the largest a 32-bit count holds: added to the
        // first, it overflows.
        ReplyError(exchange, ApiError{429, "", "", nullptr}, number % 2 == 1 ? 1 : 2147483647);
        return std::nullopt;
    }
    for (const BoxOptions::FailRule& rule : options_.failUploads) {
        // The range is half open: first 3 and count 2 fail requests 3 and 4. The first rule that
        // matches decides.
        if (number >= rule.first && number < rule.first + rule.count) {
            if (rule.status == 401) {
                BoxOAuth::RefuseBearer(exchange, BearerStatus::kInvalid);
            } else {
                ReplyError(exchange, ApiError{rule.status, rule.code, "", nullptr},
                           options_.retryAfter);
            }
            return std::nullopt;
        }
    }
    // dropUpload is matched against the number of all counted requests, cutFileRequests against
    // the separate count of those carrying file content; fileNumber 0 marks a request without any.
    if ((options_.dropUpload && *options_.dropUpload == number) ||
        (fileNumber > 0 && fileNumber <= options_.cutFileRequests)) {
        CutMidBody(exchange);
        return std::nullopt;
    }
    return token;
}

void UploadGate::Finish(Exchange& exchange, const std::string& token, bool stored) {
    if (stored) {
        oauth_.CountUpload(token);
    }
    if (options_.slowUploadsMs > 0) {
        exchange.Pause(std::chrono::milliseconds(options_.slowUploadsMs));
    }
}

}  // namespace kivo::standin::box
