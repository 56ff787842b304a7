#include "host_thread.h"

#include <glib.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

#include "toolkit.h"

namespace kivo::ui {
namespace {

// Tasks for the host's thread. They travel through this queue under a
// standard mutex, and the idle source that drains it carries no data: the
// hand-over is then visible to the thread sanitizer too, and no source of
// ours is left in the main context once the queue is empty.
struct HostQueue {
    std::mutex mutex;
    std::deque<std::function<void()>> tasks;
    bool sourcePending = false;
    int dispatchers = 0;  // loops of RunOnWorkerWhileDispatching under way
};

HostQueue& Queue() {
    static HostQueue* queue = new HostQueue;  // never destroyed: workers may outlive statics
    return *queue;
}

thread_local int t_dispatchDepth = 0;

gboolean DrainQueue(gpointer) {
    HostQueue& q = Queue();
    std::deque<std::function<void()>> batch;
    {
        std::lock_guard lock(q.mutex);
        batch.swap(q.tasks);
        q.sourcePending = false;
    }
    for (auto& task : batch) {
        // GLib's frames sit below us: an exception may not unwind into them.
        // A task that needs its outcome catches for itself (RunOnHostThread).
        try {
            task();
        } catch (...) {
        }
    }
    return G_SOURCE_REMOVE;
}

// With the queue's mutex held.
void ScheduleDrain(HostQueue& q) {
    if (q.sourcePending) {
        return;
    }
    q.sourcePending = true;
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(source, &DrainQueue, nullptr, nullptr);
    g_source_attach(source, nullptr);  // wakes the host's thread
    g_source_unref(source);
}

gboolean OnWakeTimer(gpointer data) {
    *static_cast<bool*>(data) = true;
    return G_SOURCE_REMOVE;
}

}  // namespace

bool IsHostThread() {
    return t_dispatchDepth > 0 || OnToolkitThread();
}

bool PostToHostThread(std::function<void()> task) {
    HostQueue& q = Queue();
    std::lock_guard lock(q.mutex);
    if (q.dispatchers == 0 && !IsHostThread()) {
        return false;
    }
    q.tasks.push_back(std::move(task));
    ScheduleDrain(q);
    return true;
}

bool DispatchUntil(const std::function<bool()>& done, int timeoutMs) {
    bool timedOut = false;
    GSource* timer = nullptr;
    if (timeoutMs >= 0) {
        timer = g_timeout_source_new(guint(timeoutMs));
        g_source_set_callback(timer, &OnWakeTimer, &timedOut, nullptr);
        g_source_attach(timer, nullptr);
    }
    while (!done() && !timedOut) {
        g_main_context_iteration(nullptr, TRUE);
    }
    if (timer != nullptr) {
        g_source_destroy(timer);
        g_source_unref(timer);
    }
    return done();
}

void RunOnWorkerWhileDispatching(std::function<void()> work) {
    // GTK, when there is a display, starts here on the host's thread: the
    // worker must never be the first to touch it.
    EnsureToolkit();
    HostQueue& q = Queue();
    {
        std::lock_guard lock(q.mutex);
        ++q.dispatchers;
    }
    ++t_dispatchDepth;

    std::atomic<bool> finished{false};
    std::exception_ptr error;
    std::thread worker([&] {
        try {
            work();
        } catch (...) {
            error = std::current_exception();
        }
        finished.store(true);
        g_main_context_wakeup(nullptr);
    });
    while (!finished.load()) {
        g_main_context_iteration(nullptr, TRUE);
    }
    worker.join();
    // Whatever the worker handed over last still runs here, so that nothing
    // of ours waits in the main context once the run is over.
    for (;;) {
        {
            std::lock_guard lock(q.mutex);
            if (q.tasks.empty() && !q.sourcePending) {
                --q.dispatchers;
                break;
            }
        }
        g_main_context_iteration(nullptr, TRUE);
    }
    --t_dispatchDepth;
    if (error) {
        std::rethrow_exception(error);
    }
}

int RunOnHostThread(std::function<int()> fn) {
    if (IsHostThread()) {
        return fn();
    }
    struct Call {
        std::mutex mutex;
        std::condition_variable cv;
        bool done = false;
        int result = 0;
        std::exception_ptr error;
    };
    auto call = std::make_shared<Call>();
    const bool posted = PostToHostThread([call, &fn] {
        int result = 0;
        std::exception_ptr error;
        try {
            result = fn();
        } catch (...) {
            error = std::current_exception();
        }
        std::lock_guard lock(call->mutex);
        call->result = result;
        call->error = error;
        call->done = true;
        call->cv.notify_all();
    });
    if (!posted) {
        // Nobody runs the host's loop: run it here, where windows refuse to
        // open and messages go to standard error.
        return fn();
    }
    std::unique_lock lock(call->mutex);
    call->cv.wait(lock, [&] { return call->done; });
    if (call->error) {
        std::rethrow_exception(call->error);
    }
    return call->result;
}

}  // namespace kivo::ui
