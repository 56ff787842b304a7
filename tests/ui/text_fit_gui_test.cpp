// Every caption and label of the three windows shows whole in each of the 31
// languages, at 96 and at 144 DPI, right to left where the language is: each
// window is opened and every text is measured by Pango as the control lays it
// out, against the control's place on the screen. A few screenshots show that
// no glyph reaches a button's edge. Run under Xvfb; one language per test.
#include <gtest/gtest.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "box_resources.h"
#include "common_ui.h"
#include "create_bitmap.h"
#include "evernote_resources.h"
#include "fonts.h"
#include "generalfns.h"
#include "gui_support.h"
#include "key_events.h"
#include "languages.h"
#include "lumo_button.h"
#include "lumo_label.h"
#include "lumo_message_dlg.h"
#include "message_layout.h"
#include "preview_options.h"
#include "progress_dlg.h"
#include "progress_placement.h"
#include "resource_ids.h"
#include "resource_table.h"
#include "rtl.h"
#include "signin_dialog.h"
#include "window_style.h"

using namespace kivo::ui;
using namespace kivo::uitest;

namespace {

constexpr int kDpis[] = {96, 144};

std::string Utf8(std::u16string_view s) {
    return generalfns::Utf16ToUtf8(s);
}

// A text as Pango lays it out, in pixels from the layout's origin.
struct Measured {
    double inkLeft, inkTop, inkRight, inkBottom;
    double width, height;  // logical
    int lines;
};

Measured Measure(std::u16string_view text, const Font& font, int wrapWidth, bool rtlReading,
                 bool alignRight) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    cairo_t* cr = cairo_create(surface);
    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoContext* context = pango_layout_get_context(layout);
    PrepareTextContext(context);
    pango_context_set_base_dir(context, rtlReading ? PANGO_DIRECTION_RTL : PANGO_DIRECTION_LTR);
    pango_layout_context_changed(layout);
    pango_layout_set_auto_dir(layout, FALSE);
    FontDescriptionPtr desc = MakeFontDescription(font);
    pango_layout_set_font_description(layout, desc.get());
    if (wrapWidth >= 0) {
        pango_layout_set_width(layout, wrapWidth * PANGO_SCALE);
        pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
        pango_layout_set_alignment(layout, alignRight ? PANGO_ALIGN_RIGHT : PANGO_ALIGN_LEFT);
    }
    const std::string utf8 = Utf8(text);
    pango_layout_set_text(layout, utf8.data(), int(utf8.size()));
    PangoRectangle ink, logical;
    pango_layout_get_extents(layout, &ink, &logical);
    const double s = PANGO_SCALE;
    Measured m{ink.x / s,
               ink.y / s,
               (ink.x + ink.width) / s,
               (ink.y + ink.height) / s,
               logical.width / s,
               logical.height / s,
               pango_layout_get_line_count(layout)};
    g_object_unref(layout);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return m;
}

std::string Show(const Rect& r) {
    std::ostringstream s;
    s << r.Width << "×" << r.Height << "+" << r.X << "+" << r.Y;
    return s.str();
}

bool Overlap(const Rect& a, const Rect& b) {
    return a.X < b.GetRight() && b.X < a.GetRight() && a.Y < b.GetBottom() && b.Y < a.GetBottom();
}

// The controls of one window as laid out on the screen, checked together.
class WindowCheck {
public:
    WindowCheck(std::string where, CLumoDialog& dialog) : m_where(std::move(where)) {
        const Size size = dialog.GetClientSize();
        m_window = Rect{0, 0, size.cx, size.cy};
    }

