// The custom controls and the right-to-left layout on a real display.
#include <gtest/gtest.h>

#include "common_ui.h"
#include "create_bitmap.h"
#include "gui_support.h"
#include "lumo_message_dlg.h"
#include "message_layout.h"
#include "rtl.h"
#include "window_style.h"

using namespace kivo::ui;
using namespace kivo::uitest;

namespace {

// Exact colours: kWhite is the caption of an enabled button and the dialog's background, kGrey the
// caption of a disabled button and the dialog's frame.
constexpr Argb kWhite = MakeRgb(255, 255, 255);
constexpr Argb kGrey = MakeRgb(180, 180, 180);

class Controls : public UsEnglishWindowTest {};

// A pixel of the face away from the caption and the focus marks.
Argb FaceAt(const Bitmap& shot, const Rect& button) {
    // WidgetRect() gives coordinates within the top-level window, the same ones the shot uses, so
    // no offset is added.
    return shot.GetPixel(button.X + 6, button.Y + button.Height - 6);
}

}  // namespace

TEST_F(Controls, PushButtonsLightUpUnderTheMouseAndGreyOutWhenDisabled) {
    CLumoMessageDlg dialog(u"Upload failed.", MB_OKCANCEL);
    RunDialog(dialog, [&] {
        CLumoButton* ok = dialog.GetButton(0);
        CLumoButton* cancel = dialog.GetButton(1);
        const Rect okRect = WidgetRect(ok->GetSafeHwnd());
        const Rect cancelRect = WidgetRect(cancel->GetSafeHwnd());
        // The pointer stays where earlier steps left it, so it is parked first; a button under it
        // would show its hover colour in the checks of the normal faces.
        MovePointerTo(dialog, 150, 120);  // over nothing
        PumpUntil([&] { return !ok->IsTracking() && !cancel->IsTracking(); });

        auto shot = Shot(dialog);
        EXPECT_EQ(Describe(FaceAt(*shot, okRect)), Describe(MakeRgb(1, 150, 214)));
        EXPECT_EQ(Describe(FaceAt(*shot, cancelRect)), Describe(MakeRgb(118, 118, 118)));

        MovePointerTo(dialog, okRect.X + 36, okRect.Y + 15);
        ASSERT_TRUE(PumpUntil([&] { return ok->IsTracking(); }));
        shot = Shot(dialog);
        // Hover adds 20 to each channel: (1, 150, 214) becomes (21, 170, 234), and Cancel's 118
        // becomes 138 further down.
        EXPECT_EQ(Describe(FaceAt(*shot, okRect)), Describe(MakeRgb(21, 170, 234)));

        MovePointerTo(dialog, cancelRect.X + 36, cancelRect.Y + 15);
        // Waits for both changes, since leaving one button and entering the other may arrive as
        // separate events.
        ASSERT_TRUE(PumpUntil([&] { return cancel->IsTracking() && !ok->IsTracking(); }));
        shot = Shot(dialog);
        EXPECT_EQ(Describe(FaceAt(*shot, okRect)), Describe(MakeRgb(1, 150, 214)));
        EXPECT_EQ(Describe(FaceAt(*shot, cancelRect)), Describe(MakeRgb(138, 138, 138)));

        // Disabled wins over hover; the caption turns grey.
        EXPECT_EQ(cancel->EnableButton(false), 0);
        EXPECT_EQ(ok->EnableButton(false), 0);
        EXPECT_EQ(ok->EnableButton(false), 1);  // it was disabled already
        shot = Shot(dialog);
        for (const Rect& r : {okRect, cancelRect}) {
            EXPECT_EQ(Describe(FaceAt(*shot, r)), Describe(MakeRgb(220, 220, 220)));
            // The box is inset to hold the caption and leave out the rounded corners. Only exact
            // matches count, so blended pixels at the edges of the letters add nothing; a few
            // solid ones are enough.
            EXPECT_GT(CountColour(*shot, Rect{r.X + 10, r.Y + 7, 52, 16}, kGrey), 10);
            EXPECT_EQ(CountColour(*shot, Rect{r.X + 10, r.Y + 7, 52, 16}, kWhite), 0);
        }
        MovePointerTo(dialog, 150, 120);
    });
}

TEST_F(Controls, GlyphButtonsShowFrameTwoUnderTheMouseAndFourDisabled) {
    CLumoMessageDlg dialog(u"Upload failed.", MB_ICONERROR);
    RunDialog(dialog, [&] {
        CLumoImgButton* close = dialog.GetCloseButton();
        const Rect r = WidgetRect(close->GetSafeHwnd());
        // One cell of the strip, whatever the rectangle asked for.
        EXPECT_EQ(r.Width, 23);
        EXPECT_EQ(r.Height, 24);
        auto strip = LoadResourceBitmap(109, false);
        // Frames lie side by side, 23 pixels apart: frame 2 starts at column 46 and frame 4 at
        // column 92.
        auto frame = [&](int i) { return Rect{i * 23, 0, 23, 24}; };

        MovePointerTo(dialog, 150, 120);
        PumpUntil([&] { return !close->IsTracking(); });
        EXPECT_TRUE(ShowsImage(*Shot(dialog), r.X, r.Y, *strip, frame(0)));

        MovePointerTo(dialog, r.X + 11, r.Y + 12);
        ASSERT_TRUE(PumpUntil([&] { return close->IsTracking(); }));
        EXPECT_EQ(close->FrameIndex(), 2);
        EXPECT_TRUE(ShowsImage(*Shot(dialog), r.X, r.Y, *strip, frame(2)));

        // Disabled with the pointer still on it, so frame 4 must take the place of frame 2 without
        // any mouse movement.
        close->EnableButton(false);
        EXPECT_EQ(close->FrameIndex(), 4);
        EXPECT_TRUE(ShowsImage(*Shot(dialog), r.X, r.Y, *strip, frame(4)));
        MovePointerTo(dialog, 150, 120);

        // Its accessible name is the tooltip's text.
        EXPECT_STREQ(atk_object_get_name(gtk_widget_get_accessible(close->GetSafeHwnd())), "Close");
        EXPECT_STREQ(gtk_widget_get_tooltip_text(close->GetSafeHwnd()), "Close");
    });
}

