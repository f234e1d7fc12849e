// The image buffer: layout, BMP in memory, and the BMP, PNG and GIF readers and writers.
#include "filebmp.h"
#include "ReserveMemory.h"
#include "TrackWatch.h"
#include "glyph_test_util.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// Exercises an in-memory 24-bit image buffer and its BMP, PNG and GIF readers and writers.
// Pictures are painted pixel by pixel or read from fixtures as byte strings, where an empty string
// stands for a file that could not be opened. They then go through a writer and a reader, and the
// result is compared by pixel from the top left. Damaged, cut and oversized inputs are expected to
// give a false return. Memory returned by the in-memory writers goes back through ReleaseMem, and
// tests that use the allocation hooks set them just before the call under test and clear them
// after it.
std::string ReadFixture(const char* name)
{
    std::string path = tolvatest::TestDataDir() + name;
    // Binary mode matters on Windows: text mode would turn CR LF pairs into LF and stop at a 0x1A
    // byte, both of which occur in image data.
    FILE* fp = fopen(path.c_str(), "rb");
    std::string s;
    if (!fp)
        return s;
    char buf[4096];
    size_t n;
    // Appending with the count keeps zero bytes, which a plain C-string append would stop at. A
    // final short block, say 100 bytes of the 4096, adds just those 100.
    while ((n = fread(buf, 1, sizeof buf, fp)) > 0)
        s.append(buf, n);
    fclose(fp);
    return s;
}

// Decodes a PNG with libpng alone: rows from the top, pixels red, green, blue.
bool DecodeRgb(const void* data, size_t size, int* w, int* h, std::vector<unsigned char>* rgb)
{
    // The simplified libpng calls need a zeroed structure with its version set before the first
    // call, or they refuse it.
    png_image img;
    memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&img, data, size))
        return false;
    // The format has to be chosen between the two read calls, because PNG_IMAGE_SIZE works from
    // it: three bytes a pixel here, so 5 x 4 pixels need 60 bytes.
    img.format = PNG_FORMAT_RGB;
    rgb->resize(PNG_IMAGE_SIZE(img));
    // A row stride of 0 means tightly packed rows, so pixel (x, y) starts at (y * w + x) * 3 with
    // no padding to step over.
    bool ok = png_image_finish_read(&img, nullptr, rgb->data(), 0, nullptr) != 0;
    *w = img.width;
    *h = img.height;
    return ok;
}

// Gives the three channels different formulas in x and y, so that a flipped, shifted or
// channel-swapped picture does not compare equal. The masks keep each value in a byte: pixel (1,
// 2) becomes RGB(39, 106, 14), and at x = 7, y = 0 the red value 259 wraps to 3.
void PaintPattern(FileBmp& b)
{
    for (int y = 0; y < b.GetHeight(); ++y)
        for (int x = 0; x < b.GetWidth(); ++x)
            b.PutPixel(x, y, RGB((x * 37 + y) & 0xFF, (y * 53) & 0xFF, (x * y * 7) & 0xFF));
}

// Sizes are compared first, so the loops stay within both pictures. A failed ASSERT leaves this
// helper only; the calling test carries on, which is also why the helper returns void.
void ExpectSamePixels(FileBmp& a, FileBmp& b)
{
    ASSERT_EQ(a.GetWidth(), b.GetWidth());
    ASSERT_EQ(a.GetHeight(), b.GetHeight());
    for (int y = 0; y < a.GetHeight(); ++y)
        for (int x = 0; x < a.GetWidth(); ++x)
            ASSERT_EQ(a.GetPixel(x, y), b.GetPixel(x, y)) << x << "," << y;
}

const COLORREF kRed = RGB(255, 0, 0), kLime = RGB(0, 255, 0), kBlue = RGB(0, 0, 255), kYellow = RGB(255, 255, 0),
               kWhite = RGB(255, 255, 255);

