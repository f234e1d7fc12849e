// A report list of 10,000 rows of 10 columns (500 with --small), visible, against the fastest
// ways the platform has, all measured in the same run:
//   baselines: a plain list filled row by row with WM_SETREDRAW off then on (and its first
//   paint), a plain owner-data list (the count set, the cells given on request) and a plain
//   std::sort of the same keys plus one invalidation and paint;
//   KListView filled through its fill scope (goal: within 1.5x the plain fill with drawing off),
//   its first paint (goal: within 1.5x the plain list's), an owner-data KListView filled and
//   re-sorted (re-sort goal: within 2x the plain sort).
// Then painting the visible rows of a list of 10 and of 120 columns (40 with --small): the
// list's own row drawing against a plain drawing of the same cells (goal: at most 2.5).
#include "bench.h"
#include "klistview.h"
#include "zorb.h"

#include <windows.h>
#include <commctrl.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

const int kColumns = 10;

int NumberOf(int row)
{
    unsigned v = (unsigned)(row * 2654435761u + 40503u);
    return (int)(v % 200000) - 100000;
}

void MakeCell(char* out, size_t size, int row, int col)
{
    // Column 0 text with repeats and empties, column 1 numbers, the rest mixed.
    unsigned v = (unsigned)(row * 2654435761u + col * 40503u);
    if (col == 0) {
        if (v % 17 == 0)
            out[0] = 0;
        else
            snprintf(out, size, "Объект %c%c %u", 'A' + v % 26, 'a' + (v / 26) % 26, v % 1000);
    } else if (col == 1) {
        snprintf(out, size, "%d", NumberOf(row));
    } else {
        snprintf(out, size, "%u.%02u", v % 5000, v % 100);
    }
}

// An owner-data KListView over generated rows: order[p] is the row shown at position p.
class OwnerRows : public KListView {
public:
    std::vector<int> order;
    int OwnerCellText(int row, unsigned long number, char* buffer, unsigned long size) override
    {
        MakeCell(buffer, size, order[(size_t)row], (int)number);
        return (int)strlen(buffer);
    }
    LPARAM OwnerRowParam(int row) override { return order[(size_t)row]; }
    void OwnerReorder(const int* to, int count) override
    {
        std::vector<int> next((size_t)count);
        for (int p = 0; p < count; p++)
            next[(size_t)p] = order[(size_t)to[p]];
        order.swap(next);
    }
};

KListView* g_list = nullptr;  // the list whose rows the host forwards for drawing
HWND g_plainOwner = nullptr;  // the plain owner-data list the host answers for

