// The platform's image codec under this system: tiles come as PNG, JPEG, GIF or BMP files and
// are decoded from memory.
#include <gtest/gtest.h>

#include <vector>

#include "TileImage.h"

namespace {

// Keeps the codec running for the length of one test and stops it on every way out, including a
// failed ASSERT, which returns early.
struct Codec {
    Codec() { ok = TileCodecStart(); }
    ~Codec() { TileCodecStop(); }
    bool ok;
};

// Reads one pixel through a memory DC. The bitmap is selected out again before the DC is deleted,
// because GDI lets a bitmap be in only one DC at a time and will not delete one that is still
// selected.
COLORREF PixelOf(const TileBitmap& b, int x, int y)
{
    HDC dc = CreateCompatibleDC(0);
    HGDIOBJ old = SelectObject(dc, b.bitmap);
    COLORREF c = GetPixel(dc, x, y);
    SelectObject(dc, old);
    DeleteDC(dc);
    return c;
}

bool Near(int a, int b, int tolerance) { return a - b <= tolerance && b - a <= tolerance; }

}  // namespace

TEST(TileCodec, DecodesEveryTileFormatFromMemory)
{
    Codec codec;
    ASSERT_TRUE(codec.ok);
    // Left half blue-ish, right half orange: flat areas, so even JPEG keeps them close.
    const int w = 64, h = 32;
    // Each word is 0xAARRGGBB, so 0xFF2040C0 is red 0x20, green 0x40, blue 0xC0. A COLORREF holds
    // red and blue the other way round, so the checks below go through the Get macros.
    std::vector<unsigned long> bgra(w * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            bgra[y * w + x] = x < w / 2 ? 0xFF2040C0UL : 0xFFF08020UL;
    struct Row {
        const char* name;
        const wchar_t* mime;
        int tolerance;
    } rows[] = {{"png", L"image/png", 0}, {"bmp", L"image/bmp", 0}, {"jpeg", L"image/jpeg", 24}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string file = EncodePicture(bgra.data(), w, h, row.mime);
        ASSERT_GT(file.size(), 16u);
        TileBitmap b;
        ASSERT_TRUE(DecodeTile((const unsigned char*)file.data(), (unsigned long)file.size(), &b));
        EXPECT_EQ(b.width, w);
        EXPECT_EQ(b.height, h);
        // Both points lie 24 pixels from the colour edge at x = 32, clear of the blur JPEG leaves
        // there. PNG and BMP are lossless, so their tolerance is 0.
        COLORREF left = PixelOf(b, 8, 16), right = PixelOf(b, 56, 16);
        EXPECT_TRUE(Near(GetRValue(left), 0x20, row.tolerance) && Near(GetGValue(left), 0x40, row.tolerance) &&
                    Near(GetBValue(left), 0xC0, row.tolerance))
            << std::hex << left;
        EXPECT_TRUE(Near(GetRValue(right), 0xF0, row.tolerance) && Near(GetGValue(right), 0x80, row.tolerance) &&
                    Near(GetBValue(right), 0x20, row.tolerance))
            << std::hex << right;
        // Every row decodes into a new bitmap, so each is released before the next.
        b.Free();
    }
}

// GIF tiles: a one-pixel picture of a two-colour table, as GIF encoders write it.
TEST(TileCodec, DecodesAGifTile)
{
    Codec codec;
    ASSERT_TRUE(codec.ok);
    static const unsigned char gif[] = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0xFF, 0, 0, 0, 0, 0,
                                        0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x44, 1, 0, 0x3B};
    TileBitmap b;
    ASSERT_TRUE(DecodeTile(gif, sizeof gif, &b));
    EXPECT_EQ(b.width, 1);
    EXPECT_EQ(b.height, 1);
    EXPECT_EQ(PixelOf(b, 0, 0), RGB(255, 0, 0));
    b.Free();
}

TEST(TileCodec, RefusesWhatIsNoImage)
{
    Codec codec;
    ASSERT_TRUE(codec.ok);
    // A genuine PNG signature followed by junk: it gets past a check of the first bytes and has to
    // fail in the decoding itself.
    std::string png = "\x89PNG\r\n\x1a\n";
    png += std::string(40, 'x');
    const std::string rows[] = {"", "short", std::string(300, '\0'), png};
    for (const std::string& bytes : rows) {
        SCOPED_TRACE(bytes.size());
        TileBitmap b;
        EXPECT_FALSE(DecodeTile((const unsigned char*)bytes.data(), (unsigned long)bytes.size(), &b));
        // A refusal must leave no handle behind, as the test frees nothing here.
        EXPECT_EQ(b.bitmap, (HBITMAP)0);
    }
}
