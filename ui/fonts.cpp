/*
 * Turns a face, size and weight into a Pango font description and prepares the context that text
 * is laid out in. Point sizes are converted with the g_KScDPI of that moment, so RefreshScreenDpi
 * has to run before FromPoints for the screen's real resolution to count.
 */
#include "fonts.h"

#include <gdk/gdk.h>
#include <pango/pangocairo.h>

#include <cmath>

#include "generalfns.h"
#include "languages.h"
#include "toolkit.h"

int g_KScDPI = 96;

namespace kivo::ui {

void RefreshScreenDpi() {
    if (!EnsureToolkit()) {
        return;
    }
    GdkScreen* screen = gdk_screen_get_default();
    if (screen == nullptr) {
        return;
    }
    const double resolution = gdk_screen_get_resolution(screen);
    // GDK reports -1 when no resolution is set, hence the test for a positive value.
    g_KScDPI = resolution > 0 ? int(std::lround(resolution)) : 96;
}

Font Font::FromPoints(std::u16string face, double points, int weight) {
    // A point is 1/72 inch: 12 points at 96 DPI become 12 * 96 / 72 = 16 pixels.
    return Font{std::move(face), points * g_KScDPI / 72.0, weight};
}

double Font::Points() const {
    return pixelSize * 72.0 / g_KScDPI;
}

FontDescriptionPtr MakeFontDescription(const Font& font) {
    FontDescriptionPtr desc(pango_font_description_new());
    const std::string family = generalfns::Utf16ToUtf8(font.face);
    pango_font_description_set_family(desc.get(), family.c_str());
    // An absolute size is in device units, so Pango does not scale it by a resolution of its own;
    // 16 pixels are passed as 16 * 1024.
    pango_font_description_set_absolute_size(desc.get(), font.pixelSize * PANGO_SCALE);
    pango_font_description_set_weight(desc.get(), PangoWeight(font.weight));
    return desc;
}

PangoLanguage* UserTextLanguage() {
    switch (kivo::res::UserResourceLanguage()) {
        case 1025:
            return pango_language_from_string("ar");
        case 1028:
            return pango_language_from_string("zh-tw");
        case 1037:
            return pango_language_from_string("he");
        case 1041:
            return pango_language_from_string("ja");
        case 1042:
            return pango_language_from_string("ko");
        case 1054:
            return pango_language_from_string("th");
        case 2052:
            return pango_language_from_string("zh-cn");
        default:
            return pango_language_from_string("en");
    }
}

void PrepareTextContext(PangoContext* context) {
    pango_context_set_language(context, UserTextLanguage());
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_ON);
    pango_cairo_context_set_font_options(context, options);
    cairo_font_options_destroy(options);
    pango_context_set_round_glyph_positions(context, TRUE);
}

}  // namespace kivo::ui
