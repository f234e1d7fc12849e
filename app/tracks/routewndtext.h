// Small steps the route windows share: the label of a route, the columns of a list and the
// selection of a list row.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <stdio.h>

#include "klistview.h"
#include "marshrut.h"
#include "routefiles.h"

// "<device name>_<number with six digits>", at most 24 characters.
inline void RouteLabel(char* out, size_t size, const Marshrut* r)
{
    char text[64];
    snprintf(text, sizeof(text), "%s_%06lu", r->deviceName, (unsigned long)(DWORD)r->deviceNumber);
    text[24] = 0;
    lstrcpynA(out, text, (int)size);
}

// Gives the row of a report list the focus and the selection.
inline void FocusListRow(HWND list, int row)
{
    LVITEMA item;
    memset(&item, 0, sizeof(item));
    item.stateMask = LVIS_FOCUSED | LVIS_SELECTED;
    item.state = LVIS_FOCUSED | LVIS_SELECTED;
    SendMessageA(list, LVM_SETITEMSTATE, row, (LPARAM)&item);
}

// A column of a route window's report list.
struct RouteListColumn {
    const char* title;
    int width;
};

inline void InsertListColumns(HWND list, const RouteListColumn* columns, int count)
{
    for (int i = 0; i < count; ++i) {
        LVCOLUMNA col;
        memset(&col, 0, sizeof(col));
        col.mask = LVCF_TEXT | LVCF_WIDTH;
        col.pszText = (char*)columns[i].title;
        col.cx = columns[i].width;
        SendMessageA(list, LVM_INSERTCOLUMNA, i, (LPARAM)&col);
    }
}

// The string id and built-in text of a column head of a route window's list.
struct RouteColumnHead {
    UINT id;
    const char* text;
};

// Columns for ListViewDlg::InitList: each cleared, numbered in order, not yet looked up in the
// list and titled by its string (else its built-in text).
inline void MakeRouteColumns(KStList* columns, const RouteColumnHead* heads, int count)
{
    for (int i = 0; i < count; ++i) {
        memset(&columns[i], 0, sizeof(columns[i]));
        columns[i].number = i;
        columns[i].column = -1;
        RouteString(heads[i].id, heads[i].text, columns[i].text, sizeof(columns[i].text));
    }
}
