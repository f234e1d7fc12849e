// What the window tests share: a window that records its handler calls, bitmap files for the
// skin folder, and pixel reading from memory bitmaps.
#pragma once

#include "kwnd.h"

#include <windows.h>

#include <string>
#include <vector>

namespace wndtest {

// One handler call with its decoded arguments.
struct Call {
    std::string name;
    long long a, b, c, d;
};

// A 24-bit bottom-up BMP file of one colour.
std::string SolidBmp(int width, int height, COLORREF colour);

// A 32-bit top-down memory bitmap selected into its own DC, filled with one colour.
class MemBitmap {
public:
    MemBitmap(int width, int height, COLORREF fill);
    ~MemBitmap();
    MemBitmap(const MemBitmap&) = delete;
    MemBitmap& operator=(const MemBitmap&) = delete;
    HDC dc() const { return dc_; }
    COLORREF Pixel(int x, int y) const;  // RGB of the pixel
    int Alpha(int x, int y) const;

private:
    HDC dc_;
    HBITMAP bmp_;
    HGDIOBJ old_;
    unsigned* bits_;
    int w_, h_;
};

RECT Rect(int left, int top, int right, int bottom);

// A visible top-level window at (0, 0), 640 x 480: windows that must be seen are made its
// children, since Wine takes seconds to hide each top-level window. The program-wide one is
// for the custom-look copy of the test program, which runs nothing else.
HWND VisibleHost();

// A visible host of its own, destroyed with the object, for tests that share the program.
class OwnHost {
public:
    OwnHost();
    ~OwnHost();
    OwnHost(const OwnHost&) = delete;
    OwnHost& operator=(const OwnHost&) = delete;
    HWND hwnd() const { return hwnd_; }

private:
    HWND hwnd_;
};

}  // namespace wndtest
