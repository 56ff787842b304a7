/*
 * Ties a C++ control object to a GTK widget living in a dialog. AttachWindow records the widget,
 * its ID and its text and hands the widget to the dialog, which places it. The methods that act on
 * the widget do nothing, or report false or zero, while the pointer is null.
 */
#include "lumo_control.h"

#include "generalfns.h"
#include "lumo_dialog.h"

CLumoControl::~CLumoControl() {
    if (m_hWnd != nullptr) {
        // GLib holds the address of m_hWnd, which must be unregistered before this object's memory
        // goes.
        g_object_remove_weak_pointer(G_OBJECT(m_hWnd), reinterpret_cast<gpointer*>(&m_hWnd));
        if (m_pParent != nullptr) {
            m_pParent->RemoveChild(m_hWnd);
        }
    }
}

bool CLumoControl::AttachWindow(GtkWidget* widget, std::u16string text, const kivo::ui::Rect& rect,
                                CLumoDialog* parent, int id) {
    if (widget == nullptr || parent == nullptr || parent->GetClientWidget() == nullptr) {
        if (widget != nullptr) {
            // A new widget has only a floating reference; sinking and dropping it frees a widget
            // no dialog took.
            g_object_ref_sink(widget);
            g_object_unref(widget);
        }
        return false;
    }
    m_hWnd = widget;
    m_pParent = parent;
    m_nID = id;
    m_strText = std::move(text);
    // Cleared by GLib when the dialog's window takes the control with it.
    g_object_add_weak_pointer(G_OBJECT(m_hWnd), reinterpret_cast<gpointer*>(&m_hWnd));
    parent->AddChild(widget, rect, id);
    SetAccessibleName(m_strText);
    return true;
}

void CLumoControl::SetAccessibleName(const std::u16string& name) {
    if (m_hWnd != nullptr) {
        atk_object_set_name(gtk_widget_get_accessible(m_hWnd),
                            generalfns::Utf16ToUtf8(name).c_str());
    }
}

bool CLumoControl::IsWindowEnabled() const {
    return m_hWnd != nullptr && gtk_widget_get_sensitive(m_hWnd);
}

int CLumoControl::EnableWindow(bool bEnable) {
    if (m_hWnd == nullptr) {
        return 0;
    }
    const bool wasDisabled = !gtk_widget_get_sensitive(m_hWnd);
    gtk_widget_set_sensitive(m_hWnd, bEnable);
    return wasDisabled ? 1 : 0;
}

bool CLumoControl::HasFocus() const {
    return m_hWnd != nullptr && gtk_widget_has_focus(m_hWnd);
}

void CLumoControl::Invalidate() {
    if (m_hWnd != nullptr) {
        gtk_widget_queue_draw(m_hWnd);
    }
}

void CLumoControl::SetWindowText(std::u16string text) {
    m_strText = std::move(text);
    // The base hook is empty: a derived control renews its accessible name and repaints there.
    OnTextChanged();
}
