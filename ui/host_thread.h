// The host's thread and a run's worker thread. GTK may only be used on the
// host's thread, so a run that shows the progress window does its uploads on
// a worker while the host's thread keeps the windows (the host's and ours)
// alive; whatever the worker wants shown is handed to the host's thread and
// waited for.
#pragma once

#include <functional>

namespace kivo::ui {

// Runs `work` on a new worker thread while the calling (host) thread runs the
// main loop; returns when `work` has returned, after every task the worker
// handed over has run. An exception thrown by `work` is thrown again here.
// Without a display it works the same, with nothing to show.
void RunOnWorkerWhileDispatching(std::function<void()> work);

// Runs `fn` on the host's thread and returns its result; the calling thread
// waits meanwhile. On the host's thread itself, or when no host thread is
// dispatching, `fn` simply runs here. Exceptions of `fn` reach the caller.
int RunOnHostThread(std::function<int()> fn);

// Hands `task` to the host's thread without waiting. False, and `task` is
// dropped, when no host thread will run it: called off the host's thread
// while none is dispatching.
bool PostToHostThread(std::function<void()> task);

// The thread GTK belongs to, or one that is running the loop of
// RunOnWorkerWhileDispatching.
bool IsHostThread();

// On the host's thread: runs the main loop until `done` or `timeoutMs`
// milliseconds (negative: no limit); the final `done()`.
bool DispatchUntil(const std::function<bool()>& done, int timeoutMs);

}  // namespace kivo::ui
