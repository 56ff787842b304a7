#include "sleep_watch.h"

namespace kivo::ui {

CSleepWatch::CSleepWatch(std::function<void()> onSleep) : m_onSleep(std::move(onSleep)) {
    GError* error = nullptr;
    m_bus = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
    if (m_bus == nullptr) {
        g_clear_error(&error);  // no system bus here: nothing to watch
        return;
    }
    m_subscription = g_dbus_connection_signal_subscribe(
        m_bus, "org.freedesktop.login1", "org.freedesktop.login1.Manager", "PrepareForSleep",
        "/org/freedesktop/login1", nullptr, G_DBUS_SIGNAL_FLAGS_NONE, &OnSignal, this, &OnReleased);
}

CSleepWatch::~CSleepWatch() {
    m_onSleep = nullptr;  // a signal still queued finds nobody to tell
    if (m_subscription != 0) {
        g_dbus_connection_signal_unsubscribe(m_bus, m_subscription);
        // The bus lets go of the subscription from the main context; until it
        // has, a signal already queued could still call into this object.
        GMainContext* context = g_main_context_ref_thread_default();
        const gint64 end = g_get_monotonic_time() + G_USEC_PER_SEC;
        while (!m_released && g_get_monotonic_time() < end) {
            g_main_context_iteration(context, FALSE);
            if (!m_released) {
                g_usleep(1000);
            }
        }
        g_main_context_unref(context);
    }
    if (m_bus != nullptr) {
        g_object_unref(m_bus);
    }
}

void CSleepWatch::OnSignal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                           GVariant* parameters, gpointer data) {
    auto* self = static_cast<CSleepWatch*>(data);
    gboolean start = FALSE;
    if (g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)"))) {
        g_variant_get(parameters, "(b)", &start);
    }
    // True announces the sleep; false reports the wake-up.
    if (start && self->m_onSleep) {
        self->m_onSleep();
    }
}

void CSleepWatch::OnReleased(gpointer data) {
    static_cast<CSleepWatch*>(data)->m_released = true;
}

}  // namespace kivo::ui
