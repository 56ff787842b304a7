/*
 * Mirrors drawing for right-to-left windows through objects that set the state up when constructed
 * and undo it when destroyed. ManualRTL turns off the surface's own mirroring and holds an
 * AdjustForRTL, which mirrors through the graphics transform instead. Both keep raw pointers, so
 * the graphics and the surface must outlive them.
 */
#include "rtl.h"

#include "languages.h"

bool IsRightToLeftDisplayLanguage() {
    const kivo::res::LangId language = kivo::res::UserDisplayLanguage();
    return kivo::res::ResourceLanguageFor(language) == language &&
           kivo::res::IsRightToLeftLanguage(language);
}

AdjustForRTL::AdjustForRTL(GtkWidget* hwnd, kivo::ui::Graphics* graphics) : m_pGraphics(graphics) {
    if (graphics == nullptr || !IsWindowRTL(hwnd)) {
        return;
    }
    m_bActive = true;
    const int clientWidth = gtk_widget_get_allocated_width(hwnd);
    // At a width of 200, x = 0 lands on 199 and x = 199 on 0.
    graphics->TranslateTransform(clientWidth - 1, 0);
    graphics->ScaleTransform(-1, 1);
}

AdjustForRTL::~AdjustForRTL() {
    if (m_bActive) {
        m_pGraphics->ResetTransform();
    }
}

ManualRTL::ManualRTL(GtkWidget* hwnd, kivo::ui::Graphics* graphics, kivo::ui::CDC* dc) : m_pDC(dc) {
    if (dc == nullptr) {
        return;
    }
    m_savedLayout = dc->GetLayout();
    if ((m_savedLayout & kivo::ui::LAYOUT_RTL) != 0) {
        // Left set, this flag would mirror the drawing a second time.
        dc->SetLayout(m_savedLayout & ~kivo::ui::LAYOUT_RTL);
        m_pAdjust = std::make_unique<AdjustForRTL>(hwnd, graphics);
    }
}

ManualRTL::~ManualRTL() {
    if (m_pDC != nullptr && (m_savedLayout & kivo::ui::LAYOUT_RTL) != 0) {
        m_pDC->SetLayout(m_savedLayout);
    }
    m_pAdjust.reset();
}
