// The browsing context of a sign-in window: website data kept in memory
// only, and the web process in its sandbox wherever the sandbox can run.
#pragma once

#include <webkit2/webkit2.h>

namespace kivo::ui {

// A new context for one window; the caller owns the reference. Pins the web
// engine's libraries, as the toolkit's are, once they are in use.
WebKitWebContext* NewSignInWebContext();

// Whether the web engine's sandbox (bubblewrap and its D-Bus proxy) can start
// here, in a session with a runtime folder; asked once per process.
bool WebSandboxUsable();

}  // namespace kivo::ui
