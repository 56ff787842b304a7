// Fonts by face name, size and weight through Pango, and the screen DPI that
// every font size of the kit is corrected by.
#pragma once

#include <pango/pango.h>

#include <memory>
#include <string>

// The screen's horizontal resolution in dots per inch, 96 until a dialog reads
// it. Font sizes are given as N / g_KScDPI points, which is N / 72 pixels at
// any resolution, so text keeps the height the fixed-pixel layout expects.
extern int g_KScDPI;

namespace kivo::ui {

constexpr int kWeightNormal = 400;
constexpr int kWeightBold = 700;

// Reads the screen DPI into g_KScDPI: GDK's resolution, 96 when the screen
// does not say; left alone when there is no display.
void RefreshScreenDpi();

// A face is asked for by name; when it is not installed, fontconfig's
// substitute is used (the fonts the project installs cover all 31 languages).
struct Font {
    std::u16string face;
    double pixelSize = 16;  // em height in device pixels
    int weight = kWeightNormal;

    // A size in points at the screen DPI of g_KScDPI.
    static Font FromPoints(std::u16string face, double points, int weight);
    double Points() const;
};

struct PangoFontDescriptionDeleter {
    void operator()(PangoFontDescription* d) const { pango_font_description_free(d); }
};
using FontDescriptionPtr = std::unique_ptr<PangoFontDescription, PangoFontDescriptionDeleter>;

FontDescriptionPtr MakeFontDescription(const Font& font);

// The Pango language of the user's resource language, so that shared CJK
// characters take the shapes their readers expect.
PangoLanguage* UserTextLanguage();

// Prepares a context our texts are laid out in: the user's text language, and
// advances rounded to whole pixels whatever the surface, so that a text is as
// wide where it is measured as where it is drawn.
void PrepareTextContext(PangoContext* context);

}  // namespace kivo::ui
