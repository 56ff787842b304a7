#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kivo::host {

// What the host does from a main-loop callback while its first run is under
// way (--reenter), as an application whose loop keeps running may do.
enum class Reentry {
    None,
    SetFileList,  // hands over the --reenter-file
    Execute,      // hands over the --reenter-file, if any, and starts another run
    Configure,    // asks for the sign-in
    Destroy,      // destroys the plug-in object
    Unload,       // destroys the object and closes the library
    // A second object of the same library: hands it the --reenter-file and
    // starts a run, which has no effect while the first is under way, then
    // starts it again once the first run has ended, and destroys it.
    OtherObject,
};

struct HostOptions {
    bool info = false;
    bool configure = false;
    bool frontPanel = false;
    std::uint16_t language = 0;
    unsigned long parent = 0;  // X11 window id
    int runs = 1;
    std::string plugin;
    std::vector<std::string> files;
    Reentry reentry = Reentry::None;
    std::string reentryFile;
    unsigned reentryDelayMs = 0;
    bool fromThread = false;  // the runs on a second thread, the main loop on the first
};

constexpr const char* kUsage =
    "usage: kivo-host [--info] [--lang LANGID] [--configure] [--front-panel] [--parent XID]\n"
    "                 [--runs N] [--from-thread]\n"
    "                 [--reenter WHAT [--reenter-file FILE] [--reenter-delay MS]]\n"
    "                 PLUGIN [FILE...]\n"
    "testing options:\n"
    "  --from-thread        the main thread runs a main loop; a second thread does the\n"
    "                       sign-in and the runs, then ends the loop\n"
    "  --reenter WHAT       once, MS milliseconds (0) after the first run starts, a\n"
    "                       main-loop callback calls back into the plug-in: set-file-list\n"
    "                       (hands over FILE), execute (hands over FILE if given, then\n"
    "                       ExecutePlugin), configure, destroy (the object), unload (the\n"
    "                       object and the library), other-object (a second object is\n"
    "                       handed FILE and runs, and runs again after the first run);\n"
    "                       later runs use a new object\n";

// The options, or nothing with `error` set.
std::optional<HostOptions> ParseHostOptions(const std::vector<std::string>& args,
                                            std::string& error);

}  // namespace kivo::host
