// What the kit's controls share: a child window of a dialog with an ID,
// a text, an enabled state and an accessible name.
#pragma once

#include <gtk/gtk.h>

#include <string>

#include "geometry.h"

class CLumoDialog;

class CLumoControl {
public:
    CLumoControl() = default;
    virtual ~CLumoControl();
    CLumoControl(const CLumoControl&) = delete;
    CLumoControl& operator=(const CLumoControl&) = delete;

    // Null once the dialog's window is gone.
    GtkWidget* GetSafeHwnd() const { return m_hWnd; }
    int GetDlgCtrlID() const { return m_nID; }
    CLumoDialog* GetParent() const { return m_pParent; }

    bool IsWindowEnabled() const;
    // Nonzero when the control was disabled before.
    int EnableWindow(bool bEnable);
    // True while the control has the keyboard focus.
    bool HasFocus() const;
    void Invalidate();

    const std::u16string& GetWindowText() const { return m_strText; }
    void SetWindowText(std::u16string text);

protected:
    // Puts `widget` into `parent` at `rect` (the dialog's coordinates).
    bool AttachWindow(GtkWidget* widget, std::u16string text, const kivo::ui::Rect& rect,
                      CLumoDialog* parent, int id);
    // The name a screen reader reads; the window text unless a control says otherwise.
    void SetAccessibleName(const std::u16string& name);
    virtual void OnTextChanged() {}

    GtkWidget* m_hWnd = nullptr;
    CLumoDialog* m_pParent = nullptr;
    int m_nID = 0;
    std::u16string m_strText;
};
