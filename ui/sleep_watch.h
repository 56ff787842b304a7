// Notice of the system going to sleep: logind's PrepareForSleep signal on the
// system bus. Without a system bus (or without logind) nothing is watched and
// nothing is reported.
#pragma once

#include <gio/gio.h>

#include <functional>
#include <memory>
#include <mutex>

namespace kivo::ui {

class CSleepWatch {
public:
    // `onSleep` runs on the calling thread's main context when the system is
    // about to sleep. Subscribes at once.
    explicit CSleepWatch(std::function<void()> onSleep);
    // Unsubscribes at once; a signal the bus still delivers afterwards finds
    // nobody to tell.
    ~CSleepWatch();
    CSleepWatch(const CSleepWatch&) = delete;
    CSleepWatch& operator=(const CSleepWatch&) = delete;

    bool IsWatching() const { return m_subscription != 0; }

private:
    // What the bus calls into. The bus owns a reference and drops it when it
    // releases the subscription, whenever that is, so a late signal never
    // reaches freed memory.
    struct Listener {
        std::mutex mutex;
        std::function<void()> onSleep;
    };

    static void OnSignal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                         GVariant* parameters, gpointer data);
    static void OnReleased(gpointer data);

    std::shared_ptr<Listener> m_listener;
    GDBusConnection* m_bus = nullptr;
    guint m_subscription = 0;
};

}  // namespace kivo::ui