LRESULT CALLBACK HostProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_DRAWITEM && g_list) {
        DRAWITEMSTRUCT* dis = (DRAWITEMSTRUCT*)lParam;
        if (dis->hwndItem == g_list->m_hWnd) {
            SendMessageA(g_list->m_hWnd, KWM_DRAWITEM, (WPARAM)dis, 0);
            return TRUE;
        }
    }
    if (message == WM_NOTIFY) {
        NMHDR* nmh = (NMHDR*)lParam;
        LRESULT answer = 0;
        if (g_list && g_list->AnswerNotify(nmh, &answer))
            return answer;
        if (nmh->hwndFrom == g_plainOwner && nmh->code == LVN_GETDISPINFOA) {
            LVITEMA& item = ((NMLVDISPINFOA*)nmh)->item;
            if ((item.mask & LVIF_TEXT) && item.pszText && item.cchTextMax > 0)
                MakeCell(item.pszText, (size_t)item.cchTextMax, item.iItem, item.iSubItem);
            return 0;
        }
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

void AddColumns(HWND hwnd)
{
    for (int c = 0; c < kColumns; c++) {
        char name[32];
        snprintf(name, sizeof name, "Колонка %d", c);
        LVCOLUMNA col = {};
        col.mask = LVCF_TEXT | LVCF_WIDTH;
        col.cx = 60;
        col.pszText = name;
        SendMessageA(hwnd, LVM_INSERTCOLUMNA, c, (LPARAM)&col);
    }
}

HWND MakePlain(HWND parent, DWORD style)
{
    HWND hwnd = CreateWindowA(WC_LISTVIEWA, "", WS_CHILD | WS_VISIBLE | LVS_REPORT | style, 0, 0,
                              600, 400, parent, nullptr, GetModuleHandleA(nullptr), nullptr);
    AddColumns(hwnd);
    UpdateWindow(hwnd);
    return hwnd;
}

// Milliseconds of the paint of what is invalid in the window.
double PaintMs(HWND hwnd)
{
    double start = bench::Now();
    UpdateWindow(hwnd);
    return bench::MsSince(start);
}

struct Fill {
    double fill, paint;
};

Fill RunPlainLocked(HWND parent, int rows)
{
    HWND hwnd = MakePlain(parent, 0);
    char text[64];
    double start = bench::Now();
    SendMessageA(hwnd, WM_SETREDRAW, FALSE, 0);
    for (int r = 0; r < rows; r++) {
        MakeCell(text, sizeof text, r, 0);
        LVITEMA it = {};
        it.mask = LVIF_TEXT | LVIF_PARAM;
        it.iItem = r;
        it.pszText = text;
        it.lParam = r;
        int at = (int)SendMessageA(hwnd, LVM_INSERTITEMA, 0, (LPARAM)&it);
        for (int c = 1; c < kColumns; c++) {
            MakeCell(text, sizeof text, r, c);
            LVITEMA sub = {};
            sub.iSubItem = c;
            sub.pszText = text;
            SendMessageA(hwnd, LVM_SETITEMTEXTA, at, (LPARAM)&sub);
        }
    }
    SendMessageA(hwnd, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(hwnd, nullptr, TRUE);
    Fill f = {bench::MsSince(start), PaintMs(hwnd)};
    DestroyWindow(hwnd);
    return f;
}

Fill RunPlainOwner(HWND parent, int rows)
{
    HWND hwnd = MakePlain(parent, LVS_OWNERDATA);
    g_plainOwner = hwnd;
    double start = bench::Now();
    SendMessageA(hwnd, LVM_SETITEMCOUNT, rows, LVSICF_NOSCROLL);
    InvalidateRect(hwnd, nullptr, TRUE);
    Fill f = {bench::MsSince(start), PaintMs(hwnd)};
    g_plainOwner = nullptr;
    DestroyWindow(hwnd);
    return f;
}

// A plain sort of the owner's keys (the numbers of column 1), then one invalidation and paint.
double RunPlainSort(HWND parent, int rows)
{
    HWND hwnd = MakePlain(parent, LVS_OWNERDATA);
    g_plainOwner = hwnd;
    SendMessageA(hwnd, LVM_SETITEMCOUNT, rows, LVSICF_NOSCROLL);
    UpdateWindow(hwnd);
    std::vector<std::pair<int, int>> keys((size_t)rows);
    double start = bench::Now();
    for (int r = 0; r < rows; r++)
        keys[(size_t)r] = std::make_pair(NumberOf(r), r);
    std::stable_sort(keys.begin(), keys.end(),
                     [](const std::pair<int, int>& a, const std::pair<int, int>& b) { return a.first < b.first; });
    InvalidateRect(hwnd, nullptr, TRUE);
    UpdateWindow(hwnd);
    double ms = bench::MsSince(start);
    g_plainOwner = nullptr;
    DestroyWindow(hwnd);
    return ms;
}

struct ListTimes {
    double fill, paint, sort;
    bool ordered;
};

void MakeTable(KStList* table)
{
    memset(table, 0, sizeof(KStList) * kColumns);
    for (int c = 0; c < kColumns; c++) {
        table[c].number = c;
        table[c].column = -1;
        snprintf(table[c].text, sizeof table[c].text, "Колонка %d", c);
        table[c].type = c == 1 ? KLV_TYPE_INT : 0;
    }
}

bool NumbersAscend(KListView* list, KStList* table, int rows)
{
    char prev[64] = "", cur[64] = "";
    for (int r = 0; r < rows; r++) {
        list->GetItemText(r, table[1].text, cur, sizeof cur);
        if (r && atol(prev) > atol(cur))
            return false;
        strcpy(prev, cur);
    }
    return true;
}

// After a fill: the first paint, a re-sort by the number column with its paint, the order
// checked; the list is deleted.
void PaintAndSort(KListView* list, KStList* table, int rows, ListTimes* t)
{
    t->paint = PaintMs(list->m_hWnd);
    double start = bench::Now();
    list->SetSort(1);
    UpdateWindow(list->m_hWnd);
    t->sort = bench::MsSince(start);
    t->ordered = NumbersAscend(list, table, rows);
    g_list = nullptr;
    delete list;
}

void CreateList(KListView* list, HWND parent, DWORD style, KStList* table)
{
    RECT rc = {0, 0, 600, 400};
    list->Create(GetModuleHandleA(nullptr), parent,
                 WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_OWNERDRAWFIXED | style, rc, WC_LISTVIEWA);
    list->Init(nullptr, nullptr, table, kColumns);
    g_list = list;
    UpdateWindow(list->m_hWnd);
}

// KListView holding its rows in the control, filled through its fill scope.
ListTimes RunList(HWND parent, int rows)
{
    ListTimes t = {};
    KStList table[kColumns];
    MakeTable(table);
    KListView* list = new KListView;
    CreateList(list, parent, 0, table);
    char text[64];
    double start = bench::Now();
    {
        KListView::FillScope fill(list);
        for (int r = 0; r < rows; r++) {
            MakeCell(text, sizeof text, r, 0);
            int at = list->InsertItem(text, nullptr, r);
            for (int c = 1; c < kColumns; c++) {
                MakeCell(text, sizeof text, r, c);
                list->SetItemText(at, c, text);
            }
        }
    }
    t.fill = bench::MsSince(start);
    PaintAndSort(list, table, rows, &t);
    return t;
}

// KListView in owner data over the same rows.
ListTimes RunOwnerList(HWND parent, int rows)
{
    ListTimes t = {};
    KStList table[kColumns];
    MakeTable(table);
    OwnerRows* list = new OwnerRows;
    CreateList(list, parent, LVS_OWNERDATA, table);
    double start = bench::Now();
    {
        KListView::FillScope fill(list);
        list->order.resize((size_t)rows);
        for (int r = 0; r < rows; r++)
            list->order[(size_t)r] = r;
        list->SetRowCount(rows);
    }
    t.fill = bench::MsSince(start);
    PaintAndSort(list, table, rows, &t);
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
        snprintf(table[c].text, sizeof table[c].text, "Колонка %d", c);
        table[c].alignment = c % 3 == 2 ? 2 : 0;
    }
    KListView* list = new KListView;
    RECT rc = {0, 0, 600, 400};
    list->Create(GetModuleHandleA(nullptr), parent, WS_CHILD | LVS_REPORT | LVS_OWNERDRAWFIXED, rc,
                 WC_LISTVIEWA);
    list->Init(nullptr, nullptr, table, columns);
    char text[64];
    int page = (int)SendMessageA(list->m_hWnd, LVM_GETCOUNTPERPAGE, 0, 0) + 1;
    {
        KListView::FillScope fill(list);
        for (int c = 0; c < columns; c++)
            SendMessageA(list->m_hWnd, LVM_SETCOLUMNWIDTH, c, 40);
        for (int r = 0; r < page; r++) {
            MakeCell(text, sizeof text, r, 0);
            int at = list->InsertItem(text, nullptr, r);
            for (int c = 1; c < columns; c++) {
                MakeCell(text, sizeof text, r, c % kColumns);
                list->SetItemText(at, c, text);
            }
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

void Line(const char* name, double base, double ms, const char* goal, double limit)
{
    double ratio = bench::Ratio(ms, base);
    if (goal)
        printf("%-26s %12.1f %12.1f %8.2f (goal <= %.2f: %s, %s)\n", name, base, ms, ratio, limit,
               goal, ratio <= limit ? "met" : "not met");
    else
        printf("%-26s %12.1f %12.1f %8.2f\n", name, base, ms, ratio);
}

}  // namespace

int main(int argc, char** argv)
{
    bool small = bench::Small(argc, argv);
    int rows = small ? 500 : 10000;
    ZorbStartServices();
    WNDCLASSA wc = {};
    wc.lpfnWndProc = HostProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.lpszClassName = "ListBenchHost";
    RegisterClassA(&wc);
    HWND parent = CreateWindowA("ListBenchHost", "", WS_POPUP | WS_VISIBLE, 0, 0, 640, 480, nullptr,
                                nullptr, GetModuleHandleA(nullptr), nullptr);
    if (!parent) {
        // Without windows every figure would be the time of messages sent to nobody.
        printf("list_bench: no window could be made (error %lu)\n", GetLastError());
        return 1;
    }
    UpdateWindow(parent);
    // Each figure is the best of its runs, the runs of every kind taken in turn so that a busy
    // moment of the machine does not fall on one kind alone.
    const int runs = small ? 1 : 3;
    Fill locked = {}, owner = {};
    double sort = 0;
    ListTimes list = {}, ownerList = {};
    list.ordered = ownerList.ordered = true;
    auto least = [](double* best, double v, int k) { *best = k == 0 || v < *best ? v : *best; };
    for (int k = 0; k < runs; k++) {
        Fill f = RunPlainLocked(parent, rows);
        least(&locked.fill, f.fill, k);
        least(&locked.paint, f.paint, k);
        f = RunPlainOwner(parent, rows);
        least(&owner.fill, f.fill, k);
        least(&owner.paint, f.paint, k);
        least(&sort, RunPlainSort(parent, rows), k);
        for (ListTimes* best : {&list, &ownerList}) {
            ListTimes t = best == &list ? RunList(parent, rows) : RunOwnerList(parent, rows);
            least(&best->fill, t.fill, k);
            least(&best->paint, t.paint, k);
            least(&best->sort, t.sort, k);
            best->ordered = best->ordered && t.ordered;
        }
    }

    printf("list_bench: %d rows x %d columns, the list visible, best of %d runs\n", rows, kColumns, runs);
    printf("baseline: plain fill, WM_SETREDRAW off then on  %10.1f ms, its first paint %.1f ms\n",
           locked.fill, locked.paint);
    printf("baseline: plain owner-data fill                  %10.1f ms, its first paint %.1f ms\n",
           owner.fill, owner.paint);
    printf("baseline: std::sort of the keys, one invalidation %9.1f ms (with its paint)\n", sort);
    printf("%-26s %12s %12s %8s\n", "", "baseline ms", "KListView ms", "ratio");
    Line("fill (fill scope)", locked.fill, list.fill, "the plain fill, drawing off", 1.5);
    Line("first paint", locked.paint, list.paint, "the plain list's", 1.5);
    Line("re-sort number", sort, list.sort, "std::sort + invalidation", 2.0);
    Line("owner-data fill", owner.fill, ownerList.fill, nullptr, 0);
    Line("owner-data first paint", locked.paint, ownerList.paint, "the plain list's", 1.5);
    Line("owner-data re-sort", sort, ownerList.sort, "std::sort + invalidation", 2.0);

    const int widths[2] = {10, small ? 40 : 120};
    double worst = 0;
    bool drawn = true;
    for (int w = 0; w < 2; w++) {
        PaintTimes paint = RunPaint(parent, widths[w], small ? 3 : 20);
        char name[32];
        snprintf(name, sizeof name, "paint %d cols", widths[w]);
        double ratio = bench::Ratio(paint.list, paint.plain);
        worst = ratio > worst ? ratio : worst;
        drawn = drawn && paint.cells > 0;
        printf("%-26s %12.1f %12.1f %8.2f (%d cells)\n", name, paint.plain, paint.list, ratio,
               paint.cells);
    }
    printf("%-26s %12s %12s %8.2f (goal <= 2.50)\n", "paint worst", "", "", worst);
    DestroyWindow(parent);
    if (!list.ordered || !ownerList.ordered) {
        printf("list_bench: the number column is not in order after the sort\n");
        return 1;
    }
    if (!drawn) {
        printf("list_bench: the paint drew no cells\n");
        return 1;
    }
    return 0;
}
