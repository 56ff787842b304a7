/*
 * Brings up a dbus-daemon in steps that each need the one before: start it, read the address it
 * prints, export that address, connect, claim the name. A step that fails leaves its reason in
 * m_problem and ends the constructor, so AnnounceSleep may be called only while that string is
 * empty.
 */
#include "private_system_bus.h"

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

namespace kivo::test {

PrivateSystemBus::PrivateSystemBus() {
    gchar* daemon = g_find_program_in_path("dbus-daemon");
    if (daemon == nullptr) {
        m_problem = "no dbus-daemon";
        return;
    }
    const char* argv[] = {daemon, "--session", "--nofork", "--print-address=1", nullptr};
    gint out = -1;
    const bool started = g_spawn_async_with_pipes(nullptr, const_cast<char**>(argv), nullptr,
                                                  G_SPAWN_STDERR_TO_DEV_NULL, nullptr, nullptr,
                                                  &m_pid, nullptr, &out, nullptr, nullptr);
    g_free(daemon);
    if (!started) {
        m_problem = "dbus-daemon did not start";
        return;
    }
    std::string address;
    char c = 0;
    // The daemon keeps running after it has printed its address, so waiting for the end of its
    // output would block. Reading stops at the newline instead.
    while (read(out, &c, 1) == 1 && c != '\n') {
        address += c;
    }
    close(out);
    if (address.empty()) {
        m_problem = "dbus-daemon gave no address";
        return;
    }
    setenv("DBUS_SYSTEM_BUS_ADDRESS", address.c_str(), 1);
    // A connection of its own, not GIO's shared one for the system bus, which is left to the code
    // under test.
    m_logind = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    GVariant* owned =
        m_logind == nullptr
            ? nullptr
            : g_dbus_connection_call_sync(m_logind, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                          "org.freedesktop.DBus", "RequestName",
                                          g_variant_new("(su)", "org.freedesktop.login1", 4u),
                                          nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (owned == nullptr) {
        m_problem = "could not own logind's name on the private bus";
        return;
    }
    g_variant_unref(owned);
}

PrivateSystemBus::~PrivateSystemBus() {
    if (m_logind != nullptr) {
        g_object_unref(m_logind);
    }
    // After an early return the pid is still 0, and kill with 0 would signal this process's whole
    // group.
    if (m_pid != 0) {
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
        g_spawn_close_pid(m_pid);
    }
    unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}

void PrivateSystemBus::AnnounceSleep(bool start) {
    g_dbus_connection_emit_signal(m_logind, nullptr, "/org/freedesktop/login1",
                                  "org.freedesktop.login1.Manager", "PrepareForSleep",
                                  g_variant_new("(b)", start), nullptr);
    // Flushing gets the signal out of this process, but a listener still receives it later, so
    // callers have to wait for its effect.
    g_dbus_connection_flush_sync(m_logind, nullptr, nullptr);
}

}  // namespace kivo::test
