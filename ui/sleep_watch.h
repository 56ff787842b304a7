// Notice of the system going to sleep: logind's PrepareForSleep signal on the
// system bus. Without a system bus (or without logind) nothing is watched and
// nothing is reported.
#pragma once

#include <gio/gio.h>

#include <functional>

namespace kivo::ui {

class CSleepWatch {
public:
    // `onSleep` runs on the calling thread's main context when the system is
    // about to sleep. Subscribes at once.
    explicit CSleepWatch(std::function<void()> onSleep);
    // Unsubscribes and waits until the bus holds nothing of ours.
    ~CSleepWatch();
    CSleepWatch(const CSleepWatch&) = delete;
    CSleepWatch& operator=(const CSleepWatch&) = delete;

    bool IsWatching() const { return m_subscription != 0; }

private:
    static void OnSignal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                         GVariant* parameters, gpointer data);
    static void OnReleased(gpointer data);

    std::function<void()> m_onSleep;
    GDBusConnection* m_bus = nullptr;
    guint m_subscription = 0;
    bool m_released = false;
};

}  // namespace kivo::ui
