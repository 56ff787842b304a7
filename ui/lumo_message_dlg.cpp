/*
 * Shows a message in a modal window with a title band, an optional icon and up to three text
 * buttons. The style value selects the buttons and the icon through the functions of
 * message_layout, which also do the placing. Initialisation first measures the message and the
 * captions and settles the window's size, then creates the back buffer and the controls from that
 * size. Painting composes the picture in the back buffer and copies it to the window. Each text
 * button's command ends the dialog with the result stored for its slot. Where the toolkit cannot
 * start, the message is printed instead.
 */
#include "lumo_message_dlg.h"

#include <algorithm>
#include <cstdio>

#include "common_ui.h"
#include "create_bitmap.h"
#include "foreground.h"
#include "generalfns.h"
#include "kit_resources.h"
#include "message_layout.h"
#include "resource_ids.h"
#include "rtl.h"
#include "screen.h"
#include "text_fit.h"
#include "toolkit.h"

using namespace kivo::ui;

namespace {

constexpr char16_t kTitle[] = u"Orvo Scan";
namespace ids = kivo::res::ids;

}  // namespace

// The text is copied into m_strMessage, so the caller's view need not outlive this call. Both
// icons are loaded here whatever the style; DoPaint picks one of them or neither.
CLumoMessageDlg::CLumoMessageDlg(std::u16string_view pMsg, unsigned nType, GtkWidget* pParent)
    : CTitleBandDialog(kTemplateId, pParent), m_strMessage(pMsg), m_nType(nType) {
    RefreshScreenDpi();
    m_pLogo = LoadResourceBitmap(ids::kLogoBitmap, IsRightToLeftDisplayLanguage());
    // The logo follows the display language, but the icons follow the layout of the parent's
    // top-level window. No parent counts as left to right.
    const bool parentRtl = pParent != nullptr && IsWindowRTL(gtk_widget_get_toplevel(pParent));
    m_pInfoIcon = LoadResourceBitmap(ids::kInformationBitmap, parentRtl);
    m_pErrorIcon = LoadResourceBitmap(ids::kErrorBitmap, parentRtl);
}

// The window is torn down first, while the control objects that belong to it still exist; only
// then are they released.
CLumoMessageDlg::~CLumoMessageDlg() {
    DestroyWindow();
    m_pButton1.reset();
    m_pButton2.reset();
    m_pButton3.reset();
    m_pCloseButton.reset();
    m_pMessageLabel.reset();
    m_pTitleLabel.reset();
}

// The 1 returned without a toolkit is also the result MessageButtonSet gives OK. It is returned
// for every style, so a yes/no caller then gets neither 6 nor 7.
int CLumoMessageDlg::DoModal() {
    if (!EnsureToolkit()) {
        WriteToStandardError(m_strMessage);
        return 1;
    }
    return CLumoDialog::DoModal();
}

void CLumoMessageDlg::WriteToStandardError(std::u16string_view message) {
    const std::string text = generalfns::Utf16ToUtf8(std::u16string(message));
    std::fprintf(stderr, "%s\n%s\n", generalfns::Utf16ToUtf8(kTitle).c_str(), text.c_str());
}

// No width is set on the layout, so long text does not wrap, though line breaks within the text
// still add lines to the height.
Size CLumoMessageDlg::MeasureOneLine(GtkWidget* window, std::u16string_view text) {
    const std::string utf8 = generalfns::Utf16ToUtf8(text);
    PangoLayout* layout = gtk_widget_create_pango_layout(window, nullptr);
    pango_layout_set_text(layout, utf8.data(), int(utf8.size()));
    Size extent;
    pango_layout_get_pixel_size(layout, &extent.cx, &extent.cy);
    // The layout was created for this call and belongs to it, so its reference is dropped here.
    g_object_unref(layout);
    return extent;
}

CLumoButton* CLumoMessageDlg::GetButton(int index) const {
    switch (index) {
        case 0:
            return m_pButton1.get();
        case 1:
            return m_pButton2.get();
        case 2:
            return m_pButton3.get();
        default:
            return nullptr;
    }
}

