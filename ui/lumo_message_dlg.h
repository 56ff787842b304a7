// The kit's message box: a caption-less window in the kit's style with one
// message, an optional icon and a row of text buttons chosen by style flags
// in the manner of the system message box. Every message the plug-ins show
// goes through it.
#pragma once

#include <memory>
#include <string>

#include "bitmap.h"
#include "lumo_button.h"
#include "lumo_img_button.h"
#include "lumo_label.h"
#include "lumo_tooltip.h"
#include "title_band_dialog.h"

class CLumoMessageDlg : public CTitleBandDialog {
public:
    static constexpr int kTemplateId = 110;
    static constexpr int IDC_MESSAGE = 1019;
    static constexpr int IDC_TITLE = 1066;
    static constexpr int IDC_SECOND_BUTTON = 1017;

    CLumoMessageDlg(std::u16string_view pMsg, unsigned nType, GtkWidget* pParent = nullptr);
    ~CLumoMessageDlg() override;

    // The end code of the button used. Without a display the title line and
    // the message go to standard error (WriteToStandardError) and the result
    // is 1.
    int DoModal() override;

    // A message as it reads where no window shows it: the title line, then
    // the message, on standard error.
    static void WriteToStandardError(std::u16string_view message);

    // The one-line extent of `text` in the window's default font, the
    // estimate the window grows by.
    static kivo::ui::Size MeasureOneLine(GtkWidget* window, std::u16string_view text);

    int GetWidth() const { return m_nWidth; }
    int GetHeight() const { return m_nHeight; }
    CLumoButton* GetButton(int index) const;  // 0 to 2, left to right; null when absent
    CLumoImgButton* GetCloseButton() const { return m_pCloseButton.get(); }
    CLumoLabel* GetMessageLabel() const { return m_pMessageLabel.get(); }
    CLumoLabel* GetTitleLabel() const { return m_pTitleLabel.get(); }
    const kivo::ui::Bitmap* GetLogo() const { return m_pLogo.get(); }

protected:
    bool OnInitDialog() override;
    void OnPaint(kivo::ui::CDC& dc) override;

private:
    void DoPaint(kivo::ui::CDC* pDC);
    void PaintTitleBar(kivo::ui::Graphics& g);
    void PaintToolbar(kivo::ui::Graphics& g);

    std::unique_ptr<kivo::ui::Bitmap> m_pBackBuffer;
    std::unique_ptr<kivo::ui::Bitmap> m_pInfoIcon;
    std::unique_ptr<kivo::ui::Bitmap> m_pLogo;
    std::unique_ptr<kivo::ui::Bitmap> m_pErrorIcon;
    std::unique_ptr<CLumoButton> m_pButton1;
    std::unique_ptr<CLumoButton> m_pButton2;
    std::unique_ptr<CLumoButton> m_pButton3;
    std::unique_ptr<CLumoImgButton> m_pCloseButton;
    std::unique_ptr<CLumoLabel> m_pMessageLabel;
    std::unique_ptr<CLumoLabel> m_pTitleLabel;
    CLumoToolTip m_toolTip;
    std::u16string m_strMessage;
    unsigned m_nType;
    int m_nWidth = 0;
    int m_nHeight = 0;
    int m_nToolbarHeight = 0;  // the language's, or taller for its buttons
    int m_nResult1 = 0;
    int m_nResult2 = 0;
    int m_nResult3 = 0;
};
