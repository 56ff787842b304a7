/*
 * Feeds sequences of operation outcomes to an OutcomeTally and checks the exit status it ends
 * with. Each table row gets a fresh tally, its outcomes go in through Observe one at a time, and
 * Status is read once at the end.
 */
#include <gtest/gtest.h>

#include <vector>

#include "exit_status.h"

using namespace kivo::host;

// The outcomes of a host's runs and sign-ins, in order: the first that was
// not a success decides, whatever comes after it.
TEST(ExitStatus, TheFirstRunThatDidNotSucceedDecides) {
    struct Case {
        const char* what;
        std::vector<KivoOperationOutcome> outcomes;
        ExitStatus status;
    };
    // The rows with two different outcomes show that order matters: a refusal followed by a
    // failure stays a refusal. The 42 matches no named outcome and must still end as a failed run.
    const Case cases[] = {
        {"nothing reported", {}, kExitSucceeded},
        {"two successes", {KivoOutcomeSucceeded, KivoOutcomeSucceeded}, kExitSucceeded},
        {"a failure after a success", {KivoOutcomeSucceeded, KivoOutcomeFailed}, kExitRunFailed},
        {"a cancel, then a success", {KivoOutcomeCancelled, KivoOutcomeSucceeded}, kExitCancelled},
        {"a refusal, then a failure",
         {KivoOutcomeSignInRefused, KivoOutcomeFailed},
         kExitSignInRefused},
        {"a file that cannot be sent", {KivoOutcomeFileUnsendable}, kExitFileUnsendable},
        {"no window", {KivoOutcomeNoWindow, KivoOutcomeNoWindow}, kExitNoWindow},
        {"a value of a later plug-in", {static_cast<KivoOperationOutcome>(42)}, kExitRunFailed},
    };
    for (const Case& c : cases) {
        OutcomeTally tally;
        for (KivoOperationOutcome outcome : c.outcomes) {
            OutcomeTally::Observe(&tally, nullptr, true, outcome);
        }
        EXPECT_EQ(tally.Status(), c.status) << c.what;
    }
}