// The base class goes first because the measuring below needs the window's handle. All growth of
// m_nWidth and m_nHeight must come before the back buffer and the controls, whose rectangles are
// computed from them.
bool CLumoMessageDlg::OnInitDialog() {
    CLumoDialog::OnInitDialog();
    SetCapture();
    ReleaseCapture();

    const Zenta::ICommonUI& ui = CommonUI();
    m_nWidth = ui.Get(Metric::kMessageWidth);
    m_nHeight = ui.Get(Metric::kMessageHeight);
    ForcedSetForegroundWindow(GetSafeHwnd());
    // The one-line extent in the window's own font, an estimate of how much
    // room the message needs.
    const Size line = MeasureOneLine(GetSafeHwnd(), m_strMessage);
    // For example, a base of 400 × 200 and a line of 1000 × 20 give 400 + 600 / 20 = 430 by 200 +
    // 800 / 20 = 240.
    const Size size = GrowForMessage(Size{m_nWidth, m_nHeight}, line.cx, line.cy);
    m_nWidth = size.cx;
    m_nHeight = size.cy;

    // A caption too long for the design's button widens it, and the window
    // with the buttons when they no longer fit its bottom strip. The row's
    // captions share one line, which makes the whole row taller when their
    // ink together needs it, and the strip with the window when the row no
    // longer fits it: the window can always grow, so a caption keeps the
    // design's size.
    const std::vector<MessageButton> buttons = MessageButtonSet(m_nType);
    // Captions and widths run parallel to the buttons, and the creation loop below relies on the
    // shared index.
    std::vector<std::u16string> captions;
    std::vector<int> widths;
    InkRows rowInk;
    for (const MessageButton& b : buttons) {
        captions.push_back(LoadKitString(b.stringId));
        widths.push_back(kMessageButtonWidth +
                         FitButtonCaption(captions.back(),
                                          Size{kMessageButtonWidth, kMessageButtonHeight},
                                          Size{kUnlimitedWiden, kUnlimitedWiden})
                             .widen);
        rowInk = JoinInkRows(rowInk, CaptionInkRows(captions.back()));
    }
    const int rowHeight =
        kMessageButtonHeight +
        GrowForText(rowInk.bottom - rowInk.top, kMessageButtonHeight - 2 * kCaptionPadding);
    // Three buttons of 72 pixels need 18 + 3 × (72 + 18) = 288 pixels.
    m_nWidth = std::max(m_nWidth, MessageWidthForButtons(widths));
    // A row 50 pixels tall makes the strip 50 - 30 - 14 = 6 pixels taller. The next line adds only
    // that growth to the window, not the whole strip.
    m_nToolbarHeight = ui.Get(Metric::kToolbarHeight) + MessageGrowForButtons(rowHeight);
    m_nHeight += m_nToolbarHeight - ui.Get(Metric::kToolbarHeight);

    // The estimate above may leave the message more lines than its label
    // holds: the window grows by what is missing.
    const int messageWidth = m_nWidth - 100;
    // The label starts 23 pixels below the title bar, which leaves 2 of the 25 beneath it. The
    // label's rectangle below repeats this sum with the final height, so the two must change
    // together.
    const int messageHeight = m_nHeight - m_nToolbarHeight - ui.Get(Metric::kTitleBarHeight) - 25;
    // At 96 DPI this is 10 points, at 192 it is 5, so the text keeps its size in pixels.
    const float messagePoints = 960.0f / float(g_KScDPI);
    // Font, width and direction must match those of the label created below, or the measured
    // height would not be the one it needs.
    m_nHeight +=
        GrowForText(CLumoLabel::MeasureTextHeight(
                        m_strMessage, CLumoLabel::MakeLabelFont(messagePoints, kWeightNormal),
                        messageWidth, IsWindowRTL(GetSafeHwnd())),
                    messageHeight);

    m_pTitleLabel = std::make_unique<CLumoLabel>();
    m_pTitleLabel->CreateLabel(kTitle, 1344.0f / float(g_KScDPI), true, Rect{70, 18, 250, 20}, this,
                               IDC_TITLE);

    m_pBackBuffer = CreateBlankBitmap(m_nWidth, m_nHeight);
    SetWindowSize(m_nWidth, m_nHeight);

    // PlaceMessageButtons returns no places for more than three widths, so the loop stays within
    // these arrays.
    int* results[] = {&m_nResult1, &m_nResult2, &m_nResult3};
    std::unique_ptr<CLumoButton>* slots[] = {&m_pButton1, &m_pButton2, &m_pButton3};
    const std::vector<MessageButtonPlace> places =
        PlaceMessageButtons(widths, Size{m_nWidth, m_nHeight}, rowHeight);
    for (std::size_t i = 0; i < buttons.size() && i < places.size(); ++i) {
        *results[i] = buttons[i].result;
        *slots[i] = std::make_unique<CLumoButton>();
        (*slots[i])->ShareCaptionLine(rowInk);
        (*slots[i])->CreateButton(captions[i], i == 0 ? 1 : 0, places[i].rect, this, places[i].id);
    }

    m_pCloseButton = std::make_unique<CLumoImgButton>();
    m_pCloseButton->CreateButton(Rect{m_nWidth - 28, 8, 0, 0}, this, ids::kCloseBitmap, IDCANCEL);

    m_pMessageLabel = std::make_unique<CLumoLabel>();
    m_pMessageLabel->CreateLabel(
        m_strMessage, messagePoints, false,
        Rect{73, ui.Get(Metric::kTitleBarHeight) + 23, messageWidth,
             m_nHeight - m_nToolbarHeight - ui.Get(Metric::kTitleBarHeight) - 25},
        this, IDC_MESSAGE);

    // AddTool refuses a control without a window, so the close button must have been created by
    // now.
    if (m_toolTip.Create(this)) {
        m_toolTip.AddTool(m_pCloseButton.get(), LoadKitString(ids::kClose));
    }

    // The third text button and the close button both send this command. With MB_YESNOCANCEL it
    // yields 2; with fewer than three buttons m_nResult3 is still 0.
    OnCommandId(IDCANCEL, [this] { EndDialog(m_nResult3); });
    OnCommandId(IDOK, [this] { EndDialog(m_nResult1); });
    OnCommandId(IDC_SECOND_BUTTON, [this] { EndDialog(m_nResult2); });
    OnCommandId(IDC_TITLE, [this] { OnStnClicked(); });
    return true;
}

