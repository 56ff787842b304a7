// One resident host per plug-in and desktop session: the sends of the file
// managers' "Send to" items go to it over the session bus (GLib's single
// instance application and its command-line forwarding), so the plug-in stays
// loaded, and its sign-in in memory, between sends.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kivo::host {

struct Send {
    std::string plugin;              // the plug-in file, resolved
    std::vector<std::string> files;  // absolute
    std::uint16_t language = 0;
    bool frontPanel = false;
};

// Hands `send` to the plug-in's resident host, starting one (`program`
// --resident) when none runs, and waits for the run that takes its files:
// that run's exit status. Nothing when there is no session bus or no resident
// host could be had: the caller then runs the plug-in itself.
std::optional<int> SendThroughResident(const Send& send, const std::string& program);

// --sign-out: the plug-in's resident host, if one runs, ends once its run is
// over (and its tokens with it); then the sign-in browser's cookies go.
int SignOut(const std::string& plugin);

// --resident ID: serves as the resident host `id` of `plugin` until it has
// been idle for `minutes`, a sign-out, or the end of the session.
int ServeAsResident(const std::string& id, const std::string& plugin, unsigned minutes);

}  // namespace kivo::host
