// Filling and sorting a report list of 10,000 rows of 10 columns (500 with --small), by a text
// column and by a number column, in KListView and in a plain report list view in the same run.
// Prints each time and the ratio list / plain (goal: at most 1.5).
// Then painting the visible rows of a list of 10 and of 120 columns (40 with --small): the
// list's own row drawing against a plain drawing of the same cells, one message for each
// column's width and one for each cell's text (goal: at most 2.5 at every width).
#include "bench.h"
#include "klistview.h"
#include "zorb.h"

#include <windows.h>
#include <commctrl.h>

#include <stdio.h>
#include <string.h>

namespace {

const int kColumns = 10;

void CellText(char* out, int row, int col)
{
    // Column 0 text with repeats and empties, column 1 numbers, the rest mixed.
    unsigned v = (unsigned)(row * 2654435761u + col * 40503u);
    if (col == 0) {
        if (v % 17 == 0)
            out[0] = 0;
        else
            sprintf(out, "Объект %c%c %u", 'A' + v % 26, 'a' + (v / 26) % 26, v % 1000);
    } else if (col == 1) {
        sprintf(out, "%d", (int)(v % 200000) - 100000);
    } else {
        sprintf(out, "%u.%02u", v % 5000, v % 100);
    }
}

struct Plain {
    HWND hwnd;
    int column;
    int numeric;
    int direction;
};

int CALLBACK PlainCompare(LPARAM a, LPARAM b, LPARAM sort)
{
    Plain* p = (Plain*)sort;
    char x[256] = "", y[256] = "";
    LVITEMA it = {};
    it.iSubItem = p->column;
    it.cchTextMax = 256;
    it.pszText = x;
    SendMessageA(p->hwnd, LVM_GETITEMTEXTA, a, (LPARAM)&it);
    it.pszText = y;
    SendMessageA(p->hwnd, LVM_GETITEMTEXTA, b, (LPARAM)&it);
    if (p->numeric) {
        long u = atol(x), v = atol(y);
        return u > v ? p->direction : (u < v ? -p->direction : 0);
    }
    return strcmp(x, y) * p->direction;
}

HWND MakeList(HWND parent)
{
    return CreateWindowA(WC_LISTVIEWA, "", WS_CHILD | LVS_REPORT | LVS_OWNERDRAWFIXED, 0, 0, 600,
                         400, parent, nullptr, GetModuleHandleA(nullptr), nullptr);
}

struct Times {
    double fill, sortText, sortNumber;
};

Times RunPlain(HWND parent, int rows)
{
    Times t = {};
    HWND hwnd = MakeList(parent);
    for (int c = 0; c < kColumns; c++) {
        char name[32];
        sprintf(name, "Колонка %d", c);
        LVCOLUMNA col = {};
        col.mask = LVCF_TEXT | LVCF_WIDTH;
        col.cx = 60;
        col.pszText = name;
        SendMessageA(hwnd, LVM_INSERTCOLUMNA, c, (LPARAM)&col);
    }
    char text[64];
    double start = bench::Now();
    for (int r = 0; r < rows; r++) {
        CellText(text, r, 0);
        LVITEMA it = {};
        it.mask = LVIF_TEXT | LVIF_PARAM;
        it.iItem = r;
        it.pszText = text;
        it.lParam = r;
        int at = (int)SendMessageA(hwnd, LVM_INSERTITEMA, 0, (LPARAM)&it);
        for (int c = 1; c < kColumns; c++) {
            CellText(text, r, c);
            LVITEMA sub = {};
            sub.iSubItem = c;
            sub.pszText = text;
            SendMessageA(hwnd, LVM_SETITEMTEXTA, at, (LPARAM)&sub);
        }
    }
    t.fill = bench::MsSince(start);
    Plain p = {hwnd, 0, 0, 1};
    start = bench::Now();
    SendMessageA(hwnd, LVM_SORTITEMSEX, (WPARAM)&p, (LPARAM)PlainCompare);
    t.sortText = bench::MsSince(start);
    p.column = 1;
    p.numeric = 1;
    start = bench::Now();
    SendMessageA(hwnd, LVM_SORTITEMSEX, (WPARAM)&p, (LPARAM)PlainCompare);
    t.sortNumber = bench::MsSince(start);
    DestroyWindow(hwnd);
    return t;
}

Times RunList(HWND parent, int rows, bool* ordered)
{
    Times t = {};
    KStList table[kColumns];
    memset(table, 0, sizeof table);
    for (int c = 0; c < kColumns; c++) {
        table[c].number = c;
        table[c].column = -1;
        sprintf(table[c].text, "Колонка %d", c);
        table[c].type = c == 1 ? KLV_TYPE_INT : 0;
    }
    KListView* list = new KListView;
    RECT rc = {0, 0, 600, 400};
    list->Create(GetModuleHandleA(nullptr), parent, WS_CHILD | LVS_REPORT | LVS_OWNERDRAWFIXED, rc,
                 WC_LISTVIEWA);
    list->Init(nullptr, nullptr, table, kColumns);
    char text[64];
    double start = bench::Now();
    for (int r = 0; r < rows; r++) {
        CellText(text, r, 0);
        int at = list->InsertItem(text, nullptr, r);
        for (int c = 1; c < kColumns; c++) {
            CellText(text, r, c);
            list->SetItemText(at, c, text);
        }
    }
    t.fill = bench::MsSince(start);
    start = bench::Now();
    list->SetSort(0);
    t.sortText = bench::MsSince(start);
    start = bench::Now();
    list->SetSort(1);
    t.sortNumber = bench::MsSince(start);
    // The number column must now be ascending.
    *ordered = true;
    char prev[64] = "", cur[64] = "";
    for (int r = 0; r < rows; r++) {
        list->GetItemText(r, table[1].text, cur, sizeof cur);
        if (r && atol(prev) > atol(cur))
            *ordered = false;
        strcpy(prev, cur);
    }
    delete list;
    return t;
}

// The visible rows of a list of `columns` columns, painted `repeats` times by the list itself
// and by a plain loop over the same cells.
struct PaintTimes {
    double plain, list;
    int cells;
};

PaintTimes RunPaint(HWND parent, int columns, int repeats)
{
    PaintTimes t = {};
    KStList* table = new KStList[columns];
    memset(table, 0, sizeof(KStList) * columns);
    for (int c = 0; c < columns; c++) {
        table[c].number = c;
        table[c].column = -1;
        sprintf(table[c].text, "Колонка %d", c);
        table[c].alignment = c % 3 == 2 ? 2 : 0;
    }
    KListView* list = new KListView;
    RECT rc = {0, 0, 600, 400};
    list->Create(GetModuleHandleA(nullptr), parent, WS_CHILD | LVS_REPORT | LVS_OWNERDRAWFIXED, rc,
                 WC_LISTVIEWA);
    list->Init(nullptr, nullptr, table, columns);
    for (int c = 0; c < columns; c++)
        SendMessageA(list->m_hWnd, LVM_SETCOLUMNWIDTH, c, 40);
    char text[64];
    int page = (int)SendMessageA(list->m_hWnd, LVM_GETCOUNTPERPAGE, 0, 0) + 1;
    for (int r = 0; r < page; r++) {
        CellText(text, r, 0);
        int at = list->InsertItem(text, nullptr, r);
        for (int c = 1; c < columns; c++) {
            CellText(text, r, c % kColumns);
            list->SetItemText(at, c, text);
        }
    }
    HWND hwnd = list->m_hWnd;
    HDC screen = GetDC(hwnd);
    HDC mem = CreateCompatibleDC(screen);
    HBITMAP bmp = CreateCompatibleBitmap(screen, columns * 40 + 10, 420);
    ReleaseDC(hwnd, screen);
    HGDIOBJ old = SelectObject(mem, bmp);
    SelectObject(mem, (HFONT)SendMessageA(hwnd, WM_GETFONT, 0, 0));
    SetBkMode(mem, TRANSPARENT);

    list->RedrawList(mem);  // the buffers and the column look-ups of the first paint
    double start = bench::Now();
    for (int k = 0; k < repeats; k++) {
        int top = (int)SendMessageA(hwnd, LVM_GETTOPINDEX, 0, 0);
        for (int r = top; r < top + page; r++) {
            RECT cell;
            cell.left = LVIR_BOUNDS;
            SendMessageA(hwnd, LVM_GETITEMRECT, r, (LPARAM)&cell);
            cell.right = cell.left;
            for (int c = 0; c < columns; c++) {
                LVCOLUMNA col = {};
                col.mask = LVCF_WIDTH;
                if (!SendMessageA(hwnd, LVM_GETCOLUMNA, c, (LPARAM)&col))
                    break;
                cell.left = cell.right;
                cell.right = cell.left + col.cx;
                LVITEMA it = {};
                it.iSubItem = c;
                it.pszText = text;
                it.cchTextMax = sizeof text;
                text[0] = 0;
                if (SendMessageA(hwnd, LVM_GETITEMTEXTA, r, (LPARAM)&it) > 0) {
                    RECT in = {cell.left + 2, cell.top, cell.right - 2, cell.bottom};
                    DrawTextA(mem, text, -1, &in,
                              DT_NOPREFIX | DT_NOCLIP | DT_SINGLELINE | DT_VCENTER |
                                  (c % 3 == 2 ? DT_RIGHT : 0));
                    t.cells++;
                }
            }
        }
    }
    t.plain = bench::MsSince(start);
    start = bench::Now();
    for (int k = 0; k < repeats; k++)
        list->RedrawList(mem);
    t.list = bench::MsSince(start);

    SelectObject(mem, old);
    DeleteObject(bmp);
    DeleteDC(mem);
    delete list;
    delete[] table;
    return t;
}

}  // namespace

