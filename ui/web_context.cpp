#include "web_context.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "file_descriptor.h"
#include "signin_data_place.h"
#include "toolkit.h"

namespace kivo::ui {
namespace {

using DataManagerPtr = GObjectPtr<WebKitWebsiteDataManager>;

using kivo::FileDescriptor;

// Checks the folder open at `dir` (its address `path`, for the reason) and
// puts the data folder right.
bool CheckOpenFolder(const FileDescriptor& dir, const std::string& path, bool dataFolder,
                     std::string& why) {
    struct stat st {};
    if (dir.Get() < 0 || fstat(dir.Get(), &st) != 0) {
        why = path + " cannot be opened as a folder: " + std::strerror(errno);
        return false;
    }
    switch (CheckFolder(st.st_uid, st.st_mode, geteuid(), dataFolder)) {
        case FolderCheck::Safe:
            return true;
        case FolderCheck::MakePrivate:
            if (fchmod(dir.Get(), 0700) != 0) {
                why = path + " is open to others and cannot be changed: " + std::strerror(errno);
                return false;
            }
            return true;
        case FolderCheck::AnotherUsers:
            why = path + " belongs to another user";
            return false;
        case FolderCheck::OpenToOthers:
            why = path + " may be changed by others";
            return false;
    }
    return false;
}

// The names of `below`; false for one that would leave the folder it is in.
bool FolderNames(const std::string& below, std::vector<std::string>& names) {
    std::size_t start = 0;
    while (start <= below.size()) {
        const std::size_t slash = std::min(below.find('/', start), below.size());
        const std::string name = below.substr(start, slash - start);
        if (name == "." || name == "..") {
            return false;
        }
        if (!name.empty()) {
            names.push_back(name);
        }
        start = slash + 1;
    }
    return true;
}

// A download would save what a page sends in the user's folders under a name
// the page picks, and the engine removes a file of that name when a download
// fails: none may run. Cancelled as it starts, before it has a destination.
gboolean RefuseDestination(WebKitDownload* download, gchar*, gpointer) {
    webkit_download_cancel(download);
    return TRUE;  // no destination is set, so nothing is written or removed
}

void CancelDownload(WebKitWebContext*, WebKitDownload* download, gpointer) {
    g_signal_connect(download, "decide-destination", G_CALLBACK(RefuseDestination), nullptr);
    webkit_download_cancel(download);
}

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

std::string DataFolder::Path() const {
    if (top.empty() || below.empty()) {
        return top;
    }
    return top + (top.back() == '/' ? "" : "/") + below;
}

DataFolder SignInDataFolder() {
    const std::optional<kivo::SignInDataPlace> place =
        kivo::SignInDataPlaceFor(g_getenv("XDG_DATA_HOME"), g_get_home_dir());
    return place ? DataFolder{place->top, place->below} : DataFolder{};
}

FolderCheck CheckFolder(uid_t owner, mode_t mode, uid_t user, bool dataFolder) {
    if (owner != user) {
        return FolderCheck::AnotherUsers;
    }
    if (dataFolder) {
        return (mode & 077) != 0 ? FolderCheck::MakePrivate : FolderCheck::Safe;
    }
    // A sticky bit keeps others from renaming what they do not own, not
    // from putting something of theirs where a missing folder would go.
    return (mode & (S_IWGRP | S_IWOTH)) != 0 ? FolderCheck::OpenToOthers : FolderCheck::Safe;
}

bool MakePrivateFolder(const DataFolder& folder, std::string& why) {
    std::vector<std::string> names;
    if (folder.Empty()) {
        why = "no folder";
        return false;
    }
    if (!FolderNames(folder.below, names)) {
        why = "leaves its top folder";
        return false;
    }
    // A missing top is made private too, as XDG asks of the data folder.
    // It is used as named: a home folder reached through a link is common.
    g_mkdir_with_parents(folder.top.c_str(), 0700);
    FileDescriptor dir(open(folder.top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    std::string path = folder.top;
    if (!CheckOpenFolder(dir, path, names.empty(), why)) {
        return false;
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
        path += "/" + names[i];
        if (mkdirat(dir.Get(), names[i].c_str(), 0700) != 0 && errno != EEXIST) {
            why = path + " cannot be made: " + std::strerror(errno);
            return false;
        }
        // Each folder is opened in the one checked before it, never through
        // a link: what the checks saw is what is used.
        FileDescriptor next(
            openat(dir.Get(), names[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!CheckOpenFolder(next, path, i + 1 == names.size(), why)) {
            return false;
        }
        dir = std::move(next);
    }
    return true;
}

WebContextPtr NewSignInWebContext(const DataFolder& dataFolder) {
    std::string why;
    WebContextPtr context;
    if (!dataFolder.Empty() && MakePrivateFolder(dataFolder, why)) {
        // Every folder down to it is the user's alone: nobody else can swap
        // any of them for another before the engine writes there.
        const std::string folder = dataFolder.Path();
        // The cookies let the service remember a returning user; the cache
        // stays in the same private folder rather than in a shared one.
        const std::string cache = folder + "/cache";
        const DataManagerPtr manager(webkit_website_data_manager_new(
            "base-data-directory", folder.c_str(), "base-cache-directory", cache.c_str(), nullptr));
        context.reset(webkit_web_context_new_with_website_data_manager(manager.get()));
        // The engine keeps no cookie beyond the context unless told where.
        const std::string cookies = folder + "/cookies.sqlite";
        webkit_cookie_manager_set_persistent_storage(
            webkit_website_data_manager_get_cookie_manager(manager.get()), cookies.c_str(),
            WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    } else {
        if (!dataFolder.Empty()) {
            std::fprintf(stderr,
                         "kivo: sign-in data folder %s not used (%s); nothing is kept on disk\n",
                         dataFolder.Path().c_str(), why.c_str());
        }
        // Ephemeral: cookies, caches and storage of the sign-in pages live in
        // memory and go with the context; nothing is written to disk.
        context.reset(webkit_web_context_new_ephemeral());
    }
    g_signal_connect(context.get(), "download-started", G_CALLBACK(CancelDownload), nullptr);
    // The sign-in pages are remote content, so their web process runs
    // sandboxed where bubblewrap works; that includes running as root under
    // Xvfb, where it was tried (the engine's defaults, without the sandbox,
    // work there too). Where it does not (no user namespaces, no bubblewrap,
    // no session runtime folder) the page runs unsandboxed, as the engine's
    // default is, rather than the engine taking the host's process down.
    webkit_web_context_set_sandbox_enabled(context.get(), WebSandboxUsable());
    PinLoadedLibraries(
        {"libwebkit2gtk-4.1.so.0", "libjavascriptcoregtk-4.1.so.0", "libsoup-3.0.so.0"});
    return context;
}

}  // namespace kivo::ui
