/*
 * Checks bitmaps, drawing transforms, button faces and font sizes pixel by pixel, without opening
 * a window. MakeBmp() and Gradient() build files whose pixels can be computed again at the point
 * of the check; other expectations are worked out by arithmetic or read from a second bitmap. The
 * font test changes the globals g_KScDPI and p_gCommonUI and resets them at its end, so that later
 * tests do not inherit its values.
 */
#include <gtest/gtest.h>

#include <vector>

#include "bitmap.h"
#include "common_ui.h"
#include "create_bitmap.h"
#include "graphics.h"
#include "kit_resources.h"
#include "lumo_button.h"
#include "lumo_label.h"

using namespace kivo::ui;

namespace {

std::unique_ptr<Bitmap> Resource(int id) {
    return Bitmap::FromBmp(LoadKitBitmap(id));
}

// A BMP file of w × h pixels, 24 bits, bottom-up; pixel (x, y) = f(x, y).
template <typename F>
std::vector<std::uint8_t> MakeBmp(int w, int h, F f) {
    // BMP rows are padded to a multiple of 4 bytes: for w = 5, 15 bytes of pixels become (15 + 3)
    // / 4 * 4 = 16. The padding keeps the zero it was filled with.
    const int stride = (w * 3 + 3) / 4 * 4;
    std::vector<std::uint8_t> b(54 + std::size_t(stride) * h, 0);
    // Writes the low byte first, as BMP requires, whatever the byte order of the machine.
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            b[at + i] = std::uint8_t(v >> (8 * i));
        }
    };
    b[0] = 'B';
    b[1] = 'M';
    put32(2, std::uint32_t(b.size()));
    // Pixels start after the 14-byte file header and the 40-byte info header. Fields not set here
    // stay zero, among them the compression field at offset 30, where zero means uncompressed.
    put32(10, 54);
    put32(14, 40);
    put32(18, std::uint32_t(w));
    put32(22, std::uint32_t(h));
    b[26] = 1;
    b[28] = 24;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const Argb c = f(x, y);
            // The top row is stored last: with w = 5 and h = 3, pixel (0, 0) is at 54 + 2 * 16 =
            // 86. Channels go in blue, green, red order.
            const std::size_t at = 54 + std::size_t(h - 1 - y) * stride + std::size_t(x) * 3;
            b[at] = std::uint8_t(BlueOf(c));
            b[at + 1] = std::uint8_t(GreenOf(c));
            b[at + 2] = std::uint8_t(RedOf(c));
        }
    }
    return b;
}

// Red follows x and green follows y, so a swapped or flipped axis changes the colours. Coordinates
// must stay at 6 or below, as 7 * 40 is more than a byte holds.
Argb Gradient(int x, int y) {
    return MakeRgb(x * 40, y * 40, 7);
}

}  // namespace

TEST(Bitmap, DecodesBottomUpRowsAndRejectsWhatItCannotRead) {
    // Five pixels a row need a padding byte, so a decoder that ignored the stride would fail here.
    const std::vector<std::uint8_t> good = MakeBmp(5, 3, Gradient);
    auto bmp = Bitmap::FromBmp(good);
    ASSERT_NE(bmp, nullptr);
    EXPECT_EQ(bmp->GetWidth(), 5);
    EXPECT_EQ(bmp->GetHeight(), 3);
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 5; ++x) {
            EXPECT_EQ(bmp->GetPixel(x, y), Gradient(x, y)) << x << "," << y;
        }
    }

    struct Broken {
        const char* what;
        std::size_t at;
        std::uint8_t value;
        std::size_t truncateTo;
    };
    const Broken cases[] = {
        {"not a bitmap", 0, 'X', 0},    {"run-length compressed", 30, 1, 0},
        {"8 bits per pixel", 28, 8, 0}, {"pixel data cut short", 0, 'B', good.size() - 10},
        {"header only", 0, 'B', 40},    {"zero width", 18, 0, 0},
    };
    for (const Broken& c : cases) {
        std::vector<std::uint8_t> bad = good;
        // Each case changes one byte and then may shorten the file; truncateTo 0 keeps the full
        // length. The cases that only shorten write back the 'B' already there. For the zero
        // width, clearing the low byte of 5 is enough.
        bad[c.at] = c.value;
        if (c.truncateTo != 0) {
            bad.resize(c.truncateTo);
        }
        EXPECT_EQ(Bitmap::FromBmp(bad), nullptr) << c.what;
    }
}

