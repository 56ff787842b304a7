// Tooltips of the glyph buttons. The text also becomes the button's
// accessible name, since a glyph has no caption a screen reader could read.
#pragma once

#include <map>
#include <string>

class CLumoControl;
class CLumoDialog;

class CLumoToolTip {
public:
    bool Create(CLumoDialog* pParent);
    bool AddTool(CLumoControl* control, const std::u16string& text);
    void UpdateTipText(CLumoControl* control, const std::u16string& text) {
        AddTool(control, text);
    }
    // The tip of `control`; empty when it has none.
    std::u16string GetTipText(const CLumoControl* control) const;

private:
    CLumoDialog* m_pParent = nullptr;
    std::map<const CLumoControl*, std::u16string> m_tips;
};