TEST_F(Controls, ArabicDisplayLanguageMirrorsTheLayout) {
    DisplayLanguage arabic("ar_SA.UTF-8");
    CLumoMessageDlg dialog(u"فشل التحميل.", MB_ICONERROR);
    RunDialog(dialog, [&] {
        GtkWidget* window = dialog.GetSafeHwnd();
        ASSERT_TRUE(IsWindowRTL(window));
        auto shot = Shot(dialog);
        const int W = shot->GetWidth();
        ASSERT_EQ(W, 377);
        // The painting is mirrored twice (into the picture, and onto the
        // window); the frame, drawn from x = −1, lies one pixel further left.
        EXPECT_EQ(shot->GetPixel(0, 100), kWhite);
        EXPECT_EQ(shot->GetPixel(W - 2, 100), kGrey);
        EXPECT_EQ(shot->GetPixel(100, 0), kGrey);
        // The logo is mirrored for a right-to-left display language, and
        // stands as far from the right edge as it stands from the left in a
        // window laid out left to right, as the controls do.
        auto logo = LoadResourceBitmap(108, false);
        for (int y = 0; y < 23; ++y) {
            for (int x = 0; x < 29; ++x) {
                ASSERT_EQ(shot->GetPixel(W - 30 - 29 + x, 15 + y), logo->GetPixel(28 - x, y))
                    << x << "," << y;
            }
        }
        // Child windows are mirrored: their distance from the right edge.
        EXPECT_EQ(WidgetRect(dialog.GetButton(0)->GetSafeHwnd()).X, 90 - 72);
        EXPECT_EQ(WidgetRect(dialog.GetCloseButton()->GetSafeHwnd()).X, 28 - 23);
        EXPECT_EQ(WidgetRect(dialog.GetTitleLabel()->GetSafeHwnd()).X, W - 70 - 250);
        EXPECT_EQ(dialog.GetMessageLabel()->GetExStyle(), WS_EX_LAYOUTRTL | WS_EX_RTLREADING);
        EXPECT_TRUE(IsWindowRTL(dialog.GetButton(0)->GetSafeHwnd()));
        // The caption reads the right way on the mirrored button.
        EXPECT_GT(CountColour(*shot, Rect{18 + 10, 192 + 5, 52, 20}, kWhite), 10);
    });
}

TEST_F(Controls, MirroringHelpersTouchOnlyRightToLeftWindows) {
    CLumoMessageDlg ltr(u"x", 0);
    RunDialog(ltr, [&] {
        Bitmap bmp(10, 10);
        Graphics g(bmp);
        // A shift set beforehand makes the check sensitive: an inactive helper that reset the
        // matrix on its way out would turn x0 from 5 into 0.
        g.TranslateTransform(5, 0);
        const cairo_matrix_t before = g.GetTransform();
        {
            AdjustForRTL none(ltr.GetSafeHwnd(), &g);
            EXPECT_FALSE(none.IsActive());
            AdjustForRTL noGraphics(nullptr, nullptr);
            EXPECT_FALSE(noGraphics.IsActive());
        }
        EXPECT_EQ(g.GetTransform().x0, before.x0);  // untouched on the way out
        EXPECT_EQ(g.GetTransform().xx, before.xx);
    });

    CLumoMessageDlg rtl(u"x", 0);
    // The display language is still US English here, so the mirroring comes from this style alone.
    // It has to be added before the dialog runs.
    rtl.AddTemplateExStyle(WS_EX_LAYOUTRTL);
    RunDialog(rtl, [&] {
        const int width = gtk_widget_get_allocated_width(rtl.GetSafeHwnd());
        Bitmap bmp(10, 10);
        Graphics g(bmp);
        {
            AdjustForRTL active(rtl.GetSafeHwnd(), &g);
            ASSERT_TRUE(active.IsActive());
            double x = 10, y = 0;
            const cairo_matrix_t m = g.GetTransform();
            cairo_matrix_transform_point(&m, &x, &y);
            // The mirror axis comes from the window's width, not from the bitmap's 10 pixels. In a
            // window 377 wide, x = 10 would land on 366.
            EXPECT_EQ(x, width - 1 - 10);
        }
        EXPECT_EQ(g.GetTransform().xx, 1.0);  // reset

        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 4, 4);
        cairo_t* cr = cairo_create(surface);
        // With layout 0 the matrix stays as it was. With LAYOUT_RTL the helper clears the layout
        // and mirrors through the matrix instead; the inner scope ends before the last two checks,
        // so that its destructor has restored both.
        for (unsigned layout : {0u, LAYOUT_RTL}) {
            CDC dc(cr, 4, 4, layout);
            Graphics wg(dc);
            {
                ManualRTL manual(rtl.GetSafeHwnd(), &wg, &dc);
                EXPECT_EQ(dc.GetLayout(), 0u);
                EXPECT_EQ(wg.GetTransform().xx, layout == LAYOUT_RTL ? -1.0 : 1.0);
            }
            EXPECT_EQ(dc.GetLayout(), layout);
            EXPECT_EQ(wg.GetTransform().xx, 1.0);
        }
        // The CDC and Graphics objects drawing on cr went out of scope with the loop, so nothing
        // uses it any longer.
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    });
}
