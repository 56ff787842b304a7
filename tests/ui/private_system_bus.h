// A private message bus standing in for the system bus (DBUS_SYSTEM_BUS_ADDRESS
// points at it while the object lives), with a connection of its own that owns
// logind's name, so a test can announce the system going to sleep.
#pragma once

#include <gio/gio.h>

#include <string>

namespace kivo::test {

class PrivateSystemBus {
public:
    PrivateSystemBus();
    ~PrivateSystemBus();
    PrivateSystemBus(const PrivateSystemBus&) = delete;
    PrivateSystemBus& operator=(const PrivateSystemBus&) = delete;

    // Empty when the bus could not be started (say why in a skip).
    const std::string& Problem() const { return m_problem; }

    // logind's PrepareForSleep(start), flushed to the bus.
    void AnnounceSleep(bool start);

private:
    GPid m_pid = 0;
    GDBusConnection* m_logind = nullptr;
    std::string m_problem;
};

}  // namespace kivo::test
