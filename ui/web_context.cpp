#include "web_context.h"

#include "toolkit.h"

namespace kivo::ui {
namespace {

// Where this system's web engine looks for its sandbox helpers.
constexpr char kBubblewrap[] = "/usr/bin/bwrap";
constexpr char kDBusProxy[] = "/usr/bin/xdg-dbus-proxy";

bool ProbeSandbox() {
    // The engine keeps notes on each sandboxed process in the session's
    // runtime folder; without one it would leave them in the home folder's
    // cache for good.
    const char* runtime = g_getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || !g_file_test(runtime, G_FILE_TEST_IS_DIR)) {
        return false;
    }
    if (!g_file_test(kBubblewrap, G_FILE_TEST_IS_EXECUTABLE) ||
        !g_file_test(kDBusProxy, G_FILE_TEST_IS_EXECUTABLE)) {
        return false;
    }
    // The engine starts its D-Bus proxy in such a namespace first; if that
    // fails it aborts the whole process, so the host's process would go with
    // it. Tried here with a harmless command instead.
    const char* argv[] = {
        kBubblewrap, "--unshare-all", "--die-with-parent", "--ro-bind", "/", "/", "--", kDBusProxy,
        "--help",    nullptr};
    gint status = 0;
    GError* error = nullptr;
    const gboolean ran =
        g_spawn_sync(nullptr, const_cast<char**>(argv), nullptr,
                     GSpawnFlags(G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL), nullptr,
                     nullptr, nullptr, nullptr, &status, &error);
    g_clear_error(&error);
    return ran && g_spawn_check_wait_status(status, nullptr);
}

}  // namespace

bool WebSandboxUsable() {
    static const bool usable = ProbeSandbox();
    return usable;
}

WebKitWebContext* NewSignInWebContext() {
    // Ephemeral: cookies, caches and storage of the sign-in pages live in
    // memory and go with the context; nothing is written to disk.
    WebKitWebContext* context = webkit_web_context_new_ephemeral();
    // The sign-in pages are remote content, so their web process runs
    // sandboxed where bubblewrap works; that includes running as root under
    // Xvfb, where it was tried (the engine's defaults, without the sandbox,
    // work there too). Where it does not (no user namespaces, no bubblewrap,
    // no session runtime folder) the page runs unsandboxed, as the engine's
    // default is, rather than the engine taking the host's process down.
    webkit_web_context_set_sandbox_enabled(context, WebSandboxUsable());
    PinLoadedLibraries(
        {"libwebkit2gtk-4.1.so.0", "libjavascriptcoregtk-4.1.so.0", "libsoup-3.0.so.0"});
    return context;
}

}  // namespace kivo::ui
