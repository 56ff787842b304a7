#include "lumo_tooltip.h"

#include <gtk/gtk.h>

#include "generalfns.h"
#include "lumo_control.h"
#include "lumo_dialog.h"
#include "screen.h"

bool CLumoToolTip::Create(CLumoDialog* pParent) {
    m_pParent = pParent;
    return pParent != nullptr && pParent->GetSafeHwnd() != nullptr;
}

bool CLumoToolTip::AddTool(CLumoControl* control, const std::u16string& text) {
    if (m_pParent == nullptr || control == nullptr || control->GetSafeHwnd() == nullptr) {
        return false;
    }
    m_tips[control] = text;
    const std::string utf8 = generalfns::Utf16ToUtf8(text);
    // A tooltip is shown where a pointer hovers. Without a pointer (a
    // compositor with no pointer seat) GTK would still ask for its position
    // and warn of the missing device; the name below is what remains.
    if (kivo::ui::HasPointer()) {
        gtk_widget_set_tooltip_text(control->GetSafeHwnd(), utf8.c_str());
    }
    atk_object_set_name(gtk_widget_get_accessible(control->GetSafeHwnd()), utf8.c_str());
    return true;
}

std::u16string CLumoToolTip::GetTipText(const CLumoControl* control) const {
    auto it = m_tips.find(control);
    return it != m_tips.end() ? it->second : std::u16string();
}