// Checks the 4 x 3 picture that the corner fixtures hold in several formats. Every corner has its
// own colour, so an upside-down, mirrored or red-blue swapped read shows up as a particular wrong
// corner.
void ExpectCorners(FileBmp& b)
{
    ASSERT_EQ(b.GetWidth(), 4);
    ASSERT_EQ(b.GetHeight(), 3);
    EXPECT_EQ(b.GetPixel(0, 0), kRed);
    EXPECT_EQ(b.GetPixel(3, 0), kLime);
    EXPECT_EQ(b.GetPixel(0, 2), kBlue);
    EXPECT_EQ(b.GetPixel(3, 2), kYellow);
    EXPECT_EQ(b.GetPixel(1, 1), kWhite);
}

}  // namespace

TEST(FileBmp, LayoutOfRowsAndTheBmpInMemory)
{
    FileBmp b;
    b.Create(5, 3);
    // Five pixels take 15 bytes and rows are padded to a multiple of 4, giving 16. Three rows make
    // 48, and the 54 bytes of BMP headers bring the file to 102.
    EXPECT_EQ(b.GetRowSize(), 16u);
    EXPECT_EQ(b.GetLength(), 48u);
    unsigned long size = 0;
    unsigned char* bmp = b.GetMasBmp(&size);
    ASSERT_NE(bmp, nullptr);
    EXPECT_EQ(size, 102u);
    unsigned long fileSize, offset;
    // The file size sits at byte 2 and the pixel offset at byte 10, neither aligned for a
    // four-byte read, hence memcpy instead of a pointer cast.
    memcpy(&fileSize, bmp + 2, 4);
    memcpy(&offset, bmp + 10, 4);
    EXPECT_EQ(fileSize, 102u);
    EXPECT_EQ(offset, 54u);
    EXPECT_EQ(bmp[0], 'B');
    EXPECT_EQ(bmp[1], 'M');
    FileBmp::ReleaseMem(bmp);

    // Bottom-up rows: the top-left pixel lives in the last row in memory.
    b.PutPixel(0, 0, RGB(1, 2, 3));
    b.PutPixel(0, 2, RGB(4, 5, 6));
    // With 16-byte rows, the top row of three starts at 2 * 16 = 32. Bytes within a pixel run
    // blue, green, red, so RGB(1, 2, 3) puts 3 at index 32 and 1 at 34.
    EXPECT_EQ(b.GetImage()[32], 3);
    EXPECT_EQ(b.GetImage()[34], 1);
    EXPECT_EQ(b.GetImage()[0], 6);
    // Columns run from 0 to 4. Reading on either side of them answers 0, the same value as a black
    // pixel, and must not reach into the padding or a neighbouring row.
    EXPECT_EQ(b.GetPixel(5, 0), 0u);
    EXPECT_EQ(b.GetPixel(-1, 0), 0u);

    // Four pixels already fill 12 bytes, so no padding is added; a formula that always pads would
    // give 16 here.
    b.Create(4, 2);
    EXPECT_EQ(b.GetRowSize(), 12u);
    EXPECT_EQ(b.GetLength(), 24u);
}

TEST(FileBmp, AttachAndReattachRestoreTheBuffer)
{
    FileBmp b;
    b.Create(7, 5);
    unsigned char* own = b.GetImage();
    // Zeroed memory with room for four bytes a pixel, 192 in all, although 12 x 4 pixels of 24
    // bits use only 36 * 4 = 144.
    unsigned char other[4 * 12 * 4] = {};
    b.m_TextColour = RGB(9, 9, 9);
    b.Attach(other, sizeof other, 12, 4);
    EXPECT_EQ(b.GetImage(), other);
    EXPECT_EQ(b.GetWidth(), 12);
    // Attaching also resets the text colour, so a colour set for the earlier picture does not
    // carry over to the new one.
    EXPECT_EQ(b.m_TextColour, 0u);
    b.PutPixel(0, 3, RGB(10, 20, 30));
    // Row 3 is the bottom row of four and therefore first in memory. The blue value 30 landing in
    // other[0] shows that drawing goes straight into the caller's array.
    EXPECT_EQ(other[0], 30);
    b.ReAttach();
    EXPECT_EQ(b.GetImage(), own);
    EXPECT_EQ(b.GetWidth(), 7);
    EXPECT_EQ(b.GetHeight(), 5);
    // The buffer must get its old length back along with its pointer and size: 7 * 3 = 21 bytes, 3
    // of padding, times 5 rows is 120.
    EXPECT_EQ(b.GetLength(), (7u * 3 + 3) * 5);
}

