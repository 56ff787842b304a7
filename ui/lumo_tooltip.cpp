#include "lumo_tooltip.h"

#include <gtk/gtk.h>

#include "generalfns.h"
#include "lumo_control.h"
#include "lumo_dialog.h"

bool CLumoToolTip::Create(CLumoDialog* pParent) {
    m_pParent = pParent;
    return pParent != nullptr && pParent->GetSafeHwnd() != nullptr;
}

bool CLumoToolTip::AddTool(CLumoControl* control, const std::u16string& text) {
    if (m_pParent == nullptr || control == nullptr || control->GetSafeHwnd() == nullptr) {
        return false;
    }
    const std::string utf8 = generalfns::Utf16ToUtf8(text);
    gtk_widget_set_tooltip_text(control->GetSafeHwnd(), utf8.c_str());
    atk_object_set_name(gtk_widget_get_accessible(control->GetSafeHwnd()), utf8.c_str());
    return true;
}
