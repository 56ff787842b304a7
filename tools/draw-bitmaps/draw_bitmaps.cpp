// Draws the small UI bitmaps (title-bar glyph, window buttons, message icons, button
// corners) and writes them as 24-bit BMP files. Run by hand; the output is committed under
// resources/bitmaps/, so the plug-ins never need Cairo code for these shapes.
//
// Usage: kivo-draw-bitmaps OUTDIR
//        kivo-draw-bitmaps --icons OUTDIR
//
// --icons draws the title-bar glyph once more as the desktop entries' icon, in
// the hicolor theme's layout under OUTDIR (48x48 and 256x256 PNG, scalable
// SVG), on a transparent ground; also committed (packaging/icons/).

#include <cairo-svg.h>
#include <cairo.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

struct Rgb {
    int r, g, b;
};

constexpr Rgb kWhite{255, 255, 255};
constexpr Rgb kBlue{0, 150, 214};
constexpr Rgb kGlyphBlue{0, 147, 214};
constexpr Rgb kGrey{118, 118, 118};
constexpr Rgb kDisabledGrey{200, 200, 200};
constexpr Rgb kRed{232, 17, 35};

// Frame order shared by the button strips: normal, normal (focused), hovered, pressed, disabled.
const std::vector<Rgb> kButtonStates{kGrey, kGrey, kBlue, kGrey, kDisabledGrey};

using SurfacePtr = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;
using ContextPtr = std::unique_ptr<cairo_t, decltype(&cairo_destroy)>;
using DrawFn = std::function<void(cairo_t*)>;

void set_colour(cairo_t* cr, Rgb c) {
    cairo_set_source_rgb(cr, c.r / 255.0, c.g / 255.0, c.b / 255.0);
}

void put_le(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

// 24-bit BI_RGB, bottom-up rows padded to 4 bytes: the plainest BMP every loader accepts.
bool write_bmp(cairo_surface_t* surface, const std::filesystem::path& path) {
    cairo_surface_flush(surface);
    const int width = cairo_image_surface_get_width(surface);
    const int height = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* pixels = cairo_image_surface_get_data(surface);

    const std::uint32_t row_bytes = (static_cast<std::uint32_t>(width) * 3 + 3) & ~3u;
    const std::uint32_t image_bytes = row_bytes * static_cast<std::uint32_t>(height);
    const std::uint32_t header_bytes = 14 + 40;

    std::vector<std::uint8_t> out;
    out.reserve(header_bytes + image_bytes);
    out.push_back('B');
    out.push_back('M');
    put_le(out, header_bytes + image_bytes, 4);
    put_le(out, 0, 4);  // reserved
    put_le(out, header_bytes, 4);
    put_le(out, 40, 4);
    put_le(out, static_cast<std::uint32_t>(width), 4);
    put_le(out, static_cast<std::uint32_t>(height), 4);  // positive: bottom-up
    put_le(out, 1, 2);                                   // planes
    put_le(out, 24, 2);
    put_le(out, 0, 4);  // BI_RGB
    put_le(out, image_bytes, 4);
    put_le(out, 2835, 4);  // 72 dpi
    put_le(out, 2835, 4);
    put_le(out, 0, 4);
    put_le(out, 0, 4);

    for (int y = height - 1; y >= 0; --y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(pixels + y * stride);
        for (int x = 0; x < width; ++x) {
            // Premultiplied ARGB composited over white: c + (255 - a).
            const std::uint32_t p = row[x];
            const std::uint32_t inv = 255 - (p >> 24);
            out.push_back(static_cast<std::uint8_t>((p & 0xff) + inv));
            out.push_back(static_cast<std::uint8_t>(((p >> 8) & 0xff) + inv));
            out.push_back(static_cast<std::uint8_t>(((p >> 16) & 0xff) + inv));
        }
        for (std::uint32_t pad = static_cast<std::uint32_t>(width) * 3; pad < row_bytes; ++pad) {
            out.push_back(0);
        }
    }

    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
    return static_cast<bool>(file);
}

// Renders `draw` on a white width x height canvas and saves it.
bool render(const std::filesystem::path& path, int width, int height, const DrawFn& draw) {
    SurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height),
                       cairo_surface_destroy);
    ContextPtr cr(cairo_create(surface.get()), cairo_destroy);
    set_colour(cr.get(), kWhite);
    cairo_paint(cr.get());
    cairo_set_antialias(cr.get(), CAIRO_ANTIALIAS_GRAY);
    draw(cr.get());
    if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) {
        std::fprintf(stderr, "cairo: %s\n", cairo_status_to_string(cairo_status(cr.get())));
        return false;
    }
    if (!write_bmp(surface.get(), path)) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