TEST(FileBmp, BmpFilesRoundTripAndForeignOnesAreRead)
{
    tolvatest::ProgramFolder dir;
    FileBmp a;
    a.Create(13, 9);  // odd width: rows carry padding
    PaintPattern(a);
    std::string path = dir / "pic.bmp";
    ASSERT_TRUE(a.SaveBmp(path.c_str()));
    FileBmp b;
    ASSERT_TRUE(b.LoadBmp(path.c_str()));
    ExpectSamePixels(a, b);

    std::string fixture = ReadFixture("corners.bmp");
    ASSERT_FALSE(fixture.empty());
    FileBmp c;
    ASSERT_TRUE(c.LoadBmp(fixture.data(), fixture.size()));
    ExpectCorners(c);

    // The same picture stored top-down and as 32 bits a pixel.
    std::string td = fixture;
    // A negative height at byte 22 marks a BMP whose rows run from the top down. The width and the
    // pixel format stay as they are in the fixture.
    int h = -3;
    memcpy(&td[22], &h, 4);
    // rows reversed to keep the picture
    unsigned off;
    memcpy(&off, &td[10], 4);
    // Four pixels of three bytes make 12, which is already a multiple of 4.
    int stride = 12;
    // Reversing the rows cancels out the changed sign: stored row 0 comes from fixture row 2, so
    // the same corners are expected as before.
    for (int r = 0; r < 3; ++r)
        memcpy(&td[off + r * stride], &fixture[off + (2 - r) * stride], stride);
    FileBmp d;
    ASSERT_TRUE(d.LoadBmp(td.data(), td.size()));
    ExpectCorners(d);
}

TEST(FileBmp, BadAndTruncatedBmpFilesAreRefused)
{
    std::string good = ReadFixture("corners.bmp");
    ASSERT_GE(good.size(), 54u);
    struct Case {
        const char* what;
        std::string data;
    };
    std::vector<Case> cases;
    cases.push_back({"empty", ""});
    cases.push_back({"header only", good.substr(0, 54)});
    // Headers stay intact here and only the last five bytes go, so the reader has to compare the
    // size the headers promise with the bytes it was given.
    cases.push_back({"pixels cut", good.substr(0, good.size() - 5)});
    std::string s = good;
    s[0] = 'X';
    cases.push_back({"not BM", s});
    s = good;
    // Too many pixels for the data, yet still a positive width, so a mere test of the sign does
    // not catch it.
    int huge = 0x7FFFFFF;
    memcpy(&s[18], &huge, 4);
    cases.push_back({"width beyond the data", s});
    s = good;
    // Byte 28 holds the low half of the bits per pixel. The rest of the header still describes a
    // valid picture, so the depth alone is the reason for refusal.
    s[28] = 16;
    cases.push_back({"16 bits", s});
    s = good;
    // Close to the 32-bit limit on purpose. Adding 36 bytes of pixels to it in 32 bits would wrap
    // round to 20 and look like an offset inside the file.
    unsigned badOff = 0xFFFFFFF0u;
    memcpy(&s[10], &badOff, 4);
    cases.push_back({"offset past the end", s});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FileBmp b;
        EXPECT_FALSE(b.LoadBmp(c.data.data(), c.data.size()));
    }
    FileBmp b;
    EXPECT_FALSE(b.LoadBmp("Z:\\nonexistent\\none.bmp"));
}

TEST(FileBmp, PngComesOutTopSideUpWithRedAndBlueInPlace)
{
    FileBmp a;
    a.Create(5, 4);
    a.PutPixel(0, 0, RGB(200, 10, 20));   // top left
    a.PutPixel(4, 3, RGB(1, 2, 250));     // bottom right
    int len = 0;
    void* png = a.GetMasPng(&len);
    ASSERT_NE(png, nullptr);
    ASSERT_GT(len, 8);
    int w, h;
    std::vector<unsigned char> rgb;
    // An independent decoder looks at the bytes first. A red-blue swap or a flip made by both the
    // writer and the reader would cancel out in the round trip further down.
    ASSERT_TRUE(DecodeRgb(png, len, &w, &h, &rgb));
    ASSERT_EQ(w, 5);
    ASSERT_EQ(h, 4);
    EXPECT_EQ(rgb[0], 200);
    EXPECT_EQ(rgb[1], 10);
    EXPECT_EQ(rgb[2], 20);
    // Pixel (4, 3) is the last of 20, so its bytes start at 19 * 3 = 57 and its blue value is at
    // 59, the end of the 60-byte array.
    size_t last = ((size_t)3 * 5 + 4) * 3;
    EXPECT_EQ(rgb[last], 1);
    EXPECT_EQ(rgb[last + 2], 250);

    FileBmp b;
    ASSERT_TRUE(b.LoadFilePng(png, len, true));
    ExpectSamePixels(a, b);
    FileBmp::ReleaseMem(png);
}

