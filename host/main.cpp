// kivo-host: loads a destination plug-in and drives it as a scan application
// would: language, working directory, optional sign-in, then one run per
// --runs with every file handed over by one SetFileList call each.
#include <glib.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <iostream>
#include <thread>

#include "exit_status.h"
#include "generalfns.h"
#include "host_config.h"
#include "host_options.h"
#include "loaded_plugin.h"
#include "plugin_library.h"
#include "plugin_search.h"
#include "resident_host.h"
#include "resident_id.h"
#include "stop_on_signal.h"
#include "version_block_reader.h"
#include "window_class.h"

using namespace kivo::host;

namespace {

std::string ToUtf8(const char16_t* text) {
    return text != nullptr ? generalfns::Utf16ToUtf8(text) : std::string();
}

std::string AbsolutePath(const std::string& path) {
    if (!path.empty() && path[0] == '/') {
        return path;
    }
    char cwd[PATH_MAX];
    return getcwd(cwd, sizeof cwd) != nullptr ? std::string(cwd) + "/" + path : path;
}

void PrintInfo(const PluginLibrary& library, KivoPlugin::CDestinationPluginAPI* object) {
    const PluginExports& e = library.Exports();
    auto version = ReadVersionBlock(library.Path());
    std::cout << "name: " << ToUtf8(e.GetPluginName()) << "\n"
              << "guid: " << ToUtf8(e.GetGUID()) << "\n"
              << "type: " << static_cast<unsigned>(e.GetPluginType()) << "\n"
              << "user: " << ToUtf8(e.GetDestinationUserName()) << "\n"
              << "configurable: " << (e.IsConfigurable(0) ? "true" : "false") << "\n"
              << "file types: " << (object != nullptr ? object->SupportedFileTypes() : 0) << "\n"
              << "version: " << version["FileVersionNumber"] << "\n";
}

// --reenter: the one call back into the plug-in from the main loop.
struct Reentrant {
    LoadedPlugin& plugin;
    const HostOptions& options;
    std::atomic<bool> inFirstRun{false};
    bool fired = false;
    guint source = 0;
    KivoPlugin::CPluginAPI* other = nullptr;  // other-object: the second object
};

const char* NameOf(Reentry what) {
    switch (what) {
        case Reentry::SetFileList:
            return "set-file-list";
        case Reentry::Execute:
            return "execute";
        case Reentry::Configure:
            return "configure";
        case Reentry::Destroy:
            return "destroy";
        case Reentry::Unload:
            return "unload";
        case Reentry::OtherObject:
            return "other-object";
        case Reentry::None:
            break;
    }
    return "none";
}

gboolean CallBackIn(gpointer data) {
    auto* call = static_cast<Reentrant*>(data);
    call->fired = true;
    const bool during = call->inFirstRun.load();
    const HostOptions& options = call->options;
    LoadedPlugin& plugin = call->plugin;
    if (plugin.Object() != nullptr) {
        if (!options.reentryFile.empty() &&
            (options.reentry == Reentry::SetFileList || options.reentry == Reentry::Execute)) {
            plugin.Destination()->SetFileList(
                generalfns::PathToUtf16(AbsolutePath(options.reentryFile)).c_str());
        }
        switch (options.reentry) {
            case Reentry::Execute:
                plugin.Object()->ExecutePlugin(options.parent, options.frontPanel);
                break;
            case Reentry::Configure:
                plugin.Object()->ShowConfigurationUI(0);
                break;
            case Reentry::Destroy:
                plugin.DestroyObject();
                break;
            case Reentry::Unload:
                plugin.Unload();
                break;
            case Reentry::OtherObject:
                call->other = plugin.Library().Exports().CPluginObjectConstructor();
                if (call->other != nullptr) {
                    auto* other = static_cast<KivoPlugin::CDestinationPluginAPI*>(call->other);
                    other->SetUILanguage(options.language);
                    other->SetFileList(
                        generalfns::PathToUtf16(AbsolutePath(options.reentryFile)).c_str());
                    call->other->ExecutePlugin(options.parent, options.frontPanel);
                }
                break;
            case Reentry::SetFileList:
            case Reentry::None:
                break;
        }
    }
    std::cout << "kivo-host: called back (" << NameOf(options.reentry) << ") "
              << (during ? "during" : "after") << " the first run" << std::endl;
    return G_SOURCE_REMOVE;
}

// The sign-in and the runs, none after a signal; kExitUsage when the plug-in
// could not be loaded again, else 0 (their outcomes tell the rest).
int Drive(LoadedPlugin& plugin, const HostOptions& options, StopOnSignal& stop) {
    if (options.configure) {
        plugin.Object()->ShowConfigurationUI(0);
    }
    Reentrant reentrant{plugin, options};
    const bool run = !options.files.empty() || (!options.info && !options.configure);
    int status = 0;
    for (int i = 0; run && i < options.runs && !stop.Stopping(); ++i) {
        if (!plugin.Ensure()) {
            status = kExitUsage;
            break;
        }
        for (const std::string& file : options.files) {
            plugin.Destination()->SetFileList(generalfns::PathToUtf16(AbsolutePath(file)).c_str());
        }
        if (i == 0 && options.reentry != Reentry::None) {
            // The plug-in lets the host's thread dispatch while its run goes on,
            // so the callback comes in the middle of this very call.
            reentrant.source = g_timeout_add(options.reentryDelayMs, &CallBackIn, &reentrant);
            reentrant.inFirstRun = true;
        }
        plugin.Object()->ExecutePlugin(options.parent, options.frontPanel);
        reentrant.inFirstRun = false;
    }
    if (reentrant.source != 0 && !reentrant.fired) {
        g_source_remove(reentrant.source);
    }
    if (reentrant.other != nullptr) {
        if (!stop.Stopping()) {
            // Its file waited for a run of its own, which may go now.
            std::cout << "kivo-host: the other object runs again" << std::endl;
            reentrant.other->ExecutePlugin(options.parent, options.frontPanel);
        }
        plugin.Library().Exports().CPluginObjectDestructor(reentrant.other);
    }
    return status;
}

// --from-thread: the main thread runs the default main context's loop, as an
// application's does, and a second thread drives the plug-in.
struct FromThread {
    LoadedPlugin& plugin;
    const HostOptions& options;
    StopOnSignal& stop;
    GMainLoop* loop;
    std::thread driver{};
    int status = 0;
};

gboolean StartDriver(gpointer data) {
    auto* f = static_cast<FromThread*>(data);
    // Started from inside the loop, so its quit cannot come before the loop runs.
    f->driver = std::thread([f] {
        f->status = Drive(f->plugin, f->options, f->stop);
        g_main_loop_quit(f->loop);
    });
    return G_SOURCE_REMOVE;
}

int DriveFromThread(LoadedPlugin& plugin, const HostOptions& options, StopOnSignal& stop) {
    FromThread f{plugin, options, stop, g_main_loop_new(nullptr, FALSE)};
    g_idle_add(&StartDriver, &f);
    g_main_loop_run(f.loop);
    f.driver.join();
    g_main_loop_unref(f.loop);
    return f.status;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string error;
    std::optional<HostOptions> options = ParseHostOptions(args, error);
    if (!options) {
        std::cerr << "kivo-host: " << error << "\n" << kUsage;
        return kExitUsage;
    }
    if (options->help) {
        std::cout << kUsage << "\n" << kHelp;
        return 0;
    }
    if (options->version) {
        std::cout << "kivo-host " KIVO_VERSION "\n";
        return 0;
    }
    // The installed layout's plug-in folder, then the build folder's, each
    // relative to the program (set by the build).
    const auto found =
        FindPlugin(options->plugin,
                   PluginFoldersBeside(ProgramDirectory(), {KIVO_HOST_PLUGIN_FOLDERS}), error);
    if (!found) {
        std::cerr << "kivo-host: " << error << "\n";
        return kExitUsage;
    }
    options->plugin = *found;
    // Before any window: the toolkit names every window after the program.
    g_set_prgname(WindowClassFor(options->plugin).c_str());
    const std::optional<unsigned> minutes = SignedInMinutes(g_getenv("KIVO_SIGNED_IN_MINUTES"));
    if (!minutes) {
        std::cerr << "kivo-host: KIVO_SIGNED_IN_MINUTES is no number of minutes up to a day; "
                  << kDefaultSignedInMinutes << " it is\n";
    }
    if (options->signOut) {
        return SignOut(options->plugin);
    }
    if (!options->resident.empty()) {
        return ServeAsResident(options->resident, options->plugin,
                               minutes.value_or(kDefaultSignedInMinutes));
    }
    if (IsPlainSend(*options) && minutes.value_or(kDefaultSignedInMinutes) > 0) {
        Send send{options->plugin, {}, options->language, options->frontPanel};
        for (const std::string& file : options->files) {
            send.files.push_back(AbsolutePath(file));
        }
        gchar* program = g_file_read_link("/proc/self/exe", nullptr);
        std::optional<int> status;
        if (program != nullptr) {
            status = SendThroughResident(send, program);
            g_free(program);
        }
        if (status) {
            return *status;
        }
    }
    OutcomeTally outcomes;
    StopOnSignal stop(outcomes);
    LoadedPlugin plugin(options->plugin, options->language, &OutcomeTally::Observe, &outcomes);
    plugin.StopOn(&stop);
    if (!plugin.Ensure()) {
        return kExitUsage;
    }
    if (options->info) {
        PrintInfo(plugin.Library(), plugin.Destination());
    }
    const int status = options->fromThread ? DriveFromThread(plugin, *options, stop)
                                           : Drive(plugin, *options, stop);
    plugin.Unload();  // the object through the plug-in's destructor export, then the library
    if (status != 0) {
        return status;
    }
    // A signal ended the runs: the cancelled one, or those not made, count as cancelled.
    return stop.Stopping() ? StopOnSignal::StoppedStatus(outcomes.Status()) : outcomes.Status();
}
