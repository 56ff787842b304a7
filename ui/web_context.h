// The browsing context of a sign-in window: website data in a private folder
// of the user's (so the service remembers a returning user) or in memory only,
// no downloads, and the web process in its sandbox wherever the sandbox can run.
#pragma once

#include <sys/stat.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>

namespace kivo::ui {

struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, ObjectUnref>;
using WebContextPtr = GObjectPtr<WebKitWebContext>;

// A folder for website data: `below` (folder names joined by '/') inside
// `top`, a folder of the user's that is used as named.
struct DataFolder {
    std::string top;
    std::string below;

    bool Empty() const { return top.empty(); }
    // Both joined; empty for none.
    std::string Path() const;
};

// Where sign-in windows keep cookies and other website data between runs:
// kivo/signin in $XDG_DATA_HOME when it names a folder, else
// .local/share/kivo/signin in the home folder. Tokens never go there: they
// stay in the plug-ins' memory.
DataFolder SignInDataFolder();

// What a folder on the way to the data folder, `owner`'s with `mode`, is to
// `user`. Everything from the top down must be the user's and none but the
// user may change it; otherwise another user could put a folder of their
// own in the data folder's place. Only the data folder itself is put right.
enum class FolderCheck {
    Safe,
    MakePrivate,  // the data folder: its group and others lose their rights
    AnotherUsers,
    OpenToOthers,  // a folder above it that the group or others may write
};
FolderCheck CheckFolder(uid_t owner, mode_t mode, uid_t user, bool dataFolder);

// Makes `folder` one that only its owner can enter: creates what is missing
// of it with mode 0700, takes group and other rights away from the data
// folder itself, and refuses it (false, with the reason in `why`) when any
// folder from the top down is not a real folder of this user's (a link, a
// file, another owner) or others may change one above it. Walked through
// descriptors, one folder after the other, so that nothing swapped in
// meanwhile is followed.
bool MakePrivateFolder(const DataFolder& folder, std::string& why);

// A new context for one window. `dataFolder`: where website data is kept;
// empty, or a folder MakePrivateFolder refuses, keeps everything in memory.
// It cancels every download as it starts. Pins the web engine's libraries,
// as the toolkit's are, once they are in use.
WebContextPtr NewSignInWebContext(const DataFolder& dataFolder);

// Whether the web engine's sandbox (bubblewrap and its D-Bus proxy) can start
// here, in a session with a runtime folder; asked once per process.
bool WebSandboxUsable();

}  // namespace kivo::ui
