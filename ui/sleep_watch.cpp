/*
 * Turns a system-bus signal into a call to one callback, for as long as the watcher lives. The
 * callback sits in a mutex-guarded block owned jointly by the watcher and the subscription, so
 * either can go first. The constructor subscribes, and the destructor empties the block before it
 * unsubscribes.
 */
#include "sleep_watch.h"

namespace kivo::ui {

CSleepWatch::CSleepWatch(std::function<void()> onSleep) : m_listener(std::make_shared<Listener>()) {
    m_listener->onSleep = std::move(onSleep);
    GError* error = nullptr;
    m_bus = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
    if (m_bus == nullptr) {
        g_clear_error(&error);  // no system bus here: nothing to watch
        return;
    }
    // The subscription gets its own heap-allocated shared_ptr, which OnReleased deletes when GLib
    // lets go of it.
    m_subscription = g_dbus_connection_signal_subscribe(
        m_bus, "org.freedesktop.login1", "org.freedesktop.login1.Manager", "PrepareForSleep",
        "/org/freedesktop/login1", nullptr, G_DBUS_SIGNAL_FLAGS_NONE, &OnSignal,
        new std::shared_ptr<Listener>(m_listener), &OnReleased);
}

CSleepWatch::~CSleepWatch() {
    {
        std::lock_guard lock(m_listener->mutex);
        m_listener->onSleep = nullptr;
    }
    if (m_subscription != 0) {
        g_dbus_connection_signal_unsubscribe(m_bus, m_subscription);
    }
    if (m_bus != nullptr) {
        g_object_unref(m_bus);
    }
}

void CSleepWatch::OnSignal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                           GVariant* parameters, gpointer data) {
    const auto& listener = *static_cast<std::shared_ptr<Listener>*>(data);
    // A signal with any other parameters leaves this FALSE and is ignored like a wake-up.
    gboolean start = FALSE;
    if (g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)"))) {
        g_variant_get(parameters, "(b)", &start);
    }
    // True announces the sleep; false reports the wake-up.
    if (!start) {
        return;
    }
    // Called from a copy with the lock released: a callback that destroys the watcher would
    // otherwise deadlock on this mutex in the destructor.
    std::function<void()> onSleep;
    {
        std::lock_guard lock(listener->mutex);
        onSleep = listener->onSleep;
    }
    if (onSleep) {
        try {
            onSleep();
        } catch (...) {  // called from GLib: nothing may unwind into it
        }
    }
}

void CSleepWatch::OnReleased(gpointer data) {
    delete static_cast<std::shared_ptr<Listener>*>(data);
}

}  // namespace kivo::ui
