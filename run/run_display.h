// What an upload run shows the user: the progress window while it uploads,
// then its one final message. The run speaks only to this, so its course can
// be followed without windows.
#pragma once

#include <string>

#include "kivo/plugin_api.h"
#include "message_layout.h"

class CProgressDlgDirector;

namespace KivoPlugin {

// The progress operations are called from the thread that does the uploads,
// which, under a progress window, is not the host's; the final message comes
// on the host's thread.
class IRunDisplay {
public:
    // Whether windows can open here; when not, says why on standard error.
    virtual bool CanShow() = 0;
    virtual void Begin(WindowHandle parent) = 0;
    virtual void Text(const std::u16string& text) = 0;
    virtual void Marquee(bool on) = 0;
    virtual void Percentage(int percent) = 0;
    virtual bool Cancelled() = 0;
    // Presses the window's Cancel, as the user's click does, for the host
    // (KivoCancelOperations); from any thread, nothing without a window.
    virtual void PressCancel() = 0;
    virtual void End() = 0;
    // `type`: the message dialog's style bits (kivo::ui::MB_ICONERROR, ...).
    virtual void Message(const std::u16string& text, unsigned type) = 0;
    // The final message of a run the host cancelled: the host is ending and
    // nobody waits to read it, so it goes where a message goes without a
    // display.
    virtual void Report(const std::u16string& text) = 0;

protected:
    ~IRunDisplay() = default;
};

// The kit's windows: the progress window through its director, the
// percentage through g_TimerPos, the message dialog.
class CRunWindows final : public IRunDisplay {
public:
    explicit CRunWindows(CProgressDlgDirector& director) : m_director(director) {}

    bool CanShow() override;
    void Begin(WindowHandle parent) override;
    void Text(const std::u16string& text) override;
    void Marquee(bool on) override;
    void Percentage(int percent) override;
    bool Cancelled() override;
    void PressCancel() override;
    void End() override;
    void Message(const std::u16string& text, unsigned type) override;
    void Report(const std::u16string& text) override;

private:
    CProgressDlgDirector& m_director;
};

// Whether the kit's windows can open on this thread; when not, one line on
// standard error says why.
bool WindowsCanOpen();

// Shows a message in the kit's message dialog without owner window and waits
// for it, whichever thread asks; its end code.
int ShowMessage(const std::u16string& text, unsigned type);

}  // namespace KivoPlugin