    // A push button: its caption, drawn where the button puts it, lies inside
    // the face and keeps two pixels clear of the focus frame on every side,
    // at the design's size unless `roomToGrow` is false: the window had no
    // more room to grow the button.
    void Button(const CLumoButton* button, bool roomToGrow = true) {
        ASSERT_NE(button, nullptr) << m_where;
        const Rect r = WidgetRect(button->GetSafeHwnd());
        const std::string what =
            m_where + ", button \"" + Utf8(button->GetWindowText()) + "\" " + Show(r);
        const Font& font = button->GetCaptionFont();
        const double design = ButtonCaptionFont().pixelSize;
        if (roomToGrow) {
            EXPECT_EQ(font.pixelSize, design) << what << ": smaller though the window had room";
        } else {
            EXPECT_GE(font.pixelSize, design * kMinFontScale - 1e-6) << what;
        }
        const Measured m = Measure(button->GetWindowText(), font, -1, false, false);
        // Centred across; up and down where the button put its line.
        const double x = (r.Width - m.width) / 2, y = button->GetCaptionTop();
        // The focus frame covers the face's outer kFocusFrameInset pixels.
        const double left = x + m.inkLeft - kFocusFrameInset;
        const double right = r.Width - kFocusFrameInset - (x + m.inkRight);
        const double top = y + m.inkTop - kFocusFrameInset;
        const double bottom = r.Height - kFocusFrameInset - (y + m.inkBottom);
        EXPECT_GE(left, 2) << what << ": " << left << " pixels to the focus frame on the left";
        EXPECT_GE(right, 2) << what << ": " << right << " pixels to the focus frame on the right";
        EXPECT_GE(top, 2) << what << ": " << top << " pixels to the focus frame above";
        EXPECT_GE(bottom, 2) << what << ": " << bottom << " pixels to the focus frame below";
        Control(r, what);
    }

    // A label: its text, wrapped and aligned as the label lays it out, at its
    // scale and shift, has all its ink inside the label; `lines` when the
    // label holds one line only.
    void Label(const CLumoLabel* label, std::optional<int> lines) {
        ASSERT_NE(label, nullptr) << m_where;
        const Rect r = WidgetRect(label->GetSafeHwnd());
        const std::string what =
            m_where + ", label \"" + Utf8(label->GetWindowText()) + "\" " + Show(r);
        ASSERT_TRUE(label->GetFont().has_value()) << what << ": never drawn";
        EXPECT_GE(label->GetTextScale(), kMinFontScale) << what;
        Font font = *label->GetFont();
        font.pixelSize *= label->GetTextScale();
        const bool rtlReading = (label->GetExStyle() & WS_EX_RTLREADING) != 0;
        EXPECT_LE(label->GetWrapWidth(), r.Width) << what;
        const Measured m = Measure(label->GetWindowText(), font, label->GetWrapWidth(), rtlReading,
                                   IsWindowRTL(label->GetSafeHwnd()));
        const Point shift = label->GetTextShift();
        EXPECT_GE(m.inkLeft + shift.x, 0) << what;
        EXPECT_LE(m.inkRight + shift.x, r.Width) << what;
        EXPECT_GE(m.inkTop + shift.y, 0) << what;
        EXPECT_LE(m.inkBottom + shift.y, r.Height) << what;
        if (lines) {
            EXPECT_EQ(m.lines, *lines) << what;
        }
        EXPECT_TRUE(r.X >= 0 && r.Y >= 0 && r.GetRight() <= m_window.Width &&
                    r.GetBottom() <= m_window.Height)
            << what << " lies outside the window " << Show(m_window);
    }

    // Any other control (a glyph, the bar): inside the window, on its own.
    void Control(const Rect& r, const std::string& what) {
        EXPECT_TRUE(r.X >= 0 && r.Y >= 0 && r.GetRight() <= m_window.Width &&
                    r.GetBottom() <= m_window.Height)
            << what << " lies outside the window " << Show(m_window);
        for (const auto& [other, name] : m_placed) {
            EXPECT_FALSE(Overlap(r, other)) << what << " lies over " << name;
        }
        m_placed.emplace_back(r, what);
    }

private:
    std::string m_where;
    Rect m_window;
    std::vector<std::pair<Rect, std::string>> m_placed;
};

// The strips `areas` of a button's face (in the face's own pixels) show on
// the screen exactly what the face has there. In a window laid out right to
// left the face is mirrored as the kit mirrors, x to (width − 1) − x: it lies
// one pixel to the left, and the button's last column shows what is under it.
::testing::AssertionResult FaceShows(const Bitmap& shot, const CLumoButton& button,
                                     std::initializer_list<Rect> areas) {
    const Rect r = WidgetRect(button.GetSafeHwnd());
    const Bitmap* face = button.GetFace();
    if (face == nullptr) {
        return ::testing::AssertionFailure() << "no face";
    }
    const bool mirrored = IsWindowRTL(button.GetSafeHwnd());
    for (const Rect& area : areas) {
        for (int y = area.Y; y < area.GetBottom(); ++y) {
            for (int x = area.X; x < area.GetRight(); ++x) {
                const Argb want = face->GetPixel(x, y);
                const Argb got = shot.GetPixel(r.X + (mirrored ? r.Width - 2 - x : x), r.Y + y);
                if (want != got) {
                    return ::testing::AssertionFailure()
                           << "\"" << Utf8(button.GetWindowText()) << "\" " << Show(r) << " at ("
                           << x << ", " << y << ") of its face shows " << Describe(got)
                           << " instead of " << Describe(want);
                }
            }
        }
    }
    return ::testing::AssertionSuccess();
}

