/*
 * Decodes BMP data, reads and writes single pixels, copies pictures and saves them as PNG, over a
 * Cairo surface that each Bitmap owns. Callers deal in straight colours; SetPixel and GetPixel
 * convert to and from the stored premultiplied form. If the surface cannot be created, the picture
 * becomes 0 by 0 and Ok() is false. Cairo requires a flush before the pixel memory is touched
 * directly and a dirty mark after it is written.
 */
#include "bitmap.h"

#include <cstring>

namespace kivo::ui {
namespace {

// Puts little-endian bytes together one by one, so host byte order and alignment do not matter.
// The caller checks the bounds.
std::uint32_t Read32(std::span<const std::uint8_t> b, std::size_t at) {
    return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
           std::uint32_t(b[at + 3]) << 24;
}

std::uint16_t Read16(std::span<const std::uint8_t> b, std::size_t at) {
    return std::uint16_t(b[at] | b[at + 1] << 8);
}

// Cairo keeps colour premultiplied by alpha.
std::uint32_t Premultiply(Argb c) {
    const int a = AlphaOf(c);
    if (a == 255) {
        return c;
    }
    // Adding 127 rounds to the nearest value: 200 at alpha 128 gives (25600 + 127) / 255 = 100.
    auto mul = [a](int v) { return (v * a + 127) / 255; };
    return MakeArgb(a, mul(RedOf(c)), mul(GreenOf(c)), mul(BlueOf(c)));
}

// Alpha 0 has no colour left to recover and would divide by zero. The round trip can lose a step:
// 200 at alpha 128 is stored as 100 and comes back as 199.
Argb Unpremultiply(std::uint32_t p) {
    const int a = AlphaOf(p);
    if (a == 255 || a == 0) {
        return a == 0 ? 0 : p;
    }
    auto div = [a](int v) { return (v * 255 + a / 2) / a; };
    return MakeArgb(a, div(RedOf(p)), div(GreenOf(p)), div(BlueOf(p)));
}

}  // namespace

Bitmap::Bitmap(int width, int height)
    : m_width(width > 0 ? width : 0),
      m_height(height > 0 ? height : 0),
      m_surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, m_width, m_height)) {
    // Cairo reports failure through an error surface, not a null pointer, so the status has to be
    // asked.
    if (cairo_surface_status(m_surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(m_surface);
        m_surface = nullptr;
        m_width = m_height = 0;
    }
}

Bitmap::~Bitmap() {
    if (m_surface != nullptr) {
        cairo_surface_destroy(m_surface);
    }
}

std::unique_ptr<Bitmap> Bitmap::FromBmp(std::span<const std::uint8_t> file) {
    constexpr std::size_t kFileHeader = 14;
    // These 54 bytes cover every header field read below.
    if (file.size() < kFileHeader + 40 || file[0] != 'B' || file[1] != 'M') {
        return nullptr;
    }
    const std::uint32_t dataOffset = Read32(file, 10);
    const std::int32_t width = std::int32_t(Read32(file, 18));
    const std::int32_t rawHeight = std::int32_t(Read32(file, 22));
    const int bits = Read16(file, 28);
    const std::uint32_t compression = Read32(file, 30);
    // BI_RGB, and BI_BITFIELDS with the standard masks for 32 bits.
    if (width <= 0 || rawHeight == 0 || (bits != 24 && bits != 32) ||
        !(compression == 0 || (compression == 3 && bits == 32))) {
        return nullptr;
    }
    const bool bottomUp = rawHeight > 0;
    // Widened before the sign is changed, because the lowest 32-bit value has no positive
    // counterpart.
    const std::int64_t height = bottomUp ? rawHeight : -std::int64_t(rawHeight);
    // Rows are padded to 4 bytes: 3 pixels of 24 bits are 72 bits, which take 3 words, so 12 bytes
    // and not 9.
    const std::size_t stride = ((std::size_t(width) * bits + 31) / 32) * 4;
    // The offset is compared first so that the subtraction cannot wrap. Dividing by the stride
    // avoids a product that might overflow.
    if (width > 16384 || height > 16384 || dataOffset > file.size() ||
        (file.size() - dataOffset) / stride < std::size_t(height)) {
        return nullptr;
    }
    auto bmp = std::make_unique<Bitmap>(width, int(height));
    if (!bmp->Ok()) {
        return nullptr;
    }
    for (int y = 0; y < height; ++y) {
        const std::size_t row = dataOffset + stride * std::size_t(bottomUp ? height - 1 - y : y);
        for (int x = 0; x < width; ++x) {
            // Bytes lie in the order blue, green, red; at 32 bits the fourth is stepped over.
            const std::size_t px = row + std::size_t(x) * (bits / 8);
            // Windows bitmaps of 32 bits carry no alpha unless asked: opaque.
            bmp->SetPixel(x, y, MakeRgb(file[px + 2], file[px + 1], file[px]));
        }
    }
    return bmp;
}

std::unique_ptr<Bitmap> Bitmap::Clone() const {
    auto copy = std::make_unique<Bitmap>(m_width, m_height);
    // The result is never null; without both surfaces it goes back with no pixels copied.
    if (!Ok() || !copy->Ok()) {
        return copy;
    }
    cairo_surface_flush(m_surface);
    cairo_surface_flush(copy->m_surface);
    const int stride = cairo_image_surface_get_stride(m_surface);
    // Equal width and format give equal strides, so the rows can be copied as one block.
    std::memcpy(cairo_image_surface_get_data(copy->m_surface),
                cairo_image_surface_get_data(m_surface), std::size_t(stride) * m_height);
    cairo_surface_mark_dirty(copy->m_surface);
    return copy;
}

Argb Bitmap::GetPixel(int x, int y) const {
    if (!Ok() || x < 0 || y < 0 || x >= m_width || y >= m_height) {
        return 0;
    }
    cairo_surface_flush(m_surface);
    const unsigned char* data = cairo_image_surface_get_data(m_surface);
    const int stride = cairo_image_surface_get_stride(m_surface);
    std::uint32_t p;
    std::memcpy(&p, data + std::size_t(y) * stride + std::size_t(x) * 4, 4);
    return Unpremultiply(p);
}

void Bitmap::SetPixel(int x, int y, Argb color) {
    if (!Ok() || x < 0 || y < 0 || x >= m_width || y >= m_height) {
        return;
    }
    cairo_surface_flush(m_surface);
    unsigned char* data = cairo_image_surface_get_data(m_surface);
    const int stride = cairo_image_surface_get_stride(m_surface);
    const std::uint32_t p = Premultiply(color);
    std::memcpy(data + std::size_t(y) * stride + std::size_t(x) * 4, &p, 4);
    cairo_surface_mark_dirty_rectangle(m_surface, x, y, 1, 1);
}

bool Bitmap::SavePng(const std::string& path) const {
    return Ok() && cairo_surface_write_to_png(m_surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
}

}  // namespace kivo::ui
