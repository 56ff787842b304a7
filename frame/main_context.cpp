#include "main_context.h"

#include <glib.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace KivoPlugin {
namespace {

using Clock = std::chrono::steady_clock;

// How often the waiting thread looks whether the owner let go of the context.
constexpr auto kAcquirePoll = std::chrono::milliseconds(20);

// One call handed to the owner's loop. The waiter and the source share it:
// a source dispatched after the waiter gave up finds it abandoned.
struct Handoff {
    enum State { Waiting, Running, Done, Abandoned };

    explicit Handoff(FunctionRef f) : body(f) {}

    std::mutex mutex;
    std::condition_variable cv;
    State state = Waiting;
    FunctionRef body;  // the waiter's; used only while the waiter waits for Done
};

gboolean TakeHandoff(gpointer data) {
    Handoff& h = **static_cast<std::shared_ptr<Handoff>*>(data);
    {
        std::lock_guard lock(h.mutex);
        if (h.state != Handoff::Waiting) {
            return G_SOURCE_REMOVE;
        }
        h.state = Handoff::Running;
    }
    h.body();
    {
        std::lock_guard lock(h.mutex);
        h.state = Handoff::Done;
    }
    h.cv.notify_all();
    return G_SOURCE_REMOVE;
}

void FreeHandoff(gpointer data) {
    delete static_cast<std::shared_ptr<Handoff>*>(data);
}

// Runs `body` here, the context being acquired already.
ContextCall RunAcquired(GMainContext* context, FunctionRef body) {
    body();
    g_main_context_release(context);
    return ContextCall::Ran;
}

}  // namespace

bool OwnsDefaultContext() {
    return g_main_context_is_owner(g_main_context_default());
}

ContextCall RunOwningDefaultContext(FunctionRef body, int takeWithinMs) {
    GMainContext* context = g_main_context_default();
    if (g_main_context_acquire(context)) {
        return RunAcquired(context, body);
    }
    auto handoff = std::make_shared<Handoff>(body);
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(source, &TakeHandoff, new std::shared_ptr<Handoff>(handoff),
                          &FreeHandoff);
    g_source_attach(source, context);  // wakes the owner's loop

    // Either the owner starts the call, or this thread comes to own the
    // context and runs it here; the one that moves the state on from
    // Waiting decides.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(takeWithinMs);
    std::unique_lock lock(handoff->mutex);
    while (handoff->state == Handoff::Waiting) {
        if (Clock::now() >= deadline) {
            handoff->state = Handoff::Abandoned;
            lock.unlock();
            g_source_destroy(source);
            g_source_unref(source);
            return ContextCall::NotTaken;
        }
        if (handoff->cv.wait_for(lock, kAcquirePoll,
                                 [&] { return handoff->state != Handoff::Waiting; })) {
            break;
        }
        lock.unlock();
        const bool acquired = g_main_context_acquire(context);
        lock.lock();
        if (acquired) {
            if (handoff->state == Handoff::Waiting) {
                handoff->state = Handoff::Abandoned;
                lock.unlock();
                g_source_destroy(source);
                g_source_unref(source);
                return RunAcquired(context, body);
            }
            g_main_context_release(context);  // taken meanwhile: wait for its end below
            break;
        }
    }
    handoff->cv.wait(lock, [&] { return handoff->state == Handoff::Done; });
    lock.unlock();
    g_source_unref(source);
    return ContextCall::Ran;
}

}  // namespace KivoPlugin