// No glyph reaches a button's edge: its face's outermost rows and columns
// show as the face has them (the last column but one where mirrored, the last
// lying off the button). A caption cut by the edge leaves its glyphs there.
::testing::AssertionResult EdgesClear(const Bitmap& shot, const CLumoButton& button) {
    const Rect r = WidgetRect(button.GetSafeHwnd());
    const int w = r.Width - (IsWindowRTL(button.GetSafeHwnd()) ? 1 : 0), h = r.Height;
    return FaceShows(
        shot, button,
        {Rect{0, 0, 1, h}, Rect{w - 1, 0, 1, h}, Rect{0, 0, w, 1}, Rect{0, h - 1, w, 1}});
}

// The two rows and columns inside the focus frame on every side of the face
// show nothing but the face: neither the frame nor a glyph of the caption
// reaches them.
::testing::AssertionResult MarginsClear(const Bitmap& shot, const CLumoButton& button) {
    const Rect r = WidgetRect(button.GetSafeHwnd());
    const int in = kFocusFrameInset, w = r.Width - 2 * in, h = r.Height - 2 * in;
    return FaceShows(shot, button,
                     {Rect{in, in, 2, h}, Rect{in + w - 2, in, 2, h}, Rect{in, in, w, 2},
                      Rect{in, in + h - 2, w, 2}});
}

// Whether the widget lies wholly inside its window.
bool InsideItsWindow(GtkWidget* widget) {
    GtkWidget* window = gtk_widget_get_toplevel(widget);
    GtkAllocation a;
    gtk_widget_get_allocation(widget, &a);
    int x = 0, y = 0;
    gtk_widget_translate_coordinates(widget, window, 0, 0, &x, &y);
    return x >= 0 && y >= 0 && x + a.width <= gtk_widget_get_allocated_width(window) &&
           y + a.height <= gtk_widget_get_allocated_height(window);
}

// The tooltip GTK shows for `widget` when a keyboard user asks for it
// (Ctrl+F1 with the focus on it); its label once shown, or null.
GtkLabel* ShowTooltip(GtkWidget* toplevel, GtkWidget* widget) {
    gtk_widget_grab_focus(widget);
    SendKey(toplevel, GDK_KEY_F1, GDK_CONTROL_MASK);
    GtkLabel* found = nullptr;
    PumpUntil([&] {
        GList* windows = gtk_window_list_toplevels();
        for (GList* w = windows; w != nullptr && found == nullptr; w = w->next) {
            GtkWidget* window = GTK_WIDGET(w->data);
            if (!gtk_widget_get_mapped(window) ||
                gtk_window_get_type_hint(GTK_WINDOW(window)) != GDK_WINDOW_TYPE_HINT_TOOLTIP) {
                continue;
            }
            std::vector<GtkWidget*> todo{window};
            while (!todo.empty() && found == nullptr) {
                GtkWidget* at = todo.back();
                todo.pop_back();
                if (GTK_IS_LABEL(at) && gtk_widget_get_mapped(at)) {
                    found = GTK_LABEL(at);
                } else if (GTK_IS_CONTAINER(at)) {
                    GList* kids = gtk_container_get_children(GTK_CONTAINER(at));
                    for (GList* k = kids; k != nullptr; k = k->next) {
                        todo.push_back(GTK_WIDGET(k->data));
                    }
                    g_list_free(kids);
                }
            }
        }
        g_list_free(windows);
        return found != nullptr;
    });
    // The window, reused from the tooltip before, takes its new size after
    // it has been mapped, and the label may take its new size before the
    // window's own size has come back from the X server.
    if (found != nullptr) {
        PumpUntil(
            [&] {
                PangoRectangle logical;
                pango_layout_get_pixel_extents(gtk_label_get_layout(found), nullptr, &logical);
                return pango_layout_get_line_count(gtk_label_get_layout(found)) == 1 &&
                       logical.width <= gtk_widget_get_allocated_width(GTK_WIDGET(found)) &&
                       InsideItsWindow(GTK_WIDGET(found));
            },
            1000);
    }
    return found;
}

