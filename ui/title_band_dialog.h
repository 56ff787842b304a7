// A caption-less window of the kit that the user moves by its title band: a
// press on the band starts the move, the pointer carries the window, the
// release or the next press ends it. On Wayland the compositor moves it.
#pragma once

#include "graphics.h"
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
    // Draws `logo` in the title band: 30, 15 from the window's leading
    // corner, placed as the controls are, so that in a window laid out right
    // to left it stays beside the title and clear of the glyphs. `g` draws on
    // the window's picture inside its AdjustForRTL scope: that mirroring and
    // the one that copies the picture onto the window cancel out, so what is
    // drawn there lands where it is drawn.
    void PaintLogo(kivo::ui::Graphics& g, const kivo::ui::Bitmap* logo) const;

private:
    bool m_bDragging = false;
    kivo::ui::Point m_ptLast;
};
