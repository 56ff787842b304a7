#include "web_context.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "toolkit.h"

namespace kivo::ui {
namespace {

struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
using DataManagerPtr = std::unique_ptr<WebKitWebsiteDataManager, ObjectUnref>;

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor() {
        if (m_fd >= 0) {
            close(m_fd);
        }
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int Get() const { return m_fd; }

private:
    int m_fd;
};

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

std::string SignInDataFolder() {
    const char* base = g_get_user_data_dir();
    if (base == nullptr || *base == '\0') {
        return {};
    }
    gchar* folder = g_build_filename(base, "kivo", "signin", nullptr);
    std::string result = folder;
    g_free(folder);
    return result;
}

bool MakePrivateFolder(const std::string& folder, std::string& why) {
    if (folder.empty()) {
        why = "no folder";
        return false;
    }
    // Missing parents are made private too, as XDG asks of the data folder
    // itself.
    g_mkdir_with_parents(folder.c_str(), 0700);
    // Checked and repaired through one descriptor: a link put in its place
    // meanwhile is refused, never followed.
    const FileDescriptor dir(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (dir.Get() < 0 || fstat(dir.Get(), &st) != 0) {
        why = std::string("cannot be opened as a folder: ") + std::strerror(errno);
        return false;
    }
    if (st.st_uid != geteuid()) {
        why = "belongs to another user";
        return false;
    }
    if ((st.st_mode & 077) != 0 && fchmod(dir.Get(), 0700) != 0) {
        why = std::string("others can enter it and it cannot be changed: ") + std::strerror(errno);
        return false;
    }
    return true;
}

WebKitWebContext* NewSignInWebContext(const std::string& dataFolder) {
    std::string why;
    WebKitWebContext* context = nullptr;
    if (!dataFolder.empty() && MakePrivateFolder(dataFolder, why)) {
        // The cookies let the service remember a returning user; the cache
        // stays in the same private folder rather than in a shared one.
        const std::string cache = dataFolder + "/cache";
        const DataManagerPtr manager(
            webkit_website_data_manager_new("base-data-directory", dataFolder.c_str(),
                                            "base-cache-directory", cache.c_str(), nullptr));
        context = webkit_web_context_new_with_website_data_manager(manager.get());
        // The engine keeps no cookie beyond the context unless told where.
        const std::string cookies = dataFolder + "/cookies.sqlite";
        webkit_cookie_manager_set_persistent_storage(
            webkit_website_data_manager_get_cookie_manager(manager.get()), cookies.c_str(),
            WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    } else {
        if (!dataFolder.empty()) {
            std::fprintf(stderr, "kivo: sign-in data folder %s %s; nothing is kept on disk\n",
                         dataFolder.c_str(), why.c_str());
        }
        // Ephemeral: cookies, caches and storage of the sign-in pages live in
        // memory and go with the context; nothing is written to disk.
        context = webkit_web_context_new_ephemeral();
    }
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