void HideTooltip(GtkWidget* toplevel) {
    SendKey(toplevel, GDK_KEY_F1, GDK_CONTROL_MASK);
    PumpFor(50);
}

// Where `image` shows in `shot` whole, pixel for pixel, with its top inside
// the first `rows` rows.
std::vector<Rect> FindImage(const Bitmap& shot, const Bitmap& image, int rows) {
    std::vector<Rect> found;
    const int w = image.GetWidth(), h = image.GetHeight();
    for (int y = 0; y < rows && y + h <= shot.GetHeight(); ++y) {
        for (int x = 0; x + w <= shot.GetWidth(); ++x) {
            bool same = true;
            for (int j = 0; j < h && same; ++j) {
                for (int i = 0; i < w && same; ++i) {
                    same = shot.GetPixel(x + i, y + j) == image.GetPixel(i, j);
                }
            }
            if (same) {
                found.push_back(Rect{x, y, w, h});
            }
        }
    }
    return found;
}

// The smallest rectangle around what is not white inside `area` of `shot`.
std::optional<Rect> InkIn(const Bitmap& shot, const Rect& area) {
    int left = area.GetRight(), right = area.X, top = area.GetBottom(), bottom = area.Y;
    for (int y = area.Y; y < area.GetBottom(); ++y) {
        for (int x = area.X; x < area.GetRight(); ++x) {
            if (shot.GetPixel(x, y) != MakeRgb(255, 255, 255)) {
                left = std::min(left, x);
                right = std::max(right, x + 1);
                top = std::min(top, y);
                bottom = std::max(bottom, y + 1);
            }
        }
    }
    if (left >= right) {
        return std::nullopt;
    }
    return Rect{left, top, right - left, bottom - top};
}

// The title band's logo stands once, beside the title on the title's side of
// it (before the title's first letter as the window reads, within
// kLogoToTitle pixels), level with it, and over none of the glyphs.
constexpr int kLogoToTitle = 24;

void CheckLogo(CLumoDialog& dialog, const CLumoLabel* title, std::vector<GtkWidget*> glyphs,
               const std::string& where) {
    auto shot = Shot(dialog);
    ASSERT_NE(shot, nullptr) << where;
    const bool rtl = IsWindowRTL(dialog.GetSafeHwnd());
    // Its glyph is mirrored for a right-to-left display language.
    auto logo = LoadResourceBitmap(kivo::res::ids::kLogoBitmap, IsRightToLeftDisplayLanguage());
    ASSERT_NE(logo, nullptr);
    const std::vector<Rect> found =
        FindImage(*shot, *logo, CommonUI().Get(Metric::kTitleBarHeight) - logo->GetHeight());
    ASSERT_EQ(found.size(), 1u) << where << ": the logo is shown " << found.size() << " times";
    const Rect at = found.front();
    const std::string what = where + ", logo at " + Show(at);
    const std::optional<Rect> ink = InkIn(*shot, WidgetRect(title->GetSafeHwnd()));
    ASSERT_TRUE(ink.has_value()) << what << ": no title";
    const int gap = rtl ? at.X - ink->GetRight() : ink->X - at.GetRight();
    EXPECT_TRUE(gap >= 0 && gap <= kLogoToTitle)
        << what << ", title's ink at " << Show(*ink) << ": " << gap << " pixels "
        << (rtl ? "to the right of" : "to the left of") << " the title";
    EXPECT_TRUE(at.Y < ink->GetBottom() && ink->Y < at.GetBottom())
        << what << ": not level with the title's ink at " << Show(*ink);
    for (GtkWidget* glyph : glyphs) {
        EXPECT_FALSE(Overlap(at, WidgetRect(glyph)))
            << what << " lies under the glyph at " << Show(WidgetRect(glyph));
    }
}