// Lays out one frame per colour side by side, each drawn in its own coordinate space.
DrawFn strip(int frame_width, const std::vector<Rgb>& colours,
             const std::function<void(cairo_t*, Rgb)>& frame) {
    return [=](cairo_t* cr) {
        for (std::size_t i = 0; i < colours.size(); ++i) {
            cairo_save(cr);
            cairo_translate(cr, static_cast<double>(frame_width) * static_cast<double>(i), 0);
            frame(cr, colours[i]);
            cairo_restore(cr);
        }
    };
}

// Axis-aligned outline built from whole pixels so it stays sharp; the top edge is heavier
// to read as a title bar.
void window_outline(cairo_t* cr, int x, int y, int size, int title) {
    cairo_rectangle(cr, x, y, size, size);
    cairo_rectangle(cr, x + 1, y + title, size - 2, size - title - 1);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    cairo_fill(cr);
}

void draw_scanner(cairo_t* cr) {
    // Body: a low slab with rounded bottom corners, whole-pixel edges so it stays sharp.
    const double left = 3, right = 26, top = 11, bottom = 19, r = 2.5;
    cairo_move_to(cr, left, top);
    cairo_line_to(cr, right, top);
    cairo_arc(cr, right - r, bottom - r, r, 0, M_PI / 2);
    cairo_arc(cr, left + r, bottom - r, r, M_PI / 2, M_PI);
    cairo_close_path(cr);
    set_colour(cr, kGlyphBlue);
    cairo_fill(cr);

    // Scan light showing through the front of the body.
    set_colour(cr, kWhite);
    cairo_rectangle(cr, 6, 14, 17, 2);
    cairo_fill(cr);

    // Lid: a 2-px plate hinged on the body's back-left corner and lifted a few degrees; the
    // white wedge under it is what makes it read as open.
    set_colour(cr, kGlyphBlue);
    cairo_move_to(cr, left, top);
    cairo_line_to(cr, left, top - 2);
    cairo_line_to(cr, right, top - 6);
    cairo_line_to(cr, right, top - 4);
    cairo_close_path(cr);
    cairo_fill(cr);
}

void draw_close_frame(cairo_t* cr, Rgb colour) {
    // Both centre coordinates on a pixel centre so the diagonals run through pixel centres
    // and render symmetric; the 24-px frame height leaves it half a pixel high.
    const double cx = 11.5, cy = 11.5, half = 4.5;
    set_colour(cr, colour);
    cairo_set_line_width(cr, 1.7);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    cairo_move_to(cr, cx - half, cy - half);
    cairo_line_to(cr, cx + half, cy + half);
    cairo_move_to(cr, cx + half, cy - half);
    cairo_line_to(cr, cx - half, cy + half);
    cairo_stroke(cr);
}

void draw_restore_frame(cairo_t* cr, Rgb colour) {
    const int size = 9, back_x = 6, back_y = 5, front_x = 3, front_y = 8;
    set_colour(cr, colour);
    window_outline(cr, back_x, back_y, size, 2);
    // The front window hides whatever of the back one it covers.
    set_colour(cr, kWhite);
    cairo_rectangle(cr, front_x, front_y, size, size);
    cairo_fill(cr);
    set_colour(cr, colour);
    window_outline(cr, front_x, front_y, size, 2);
}

void disc(cairo_t* cr, Rgb colour) {
    set_colour(cr, colour);
    cairo_arc(cr, 19, 19, 17.5, 0, 2 * M_PI);
    cairo_fill(cr);
}

