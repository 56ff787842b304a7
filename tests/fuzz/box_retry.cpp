// How long the upload component waits before sending a request again, and on
// 202, from replies and headers the server chooses. Whatever the inputs, a
// request is repeated at most three times, only after a server fault, a
// rate limit or a link that failed, and a try that may have stored the file
// is said so (its caller looks before it sends it again); no
// single wait is negative, and what was waited plus the next wait never passes
// the budget; a commit that keeps answering 202 runs out of it.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>

#include "box_api.h"
#include "fuzz_support.h"

namespace {

long Status(FuzzedDataProvider& input) {
    static constexpr long kStatuses[] = {429, 503, 202, 200, 201, 401, 500, 0, -429};
    return input.ConsumeBool() ? input.ConsumeIntegral<long>() : input.PickValueInArray(kStatuses);
}

std::string RetryAfter(FuzzedDataProvider& input) {
    return input.ConsumeRandomLengthString(24);
}

kivo::parcelon::Attempt AttemptOf(FuzzedDataProvider& input) {
    kivo::parcelon::Attempt attempt;
    attempt.status = Status(input);
    attempt.retryAfter = RetryAfter(input);
    attempt.transient = input.ConsumeBool();
    attempt.bodySent = input.ConsumeBool();
    attempt.idempotent = input.ConsumeBool();
    return attempt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);

    // One decision over any values.
    const kivo::parcelon::Attempt attempt = AttemptOf(input);
    const long status = attempt.status;
    const std::string& header = attempt.retryAfter;
    const int repeats = input.ConsumeIntegral<int>();
    const int waited = input.ConsumeIntegral<int>();
    const int budget = input.ConsumeIntegral<int>();
    const kivo::parcelon::RetryDecision once =
        kivo::parcelon::DecideRetry(attempt, repeats, waited, budget);
    if (once.retry) {
        const bool serverFault = status == 500 || status == 502 || status == 503 || status == 504;
        const bool linkFault = status == 0 && attempt.transient;
        FUZZ_CHECK(status == 429 || serverFault || linkFault);
        FUZZ_CHECK(repeats >= 0 && repeats < 3 && once.waitSeconds >= 0);
        FUZZ_CHECK(std::int64_t{waited} + once.waitSeconds <= budget);
        if (status == 429) {
            FUZZ_CHECK(kivo::parcelon::ParseRetryAfter(header) == once.waitSeconds);
        }
    } else {
        FUZZ_CHECK(once.waitSeconds == 0);
    }
    // A try whose body went whole and got no reply or a server fault may
    // have been stored: unless it stores nothing, it is said so, whether it
    // may go again or not.
    FUZZ_CHECK(once.mayHaveStored ==
               (!attempt.idempotent && attempt.bodySent &&
                (status == 0 || status == 500 || status == 502 || status == 503 || status == 504)));
    if (auto wait = kivo::parcelon::DecideCommitWait(status, header, waited, budget)) {
        FUZZ_CHECK(status == 202 && *wait >= 1);
        FUZZ_CHECK(std::int64_t{waited} + *wait <= budget);
    }
    if (auto seconds = kivo::parcelon::ParseRetryAfter(header)) {
        FUZZ_CHECK(*seconds >= 0);
    }

    // A run of replies as the component meets them, counting from nothing.
    const int runBudget = input.ConsumeIntegral<int>();
    int repeatsSoFar = 0;
    std::int64_t waitedSoFar = 0;
    for (int round = 0; round < 8 && input.remaining_bytes() > 0; ++round) {
        const kivo::parcelon::RetryDecision d = kivo::parcelon::DecideRetry(
            AttemptOf(input), repeatsSoFar, static_cast<int>(waitedSoFar), runBudget);
        if (!d.retry) {
            break;
        }
        ++repeatsSoFar;
        waitedSoFar += d.waitSeconds;
        FUZZ_CHECK(repeatsSoFar <= 3 && waitedSoFar <= std::max(runBudget, 0));
    }
    // A commit answered 202 over and over.
    std::int64_t commitWaited = 0;
    for (int round = 0; round <= std::clamp(runBudget, 0, 600) + 1; ++round) {
        std::optional<int> wait = kivo::parcelon::DecideCommitWait(
            202, input.ConsumeRandomLengthString(12), static_cast<int>(commitWaited), runBudget);
        if (!wait) {
            break;
        }
        commitWaited += *wait;
        FUZZ_CHECK(commitWaited <= runBudget);
        FUZZ_CHECK(round < std::max(runBudget, 0));  // at least a second a round
    }
    return 0;
}
