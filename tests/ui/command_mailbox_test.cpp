/*
 * Tests that commands posted to a CommandMailbox reach its handler in order, on the thread that
 * runs GLib's default main context, and that closing the mailbox stops them. The tests post first
 * and then run the context themselves through Pump(), so delivery happens on the test's own
 * thread.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <vector>

#include "command_mailbox.h"

using kivo::ui::CommandMailbox;

namespace {

// Runs the default main context until `done` or a second has passed.
template <typename Pred>
bool Pump(Pred done) {
    // The iteration does not block, so the deadline is looked at even when no event comes. The
    // last call to done() counts a condition met just as time ran out.
    const gint64 deadline = g_get_monotonic_time() + G_USEC_PER_SEC;
    while (!done() && g_get_monotonic_time() < deadline) {
        g_main_context_iteration(nullptr, FALSE);
        std::this_thread::yield();
    }
    return done();
}

}  // namespace

TEST(CommandMailbox, DeliversOtherThreadsCommandsInOrderOnTheLoopThread) {
    const std::thread::id loopThread = std::this_thread::get_id();
    std::vector<std::pair<int, std::intptr_t>> got;
    bool onLoopThread = true;
    auto mailbox = CommandMailbox::Create([&](int id, std::intptr_t param) {
        onLoopThread = onLoopThread && std::this_thread::get_id() == loopThread;
        got.emplace_back(id, param);
    });
    std::thread worker([&] {
        for (int i = 0; i < 100; ++i) {
            mailbox->Post(4321002, i);
        }
    });
    // Joined before the loop runs, so the 100 commands are posted by a thread that is gone when
    // they are checked.
    worker.join();
    ASSERT_TRUE(Pump([&] { return got.size() == 100; }));
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(got[i], (std::pair<int, std::intptr_t>{4321002, i}));
    }
    EXPECT_TRUE(onLoopThread);
    mailbox->Close();
}

TEST(CommandMailbox, ClosingDropsPendingCommandsAndLeavesNoSource) {
    int delivered = 0;
    auto mailbox = CommandMailbox::Create([&](int, std::intptr_t) { ++delivered; });
    EXPECT_TRUE(mailbox->Post(1, 0));
    EXPECT_TRUE(mailbox->Post(2, 0));
    mailbox->Close();
    EXPECT_FALSE(mailbox->Post(3, 0));
    EXPECT_FALSE(g_main_context_pending(nullptr));
    EXPECT_EQ(delivered, 0);
    std::weak_ptr<CommandMailbox> weak = mailbox;
    // With the test's own reference dropped, only a source left in the context could keep the
    // mailbox alive.
    mailbox.reset();
    EXPECT_TRUE(weak.expired());  // no source holds on to it
}

TEST(CommandMailbox, AHandlerThatClosesStopsTheRestOfTheBatch) {
    // Declared ahead of Create() because the handler captures it by reference in order to close
    // it.
    std::shared_ptr<CommandMailbox> mailbox;
    std::vector<int> got;
    mailbox = CommandMailbox::Create([&](int id, std::intptr_t) {
        got.push_back(id);
        if (id == 4321000) {
            mailbox->Close();  // the window ends on this command
        }
    });
    mailbox->Post(4321002, 0);
    mailbox->Post(4321000, 0);
    mailbox->Post(4321002, 0);
    // Waits until the context has nothing left to run, not just for two commands, so that a third
    // one delivered by mistake would show up in got.
    Pump([&] { return !got.empty() && !g_main_context_pending(nullptr); });
    EXPECT_EQ(got, (std::vector<int>{4321002, 4321000}));
}

TEST(CommandMailbox, AHandlerThatThrowsDoesNotUnwindIntoTheMainLoop) {
    std::vector<int> got;
    auto mailbox = CommandMailbox::Create([&](int id, std::intptr_t) {
        got.push_back(id);
        if (id == 1) {
            throw std::runtime_error("handler");
        }
    });
    mailbox->Post(1, 0);
    // The second command shows that delivery goes on after the first one's handler has thrown.
    mailbox->Post(2, 0);
    Pump([&] { return got.size() == 2; });
    EXPECT_EQ(got, (std::vector<int>{1, 2}));
}
