#include "resident_host.h"

#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <filesystem>
#include <iostream>
#include <memory>
#include <system_error>

#include "exit_status.h"
#include "generalfns.h"
#include "host_options.h"
#include "loaded_plugin.h"
#include "resident_id.h"
#include "signin_data_place.h"

extern char** environ;

namespace kivo::host {
namespace {

template <typename T>
struct GObjectUnref {
    void operator()(T* object) const {
        if (object != nullptr) {
            g_object_unref(object);
        }
    }
};
template <typename T>
using GPtr = std::unique_ptr<T, GObjectUnref<T>>;

std::string IdFor(const std::string& plugin) {
    return ResidentApplicationId(plugin, ResidentSettings(environ));
}

bool NameHasOwner(GDBusConnection* bus, const std::string& name) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "NameHasOwner", g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(b)"),
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    if (reply == nullptr) {
        g_clear_error(&error);
        return false;
    }
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    return owned != FALSE;
}

// The resident host lives past the command that started it: a session of its
// own, so the caller's terminal or file manager does not take it along.
void Detach(gpointer) {
    setsid();
}

bool StartResident(GDBusConnection* bus, const std::string& id, const std::string& program,
                   const Send& send) {
    const std::string language = std::to_string(send.language);
    const char* argv[] = {program.c_str(),  "--resident",        id.c_str(), "--lang",
                          language.c_str(), send.plugin.c_str(), nullptr};
    GError* error = nullptr;
    // Its output would hold the caller's pipes open: the records of its runs
    // reach each waiting command instead (RelayRecords).
    if (!g_spawn_async(
            nullptr, const_cast<char**>(argv), nullptr,
            static_cast<GSpawnFlags>(G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL),
            &Detach, nullptr, nullptr, &error)) {
        std::cerr << "kivo-host: the resident host could not start: " << error->message << "\n";
        g_clear_error(&error);
        return false;
    }
    for (int i = 0; i < 200; ++i) {  // 10 s
        if (NameHasOwner(bus, id)) {
            return true;
        }
        g_usleep(50 * 1000);
    }
    std::cerr << "kivo-host: the resident host did not come up\n";
    return false;
}

// The command line the resident host parses: the options of a plain send,
// the plug-in resolved, the files absolute and after "--".
std::vector<std::string> Forwarded(const std::string& program, const Send& send) {
    std::vector<std::string> args = {program, "--lang", std::to_string(send.language)};
    if (send.frontPanel) {
        args.push_back("--front-panel");
    }
    args.push_back(send.plugin);
    args.push_back("--");
    args.insert(args.end(), send.files.begin(), send.files.end());
    return args;
}

// Forwards `args` to the primary instance `id` and waits for its exit status;
// nothing when this process became the primary after all (the resident host
// went away meanwhile).
std::optional<int> Forward(const std::string& id, const std::vector<std::string>& args) {
    GPtr<GApplication> app(g_application_new(id.c_str(), G_APPLICATION_HANDLES_COMMAND_LINE));
    bool local = false;
    g_signal_connect(app.get(), "command-line",
                     G_CALLBACK(+[](GApplication*, GApplicationCommandLine*, gpointer local) {
                         *static_cast<bool*>(local) = true;
                         return 0;
                     }),
                     &local);
    std::vector<char*> argv;
    for (const std::string& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    const int status = g_application_run(app.get(), static_cast<int>(args.size()), argv.data());
    if (local) {
        return std::nullopt;
    }
    return status;
}

bool RemoveSignInData() {
    const std::optional<SignInDataPlace> place =
        SignInDataPlaceFor(g_getenv("XDG_DATA_HOME"), g_get_home_dir());
    if (!place) {
        return true;  // no folder the browser could have used
    }
    const std::string folder = place->top + "/" + place->below;
    struct stat st {};
    if (lstat(folder.c_str(), &st) != 0) {
        return errno == ENOENT;
    }
    // Only the user's own folder, never a link's target.
    if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid()) {
        std::cerr << "kivo-host: " << folder << " is not the user's own folder; left as it is\n";
        return false;
    }
    std::error_code error;
    std::filesystem::remove_all(folder, error);
    if (error) {
        std::cerr << "kivo-host: " << folder << " could not be removed: " << error.message()
                  << "\n";
        return false;
    }
    return true;
}

// ---- the resident host's side

// A command waiting for the run that takes its files.
struct Waiting {
    GApplicationCommandLine* line;  // a reference of ours
    std::vector<std::string> files;
    std::uint16_t language;
    bool frontPanel;
};

struct Resident {
    explicit Resident(GApplication* application) : app(application) {}

