// Small helpers of the alarm window's tests: the texts of a tab strip, and a memory bitmap to
// let a window draw into and read back.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <string>
#include <vector>

inline std::vector<std::string> TabTexts(HWND tabs)
{
    std::vector<std::string> out;
    int n = TabCtrl_GetItemCount(tabs);
    for (int i = 0; i < n; ++i) {
        char text[96] = "";
        TCITEMA item = {};
        item.mask = TCIF_TEXT;
        item.pszText = text;
        item.cchTextMax = sizeof text;
        SendMessageA(tabs, TCM_GETITEMA, i, (LPARAM)&item);
        out.push_back(text);
    }
    return out;
}

// A memory device context with a bitmap of the screen's format, width x height.
struct MemoryPicture {
    MemoryPicture(int width, int height)
    {
        HDC screen = GetDC(0);
        dc = CreateCompatibleDC(screen);
        bitmap = CreateCompatibleBitmap(screen, width, height);
        ReleaseDC(0, screen);
        old = SelectObject(dc, bitmap);
    }
    ~MemoryPicture()
    {
        SelectObject(dc, old);
        DeleteObject(bitmap);
        DeleteDC(dc);
    }
    MemoryPicture(const MemoryPicture&) = delete;
    MemoryPicture& operator=(const MemoryPicture&) = delete;
    COLORREF At(int x, int y) const { return GetPixel(dc, x, y); }

    HDC dc;
    HBITMAP bitmap;
    HGDIOBJ old;
};
