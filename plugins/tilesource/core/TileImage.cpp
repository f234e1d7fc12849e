/*
 * Turns tile files in memory into 32-bit DIB sections and encodes such pictures back into image
 * files. DecodeTile gives PNG data to libpng first and sends the rest, and what libpng refuses,
 * through a memory stream to GDI+, where Render draws it over white. GDI+ has to be running for
 * that second path and for EncodePicture; the libpng path works without it.
 */
#include "TileImage.h"

#include "TilePng.h"

#include <objidl.h>
#include <ole2.h>
#include <string.h>

#include <gdiplus.h>

#include <vector>

#include "GdiplusStart.h"
#include "ZorbHelpers.h"

using namespace Gdiplus;
using namespace Gdiplus::DllExports;

namespace {

// A stream over a copy of the bytes, with spare zero bytes behind them (some decoders read a
// little past a short file's end).
IStream* StreamOver(const unsigned char* bytes, unsigned long length)
{
    HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, length + 1024);
    if (!mem)
        return 0;
    void* p = GlobalLock(mem);
    if (!p) {
        GlobalFree(mem);
        return 0;
    }
    memcpy(p, bytes, length);
    GlobalUnlock(mem);
    IStream* s = 0;
    // TRUE hands the memory to the stream, whose last Release frees it; a failed creation leaves
    // it to be freed here.
    if (CreateStreamOnHGlobal(mem, TRUE, &s) != S_OK) {
        GlobalFree(mem);
        return 0;
    }
    ULARGE_INTEGER size;
    size.QuadPart = length;
    s->SetSize(size);
    return s;
}

bool EncoderOf(const wchar_t* mime, CLSID* out)
{
    UINT count = 0, size = 0;
    if (GdipGetImageEncodersSize(&count, &size) != Ok || size == 0)
        return false;
    // GDI+ puts the strings behind the codec array in the same block, so the buffer takes the
    // reported byte size, not count entries, and must outlive the comparison.
    std::vector<unsigned char> buf(size);
    ImageCodecInfo* codecs = (ImageCodecInfo*)buf.data();
    if (GdipGetImageEncoders(count, size, codecs) != Ok)
        return false;
    for (UINT i = 0; i < count; ++i)
        if (codecs[i].MimeType && wcscmp(codecs[i].MimeType, mime) == 0) {
            *out = codecs[i].Clsid;
            return true;
        }
    return false;
}

}  // namespace

bool TileCodecStart()
{
    return plugkit::StartGdiplus();
}

void TileCodecStop()
{
    plugkit::StopGdiplus();
}

// TileBitmap has no destructor and copies share the handle, so one owner calls this; clearing the
// handle makes a second call on the same object do nothing.
void TileBitmap::Free()
{
    if (bitmap)
        DeleteObject(bitmap);
    bitmap = 0;
    width = height = 0;
}

HBITMAP MakeTileDib(HDC dc, int w, int h, void** bits)
{
    BITMAPINFO bi = TopDownDibInfo(w, h);
    *bits = 0;
    HBITMAP b = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, bits, 0, 0);
    if (b && !*bits) {
        DeleteObject(b);
        b = 0;
    }
    return b;
}

// Draws the decoded image into a white 32-bit DIB section of its size: every pixel format the
// codec reads (indexed ones too) ends up the same.
static HBITMAP Render(GpImage* image, UINT w, UINT h)
{
    void* bits = 0;
    HBITMAP b = MakeTileDib(0, (int)w, (int)h, &bits);
    if (!b)
        return 0;
    memset(bits, 0xFF, (size_t)w * h * 4);
    HDC dc = CreateCompatibleDC(0);
    HGDIOBJ old = SelectObject(dc, b);
    GpGraphics* g = 0;
    bool ok = dc && GdipCreateFromHDC(dc, &g) == Ok && g;
    ok = ok && GdipDrawImageRectI(g, image, 0, 0, (INT)w, (INT)h) == Ok;
    // The graphics goes before its DC, and the bitmap is selected out before the DC is deleted,
    // since GDI does not delete a bitmap that is still selected.
    if (g)
        GdipDeleteGraphics(g);
    SelectObject(dc, old);
    if (dc)
        DeleteDC(dc);
    if (!ok) {
        DeleteObject(b);
        return 0;
    }
    return b;
}

bool DecodeTile(const unsigned char* bytes, unsigned long length, TileBitmap* out)
{
    *out = TileBitmap();
    if (!bytes || length < 8)
        return false;
    // PNG, the form nearly every tile comes in, through libpng: the platform's codec takes
    // several milliseconds a tile. What libpng refuses still goes to the codec.
    if (IsPngFile(bytes, length) && DecodePngTile(bytes, length, out))
        return true;
    if (!plugkit::GdiplusRunning())
        return false;
    IStream* s = StreamOver(bytes, length);
    if (!s)
        return false;
    GpImage* image = 0;
    bool ok = GdipLoadImageFromStream(s, &image) == Ok && image;
    UINT w = 0, h = 0;
    ok = ok && GdipGetImageWidth(image, &w) == Ok && GdipGetImageHeight(image, &h) == Ok && w > 0 && h > 0 &&
         w <= 4096 && h <= 4096;
    HBITMAP hb = ok ? Render(image, w, h) : 0;
    // GDI+ may read from the stream for as long as the image lives, so the image goes first.
    if (image)
        GdipDisposeImage(image);
    s->Release();
    if (!hb)
        return false;
    out->bitmap = hb;
    out->width = (int)w;
    out->height = (int)h;
    return true;
}

std::string EncodePicture(const unsigned long* bgra, int width, int height, const wchar_t* mime)
{
    std::string out;
    CLSID clsid;
    if (!plugkit::GdiplusRunning() || !EncoderOf(mime, &clsid))
        return out;
    GpBitmap* b = 0;
    // The bitmap wraps the caller's pixels without a copy, so they must stay valid until it is
    // disposed. The RGB format ignores the fourth byte, which is 0 in tiles from DecodePngTile and
    // would mean transparent as alpha.
    if (GdipCreateBitmapFromScan0(width, height, width * 4, PixelFormat32bppRGB, (BYTE*)bgra, &b) != Ok)
        return out;
    IStream* s = 0;
    if (CreateStreamOnHGlobal(0, TRUE, &s) == S_OK) {
        if (GdipSaveImageToStream((GpImage*)b, s, &clsid, 0) == Ok) {
            HGLOBAL mem = 0;
            STATSTG st = {};
            // The memory block can be larger than what was written, so the length comes from Stat.
            if (GetHGlobalFromStream(s, &mem) == S_OK && s->Stat(&st, STATFLAG_NONAME) == S_OK) {
                const char* p = (const char*)GlobalLock(mem);
                if (p)
                    out.assign(p, (size_t)st.cbSize.QuadPart);
                GlobalUnlock(mem);
            }
        }
        s->Release();
    }
    GdipDisposeImage((GpImage*)b);
    return out;
}
