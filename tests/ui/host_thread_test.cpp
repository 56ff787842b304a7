// The host's thread and a run's worker: who runs what, and that nothing is
// left waiting. GLib's main loop only; no window is opened.
#include <gtest/gtest.h>

#include <glib.h>

#include <atomic>
#include <chrono>
#include <new>
#include <stdexcept>
#include <thread>

#include "host_thread.h"
#include "host_ticks.h"

using namespace kivo::ui;
using namespace std::chrono_literals;

// The worker writes its results into plain locals, which are read only after
// RunOnWorkerWhileDispatching has returned.
TEST(HostThread, TheWorkRunsOnAWorkerAndHostTasksOnTheHost) {
    const std::thread::id host = std::this_thread::get_id();
    std::thread::id worker;
    std::thread::id ranOn;
    bool hostWasHost = false;
    bool workerWasHost = true;
    RunOnWorkerWhileDispatching([&] {
        worker = std::this_thread::get_id();
        workerWasHost = IsHostThread();
        // The worker waits here until the host has run the function, and the 42 shows that the
        // return value travels back to it.
        EXPECT_EQ(RunOnHostThread([&] {
                      ranOn = std::this_thread::get_id();
                      hostWasHost = IsHostThread();
                      return 42;
                  }),
                  42);
    });
    EXPECT_NE(worker, host);
    EXPECT_EQ(ranOn, host);
    EXPECT_TRUE(hostWasHost);
    EXPECT_FALSE(workerWasHost);
}

TEST(HostThread, OnTheHostItselfTheFunctionSimplyRuns) {
    bool ran = false;
    RunOnWorkerWhileDispatching([&] {
        RunOnHostThread([&] {
            // A host task asking the host again must not wait for itself.
            EXPECT_EQ(RunOnHostThread([] { return 7; }), 7);
            ran = true;
            return 0;
        });
    });
    EXPECT_TRUE(ran);
}

TEST(HostThread, TheHostKeepsHandlingEventsWhileTheWorkerIsBusy) {
    kivo::uitest::HostTicks ticks;
    RunOnWorkerWhileDispatching([] { std::this_thread::sleep_for(300ms); });
    // At one tick per 10 ms, 300 ms of work leaves room for about 30; asking for 10 tolerates a
    // slow machine, while a blocked host would count next to none.
    EXPECT_GE(ticks.Count(), 10);
}

TEST(HostThread, ExceptionsReachTheirCallers) {
    EXPECT_THROW(RunOnWorkerWhileDispatching([] { throw std::runtime_error("upload"); }),
                 std::runtime_error);
    bool caughtOnWorker = false;
    RunOnWorkerWhileDispatching([&] {
        try {
            // The opposite direction: thrown on the host, caught by the worker that was waiting
            // for the result.
            RunOnHostThread([]() -> int { throw std::logic_error("message"); });
        } catch (const std::logic_error&) {
            caughtOnWorker = true;
        }
    });
    EXPECT_TRUE(caughtOnWorker);
}

TEST(HostThread, TasksHandedOverLastStillRunBeforeTheRunReturns) {
    std::atomic<int> ran{0};
    RunOnWorkerWhileDispatching([&] {
        // Posting does not wait for the task, so the worker can finish with tasks still queued;
        // the run has to drain them before it returns.
        for (int i = 0; i < 100; ++i) {
            EXPECT_TRUE(PostToHostThread([&] { ++ran; }));
        }
    });
    EXPECT_EQ(ran.load(), 100);
}

TEST(HostThread, ATaskThatThrowsDoesNotUnwindIntoTheMainLoop) {
    // Before, the exception went through GLib's dispatch frames and ended the process.
    std::atomic<int> ran{0};
    RunOnWorkerWhileDispatching([&] {
        EXPECT_TRUE(PostToHostThread([] { throw std::bad_alloc(); }));
        // The second task shows that the queue goes on after the first one threw.
        EXPECT_TRUE(PostToHostThread([&] { ++ran; }));
    });
    EXPECT_EQ(ran.load(), 1);
}

TEST(HostThread, WithoutADispatchingHostAThreadRunsItsOwnFunction) {
    std::thread::id ranOn;
    bool posted = true;
    // No run is dispatching here, so a post is refused and RunOnHostThread calls the function in
    // place.
    std::thread other([&] {
        posted = PostToHostThread([] {});
        RunOnHostThread([&] {
            ranOn = std::this_thread::get_id();
            return 0;
        });
    });
    // The id is taken before the join, because a joined std::thread reports the empty id.
    const std::thread::id otherId = other.get_id();
    other.join();
    EXPECT_FALSE(posted);
    EXPECT_EQ(ranOn, otherId);
}
