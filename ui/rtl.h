// Mirroring for windows laid out right to left.
#pragma once

#include <gtk/gtk.h>

#include <memory>

#include "graphics.h"
#include "window_style.h"

// Whether the user's display language itself is one of the resource languages
// laid out right to left. A language those only serve (Arabic (Egypt), served
// by Arabic (Saudi Arabia)) does not count, though its templates are mirrored.
bool IsRightToLeftDisplayLanguage();

// While alive, drawing on `graphics` appears mirrored left to right when
// `hwnd` is laid out right to left: a point x is drawn at (client width − 1) − x.
class AdjustForRTL {
public:
    AdjustForRTL(GtkWidget* hwnd, kivo::ui::Graphics* graphics);
    ~AdjustForRTL();
    AdjustForRTL(const AdjustForRTL&) = delete;
    AdjustForRTL& operator=(const AdjustForRTL&) = delete;

    bool IsActive() const { return m_bActive; }

private:
    bool m_bActive = false;
    kivo::ui::Graphics* m_pGraphics;
};

// While alive, replaces the drawing surface's own right-to-left mirroring by
// the mirroring of AdjustForRTL.
class ManualRTL {
public:
    ManualRTL(GtkWidget* hwnd, kivo::ui::Graphics* graphics, kivo::ui::CDC* dc);
    ~ManualRTL();
    ManualRTL(const ManualRTL&) = delete;
    ManualRTL& operator=(const ManualRTL&) = delete;

private:
    kivo::ui::CDC* m_pDC;
    unsigned m_savedLayout = 0;
    std::unique_ptr<AdjustForRTL> m_pAdjust;
};
