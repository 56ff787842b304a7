// A caption-less window of the kit that the user moves by its title band: a
// press on the band starts the move, the pointer carries the window, the
// release or the next press ends it. On Wayland the compositor moves it.
#pragma once

#include "lumo_dialog.h"

class CTitleBandDialog : public CLumoDialog {
public:
    using CLumoDialog::CLumoDialog;

    bool IsDragging() const { return m_bDragging; }

protected:
    int OnNcHitTest(kivo::ui::Point screen) override;
    void OnMouseMove(kivo::ui::Point client) override;
    void OnLButtonUp(kivo::ui::Point client) override;
    // A press on the title band's label.
    void OnStnClicked();

private:
    bool m_bDragging = false;
    kivo::ui::Point m_ptLast;
};
