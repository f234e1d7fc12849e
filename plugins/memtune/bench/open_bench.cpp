// Opening the memory editor with a full extended block (the four calibration tables: 2,560 list
// rows and four plots, the five field pages beside them) against filling list views of the same
// size with the same rows directly (drawing off, then on), measured in the same run.
// Goal: the dialog within 1.5x the plain fill. The tables page alone (made, shown and painted
// with its lists and plots) is printed beside it: the part of the dialog that the plain fill
// stands for; the rest is the field pages' controls.
#include "bench.h"
#include "MemPages.h"

#include <windows.h>
#include <commctrl.h>

#include <stdio.h>
#include <string.h>

#include <vector>

namespace {

const int kLengths[GAUGE_TABLES] = {256, 1024, 1024, 256};

struct Blocks {
    std::vector<BYTE> image = std::vector<BYTE>(1024, 0);
    std::vector<BYTE> ext = std::vector<BYTE>(7168, 0);
    std::vector<BYTE> key = std::vector<BYTE>(8, 0);
    Blocks()
    {
        memcpy(image.data() + 288, "BENCH", 5);
        for (int t = 0; t < GAUGE_TABLES; ++t)
            image[992 + t] = (BYTE)(t + 1);
        bench::Random r(7);
        for (size_t i = 0x1000; i < ext.size(); ++i)
            ext[i] = (BYTE)r.Next();
    }
    MemBlocks Of()
    {
        return {image.data(), (WORD)image.size(), key.data(), (WORD)key.size(), key.data(), (WORD)key.size(),
                ext.data(), (WORD)ext.size()};
    }
};

void Pump()
{
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&m);
        DispatchMessageA(&m);
    }
}

// A dialog made (by make), shown and painted once, then closed: milliseconds from start.
template <class Make>
double ShownOnce(KDialog& dlg, double start, Make make)
{
    if (!make())
        return -1;
    ShowWindow(dlg.m_hWnd, SW_SHOW);
    UpdateWindow(dlg.m_hWnd);
    Pump();
    double ms = bench::MsSince(start);
    DestroyWindow(dlg.m_hWnd);
    Pump();
    return ms;
}

// The editor: milliseconds.
double OpenDialog(HWND owner, Blocks& b)
{
    double start = bench::Now();
    DlgMain dlg(GetModuleHandleA(nullptr), 3);
    dlg.SetBlocks(b.Of());
    return ShownOnce(dlg, start, [&] { return dlg.CreateDlg(GetModuleHandleA(nullptr), owner, IDD_MEMTUNE_MAIN); });
}

// The tables page alone: milliseconds.
double OpenTablesPage(HWND owner, Blocks& b)
{
    double start = bench::Now();
    DlgProperties5 page;
    page.SetBlocks(b.Of());
    return ShownOnce(page, start, [&] { return page.CreateDlg(GetModuleHandleA(nullptr), owner, MEMPAGE_TABLES); });
}

// Four list views with the page's two columns, filled with the same rows: milliseconds.
double FillLists(HWND owner, const GaugeTableSet& set)
{
    double start = bench::Now();
    HWND lists[GAUGE_TABLES];
    char value[16], index[16];
    for (int t = 0; t < GAUGE_TABLES; ++t) {
        lists[t] = CreateWindowExA(WS_EX_CLIENTEDGE, WC_LISTVIEWA, "", WS_CHILD | WS_VISIBLE | LVS_REPORT,
                                   10 + 170 * t, 200, 160, 150, owner, nullptr, nullptr, nullptr);
        SendMessageA(lists[t], LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
        const char* titles[2] = {"Литры", "Датчик"};
        for (int c = 0; c < 2; ++c) {
            LVCOLUMNA column = {};
            column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
            column.fmt = LVCFMT_LEFT;
            column.cx = 50;
            column.pszText = (char*)titles[c];
            SendMessageA(lists[t], LVM_INSERTCOLUMNA, c, (LPARAM)&column);
        }
        SendMessageA(lists[t], WM_SETREDRAW, FALSE, 0);
        const std::vector<WORD>& table = set.tables[t];
        for (size_t i = 0; i < table.size(); ++i) {
            snprintf(value, sizeof value, "%d", table[i] * set.multipliers[t]);
            snprintf(index, sizeof index, "%d", (int)i);
            LVITEMA item = {};
            item.mask = LVIF_TEXT | LVIF_PARAM;
            item.iItem = (int)i;
            item.pszText = value;
            item.lParam = (LPARAM)i;
            int row = (int)SendMessageA(lists[t], LVM_INSERTITEMA, 0, (LPARAM)&item);
            item.iItem = row;
            item.iSubItem = 1;
            item.mask = LVIF_TEXT;
            item.pszText = index;
            SendMessageA(lists[t], LVM_SETITEMA, 0, (LPARAM)&item);
        }
        SendMessageA(lists[t], WM_SETREDRAW, TRUE, 0);
        InvalidateRect(lists[t], nullptr, TRUE);
    }
    UpdateWindow(owner);
    Pump();
    double ms = bench::MsSince(start);
    for (HWND l : lists)
        DestroyWindow(l);
    Pump();
    return ms;
}

}  // namespace

int main(int argc, char** argv)
{
    INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_LISTVIEW_CLASSES | ICC_TAB_CLASSES | ICC_BAR_CLASSES};
    InitCommonControlsEx(&icc);
    int runs = bench::Small(argc, argv) ? 2 : 7;
    HWND owner = CreateWindowExA(0, "STATIC", "", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 800, 600, nullptr,
                                 nullptr, nullptr, nullptr);
    Blocks b;
    GaugeTableSet set;
    UnpackGauges(b.image.data(), b.ext.data(), &set);
    int rows = 0;
    for (int t = 0; t < GAUGE_TABLES; ++t)
        rows += kLengths[t];
    std::vector<double> dialog, page, plain;
    for (int k = 0; k < runs; ++k) {
        plain.push_back(FillLists(owner, set));
        dialog.push_back(OpenDialog(owner, b));
        page.push_back(OpenTablesPage(owner, b));
    }
    double d = bench::Median(dialog), t = bench::Median(page), p = bench::Median(plain);
    printf("memory editor with %d calibration rows and four plots: %7.1f ms (median of %d)\n", rows, d, runs);
    printf("its tables page alone, shown:                          %7.1f ms\n", t);
    printf("the same rows into four plain list views:              %7.1f ms\n", p);
    printf("ratio dialog / plain %.2f (goal: at most 1.5), tables page / plain %.2f\n", bench::Ratio(d, p),
           bench::Ratio(t, p));
    DestroyWindow(owner);
    return d > 0 && t > 0 && p > 0 ? 0 : 1;
}
