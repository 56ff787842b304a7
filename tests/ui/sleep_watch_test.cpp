#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "private_system_bus.h"
#include "sleep_watch.h"

using namespace std::chrono_literals;

// The bus lets go of a subscription from the context it was made in, which
// may run long after the watch is gone (here: never until the end). Before,
// the watch waited a second for that, then freed itself, and the late
// release and any queued signal wrote into freed memory.
TEST(SleepWatch, ALateReleaseNeverReachesTheDestroyedWatch) {
    kivo::test::PrivateSystemBus bus;
    if (!bus.Problem().empty()) {
        GTEST_SKIP() << bus.Problem();
    }
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    int calls = 0;
    auto watch = std::make_unique<kivo::ui::CSleepWatch>([&] { ++calls; });
    g_main_context_pop_thread_default(context);
    ASSERT_TRUE(watch->IsWatching());

    bus.AnnounceSleep(true);
    std::this_thread::sleep_for(200ms);  // queued in `context`, not yet delivered
    auto start = std::chrono::steady_clock::now();
    watch.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);

    const auto end = std::chrono::steady_clock::now() + 1s;
    while (std::chrono::steady_clock::now() < end) {
        g_main_context_iteration(context, FALSE);
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_EQ(calls, 0);
    g_main_context_unref(context);
}