// The tooltip's text shows whole: one line, not shortened, inside its label,
// and the label inside its window.
void CheckTooltip(GtkLabel* label, const std::u16string& expected, const std::string& where) {
    ASSERT_NE(label, nullptr) << where << ": no tooltip shown";
    const std::string what = where + ", tooltip \"" + Utf8(expected) + "\"";
    EXPECT_EQ(gtk_label_get_text(label), Utf8(expected)) << what;
    PangoLayout* layout = gtk_label_get_layout(label);
    EXPECT_FALSE(pango_layout_is_ellipsized(layout)) << what;
    EXPECT_EQ(pango_layout_get_line_count(layout), 1) << what;
    PangoRectangle ink, logical;
    pango_layout_get_pixel_extents(layout, &ink, &logical);
    GtkAllocation a;
    gtk_widget_get_allocation(GTK_WIDGET(label), &a);
    EXPECT_LE(logical.width, a.width) << what;
    EXPECT_LE(logical.height, a.height) << what;
    EXPECT_TRUE(InsideItsWindow(GTK_WIDGET(label)))
        << what << ": the label passes its window's edge";
}

struct Language {
    kivo::res::LangId langid;
    std::string locale;
};

void PrintTo(const Language& language, std::ostream* out) {
    *out << language.locale;
}

std::vector<Language> AllLanguages() {
    std::vector<Language> all;
    for (kivo::res::LangId id : kivo::res::kResourceLanguages) {
        all.push_back({id, kivo::preview::ParseDisplayLocale(std::to_string(id)).value_or("")});
    }
    return all;
}

class EveryText : public ::testing::TestWithParam<Language> {
protected:
    void SetUp() override {
        if (!HaveDisplay()) {
            GTEST_SKIP() << "no display";
        }
        ASSERT_FALSE(GetParam().locale.empty());
        m_language.emplace((GetParam().locale + ".UTF-8").c_str());
    }
    void TearDown() override {
        if (GdkScreen* screen = gdk_screen_get_default()) {
            gdk_screen_set_resolution(screen, 96);
        }
        RefreshScreenDpi();
    }

    std::u16string String(const kivo::res::ResourceTable& table, int id) const {
        return kivo::res::FindString(table, id, GetParam().langid).value_or(u"");
    }
    std::u16string Evernote(int id) const { return String(kivo::res::kEvernoteResources, id); }
    std::u16string Box(int id) const { return String(kivo::res::kBoxResources, id); }

    // The messages the plug-ins end a run with, the longest among them.
    std::vector<std::u16string> Messages() const {
        auto failed = [&](const std::u16string& service, const std::u16string& reason) {
            return service + u" : " + Evernote(107) + u"\n" + reason;
        };
        std::u16string unreadable = Evernote(140);
        if (const std::size_t at = unreadable.find(u"%s"); at != std::u16string::npos) {
            unreadable.replace(at, 2, u"/home/user/Documents/Scans/2024-05-17 scan0001.pdf");
        }
        return {
            failed(Evernote(101), Evernote(134)),   failed(Box(101), Box(135)),
            failed(Evernote(101), Evernote(138)),   Evernote(101) + u" : " + Evernote(104),
            Box(101) + u" : " + Box(106),           failed(Evernote(101), unreadable),
            Evernote(101) + u" : " + Evernote(115),
        };
    }

    // Each window in each of the configurations: both DPIs, with the
    // language's own layout metrics and with US English ones (what a host
    // that gives no language gets).
    template <class F>
    void ForEachConfiguration(F&& body) {
        for (int dpi : kDpis) {
            gdk_screen_set_resolution(gdk_screen_get_default(), dpi);
            RefreshScreenDpi();
            ASSERT_EQ(g_KScDPI, dpi);
            for (std::uint16_t metrics : {GetParam().langid, std::uint16_t(1033)}) {
                p_gCommonUI = Zenta::CCommonUIFactory::Create(metrics);
                std::ostringstream where;
                where << GetParam().locale << " at " << dpi << " DPI, layout " << metrics;
                body(where.str(), dpi, metrics);
            }
        }
    }

    bool RightToLeft() const { return kivo::res::IsRightToLeftLanguage(GetParam().langid); }

    std::optional<DisplayLanguage> m_language;
};

