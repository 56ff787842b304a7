// A timer on the host's main loop that counts its ticks while it lives: it
// shows that the host's thread went on handling events.
#pragma once

#include <glib.h>

namespace kivo::uitest {

class HostTicks {
public:
    explicit HostTicks(guint intervalMs = 10) : m_timer(g_timeout_add(intervalMs, &Tick, this)) {}
    ~HostTicks() { g_source_remove(m_timer); }
    HostTicks(const HostTicks&) = delete;
    HostTicks& operator=(const HostTicks&) = delete;

    int Count() const { return g_atomic_int_get(&m_ticks); }

private:
    static gboolean Tick(gpointer self) {
        g_atomic_int_inc(&static_cast<HostTicks*>(self)->m_ticks);
        return G_SOURCE_CONTINUE;
    }

    gint m_ticks = 0;
    guint m_timer;
};

}  // namespace kivo::uitest