void CLumoMessageDlg::OnPaint(CDC& dc) {
    DoPaint(&dc);
}

void CLumoMessageDlg::DoPaint(CDC* pDC) {
    if (m_pBackBuffer == nullptr) {
        return;
    }
    const Zenta::ICommonUI& ui = CommonUI();
    const int grey = ui.Get(Metric::kRuleGrey);
    {
        // The enclosing block ends this drawing context before the buffer is copied to the window.
        Graphics g(*m_pBackBuffer);
        AdjustForRTL rtl(GetSafeHwnd(), &g);
        // The mirroring maps x to (width − 1) − x; starting one pixel to the
        // left keeps a mirrored frame on the window's edges.
        const Rect frame{IsWindowRTL(GetSafeHwnd()) ? -1 : 0, 0, m_nWidth, m_nHeight};
        g.FillRectangle(MakeRgb(255, 255, 255), frame);
        PaintTitleBar(g);
        PaintToolbar(g);
        // The frame comes after the two bands, whose white fills reach the window's edges and
        // would cover it.
        g.DrawRectangle(Pen{MakeRgb(grey, grey, grey), 2.0}, frame);
        const Bitmap* icon = nullptr;
        switch (MessageIconBitmap(m_nType)) {
            case ids::kErrorBitmap:
                icon = m_pErrorIcon.get();
                break;
            case ids::kInformationBitmap:
                icon = m_pInfoIcon.get();
                break;
            default:
                break;
        }
        if (icon != nullptr) {
            g.DrawImage(*icon, 18, ui.Get(Metric::kTitleBarHeight) + 12);
        }
    }
    Graphics g(*pDC);
    ManualRTL rtl(GetSafeHwnd(), &g, pDC);
    g.DrawImage(*m_pBackBuffer, 0, 0);
}

void CLumoMessageDlg::PaintTitleBar(Graphics& g) {
    const Zenta::ICommonUI& ui = CommonUI();
    const int titleHeight = ui.Get(Metric::kTitleBarHeight);
    const int grey = ui.Get(Metric::kRuleGrey);
    g.FillRectangle(MakeRgb(255, 255, 255), Rect{0, 0, m_nWidth, titleHeight});
    g.DrawLine(Pen{MakeRgb(grey, grey, grey), 2.0}, 0, titleHeight - 3, m_nWidth, titleHeight - 3);
    PaintLogo(g, m_pLogo.get());
}

// The strip is measured up from the window's bottom with the grown height, so its rule moves up
// with a taller button row.
void CLumoMessageDlg::PaintToolbar(Graphics& g) {
    const Zenta::ICommonUI& ui = CommonUI();
    const int height = m_nToolbarHeight;
    const int top = m_nHeight - height;
    const int grey = ui.Get(Metric::kRuleGrey);
    g.FillRectangle(MakeRgb(255, 255, 255), Rect{0, top, m_nWidth, height});
    g.DrawLine(Pen{MakeRgb(grey, grey, grey), 2.0}, 0, top + 3, m_nWidth, top + 3);
}