TEST_P(EveryText, MessageDialogWithEachButtonSet) {
    const std::vector<std::u16string> messages = Messages();
    ForEachConfiguration([&](const std::string& where, int, int) {
        for (unsigned type = MB_OK; type <= MB_CANCELTRYCONTINUE; ++type) {
            CLumoMessageDlg dialog(messages[type], MB_ICONERROR | type);
            RunDialog(dialog, [&] {
                PumpFor(30);
                const std::string what = where + ", message type " + std::to_string(type);
                EXPECT_EQ(IsWindowRTL(dialog.GetSafeHwnd()), RightToLeft()) << what;
                WindowCheck check(what, dialog);
                check.Label(dialog.GetTitleLabel(), 1);
                check.Label(dialog.GetMessageLabel(), std::nullopt);
                const std::size_t count = MessageButtonSet(type).size();
                for (std::size_t i = 0; i < count; ++i) {
                    check.Button(dialog.GetButton(int(i)));
                    // One row: a button made taller for its caption takes the
                    // others with it.
                    const Rect first = WidgetRect(dialog.GetButton(0)->GetSafeHwnd());
                    const Rect r = WidgetRect(dialog.GetButton(int(i))->GetSafeHwnd());
                    EXPECT_TRUE(r.Y == first.Y && r.Height == first.Height)
                        << what << ": button " << i << " " << Show(r) << " beside " << Show(first);
                    // ... and its captions stand on one line.
                    EXPECT_EQ(dialog.GetButton(int(i))->GetCaptionTop(),
                              dialog.GetButton(0)->GetCaptionTop())
                        << what << ": button " << i;
                }
                check.Control(WidgetRect(dialog.GetCloseButton()->GetSafeHwnd()), "close glyph");
            });
        }
    });
}

TEST_P(EveryText, ProgressWindowUploadingAndCancelling) {
    std::u16string uploading = Evernote(129);
    for (int i = 0; i < 2; ++i) {
        const std::size_t at = uploading.find(u"%d");
        ASSERT_NE(at, std::u16string::npos);
        uploading.replace(at, 2, u"100");
    }
    ForEachConfiguration([&](const std::string& where, int, int) {
        ProgressThreadInfo info;
        const Rect screen{0, 0, 1280, 1024};
        CProgressDlg dialog(&info, screen, RightToLeft());
        bool painted = false;
        dialog.SetFirstPaintHandler([&] { painted = true; });
        ASSERT_TRUE(dialog.Create()) << where;
        ASSERT_TRUE(PumpUntil([&] { return painted; })) << where;
        EXPECT_EQ(IsWindowRTL(dialog.GetSafeHwnd()), RightToLeft()) << where;
        // The line of text as designed: x 10, y 6, W − 35 wide, T − 12 high,
        // mirrored in a window laid out right to left.
        const int W = CommonUI().Get(Metric::kProgressWidth),
                  T = CommonUI().Get(Metric::kProgressTitleBarHeight);
        EXPECT_EQ(Show(WidgetRect(dialog.GetMessageLabel()->GetSafeHwnd())),
                  Show(Rect{RightToLeft() ? 25 : 10, 6, W - 35, T - 12}))
            << where << ", progress message";
        auto check = [&](const std::u16string& text, const std::string& what) {
            ASSERT_TRUE(PumpUntil([&] {
                return dialog.GetMessageLabel()->GetWindowText() == text &&
                       dialog.GetMessageLabel()->GetFont().has_value();
            })) << what;
            PumpFor(60);  // the label's paint with the new text
            WindowCheck controls(what, dialog);
            controls.Label(dialog.GetMessageLabel(), 1);
            // The button may grow into the bar by so much, and taller by so
            // much; past either, its caption may be smaller.
            const Size window = dialog.GetClientSize();
            const int room =
                ProgressCancelRoom(window, CommonUI().Get(Metric::kProgressCancelFromRight));
            const int design = CommonUI().Get(Metric::kProgressCancelHeight);
            const int heightRoom = ProgressCancelHeightRoom(
                window, CommonUI().Get(Metric::kProgressTitleBarHeight), design);
            const CLumoButton* cancel = dialog.GetCancelButton();
            controls.Button(
                cancel, cancel->GetWidth() < CommonUI().Get(Metric::kProgressCancelWidth) + room &&
                            cancel->GetHeight() < design + heightRoom);
            controls.Control(WidgetRect(dialog.GetProgressCtrl().GetSafeHwnd()), "bar");
            controls.Control(WidgetRect(dialog.GetCloseButton()->GetSafeHwnd()), "close glyph");
        };
        {
            std::lock_guard lock(info.m_cs);
            info.m_strMessage = uploading;
        }
        dialog.HandleCommand(CProgressDlg::kMessageCommand, 0);
        check(uploading, where + ", progress uploading");
        dialog.HandleCommand(CProgressDlg::IDC_CANCEL, 0);
        check(Evernote(125), where + ", progress cancelling");
        dialog.DestroyWindow();
    });
}

