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
    bool help = false;     // --help: the usage on standard output, nothing else done
    bool version = false;  // --version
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
    bool signOut = false;     // --sign-out: the resident host, if any, ends; the cookies go
    std::string resident;     // --resident ID: serve as the resident host of that id
};

// Whether these options make a plain send, which the resident host of the
// plug-in may take: files, and none of the options that play another host.
bool IsPlainSend(const HostOptions& options);

// The synopsis, written after a message about bad options.
constexpr const char* kUsage =
    "usage: kivo-host [--info] [--lang LANGID] [--configure] [--front-panel] [--parent XID]\n"
    "                 [--runs N] [--from-thread]\n"
    "                 [--reenter WHAT [--reenter-file FILE] [--reenter-delay MS]]\n"
    "                 PLUGIN [FILE...]\n"
    "       kivo-host --sign-out PLUGIN\n"
    "       kivo-host --help | --version\n";

// --help: the synopsis and what each option does. Keep in step with kivo-host.1.
constexpr const char* kHelp =
    "Loads a destination plug-in and drives it as a scan application does: sets the\n"
    "language and the working directory, then hands over the FILEs and runs it (signs\n"
    "in first when needed, uploads every file under a progress window, ends with one\n"
    "message).\n"
    "\n"
    "PLUGIN is a plug-in file (a path with a '/'), or the name of an installed plug-in\n"
    "(KivoBoxPlugin, KivoEvernotePlugin; '.dpo' may be given), looked up in the\n"
    "plug-in folder beside kivo-host.\n"
    "\n"
    "options:\n"
    "  --info               print the plug-in's name, GUID, type, user, whether it is\n"
    "                       configurable, its file types and version; no run\n"
    "                       unless FILEs are given\n"
    "  --configure          ask the plug-in to sign in; no run unless FILEs are given\n"
    "  --lang LANGID        the user-interface language (decimal or 0x hex; 0)\n"
    "  --front-panel        run without the progress window\n"
    "  --parent XID         the X11 window the plug-in's windows belong to (0 = none)\n"
    "  --sign-out           forget the sign-in: the resident host of PLUGIN ends\n"
    "                       (and its tokens with it), and the sign-in window's\n"
    "                       cookies are removed\n"
    "  --help               print this help and exit\n"
    "  --version            print the version and exit\n"
    "\n"
    "A plain send (PLUGIN FILE... with at most --lang and --front-panel) goes to the\n"
    "plug-in's resident host on the session bus, started when none runs, which keeps\n"
    "the sign-in in memory until it has been idle for KIVO_SIGNED_IN_MINUTES (30;\n"
    "0: every send in a process of its own); the command waits for the run that\n"
    "takes its files and exits with its status. Without a session bus, and with\n"
    "any testing option, the plug-in runs in this process.\n"
    "\n"
    "testing options (they play hosts the tests need):\n"
    "  --runs N             hand over the FILEs and run N times in the same loaded\n"
    "                       plug-in (1)\n"
    "  --from-thread        the main thread runs a main loop; a second thread does the\n"
    "                       sign-in and the runs, then ends the loop\n"
    "  --reenter WHAT       once, MS milliseconds (0) after the first run starts, a\n"
    "                       main-loop callback calls back into the plug-in: set-file-list\n"
    "                       (hands over FILE), execute (hands over FILE if given, then\n"
    "                       ExecutePlugin), configure, destroy (the object), unload (the\n"
    "                       object and the library), other-object (a second object is\n"
    "                       handed FILE and runs, and runs again after the first run);\n"
    "                       later runs use a new object\n"
    "  --reenter-file FILE  the file --reenter hands over\n"
    "  --reenter-delay MS   when --reenter calls back\n"
    "\n"
    "exit status (with --runs N, the first run that did not succeed decides):\n"
    "  0  every run ended in success (a run with nothing to send too)\n"
    "  1  a run failed; its final message names the reason\n"
    "  2  bad options, or a plug-in that cannot be found or loaded\n"
    "  3  the user cancelled the run, or a signal stopped the runs\n"
    "  4  the user refused or closed the sign-in; nothing was sent\n"
    "  5  a handed-over file cannot be sent (missing, not a regular file, not\n"
    "     readable, or changed while it was sent); the message names it\n"
    "  6  no window could open (no display); nothing was done\n"
    "\n"
    "On SIGTERM or SIGINT the run under way is cancelled (a Box upload session is\n"
    "aborted) and kivo-host exits once it has ended, within 3 s; see kivo-host(1).\n"
    "\n"
    "The plug-ins read their settings from KIVO_* environment variables; see\n"
    "kivo-host(1).\n";

// The options, or nothing with `error` set.
std::optional<HostOptions> ParseHostOptions(const std::vector<std::string>& args,
                                            std::string& error);

}  // namespace kivo::host
