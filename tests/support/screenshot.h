// Pictures of windows saved by tests, one output folder per test.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace tolvatest {

// "<TOLVA_TEST_OUT or the test program's folder\out>\<suite>.<test>\", made when missing.
std::string TestOutputDir();
// The window's picture as it is on the screen (its client area) written as a PNG into the
// test's output folder under name; the full path, or "" when it could not be taken or written.
std::string SaveWindowPicture(HWND hwnd, const std::string& name);
// The same for width x height pixels of a DC (a memory picture) from its top left.
std::string SavePicture(HDC dc, int width, int height, const std::string& name);

// The window's client area as it is on the screen, top-down rows of width x height pixels
// (COLORREF values); false when it could not be read.
bool ReadWindowPixels(HWND hwnd, int* width, int* height, std::vector<COLORREF>* pixels);

}  // namespace tolvatest
