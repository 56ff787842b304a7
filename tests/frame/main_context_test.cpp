// A run or a sign-in called from a thread that does not own the default main
// context: it runs where the context is owned, or ends within its bound, but
// never waits for ever.
#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

#include "main_context.h"

using namespace KivoPlugin;
using namespace std::chrono_literals;

namespace {

// What another thread does with the default main context meanwhile.
enum class Other {
    Nothing,          // nobody owns it
    RunsLoop,         // a GMainLoop, as an application's main thread
    HoldsIdle,        // acquired, never dispatched
    HoldsThenLetsGo,  // acquired, released after a while, never dispatched
};

// Puts the default main context into one of the states of Other for as long as the object lives.
// The constructor returns only once that state is reached, so the test never races with the
// thread's start.
class OtherThread {
public:
    explicit OtherThread(Other what) : m_what(what) {
        if (what == Other::Nothing) {
            return;
        }
        m_thread = std::thread([this] { Run(); });
        while (!m_ready.load()) {
            std::this_thread::sleep_for(1ms);
        }
    }
    // The order matters: the thread is told to stop, then joined, and only then is the loop
    // released, because the thread uses it until g_main_loop_run returns.
    ~OtherThread() {
        m_stop = true;
        if (m_loop != nullptr) {
            g_main_loop_quit(m_loop);
        }
        if (m_thread.joinable()) {
            m_thread.join();
        }
        if (m_loop != nullptr) {
            g_main_loop_unref(m_loop);
        }
    }
    std::thread::id Id() const { return m_thread.get_id(); }

private:
    // Runs as an idle callback inside the loop, so m_ready means that the loop is really
    // dispatching. A quit sent before the loop had started would be lost, and the join would hang.
    static gboolean Ready(gpointer self) {
        static_cast<OtherThread*>(self)->m_ready = true;
        return G_SOURCE_REMOVE;
    }
    void Run() {
        GMainContext* context = g_main_context_default();
        if (m_what == Other::RunsLoop) {
            // Set before m_ready, so the constructing thread sees the pointer once its wait is
            // over.
            m_loop = g_main_loop_new(context, FALSE);
            g_idle_add(&OtherThread::Ready, this);
            g_main_loop_run(m_loop);
            return;
        }
        EXPECT_TRUE(g_main_context_acquire(context));
        m_ready = true;
        // Well below the 1500 ms bound of the test, so the waiting caller still has time to get
        // the context.
        const auto until = std::chrono::steady_clock::now() + 300ms;
        // HoldsIdle ignores the time limit and ends only through m_stop; the other state ends on
        // whichever comes first.
        while (!m_stop &&
               (m_what == Other::HoldsIdle || std::chrono::steady_clock::now() < until)) {
            std::this_thread::sleep_for(5ms);
        }
        // A context has to be released by the thread that acquired it.
        g_main_context_release(context);
    }

    Other m_what;
    GMainLoop* m_loop = nullptr;
    std::atomic<bool> m_ready{false};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

}  // namespace

TEST(MainContext, RunsWhereTheContextIsOwnedOrEndsInTime) {
    // Which thread is expected to run the body, if any.
    enum class Where { Caller, Other, Nowhere };
    struct Case {
        const char* what;
        Other other;
        ContextCall outcome;
        Where where;
    };
    const Case cases[] = {
        {"nobody owns it", Other::Nothing, ContextCall::Ran, Where::Caller},
        {"another thread runs its loop", Other::RunsLoop, ContextCall::Ran, Where::Other},
        {"another thread holds it idle", Other::HoldsIdle, ContextCall::NotTaken, Where::Nowhere},
        {"another thread lets go of it", Other::HoldsThenLetsGo, ContextCall::Ran, Where::Caller},
    };
    constexpr int kBoundMs = 1500;
    for (const Case& c : cases) {
        OtherThread other(c.other);
        std::optional<std::thread::id> ranOn;
        bool owned = false;
        // The body writes to locals of this turn of the loop, so it must not be called after the
        // turn has ended, not even when the outcome was NotTaken.
        auto body = [&] {
            ranOn = std::this_thread::get_id();
            owned = g_main_context_is_owner(g_main_context_default());
        };
        const auto start = std::chrono::steady_clock::now();
        const ContextCall outcome = RunOwningDefaultContext(body, kBoundMs);
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(outcome, c.outcome) << c.what;
        // The two extra seconds allow for a slow machine; the point is that the call ends at all,
        // even when the context never comes free.
        EXPECT_LT(took, std::chrono::milliseconds(kBoundMs) + 2s) << c.what;
        switch (c.where) {
            case Where::Caller:
                EXPECT_EQ(ranOn, std::this_thread::get_id()) << c.what;
                break;
            case Where::Other:
                EXPECT_EQ(ranOn, other.Id()) << c.what;
                break;
            case Where::Nowhere:
                EXPECT_FALSE(ranOn.has_value()) << c.what;
                break;
        }
        // Covers both ways: a body that ran must have owned the context, and for NotTaken both
        // sides are false.
        EXPECT_EQ(owned, ranOn.has_value()) << c.what << ": ran without owning the context";
        // Where the caller had to acquire the context itself, it must have given it back.
        EXPECT_FALSE(OwnsDefaultContext()) << c.what << ": the caller kept the context";
    }
}

// A caller that is itself dispatching the context (a host's callback) runs
// the call at once, within that dispatch.
TEST(MainContext, RunsAtOnceInsideTheOwnersDispatch) {
    struct Probe {
        bool ran = false;
        bool ownedBefore = false;
    } probe;
    GSource* source = g_idle_source_new();
    g_source_set_callback(
        source,
        [](gpointer data) -> gboolean {
            auto* p = static_cast<Probe*>(data);
            // Iterating a context makes the thread its owner for the dispatch, so this is true
            // before the call is made.
            p->ownedBefore = OwnsDefaultContext();
            auto body = [p] { p->ran = true; };
            // A bound of 0 leaves no time for waiting, so Ran shows that the body was called
            // directly.
            EXPECT_EQ(RunOwningDefaultContext(body, 0), ContextCall::Ran);
            return G_SOURCE_REMOVE;
        },
        &probe, nullptr);
    g_source_attach(source, nullptr);
    // The context holds its own reference after the attach, so the source lives until its callback
    // removes it.
    g_source_unref(source);
    while (!probe.ran) {
        // TRUE blocks until a source is ready, so the loop does not spin.
        g_main_context_iteration(nullptr, TRUE);
    }
    EXPECT_TRUE(probe.ownedBefore);
    // Ownership ends with the iteration, and the nested call must not have left an extra hold on
    // it.
    EXPECT_FALSE(OwnsDefaultContext());
}
