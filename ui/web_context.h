// The browsing context of a sign-in window: website data in a private folder
// of the user's (so the service remembers a returning user) or in memory only,
// and the web process in its sandbox wherever the sandbox can run.
#pragma once

#include <webkit2/webkit2.h>

#include <string>

namespace kivo::ui {

// Where sign-in windows keep cookies and other website data between runs:
// kivo/signin in the user's data folder ($XDG_DATA_HOME, else
// ~/.local/share). Tokens never go there: they stay in the plug-ins' memory.
std::string SignInDataFolder();

// Makes `folder` one that only its owner can enter: creates it (parents
// included) with mode 0700, and takes group and other rights away from one
// that has them. False, with the reason in `why`, when it is not a real
// folder of this user (a link, a file, another owner) or cannot be made so.
bool MakePrivateFolder(const std::string& folder, std::string& why);

// A new context for one window; the caller owns the reference. `dataFolder`:
// where website data is kept; empty, or a folder MakePrivateFolder refuses,
// keeps everything in memory. Pins the web engine's libraries, as the
// toolkit's are, once they are in use.
WebKitWebContext* NewSignInWebContext(const std::string& dataFolder);

// Whether the web engine's sandbox (bubblewrap and its D-Bus proxy) can start
// here, in a session with a runtime folder; asked once per process.
bool WebSandboxUsable();

}  // namespace kivo::ui