    GApplication* app;
    std::unique_ptr<LoadedPlugin> plugin;
    std::deque<Waiting> waiting;
    std::vector<GApplicationCommandLine*> signOuts;
    std::vector<GApplicationCommandLine*> inRun;  // told the records of the run
    bool running = false;
    guint idle = 0;
    bool told = false;
    KivoOperationOutcome outcome = KivoOutcomeSucceeded;
};

void Observe(void* context, KivoPlugin::CPluginAPI*, bool run, KivoOperationOutcome outcome) {
    auto* r = static_cast<Resident*>(context);
    if (run) {
        r->told = true;
        r->outcome = outcome;
    }
}

void Finish(Resident& r, GApplicationCommandLine* line, int status) {
    g_application_command_line_set_exit_status(line, status);
    g_object_unref(line);
    g_application_release(r.app);
}

// Runs the files that wait, in the order they came, one run after another,
// until none wait; then ends for a sign-out that came meanwhile.
gboolean RunWaiting(gpointer data) {
    auto& r = *static_cast<Resident*>(data);
    r.idle = 0;
    r.running = true;
    while (!r.waiting.empty()) {
        std::deque<Waiting> batch;
        batch.swap(r.waiting);
        int status = kExitUsage;
        if (r.plugin->Ensure()) {
            KivoPlugin::CDestinationPluginAPI* destination = r.plugin->Destination();
            destination->SetUILanguage(batch.front().language);
            for (const Waiting& w : batch) {
                for (const std::string& file : w.files) {
                    destination->SetFileList(generalfns::PathToUtf16(file).c_str());
                }
                r.inRun.push_back(w.line);
            }
            r.told = false;
            r.plugin->Object()->ExecutePlugin(0, batch.front().frontPanel);
            status = r.told ? ExitStatusFor(r.outcome) : kExitSucceeded;
            r.inRun.clear();
        }
        for (const Waiting& w : batch) {
            Finish(r, w.line, status);
        }
    }
    r.running = false;
    if (!r.signOuts.empty()) {
        r.plugin->Unload();  // the tokens with it
        for (GApplicationCommandLine* line : r.signOuts) {
            Finish(r, line, kExitSucceeded);
        }
        r.signOuts.clear();
        g_application_quit(r.app);
    }
    return G_SOURCE_REMOVE;
}

void Schedule(Resident& r) {
    if (!r.running && r.idle == 0) {
        r.idle = g_idle_add(&RunWaiting, &r);
    }
}

int OnCommandLine(GApplication*, GApplicationCommandLine* line, gpointer data) {
    auto& r = *static_cast<Resident*>(data);
    if (!g_application_command_line_get_is_remote(line)) {
        // Its own start: the sends come from other processes. Held and let go,
        // so that it waits the inactivity time for the first.
        g_application_hold(r.app);
        g_application_release(r.app);
        return 0;
    }
    gchar** argv = g_application_command_line_get_arguments(line, nullptr);
    std::vector<std::string> args;
    for (gchar** a = argv; a != nullptr && *a != nullptr; ++a) {
        if (a != argv) {
            args.emplace_back(*a);
        }
    }
    g_strfreev(argv);
    std::string error;
    const std::optional<HostOptions> options = ParseHostOptions(args, error);
    if (!options || (!options->signOut && !IsPlainSend(*options))) {
        g_application_command_line_printerr(line, "kivo-host: not a send: %s\n", error.c_str());
        return kExitUsage;
    }
    g_object_ref(line);
    g_application_hold(r.app);
    if (options->signOut) {
        r.signOuts.push_back(line);
    } else {
        // A send during a run waits for the next one, as files handed over do.
        r.waiting.push_back({line, options->files, options->language, options->frontPanel});
    }
    Schedule(r);
    return 0;
}

Resident* g_resident = nullptr;  // the records' relay reads it on the host's thread

// The records of a run reach each command waiting for it, on its own
// standard error, and the journal where there is one.
GLogWriterOutput RelayRecords(GLogLevelFlags level, const GLogField* fields, gsize count,
                              gpointer) {
    if (g_resident != nullptr && !g_resident->inRun.empty()) {
        gchar* line = g_log_writer_format_fields(level, fields, count, FALSE);
        for (GApplicationCommandLine* waiting : g_resident->inRun) {
            g_application_command_line_printerr(waiting, "%s\n", line);
        }
        g_free(line);
    }
    g_log_writer_journald(level, fields, count, nullptr);
    return G_LOG_WRITER_HANDLED;
}

}  // namespace

std::optional<int> SendThroughResident(const Send& send, const std::string& program) {
    GError* error = nullptr;
    GPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error));
    if (bus == nullptr) {
        g_clear_error(&error);
        return std::nullopt;
    }
    const std::string id = IdFor(send.plugin);
    if (!NameHasOwner(bus.get(), id) && !StartResident(bus.get(), id, program, send)) {
        return std::nullopt;
    }
    return Forward(id, Forwarded(program, send));
}

int SignOut(const std::string& plugin) {
    GError* error = nullptr;
    GPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error));
    g_clear_error(&error);
    if (bus != nullptr) {
        const std::string id = IdFor(plugin);
        if (NameHasOwner(bus.get(), id)) {
            Forward(id, {"kivo-host", "--sign-out", plugin});
        }
    }
    return RemoveSignInData() ? kExitSucceeded : kExitRunFailed;
}

int ServeAsResident(const std::string& id, const std::string& plugin, unsigned minutes) {
    if (!g_application_id_is_valid(id.c_str())) {
        std::cerr << "kivo-host: not a resident host's id: " << id << "\n";
        return kExitUsage;
    }
    GPtr<GApplication> app(g_application_new(id.c_str(), G_APPLICATION_HANDLES_COMMAND_LINE));
    GError* error = nullptr;
    if (!g_application_register(app.get(), nullptr, &error)) {
        std::cerr << "kivo-host: the resident host could not register: " << error->message << "\n";
        g_clear_error(&error);
        return kExitRunFailed;
    }
    if (g_application_get_is_remote(app.get())) {
        return kExitSucceeded;  // another started at the same time and serves the sends
    }
    Resident r(app.get());
    r.plugin = std::make_unique<LoadedPlugin>(plugin, 0, &Observe, &r);
    g_application_set_inactivity_timeout(app.get(), minutes * 60 * 1000);
    g_signal_connect(app.get(), "command-line", G_CALLBACK(&OnCommandLine), &r);
    g_resident = &r;
    g_log_set_writer_func(&RelayRecords, nullptr, nullptr);
    char name[] = "kivo-host";
    char* argv[] = {name, nullptr};
    const int status = g_application_run(app.get(), 1, argv);
    r.plugin->Unload();
    g_resident = nullptr;
    return status;
}

}  // namespace kivo::host
