// What the card plug-in's tests share: reading back controls and the little byte helpers.
#pragma once

#include <windows.h>

#include <string>

#include "klistview.h"
#include "support.h"

namespace cardtest {

inline std::string U32(UINT32 v)
{
    return std::string((const char*)&v, 4);
}

const auto Text = tolvatest::ItemText;

// The control's own visible style (its parents may be hidden).
inline bool Visible(HWND page, int id)
{
    HWND c = GetDlgItem(page, id);
    return c && (GetWindowLongA(c, GWL_STYLE) & WS_VISIBLE);
}

inline bool Enabled(HWND page, int id)
{
    HWND c = GetDlgItem(page, id);
    return c && IsWindowEnabled(c);
}

inline std::string Cell(KListView& list, int row, const char* column)
{
    return tolvatest::HeaderCell(list, row, column);
}

}  // namespace cardtest
