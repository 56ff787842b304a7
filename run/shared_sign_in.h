// What a sign-in leaves for every object of the loaded plug-in (its tokens),
// read and replaced under one lock: by the host's thread, which signs in and
// may call another object meanwhile, and by the worker of a run, whose
// upload may refresh them.
#pragma once

#include <mutex>
#include <utility>

namespace KivoPlugin {

template <typename T>
class SharedSignIn {
public:
    T Get() const {
        std::lock_guard lock(m_mutex);
        return m_value;
    }

    void Set(T value) {
        std::lock_guard lock(m_mutex);
        m_value = std::move(value);
    }

    // Changes the value under the lock: `change` sees what is there now, so
    // it replaces or forgets only what it has seen itself.
    template <typename Change>
    void Update(Change change) {
        std::lock_guard lock(m_mutex);
        change(m_value);
    }

private:
    mutable std::mutex m_mutex;
    T m_value{};
};

}  // namespace KivoPlugin
