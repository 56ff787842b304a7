// The toolkit guard: GTK is started once per process, on the thread that opens
// the first window (the host's thread), and used on that thread only.
#pragma once

#include <initializer_list>

namespace kivo::ui {

// Starts GTK on the first call (gtk_init_check) and pins the toolkit's
// libraries. True when a display is open and the caller is on GTK's thread.
bool EnsureToolkit();

// True when the calling thread is the one GTK was started on.
bool OnToolkitThread();

// Why no window can open here, for the one line a failed window writes:
// nothing named a display, the named display could not be opened, or the
// caller is not on the toolkit's thread. Empty when windows can open.
const char* ToolkitUnavailableReason();

// Marks libraries that are already loaded (by soname) as never to be
// unloaded, as the toolkit's own are; for libraries loaded later, such as the
// web engine's, once they are in.
void PinLoadedLibraries(std::initializer_list<const char*> sonames);

}  // namespace kivo::ui

// Keeps the toolkit available for the lifetime of a window that needs it. The
// toolkit cannot be shut down again, so destruction does nothing.
class CGdiplusInit {
public:
    CGdiplusInit();
    bool Ok() const { return m_bOk; }

private:
    bool m_bOk;
};
