/*
 * Builds the fixtures the window tests draw on and look at: a BMP file held in a string, a bitmap
 * whose pixels are read straight from memory, and popup windows that serve as parents. MemBitmap
 * draws through GDI but reads through the pointer it got from CreateDIBSection, so each read
 * flushes GDI first. VisibleHost and OwnHost create the same kind of window and differ in how long
 * it lives.
 */
#include "wnd_support.h"

#include "ZorbHelpers.h"

#include <cstring>

namespace wndtest {

std::string SolidBmp(int width, int height, COLORREF colour)
{
    // Rows are padded to a multiple of four bytes: width 3 needs 9 bytes and gets 12.
    int stride = (width * 3 + 3) & ~3;
    BITMAPFILEHEADER fh;
    BITMAPINFOHEADER ih;
    memset(&fh, 0, sizeof fh);
    memset(&ih, 0, sizeof ih);
    ih.biSize = sizeof ih;
    ih.biWidth = width;
    ih.biHeight = height;
    ih.biPlanes = 1;
    ih.biBitCount = 24;
    ih.biCompression = BI_RGB;
    ih.biSizeImage = stride * height;
    fh.bfType = 0x4D42;
    fh.bfOffBits = sizeof fh + sizeof ih;
    fh.bfSize = fh.bfOffBits + ih.biSizeImage;
    std::string out((const char*)&fh, sizeof fh);
    out.append((const char*)&ih, sizeof ih);
    std::string row(stride, '\0');
    for (int x = 0; x < width; x++) {
        row[x * 3] = (char)GetBValue(colour);
        row[x * 3 + 1] = (char)GetGValue(colour);
        row[x * 3 + 2] = (char)GetRValue(colour);
    }
    for (int y = 0; y < height; y++)
        out += row;
    return out;
}

MemBitmap::MemBitmap(int width, int height, COLORREF fill) : w_(width), h_(height)
{
    BITMAPINFO bi = TopDownDibInfo(width, height);
    void* bits = nullptr;
    dc_ = CreateCompatibleDC(nullptr);
    bmp_ = CreateDIBSection(dc_, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    bits_ = (unsigned*)bits;
    old_ = SelectObject(dc_, bmp_);
    HBRUSH brush = CreateSolidBrush(fill);
    RECT r = {0, 0, width, height};
    FillRect(dc_, &r, brush);
    DeleteObject(brush);
    GdiFlush();
}

MemBitmap::~MemBitmap()
{
    // A bitmap still selected into a DC cannot be deleted, so the old one goes back first.
    SelectObject(dc_, old_);
    DeleteObject(bmp_);
    DeleteDC(dc_);
}

COLORREF MemBitmap::Pixel(int x, int y) const
{
    GdiFlush();
    if (x < 0 || y < 0 || x >= w_ || y >= h_)
        return CLR_INVALID;
    // The DIB keeps red in bits 16 to 23, while a COLORREF keeps it in the lowest byte.
    unsigned v = bits_[y * w_ + x];
    return RGB((v >> 16) & 255, (v >> 8) & 255, v & 255);
}

int MemBitmap::Alpha(int x, int y) const
{
    // The coordinates must lie inside the bitmap; they are not checked as in Pixel.
    GdiFlush();
    return (int)(bits_[y * w_ + x] >> 24);
}

RECT Rect(int left, int top, int right, int bottom)
{
    RECT r = {left, top, right, bottom};
    return r;
}

static HWND MakeHost()
{
    return CreateWindowExA(0, "STATIC", "", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 640,
                           480, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
}

HWND VisibleHost()
{
    static HWND host = nullptr;
    if (!host || !IsWindow(host))
        host = MakeHost();
    return host;
}

OwnHost::OwnHost() : hwnd_(MakeHost()) {}

OwnHost::~OwnHost() { DestroyWindow(hwnd_); }

}  // namespace wndtest
