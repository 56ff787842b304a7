// 32-bit ARGB pictures over Cairo image surfaces: the off-screen images the
// windows paint into, the faces of the buttons and the decoded resources.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "geometry.h"

namespace kivo::ui {

// Colours as 0xAARRGGBB.
using Argb = std::uint32_t;
constexpr Argb MakeArgb(int a, int r, int g, int b) {
    return (Argb(a & 0xff) << 24) | (Argb(r & 0xff) << 16) | (Argb(g & 0xff) << 8) | Argb(b & 0xff);
}
constexpr Argb MakeRgb(int r, int g, int b) {
    return MakeArgb(255, r, g, b);
}
constexpr int AlphaOf(Argb c) {
    return int(c >> 24);
}
constexpr int RedOf(Argb c) {
    return int((c >> 16) & 0xff);
}
constexpr int GreenOf(Argb c) {
    return int((c >> 8) & 0xff);
}
constexpr int BlueOf(Argb c) {
    return int(c & 0xff);
}

class Bitmap {
public:
    // A w × h picture, every pixel transparent until painted.
    Bitmap(int width, int height);
    ~Bitmap();
    Bitmap(const Bitmap&) = delete;
    Bitmap& operator=(const Bitmap&) = delete;

    // A bottom-up or top-down BMP file of 24 or 32 bits without compression;
    // null for anything else.
    static std::unique_ptr<Bitmap> FromBmp(std::span<const std::uint8_t> file);

    std::unique_ptr<Bitmap> Clone() const;

    int GetWidth() const { return m_width; }
    int GetHeight() const { return m_height; }
    bool Ok() const { return m_surface != nullptr; }

    // Straight (not premultiplied) ARGB; 0 outside the picture.
    Argb GetPixel(int x, int y) const;
    void SetPixel(int x, int y, Argb color);

    cairo_surface_t* Surface() const { return m_surface; }

    bool SavePng(const std::string& path) const;

private:
    int m_width;
    int m_height;
    cairo_surface_t* m_surface;
};

}  // namespace kivo::ui