// The sign-in window's title band, and its glyphs' tooltips as GTK shows them.
TEST_P(EveryText, SignInTitleBandAndTooltips) {
    ForEachConfiguration([&](const std::string& where, int, int metrics) {
        CSignInDialog dialog(0);
        dialog.SetDataFolder({});
        dialog.SetUrl(u"about:blank");
        RunDialog(dialog, [&] {
            PumpFor(30);
            const std::string what = where + ", sign-in";
            EXPECT_EQ(IsWindowRTL(dialog.GetSafeHwnd()), RightToLeft()) << what;
            WindowCheck check(what, dialog);
            check.Label(dialog.GetTitleLabel(), 1);
            check.Control(WidgetRect(dialog.GetMaxButton()->GetSafeHwnd()), "maximise glyph");
            check.Control(WidgetRect(dialog.GetCloseButton()->GetSafeHwnd()), "close glyph");
            // A tooltip's look does not depend on the layout metrics.
            if (metrics != GetParam().langid) {
                return;
            }
            GtkWidget* window = dialog.GetSafeHwnd();
            GtkWidget* maximise = dialog.GetMaxButton()->GetSafeHwnd();
            GtkWidget* close = dialog.GetCloseButton()->GetSafeHwnd();
            CheckTooltip(ShowTooltip(window, maximise), Evernote(127), what);
            HideTooltip(window);
            CheckTooltip(ShowTooltip(window, close), Evernote(128), what);
            HideTooltip(window);
            gtk_button_clicked(GTK_BUTTON(maximise));
            PumpUntil([&] { return dialog.IsMaximized(); });
            CheckTooltip(ShowTooltip(window, maximise), Evernote(126), what + ", maximised");
            HideTooltip(window);
        });
    });
}

INSTANTIATE_TEST_SUITE_P(AllLanguages, EveryText, ::testing::ValuesIn(AllLanguages()),
                         [](const ::testing::TestParamInfo<Language>& info) {
                             std::string name = info.param.locale;
                             for (char& c : name) {
                                 c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             }
                             return name;
                         });

// Screenshots of the windows whose captions needed fitting most: German
// (long words), Russian (long Cyrillic words), Arabic and Hebrew (right to
// left) and Japanese. The buttons' edges show nothing but their face, and a focused
// button's caption stays clear of its focus frame.
class FittedShots : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        if (!HaveDisplay()) {
            GTEST_SKIP() << "no display";
        }
        m_language.emplace(GetParam());
        RefreshScreenDpi();
    }
    std::optional<DisplayLanguage> m_language;
};