TEST(FileBmp, ForeignPngFilesReadTopSideUp)
{
    for (const char* name : {"corners.png", "corners_palette.png"}) {
        SCOPED_TRACE(name);
        std::string data = ReadFixture(name);
        ASSERT_FALSE(data.empty());
        FileBmp b;
        ASSERT_TRUE(b.LoadFilePng(data.data(), data.size(), true));
        ExpectCorners(b);
    }
    std::string grey = ReadFixture("rows.png");
    FileBmp g;
    ASSERT_TRUE(g.LoadFilePng(grey.data(), grey.size(), true));
    ASSERT_EQ(g.GetHeight(), 17);
    // Each row has its own grey level, 10 for row 1 up to 160 for row 16, so a misplaced row is
    // named by the value found in it.
    for (int y = 1; y < 17; ++y)
        EXPECT_EQ(g.GetPixel(1, y), RGB(10 * y, 10 * y, 10 * y)) << y;
}

TEST(FileBmp, LargePngGrowsItsBufferAndRoundTrips)
{
    // Noise does not compress: far more than the first block of the writer.
    FileBmp a;
    a.Create(700, 600);
    // A fixed seed makes the same noise on every run, so a failure can be repeated.
    std::mt19937 rng(7);
    for (unsigned long i = 0; i < a.GetLength(); ++i)
        a.GetImage()[i] = (unsigned char)rng();
    int len = 0;
    void* png = a.GetMasPng(&len);
    ASSERT_NE(png, nullptr);
    // The raw picture is 700 * 3 * 600 = 1,260,000 bytes. A length above a million confirms that
    // the noise stayed large, which the test relies on to make the output grow.
    EXPECT_GT(len, 1000000);
    FileBmp b;
    ASSERT_TRUE(b.LoadFilePng(png, len, true));
    ExpectSamePixels(a, b);
    FileBmp::ReleaseMem(png);
}

TEST(FileBmp, PngWriterAnswersFalseWhenMemoryRunsOut)
{
    FileBmp a;
    a.Create(300, 300);
    std::mt19937 rng(3);
    for (unsigned long i = 0; i < a.GetLength(); ++i)
        a.GetImage()[i] = (unsigned char)rng();
    // The first block and the row buffer succeed; growing the output does not.
    TrackFailAfter(2, 1000);
    // Starts at a value other than 0, so that the check below proves the failing writer sets the
    // length itself.
    int len = 123;
    void* png = a.GetMasPng(&len);
    // The hook is cleared before the checks, so that whatever allocates after this point does not
    // run into the forced failure.
    TrackFailAfter(0, 0);
    EXPECT_EQ(png, nullptr);
    EXPECT_EQ(len, 0);
}

TEST(FileBmp, BadAndTruncatedPngFilesAreRefused)
{
    FileBmp a;
    a.Create(40, 30);
    PaintPattern(a);
    int len = 0;
    unsigned char* png = (unsigned char*)a.GetMasPng(&len);
    ASSERT_NE(png, nullptr);
    // Copied into a string before the release, since all the damaged variants are cut from it
    // after the writer's memory is gone.
    std::string good((const char*)png, len);
    FileBmp::ReleaseMem(png);
    std::string corrupt = good;
    // Flips four bits of a byte in the middle. The length stays right, so the damage has to be
    // noticed from the compressed data or its checksum.
    corrupt[good.size() / 2] ^= 0x55;
    std::string notPng = good;
    notPng[1] = 'X';
    struct Case {
        const char* what;
        std::string data;
    } cases[] = {{"empty", ""},
                 {"signature only", good.substr(0, 8)},
                 {"cut in the header", good.substr(0, 20)},
                 {"cut in the pixels", good.substr(0, good.size() / 2)},
                 {"corrupt pixel data", corrupt},
                 {"not a PNG", notPng}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FileBmp b;
        EXPECT_FALSE(b.LoadFilePng(c.data.data(), c.data.size(), true));
    }
}

