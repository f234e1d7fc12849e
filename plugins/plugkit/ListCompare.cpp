/*
 * Sorts list rows by the text of their cells. A first call with both rows -1 remembers the list;
 * later calls find the descriptor's column by its header text, read both cells and pass them to
 * CompareCells. The list and the column found are kept in statics shared by all lists, so sorts
 * must not overlap, and the remembering call belongs before each sort.
 */
#include "ListCompare.h"

#include <commctrl.h>
#include <stdlib.h>
#include <string.h>

#include "klistview.h"
#include "packedtime.h"

namespace plugkit {

namespace {

HWND s_list = 0;
const KStList* s_columnOf = 0;  // the descriptor whose column was looked up last
int s_column = -1;

// The list column whose header reads the descriptor's text; -1 none.
int ColumnOf(HWND list, const KStList* d)
{
    HWND header = (HWND)SendMessageA(list, LVM_GETHEADER, 0, 0);
    int n = header ? (int)SendMessageA(header, HDM_GETITEMCOUNT, 0, 0) : 0;
    for (int i = 0; i < n; ++i) {
        char text[256];
        // The first match wins: of two columns with the same header, the lower index is used.
        if (ColumnHeaderText(list, i, text, sizeof text) && strncmp(text, d->text, sizeof d->text) == 0)
            return i;
    }
    return -1;
}

void CellText(HWND list, int row, int column, char* out, int size)
{
    out[0] = 0;
    LVITEMA item;
    memset(&item, 0, sizeof item);
    item.iSubItem = column;
    item.pszText = out;
    item.cchTextMax = size;
    SendMessageA(list, LVM_GETITEMTEXTA, row, (LPARAM)&item);
    out[size - 1] = 0;
}

template <class T>
int Order(T a, T b, int d)
{
    // Comparing instead of subtracting avoids wraparound with unsigned values: 5 against 10 with d
    // = -1 gives 1.
    return a > b ? d : (a < b ? -d : 0);
}

unsigned int DateSeconds(const char* text)
{
    // Text that starts with the day does not sort in time order, so both dates become one number
    // first.
    SYSTEMTIME t = TimeFun::ParseDate(text, 0);
    return TimeFun::GetSeconds2000(t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond);
}

unsigned long Part(const char* text, size_t at)
{
    size_t n = strlen(text);
    return at < n ? (unsigned long)atol(text + at) % 65536 : 0;
}

}  // namespace

bool ColumnHeaderText(HWND list, int column, char* out, int size)
{
    if (!out || size <= 0)
        return false;
    out[0] = 0;
    LVCOLUMNA col;
    memset(&col, 0, sizeof col);
    col.mask = LVCF_TEXT;
    col.pszText = out;
    col.cchTextMax = size;
    bool got = SendMessageA(list, LVM_GETCOLUMNA, column, (LPARAM)&col) != 0;
    out[size - 1] = 0;
    return got;
}

unsigned long TimeTextToSec(const char* text)
{
    if (!text)
        return 0;
    // "01:02:03" gives 3600 + 120 + 3 = 3723; the fixed positions require two-digit hours and
    // minutes.
    return Part(text, 0) * 3600 + Part(text, 3) * 60 + Part(text, 6);
}

int CompareCells(const char* a, const char* b, int kind, int d)
{
    switch (kind) {
    case kSortReal:
        return Order((float)atof(a), (float)atof(b), d);
    case kSortInt:
        return Order(atol(a), atol(b), d);
    case kSortDateTime:
        return Order(DateSeconds(a), DateSeconds(b), d);
    case kSortDuration:
        return Order(TimeTextToSec(a), TimeTextToSec(b), d);
    case kSortText:
        // The direction is left out here: with d = -1, "Ab" against "" still gives -1, while "Ab"
        // against "Cd" turns to 1.
        if (a[0] && !b[0])
            return -1;
        if (!a[0] && b[0])
            return 1;
        if (!a[0])
            return 0;
        return lstrcmpA(a, b) * d;
    default:
        return 0;
    }
}

int CALLBACK ListCompareFunc(LPARAM row1, LPARAM row2, LPARAM descriptor)
{
    if (row1 == -1 && row2 == -1) {
        s_list = (HWND)descriptor;
        // Without this reset, a descriptor used again would keep its old column even if the list
        // or its headers had changed.
        s_columnOf = 0;
        s_column = -1;
        return 0;
    }
    const KStList* d = (const KStList*)descriptor;
    if (!d || !s_list)
        return 0;
    // A sort calls this many times, so the headers are searched only when the descriptor changes;
    // a failed search is remembered too.
    if (d != s_columnOf) {
        s_column = ColumnOf(s_list, d);
        s_columnOf = d;
    }
    if (s_column < 0)
        return 0;
    char a[257], b[257];
    // The rows must be indexes, as LVM_SORTITEMSEX passes them; LVM_SORTITEMS passes item data
    // instead, which would select the wrong cells.
    CellText(s_list, (int)row1, s_column, a, sizeof a);
    CellText(s_list, (int)row2, s_column, b, sizeof b);
    return CompareCells(a, b, d->type, d->direction);
}

}  // namespace plugkit