TEST_P(FittedShots, NoGlyphReachesAButtonsEdge) {
    const kivo::res::LangId language = kivo::res::LocaleToLangId(GetParam());
    auto text = [&](int id) {
        return kivo::res::FindString(kivo::res::kEvernoteResources, id, language).value_or(u"");
    };
    // US English metrics: the narrowest buttons, as a host giving no language has them.
    for (std::uint16_t metrics : {std::uint16_t(1033), language}) {
        p_gCommonUI = Zenta::CCommonUIFactory::Create(metrics);
        for (unsigned type : {MB_ABORTRETRYIGNORE, MB_CANCELTRYCONTINUE, MB_YESNOCANCEL}) {
            CLumoMessageDlg dialog(text(107), MB_ICONERROR | type);
            RunDialog(dialog, [&] {
                // The focus frame lies near the edge too; only glyphs are looked for.
                gtk_window_set_focus(GTK_WINDOW(dialog.GetSafeHwnd()), nullptr);
                auto shot = Shot(dialog);
                ASSERT_NE(shot, nullptr);
                for (int i = 0; i < 3; ++i) {
                    EXPECT_TRUE(EdgesClear(*shot, *dialog.GetButton(i)))
                        << GetParam() << ", layout " << metrics << ", message type " << type;
                }
                // Each button with the focus keeps its caption clear of the frame.
                for (int i = 0; i < 3; ++i) {
                    CLumoButton& button = *dialog.GetButton(i);
                    gtk_widget_grab_focus(button.GetSafeHwnd());
                    ASSERT_TRUE(PumpUntil([&] { return button.HasFocus(); }));
                    PumpFor(30);
                    auto focused = Shot(dialog);
                    ASSERT_NE(focused, nullptr);
                    EXPECT_TRUE(MarginsClear(*focused, button))
                        << GetParam() << ", layout " << metrics << ", message type " << type;
                }
            });
        }
        ProgressThreadInfo info;
        CProgressDlg progress(&info, Rect{0, 0, 1280, 1024},
                              kivo::res::IsRightToLeftLanguage(language));
        bool painted = false;
        progress.SetFirstPaintHandler([&] { painted = true; });
        ASSERT_TRUE(progress.Create());
        ASSERT_TRUE(PumpUntil([&] { return painted; }));
        gtk_window_set_focus(GTK_WINDOW(progress.GetSafeHwnd()), nullptr);
        auto shot = Shot(progress);
        ASSERT_NE(shot, nullptr);
        EXPECT_TRUE(EdgesClear(*shot, *progress.GetCancelButton()))
            << GetParam() << ", layout " << metrics << ", progress";
        CLumoButton& cancel = *progress.GetCancelButton();
        gtk_widget_grab_focus(cancel.GetSafeHwnd());
        ASSERT_TRUE(PumpUntil([&] { return cancel.HasFocus(); }));
        PumpFor(30);
        shot = Shot(progress);
        ASSERT_NE(shot, nullptr);
        EXPECT_TRUE(MarginsClear(*shot, cancel))
            << GetParam() << ", layout " << metrics << ", progress";
        progress.DestroyWindow();
    }
}

// The title bands' logo on screenshots, mirrored with its window in the
// right-to-left languages: beside the title, clear of the glyphs, with the
// language's layout metrics and with US English ones, restored and maximised.
TEST_P(FittedShots, LogoStandsBesideTheTitle) {
    const kivo::res::LangId language = kivo::res::LocaleToLangId(GetParam());
    const bool rtl = kivo::res::IsRightToLeftLanguage(language);
    for (std::uint16_t metrics : {std::uint16_t(1033), language}) {
        p_gCommonUI = Zenta::CCommonUIFactory::Create(metrics);
        const std::string where = std::string(GetParam()) + ", layout " + std::to_string(metrics);
        CLumoMessageDlg message(u"Upload failed.", MB_ICONERROR);
        RunDialog(message, [&] {
            ASSERT_EQ(IsWindowRTL(message.GetSafeHwnd()), rtl);
            gtk_window_set_focus(GTK_WINDOW(message.GetSafeHwnd()), nullptr);
            PumpFor(30);
            CheckLogo(message, message.GetTitleLabel(), {message.GetCloseButton()->GetSafeHwnd()},
                      where + ", message");
        });
        CSignInDialog signIn(0);
        signIn.SetDataFolder({});
        signIn.SetUrl(u"about:blank");
        RunDialog(signIn, [&] {
            ASSERT_EQ(IsWindowRTL(signIn.GetSafeHwnd()), rtl);
            const std::vector<GtkWidget*> glyphs{signIn.GetCloseButton()->GetSafeHwnd(),
                                                 signIn.GetMaxButton()->GetSafeHwnd()};
            PumpFor(30);
            CheckLogo(signIn, signIn.GetTitleLabel(), glyphs, where + ", sign-in");
            gtk_button_clicked(GTK_BUTTON(signIn.GetMaxButton()->GetSafeHwnd()));
            ASSERT_TRUE(PumpUntil([&] {
                return signIn.IsMaximized() &&
                       WidgetRect(signIn.GetCloseButton()->GetSafeHwnd()).X ==
                           (rtl ? 28 - 23 : signIn.GetWidth() - 28);
            }));
            PumpFor(60);
            CheckLogo(signIn, signIn.GetTitleLabel(), glyphs, where + ", sign-in maximised");
        });
    }
}

INSTANTIATE_TEST_SUITE_P(FiveLanguages, FittedShots,
                         ::testing::Values("de_DE.UTF-8", "ru_RU.UTF-8", "ar_SA.UTF-8",
                                           "ja_JP.UTF-8", "he_IL.UTF-8"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param).substr(0, 5);
                         });

}  // namespace