TEST(FileBmp, GifRoundTripKeepsEveryPixel)
{
    struct Case {
        int w, h;
        int colours;
    } cases[] = {{1, 1, 1}, {5, 3, 7}, {64, 48, 256}, {301, 257, 200}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        FileBmp a;
        a.Create(c.w, c.h);
        std::mt19937 rng(c.w);
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x) {
                // The modulo keeps k below the case's colour count, at most 256, so a GIF palette
                // can hold every colour without loss. The random term breaks up the runs of three
                // equal pixels. For x = 4, y = 2, a random 1 and 7 colours, k = (1 + 14 + 1) % 7 =
                // 2, which paints RGB(2, 253, 10).
                int k = (x / 3 + y * 7 + (int)(rng() % 3)) % c.colours;
                a.PutPixel(x, y, RGB(k, 255 - k, (k * 5) & 0xFF));
            }
        int len = 0;
        void* gif = a.GetMasGif(&len);
        ASSERT_NE(gif, nullptr);
        FileBmp b;
        ASSERT_TRUE(b.LoadGif(gif, len, 0, 0));
        ExpectSamePixels(a, b);
        FileBmp::ReleaseMem(gif);
    }
}

TEST(FileBmp, ForeignGifFilesIncludingInterlacedOnes)
{
    std::string corners = ReadFixture("corners.gif");
    FileBmp c;
    ASSERT_TRUE(c.LoadGif(corners.data(), corners.size(), 0, 0));
    ExpectCorners(c);
    // An interlaced GIF stores these 17 rows as 0, 8, 16, then 4, 12, then 2, 6, 10, 14, then the
    // odd ones. Both files must still give grey 10 * y in row y.
    for (const char* name : {"rows.gif", "rows_interlaced.gif"}) {
        SCOPED_TRACE(name);
        std::string data = ReadFixture(name);
        ASSERT_FALSE(data.empty());
        FileBmp g;
        ASSERT_TRUE(g.LoadGif(data.data(), data.size(), 0, 0));
        ASSERT_EQ(g.GetHeight(), 17);
        for (int y = 0; y < 17; ++y)
            EXPECT_EQ(g.GetPixel(2, y), RGB(10 * y, 10 * y, 10 * y)) << y;
        // Skipping rows and a lower buffer take the rows below the skipped ones.
        FileBmp part;
        // Asks for a buffer 5 rows high that skips the first 4, so its row 0 shows grey 40 and its
        // row 4 grey 80. In the interlaced file those rows come from different passes.
        ASSERT_TRUE(part.LoadGif(data.data(), data.size(), 5, 4));
        ASSERT_EQ(part.GetHeight(), 5);
        for (int y = 0; y < 5; ++y)
            EXPECT_EQ(part.GetPixel(0, y), RGB(10 * (y + 4), 10 * (y + 4), 10 * (y + 4))) << y;
    }
}

