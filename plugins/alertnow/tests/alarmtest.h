// Small helpers of the alarm window's tests: the texts of a tab strip, and the memory picture
// to let a window draw into and read back.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <string>
#include <vector>

#include "memorypicture.h"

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
using tolvatest::MemoryPicture;