void draw_information(cairo_t* cr) {
    disc(cr, kBlue);
    set_colour(cr, kWhite);
    cairo_arc(cr, 19, 11, 2.5, 0, 2 * M_PI);
    cairo_fill(cr);
    cairo_rectangle(cr, 17, 16, 4, 13);
    cairo_fill(cr);
}

void draw_error(cairo_t* cr) {
    disc(cr, kRed);
    const double c = 19, half = 6.5;
    set_colour(cr, kWhite);
    cairo_set_line_width(cr, 3);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    cairo_move_to(cr, c - half, c - half);
    cairo_line_to(cr, c + half, c + half);
    cairo_move_to(cr, c + half, c - half);
    cairo_line_to(cr, c - half, c + half);
    cairo_stroke(cr);
}

// Lower-left quarter of a rounded rectangle of radius 5: the arc's centre is the image's
// top-right corner, so the button body continues up and to the right.
DrawFn button_corner(Rgb colour) {
    return [colour](cairo_t* cr) {
        set_colour(cr, colour);
        cairo_move_to(cr, 5, 0);
        cairo_arc(cr, 5, 0, 5, M_PI / 2, M_PI);
        cairo_close_path(cr);
        cairo_fill(cr);
    };
}

// The scanner glyph's drawn extent within its 29x23 bitmap (the lid's top to
// the body's bottom), scaled to fill a square canvas of `size` with a margin.
void draw_icon(cairo_t* cr, double size) {
    const double left = 3, top = 5, width = 23, height = 14;
    const double scale = size * 0.875 / width;
    cairo_translate(cr, (size - width * scale) / 2 - left * scale,
                    (size - height * scale) / 2 - top * scale);
    cairo_scale(cr, scale, scale);
    draw_scanner(cr);
}

bool write_icons(const std::filesystem::path& dir, const char* name) {
    bool ok = true;
    for (int size : {48, 256}) {
        const std::filesystem::path folder =
            dir / (std::to_string(size) + "x" + std::to_string(size)) / "apps";
        std::filesystem::create_directories(folder);
        SurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size),
                           cairo_surface_destroy);
        ContextPtr cr(cairo_create(surface.get()), cairo_destroy);
        draw_icon(cr.get(), size);
        const std::filesystem::path file = folder / (std::string(name) + ".png");
        if (cairo_surface_write_to_png(surface.get(), file.c_str()) != CAIRO_STATUS_SUCCESS) {
            std::fprintf(stderr, "cannot write %s\n", file.c_str());
            ok = false;
        }
    }
    const std::filesystem::path folder = dir / "scalable" / "apps";
    std::filesystem::create_directories(folder);
    const std::filesystem::path file = folder / (std::string(name) + ".svg");
    {
        SurfacePtr surface(cairo_svg_surface_create(file.c_str(), 256, 256), cairo_surface_destroy);
        ContextPtr cr(cairo_create(surface.get()), cairo_destroy);
        draw_icon(cr.get(), 256);
        ok = cairo_status(cr.get()) == CAIRO_STATUS_SUCCESS && ok;
    }  // the file is written when the surface goes
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--icons") {
        return write_icons(argv[2], "kivo") ? 0 : 1;
    }
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTDIR\n       %s --icons OUTDIR\n", argv[0], argv[0]);
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) {
        std::fprintf(stderr, "cannot create %s: %s\n", dir.c_str(), ec.message().c_str());
        return 1;
    }

    struct Bitmap {
        const char* name;
        int width, height;
        DrawFn draw;
    };
    const Bitmap bitmaps[] = {
        {"108.bmp", 29, 23, draw_scanner},
        {"109.bmp", 115, 24, strip(23, kButtonStates, draw_close_frame)},
        {"111.bmp", 38, 38, draw_information},
        {"112.bmp", 38, 38, draw_error},
        {"113.bmp", 5, 5, button_corner(kBlue)},
        {"114.bmp", 5, 5, button_corner(kGrey)},
        {"116.bmp", 90, 21, strip(18, kButtonStates, draw_restore_frame)},
    };

    bool ok = true;
    for (const auto& b : bitmaps) {
        ok = render(dir / b.name, b.width, b.height, b.draw) && ok;
    }
    return ok ? 0 : 1;
}