TEST(FileBmp, BadTruncatedAndHostileGifFilesAreRefusedSafely)
{
    std::string good = ReadFixture("rows.gif");
    ASSERT_GT(good.size(), 40u);
    std::string badSize = good;
    // The image data's code size byte follows the 10-byte descriptor after the global table.
    size_t table = 3u << ((good[10] & 7) + 1);
    // The signature and screen descriptor take 6 + 7 = 13 bytes. The low three bits of byte 10
    // give the table size: a value of 7 means 3 << 8 = 768 bytes, or 256 colours.
    size_t at = 13 + table;
    // Steps over the '!' and the label, then over length-prefixed blocks up to the zero length,
    // then over that zero. An extension with one four-byte block moves the position by 2 + 5 + 1 =
    // 8.
    while (good[at] == '!') {  // extensions
        at += 2;
        while (good[at])
            at += 1 + (unsigned char)good[at];
        ++at;
    }
    ASSERT_EQ(good[at], ',');
    // LZW codes in a GIF are at most 12 bits wide, and the first codes are one bit wider than this
    // value, so 12 would call for 13-bit codes.
    badSize[at + 10] = 12;
    struct Case {
        const char* what;
        std::string data;
    } cases[] = {{"empty", ""},
                 {"signature only", good.substr(0, 6)},
                 {"screen only", good.substr(0, 13)},
                 {"cut in the data", good.substr(0, good.size() - 20)},
                 {"bad code size", badSize},
                 {"not a GIF", "GIF7" + good.substr(4)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FileBmp b;
        EXPECT_FALSE(b.LoadGif(c.data.data(), c.data.size(), 0, 0));
    }

    // Arbitrary code streams (long strings, codes beyond the table) on tiny and wide lines:
    // the decoder must stay within its line buffer, its stack and the picture.
    std::mt19937 rng(11);
    for (int round = 0; round < 300; ++round) {
        // Widths of 1 to 9 and heights of 1 to 5 fit in one byte, so the high byte of each 16-bit
        // field can be written as a plain zero.
        int w = 1 + (int)(rng() % 9), h = 1 + (int)(rng() % 5);
        std::string g = "GIF89a";
        g += (char)w;
        g += '\0';
        g += (char)h;
        g += '\0';
        // The high bit announces a global colour table and the low three bits its 256 entries,
        // which is why exactly 768 table bytes have to follow the screen descriptor.
        g += (char)0xF7;
        g += '\0';
        g += '\0';
        g += std::string(768, '\x10');
        g += ',';
        g += std::string(4, '\0');
        g += (char)w;
        g += '\0';
        g += (char)h;
        g += '\0';
        // Odd rounds set the interlace flag, so both ways of choosing the next row meet random
        // data.
        g += (char)((round & 1) ? 0x40 : 0);
        // Gives code sizes 2 to 9. The largest lies beyond the 8 bits a palette index can use, so
        // refused sizes are mixed in with usable ones.
        g += (char)(2 + rng() % 8);
        int blocks = 1 + (int)(rng() % 6);
        for (int k = 0; k < blocks; ++k) {
            g += (char)255;
            for (int i = 0; i < 255; ++i)
                g += (char)rng();
        }
        g += '\0';
        FileBmp b;
        // The return value is left unchecked, since a random stream may fill the picture or break
        // off. What must hold either way is that the buffer has the declared size.
        b.LoadGif(g.data(), g.size(), 0, 0);
        EXPECT_EQ(b.GetWidth(), w);
        EXPECT_EQ(b.GetHeight(), h);
    }
}

// Found by feeding the readers mutated files: a 28-byte GIF of 65535 × 21846 once wrapped the
// buffer's 32-bit length to 131,072 bytes and was read past its end; one of 65535 × 16383 made
// the 64-bit build allocate and clear 3 GB. Every reader now refuses such sizes before it
// allocates, and the buffer's length is computed in 64 bits.
TEST(FileBmp, PicturesBeyondTheSizeLimitAreRefusedBeforeAllocating)
{
    for (const char* name : {"hostile_wrap.gif", "hostile_3gb.gif"}) {
        SCOPED_TRACE(name);
        std::string g = ReadFixture(name);
        ASSERT_EQ(g.size(), 28u);
        FileBmp b;
        EXPECT_FALSE(b.LoadGif(g.data(), g.size(), 0, 0));
        EXPECT_EQ(b.GetWidth(), 0);
        // A caller's forced height is held to the same limit.
        std::string small = g;
        // Shrinks only the logical screen to 4 x 4, low bytes first. The image descriptor further
        // on keeps its huge size, so a check of the screen alone would let it through.
        small[6] = small[8] = 4;
        small[7] = small[9] = 0;
        EXPECT_FALSE(b.LoadGif(small.data(), small.size(), 0, 0));  // the image is still huge
    }
    // A buffer asked for directly beyond the limit is empty, not wrapped.
    FileBmp c;
    // A row needs 65535 * 3 + 3 = 196,608 bytes, and 21,846 rows make 4,295,098,368. That is
    // 131,072 more than 32 bits can count.
    c.Create(65535, 21846);
    EXPECT_EQ(c.GetWidth(), 0);
    EXPECT_EQ(c.GetHeight(), 0);
    c.Create(32768, 1);  // the longest side allowed
    EXPECT_EQ(c.GetWidth(), 32768);
    c.Create(32769, 1);
    EXPECT_EQ(c.GetWidth(), 0);
    // A refused size must leave the object usable, so an ordinary picture is created in it
    // straight afterwards.
    c.Create(3, 2);
    EXPECT_EQ(c.GetWidth(), 3);

    // BMP and PNG headers declaring the same sizes.
    std::string bmp = ReadFixture("corners.bmp");
    ASSERT_GT(bmp.size(), 54u);
    // Writes the lowest byte first, as BMP headers need: 65535 becomes FF FF 00 00.
    auto put32 = [](std::string& d, size_t at, unsigned v) {
        for (int i = 0; i < 4; ++i)
            d[at + i] = (char)((v >> (8 * i)) & 0xFF);
    };
    std::string wide = bmp;
    put32(wide, 18, 65535);
    put32(wide, 22, 21846);
    FileBmp d;
    EXPECT_FALSE(d.LoadBmp(wide.data(), wide.size()));
    std::string png = ReadFixture("corners.png");
    ASSERT_GT(png.size(), 24u);
    // PNG stores numbers with the highest byte first: 21846, or 0x5556, becomes 00 00 55 56. Width
    // and height follow the 8-byte signature and the chunk's length and type, hence offsets 16 and
    // 20.
    auto put32be = [](std::string& p, size_t at, unsigned v) {
        for (int i = 0; i < 4; ++i)
            p[at + i] = (char)((v >> (24 - 8 * i)) & 0xFF);
    };
    std::string bigPng = png;
    put32be(bigPng, 16, 65535);
    put32be(bigPng, 20, 21846);
    FileBmp e;
    EXPECT_FALSE(e.LoadFilePng(bigPng.data(), bigPng.size(), true));
}

// The largest tracked buffer asked for while a watch is set.
unsigned long g_largestRequest = 0;
// Keeps a running maximum in a global, so a test has to set it back to 0 before each measurement
// or it would see an earlier, larger request.
bool NoteRequest(unsigned long bytes)
{
    if (bytes > g_largestRequest)
        g_largestRequest = bytes;
    return true;
}

// Goes up from the test data folder to the fuzz corpus. It reads through ReadFixture, so a missing
// file again arrives as an empty string.
std::string CorpusGif(const char* name)
{
    return ReadFixture((std::string("..\\..\\..\\tests\\fuzz\\corpus\\gif\\") + name).c_str());
}

// Found by trying the program: 48 bytes declaring an image of 8192 x 8191 pixels, just within
// the size limit, made the reader allocate and clear 200 MB before its data ran out. The
// buffer now waits until the data can fill it; normal GIFs, highly packed ones among them,
// decode as before, from memory and from a file.
TEST(FileBmp, GifBufferIsAllocatedOnlyForWhatItsDataCanFill)
{
    std::string hostile = ReadFixture("..\\..\\..\\tests\\fuzz\\findings\\gif\\image-larger-than-its-data.bin");
    ASSERT_EQ(hostile.size(), 48u);
    std::string path = tolvatest::TestDataDir() + "..\\..\\..\\tests\\fuzz\\findings\\gif\\image-larger-than-its-data.bin";
    // The same bytes are read once from memory and once through an open FILE, because the delayed
    // allocation has to hold for both overloads.
    for (int form = 0; form < 2; ++form) {
        SCOPED_TRACE(form ? "file" : "memory");
        g_largestRequest = 0;
        TrackSetWatch(NoteRequest);
        FileBmp b;
        bool loaded;
        if (form) {
            FILE* fp = fopen(path.c_str(), "rb");
            ASSERT_NE(fp, nullptr);
            loaded = b.LoadGif(fp, 0, 0);
            fclose(fp);
        } else {
            loaded = b.LoadGif(hostile.data(), hostile.size(), 0, 0);
        }
        TrackSetWatch(nullptr);
        EXPECT_FALSE(loaded);
        EXPECT_EQ(b.GetWidth(), 0);
        // The declared picture would take 8192 * 3 * 8191 = 201,302,016 bytes, so a ceiling of 64
        // KB on any single request tells clearly whether the buffer was asked for.
        EXPECT_LT(g_largestRequest, 64u * 1024) << "bytes asked for at once";
    }

    // A picture of one colour packs into few bytes and still fills its buffer.
    FileBmp solid;
    solid.Create(3000, 2000);
    for (int y = 0; y < 2000; ++y)
        for (int x = 0; x < 3000; ++x)
            solid.PutPixel(x, y, RGB(20, 140, 60));
    int len = 0;
    void* packed = solid.GetMasGif(&len);
    ASSERT_NE(packed, nullptr);
    // Holds 18,000,000 bytes of pixels in under 200,000. A rule that expected about as many data
    // bytes as pixels would wrongly refuse this picture.
    EXPECT_LT(len, 200000);
    FileBmp back;
    EXPECT_TRUE(back.LoadGif(packed, len, 0, 0));
    EXPECT_EQ(back.GetWidth(), 3000);
    // The very last pixel is checked because it gets its colour only if the decoder carried on to
    // the end of the data.
    EXPECT_EQ(back.GetPixel(2999, 1999), RGB(20, 140, 60));
    FileBmp::ReleaseMem(packed);

    // The fuzz corpus, as it decoded before: sizes and a hash of every pixel.
    struct Case {
        const char* name;
        int w, h;
        unsigned hash;
    } cases[] = {{"anim3.gif", 8, 8, 0xbbc5c685u},
                 {"clear_edge.gif", 8, 8, 0xcce46ac5u},
                 {"still0.gif", 8, 8, 0x0ca01ec5u}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string data = CorpusGif(c.name);
        ASSERT_FALSE(data.empty());
        std::string file = tolvatest::TestDataDir() + "..\\..\\..\\tests\\fuzz\\corpus\\gif\\" + c.name;
        for (int form = 0; form < 2; ++form) {
            FileBmp g;
            if (form) {
                FILE* fp = fopen(file.c_str(), "rb");
                ASSERT_NE(fp, nullptr);
                EXPECT_TRUE(g.LoadGif(fp, 0, 0));
                fclose(fp);
            } else {
                EXPECT_TRUE(g.LoadGif(data.data(), data.size(), 0, 0));
            }
            // Each colour is mixed in before the multiplication, so the result depends on the
            // order of pixels as well as their values. The expected hashes hold only for this
            // walk, row by row from the top left, with unsigned wrap-around.
            unsigned h = 2166136261u;
            for (int y = 0; y < g.GetHeight(); ++y)
                for (int x = 0; x < g.GetWidth(); ++x) {
                    h ^= g.GetPixel(x, y);
                    h *= 16777619u;
                }
            EXPECT_EQ(g.GetWidth(), c.w);
            EXPECT_EQ(g.GetHeight(), c.h);
            EXPECT_EQ(h, c.hash) << (form ? "file" : "memory");
        }
    }
}

TEST(FileBmp, JpegIsNotProducedAndBoundsAreFound)
{
    FileBmp b;
    b.Create(10, 10);
    int len = 5;
    void* j = b.GetMasJpg(&len);
    // The length begins at 5 and must come back as 0, so a caller can tell from it alone that
    // there is no JPEG data.
    EXPECT_EQ(len, 0);
    FileBmp::ReleaseMem(j);
    RECT r;
    // A newly created picture is entirely 0, so nothing differs from the background passed in and
    // there are no bounds to report.
    EXPECT_FALSE(b.FindBounds(0, &r));
    b.PutPixel(2, 3, RGB(1, 1, 1));
    b.PutPixel(6, 8, RGB(1, 1, 1));
    ASSERT_TRUE(b.FindBounds(0, &r));
    EXPECT_EQ(r.left, 2);
    EXPECT_EQ(r.top, 3);
    // The right and bottom edges are inclusive, unlike the usual Windows RECT: they are the
    // painted column 6 and row 8 themselves, so the width is right - left + 1 = 5.
    EXPECT_EQ(r.right, 6);
    EXPECT_EQ(r.bottom, 8);
}
