// The windows of a run or a sign-in live in the default main context and are
// driven by iterating it, which only the thread that owns the context can do.
// A host may call in from a thread that does not: its loop runs on another.
#pragma once

#include <type_traits>

namespace KivoPlugin {

// A callable borrowed for the length of one call: nothing allocated, so
// nothing thrown in making one.
class FunctionRef {
public:
    // Made from a callable at the call; a FunctionRef itself is copied, not
    // referred to.
    template <typename F,
              typename = std::enable_if_t<!std::is_same_v<std::remove_cv_t<F>, FunctionRef>>>
    FunctionRef(F& f) noexcept
        : m_object(&f), m_call([](void* object) { (*static_cast<F*>(object))(); }) {}
    void operator()() const { m_call(m_object); }

private:
    void* m_object;
    void (*m_call)(void*);
};

enum class ContextCall {
    Ran,       // `body` ran and returned
    NotTaken,  // the owner did not take the call in time; `body` did not run
};

// Runs `body` on a thread that owns the default main context: this one when
// it owns the context or can acquire it (held for the call), else the thread
// that is running it, which takes the call from its loop while this one
// waits; or this one after all, should the owner let go of the context
// first. NotTaken when neither happens within `takeWithinMs` (the owner holds
// the context without dispatching it). `body` must not throw.
ContextCall RunOwningDefaultContext(FunctionRef body, int takeWithinMs);

// True when the calling thread owns the default main context.
bool OwnsDefaultContext();

}  // namespace KivoPlugin