int main(int argc, char** argv)
{
    bool small = bench::Small(argc, argv);
    int rows = small ? 500 : 10000;
    ZorbStartServices();
    HWND parent = CreateWindowA("STATIC", "", WS_POPUP, 0, 0, 640, 480, nullptr, nullptr,
                                GetModuleHandleA(nullptr), nullptr);
    if (!parent) {
        // Without windows every figure would be the time of messages sent to nobody.
        printf("list_bench: no window could be made (error %lu)\n", GetLastError());
        return 1;
    }
    Times plain = RunPlain(parent, rows);
    bool ordered = false;
    Times list = RunList(parent, rows, &ordered);
    printf("list_bench: %d rows x %d columns\n", rows, kColumns);
    printf("%-16s %12s %12s %8s\n", "", "plain ms", "KListView ms", "ratio");
    printf("%-16s %12.1f %12.1f %8.2f\n", "fill", plain.fill, list.fill, bench::Ratio(list.fill, plain.fill));
    printf("%-16s %12.1f %12.1f %8.2f\n", "sort text", plain.sortText, list.sortText,
           bench::Ratio(list.sortText, plain.sortText));
    printf("%-16s %12.1f %12.1f %8.2f\n", "sort number", plain.sortNumber, list.sortNumber,
           bench::Ratio(list.sortNumber, plain.sortNumber));
    double p = plain.fill + plain.sortText + plain.sortNumber;
    double l = list.fill + list.sortText + list.sortNumber;
    printf("%-16s %12.1f %12.1f %8.2f (goal <= 1.50)\n", "total", p, l, bench::Ratio(l, p));
    const int widths[2] = {10, small ? 40 : 120};
    double worst = 0;
    bool drawn = true;
    for (int w = 0; w < 2; w++) {
        PaintTimes paint = RunPaint(parent, widths[w], small ? 3 : 20);
        char name[32];
        sprintf(name, "paint %d cols", widths[w]);
        double ratio = bench::Ratio(paint.list, paint.plain);
        worst = ratio > worst ? ratio : worst;
        drawn = drawn && paint.cells > 0;
        printf("%-16s %12.1f %12.1f %8.2f (%d cells)\n", name, paint.plain, paint.list, ratio,
               paint.cells);
    }
    printf("%-16s %12s %12s %8.2f (goal <= 2.50)\n", "paint worst", "", "", worst);
    DestroyWindow(parent);
    if (!ordered) {
        printf("list_bench: the number column is not in order after the sort\n");
        return 1;
    }
    if (!drawn) {
        printf("list_bench: the paint drew no cells\n");
        return 1;
    }
    return 0;
}