TEST(CreateBitmap, LoadsMirrorsAndReportsMissingResources) {
    kivo::ui::Bitmap* strip = nullptr;
    CreateBitmap(109, &strip, false);
    ASSERT_NE(strip, nullptr);
    EXPECT_EQ(strip->GetWidth(), 115);
    EXPECT_EQ(strip->GetHeight(), 24);
    // The bitmap comes back through the pointer and belongs to the caller, which has to delete it.
    delete strip;

    auto logo = Resource(108);
    kivo::ui::Bitmap* mirrored = nullptr;
    CreateBitmap(108, &mirrored, true);
    ASSERT_NE(mirrored, nullptr);
    ASSERT_EQ(mirrored->GetWidth(), 29);
    for (int y = 0; y < 23; ++y) {
        for (int x = 0; x < 29; ++x) {
            ASSERT_EQ(mirrored->GetPixel(28 - x, y), logo->GetPixel(x, y)) << x << "," << y;
        }
    }
    delete mirrored;

    // Starts as a pointer that is not null, so the check proves that CreateBitmap() writes null on
    // failure. It is never dereferenced.
    kivo::ui::Bitmap* missing = reinterpret_cast<kivo::ui::Bitmap*>(1);
    CreateBitmap(110, &missing, true);
    EXPECT_EQ(missing, nullptr);

    kivo::ui::Bitmap* blank = nullptr;
    // The overload that takes a width and a height makes a new bitmap and loads no resource.
    CreateBitmap(377, 235, &blank);
    ASSERT_NE(blank, nullptr);
    EXPECT_EQ(blank->GetWidth(), 377);
    EXPECT_EQ(blank->GetHeight(), 235);
    delete blank;
}

TEST(Graphics, TransformsApplyInTheOrderGiven) {
    constexpr int W = 10;
    struct Case {
        const char* what;
        void (*setUp)(Graphics&);
        int filledColumn;  // where column 0 lands
    };
    const Case cases[] = {
        {"none", [](Graphics&) {}, 0},
        // Prepending a translation, then a scale: x is scaled first.
        {"mirror",
         [](Graphics& g) {
             // Gives x' = 9 − x, so the cell from 0 to 1 covers 8 to 9, which is column 8.
             g.TranslateTransform(W - 1, 0);
             g.ScaleTransform(-1, 1);
         },
         W - 2},
        // Appending runs them in the order written.
        {"scale then shift",
         [](Graphics& g) {
             // Gives x' = 10 − x, so the cell from 0 to 1 covers 9 to 10, which is column 9.
             g.ScaleTransform(-1, 1, MatrixOrder::Append);
             g.TranslateTransform(W, 0, MatrixOrder::Append);
         },
         W - 1},
        {"reset",
         [](Graphics& g) {
             g.TranslateTransform(3, 0);
             g.ResetTransform();
         },
         0},
    };
    for (const Case& c : cases) {
        Bitmap bmp(W, 1);
        Graphics g(bmp);
        // The white goes on before setUp, so the transform moves only the black cell.
        g.FillRectangle(MakeRgb(255, 255, 255), Rect{-W, 0, 3 * W, 1});
        c.setUp(g);
        g.FillRectangle(MakeRgb(0, 0, 0), Rect{0, 0, 1, 1});
        for (int x = 0; x < W; ++x) {
            EXPECT_EQ(bmp.GetPixel(x, 0),
                      x == c.filledColumn ? MakeRgb(0, 0, 0) : MakeRgb(255, 255, 255))
                << c.what << " column " << x;
        }
    }
}

TEST(Graphics, ParallelogramFromThreePointsTransposesAnImage) {
    const std::vector<std::uint8_t> file = MakeBmp(5, 5, Gradient);
    auto src = Bitmap::FromBmp(file);
    Bitmap dest(20, 5);
    Graphics g(dest);
    // Upper-left (15, 0), upper-right (15, 5), lower-left (20, 0).
    const PointF points[3] = {{15, 0}, {15, 5}, {20, 0}};
    // The image's x axis runs down from (15, 0) and its y axis runs right, so source pixel (4, 0)
    // lands on (15, 4).
    g.DrawImage(*src, points);
    for (int u = 0; u < 5; ++u) {
        for (int v = 0; v < 5; ++v) {
            EXPECT_EQ(dest.GetPixel(15 + v, u), src->GetPixel(u, v)) << u << "," << v;
        }
    }
}

