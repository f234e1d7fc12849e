/*
 * Turns window or DC contents into PNG files or pixel arrays for tests. Both ways go through
 * ReadDc, which copies the pixels into a bitmap of its own and reorders them to RGB; WritePng then
 * stores them, or ReadWindowPixels packs them into COLORREF values. SaveWindowPicture reads the
 * window's own DC, while ReadWindowPixels reads the screen, so there a window lying on top shows
 * up in the result.
 */
#include "screenshot.h"

#include <gtest/gtest.h>
#include <png.h>
#include <stdio.h>

#include <vector>

namespace tolvatest {

namespace {

void MakeFolders(const std::string& path)
{
    // Starts after a drive root such as "C:\" and makes one folder per backslash, so the path must
    // end in one for its last folder to be made. Folders that exist are left as they are.
    for (size_t i = 3; i < path.size(); ++i)
        if (path[i] == '\\')
            CreateDirectoryA(path.substr(0, i).c_str(), nullptr);
}

// Top-down rows of RGB bytes of w x h pixels of the DC from (x, y).
bool ReadDc(HDC from, int w, int h, std::vector<unsigned char>* rgb, int x = 0, int y = 0)
{
    if (!from || w <= 0 || h <= 0)
        return false;
    HDC mem = CreateCompatibleDC(from);
    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = w;
    // A negative height makes the bitmap top-down, so row 0 is the top one.
    bi.bmiHeader.biHeight = -h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP bmp = CreateDIBSection(from, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    bool ok = bmp && bits;
    if (ok) {
        HGDIOBJ old = SelectObject(mem, bmp);
        ok = BitBlt(mem, 0, 0, w, h, from, x, y, SRCCOPY) != 0;
        // GDI may batch drawing calls; the flush makes sure the copy is done before the bits are
        // read directly.
        GdiFlush();
        const unsigned char* p = (const unsigned char*)bits;
        rgb->resize((size_t)w * h * 3);
        // The bitmap holds 4 bytes per pixel in the order blue, green, red, unused. For pixel 1,
        // red comes from byte 6 and goes to rgb[3].
        for (size_t i = 0, n = (size_t)w * h; ok && i < n; ++i) {
            (*rgb)[i * 3] = p[i * 4 + 2];
            (*rgb)[i * 3 + 1] = p[i * 4 + 1];
            (*rgb)[i * 3 + 2] = p[i * 4];
        }
        // The bitmap must be out of the DC before DeleteObject can delete it.
        SelectObject(mem, old);
    }
    if (bmp)
        DeleteObject(bmp);
    DeleteDC(mem);
    return ok;
}

bool WritePng(const std::string& path, int w, int h, const std::vector<unsigned char>& rgb)
{
    FILE* f = fopen(path.c_str(), "wb");
    if (!f)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    bool ok = false;
    // An error inside libpng jumps back to this setjmp with a nonzero value, which skips the
    // block. As ok is set only after png_write_end, it is then still false, and the cleanup below
    // runs either way.
    if (png && info && !setjmp(png_jmpbuf(png))) {
        png_init_io(png, f);
        png_set_IHDR(png, info, (png_uint_32)w, (png_uint_32)h, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (int y = 0; y < h; ++y)
            png_write_row(png, (png_const_bytep)&rgb[(size_t)y * w * 3]);
        png_write_end(png, nullptr);
        ok = true;
    }
    png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
    fclose(f);
    return ok;
}

}  // namespace

std::string TestOutputDir()
{
    char base[MAX_PATH];
    DWORD n = GetEnvironmentVariableA("TOLVA_TEST_OUT", base, sizeof base);
    std::string dir;
    // The length is 0 for an unset variable and at least the buffer size for one that does not
    // fit; both lead to the default folder.
    if (n && n < sizeof base) {
        dir = base;
    } else {
        n = GetModuleFileNameA(nullptr, base, sizeof base);
        dir = n && n < sizeof base ? std::string(base, n) : std::string(".\\x");
        dir = dir.substr(0, dir.find_last_of("\\/") + 1) + "out";
    }
    if (dir.empty() || (dir.back() != '\\' && dir.back() != '/'))
        dir += '\\';
    const ::testing::TestInfo* t = ::testing::UnitTest::GetInstance()->current_test_info();
    // Outside a running test there is no test info, and the base folder itself is used.
    if (t)
        dir += std::string(t->test_suite_name()) + "." + t->name() + "\\";
    // MakeFolders splits only at backslashes. Parameterized test names contain slashes, so
    // "Paint.Line/0" becomes folder Paint.Line with folder 0 in it.
    for (char& c : dir)
        if (c == '/')
            c = '\\';
    MakeFolders(dir);
    return dir;
}

std::string SavePicture(HDC dc, int width, int height, const std::string& name)
{
    std::vector<unsigned char> rgb;
    if (!ReadDc(dc, width, height, &rgb))
        return std::string();
    std::string path = TestOutputDir() + name;
    return WritePng(path, width, height, rgb) ? path : std::string();
}

std::string SaveWindowPicture(HWND hwnd, const std::string& name)
{
    RECT c;
    if (!IsWindow(hwnd) || !GetClientRect(hwnd, &c))
        return std::string();
    // Has a pending repaint done now, so the picture does not show outdated content.
    UpdateWindow(hwnd);
    HDC dc = GetDC(hwnd);
    std::string path = SavePicture(dc, c.right, c.bottom, name);
    ReleaseDC(hwnd, dc);
    return path;
}

bool ReadWindowPixels(HWND hwnd, int* width, int* height, std::vector<COLORREF>* pixels)
{
    RECT c;
    if (!IsWindow(hwnd) || !GetClientRect(hwnd, &c))
        return false;
    // From the screen: a window of another process has nothing to read through its own DC.
    POINT at = {0, 0};
    ClientToScreen(hwnd, &at);
    HDC screen = GetDC(nullptr);
    std::vector<unsigned char> rgb;
    bool ok = ReadDc(screen, c.right, c.bottom, &rgb, at.x, at.y);
    ReleaseDC(nullptr, screen);
    if (!ok)
        return false;
    *width = c.right;
    *height = c.bottom;
    // Pixel (x, y) ends up at index y * width + x. The outputs are touched only after a successful
    // read.
    pixels->resize((size_t)c.right * c.bottom);
    for (size_t i = 0; i < pixels->size(); ++i)
        (*pixels)[i] = RGB(rgb[i * 3], rgb[i * 3 + 1], rgb[i * 3 + 2]);
    return true;
}

}  // namespace tolvatest