TEST(PushButtonFaces, ColoursCornersAndDerivedFaces) {
    struct Case {
        bool isDefault;
        Argb normal, disabled, hover;
    };
    const Case cases[] = {
        {true, MakeRgb(1, 150, 214), MakeRgb(220, 220, 220), MakeRgb(21, 170, 234)},
        {false, MakeRgb(118, 118, 118), MakeRgb(220, 220, 220), MakeRgb(138, 138, 138)},
    };
    constexpr int W = 75, H = 25;
    for (const Case& c : cases) {
        ButtonFaces f = BuildButtonFaces(W, H, c.isDefault);
        ASSERT_NE(f.normal, nullptr);
        EXPECT_EQ(f.normal->GetPixel(W / 2, H / 2), c.normal) << c.isDefault;
        EXPECT_EQ(f.disabled->GetPixel(W / 2, H / 2), c.disabled) << c.isDefault;
        EXPECT_EQ(f.hover->GetPixel(W / 2, H / 2), c.hover) << c.isDefault;
        // Rounded lower-left and upper-right, square upper-left and lower-right.
        EXPECT_NE(f.normal->GetPixel(0, H - 1), c.normal) << c.isDefault;
        EXPECT_NE(f.normal->GetPixel(W - 1, 0), c.normal) << c.isDefault;
        EXPECT_EQ(f.normal->GetPixel(0, 0), c.normal) << c.isDefault;
        EXPECT_EQ(f.normal->GetPixel(W - 1, H - 1), c.normal) << c.isDefault;
        // The corners' blend is derived pixel by pixel too.
        for (auto [x, y] : {std::pair{0, H - 1}, std::pair{W - 1, 0}, std::pair{1, H - 2}}) {
            const Argb p = f.normal->GetPixel(x, y);
            // The average is scaled into 190 to 255 with integer division. (1, 150, 214) averages
            // 121, and 121 * 65 / 255 + 190 = 220; 118 also gives 220, which is why both kinds of
            // button share one disabled colour.
            const int grey = ((RedOf(p) + GreenOf(p) + BlueOf(p)) / 3) * 65 / 255 + 190;
            EXPECT_EQ(f.disabled->GetPixel(x, y), MakeRgb(grey, grey, grey));
            // A channel above 235, as in a light corner blend, stops at 255 instead of wrapping
            // around.
            EXPECT_EQ(f.hover->GetPixel(x, y),
                      MakeRgb(std::min(RedOf(p) + 20, 255), std::min(GreenOf(p) + 20, 255),
                              std::min(BlueOf(p) + 20, 255)));
        }
        // The upper-right corner is the lower-left one transposed.
        for (int i = 0; i < 5; ++i) {
            for (int j = 0; j < 5; ++j) {
                // For i = 0 and j = 4 this compares (74, 0) with (0, 24), the outermost pixel of
                // each corner.
                EXPECT_EQ(f.normal->GetPixel(W - 5 + j, i), f.normal->GetPixel(i, H - 5 + j));
            }
        }
    }
}

TEST(Fonts, SizesFollowTheScreenDpiToTheSamePixels) {
    const int saved = g_KScDPI;
    struct Case {
        int dpi;
        double captionPoints;
        int labelPixels10, labelPixels14;
    };
    // The label rounds its point size down before converting it.
    const Case cases[] = {{96, 12.0, 13, 19}, {144, 8.0, 12, 18}, {120, 9.6, 13, 18}};
    for (const Case& c : cases) {
        g_KScDPI = c.dpi;
        EXPECT_DOUBLE_EQ(ButtonCaptionPoints(), c.captionPoints) << c.dpi;
        EXPECT_DOUBLE_EQ(Font::FromPoints(u"x", ButtonCaptionPoints(), kWeightBold).pixelSize, 16.0)
            << c.dpi;
        EXPECT_EQ(CLumoLabel::MakeLabelFont(960.0f / c.dpi, kWeightNormal).pixelSize,
                  c.labelPixels10)
            << c.dpi;
        EXPECT_EQ(CLumoLabel::MakeLabelFont(1344.0f / c.dpi, kWeightBold).pixelSize,
                  c.labelPixels14)
            << c.dpi;
    }
    // EXPECT does not leave the test on a failure, so this line is reached even when a size above
    // is wrong.
    g_KScDPI = saved;
    p_gCommonUI = Zenta::CCommonUIFactory::Create(2052);
    const Font font = CLumoLabel::MakeLabelFont(10, kWeightBold);
    EXPECT_EQ(font.face, u"SimHei");
    EXPECT_EQ(font.weight, 700);
    p_gCommonUI = nullptr;
}
