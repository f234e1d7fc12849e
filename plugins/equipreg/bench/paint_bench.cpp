// Painting a full screen of the machinery register: 5,000 records in the register's window
// (its rows coloured by whether a device is installed) beside a list of the same texts without
// colours, both 1280 x 1024, in the same run. Prints both times per full paint and their ratio
// (goal: within 1.5 x; the colour of a row is looked up once per fill, not asked at each paint).
#include <windows.h>
#include <commctrl.h>

#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "MachineryWnd.h"
#include "bench.h"
#include "klistview.h"

namespace {

std::vector<MachineryRecord> Records(int n)
{
    std::vector<MachineryRecord> v((size_t)n);
    for (int i = 0; i < n; ++i) {
        MachineryRecord& r = v[(size_t)i];
        memset(&r, 0, sizeof r);
        r.id = i + 1;
        snprintf(r.name, sizeof r.name, "BZ_%05d", i + 1);
        snprintf(r.text, sizeof r.text, "Бензовоз номер %d", i + 1);
        r.inventory = 1000 + (UINT32)i;
        snprintf(r.plate, sizeof r.plate, "A%03dMP77", i % 1000);
        if (i % 3) {
            snprintf(r.device, sizeof r.device, "Борт%04d", i);
            r.number = 100000 + (UINT32)i;
        }
        r.deviceId = i + 1;
        r.mounting = 1;
    }
    return v;
}

std::string ListCellText(HWND list, int row, int column)
{
    char text[300] = "";
    LVITEMA item = {};
    item.iSubItem = column;
    item.pszText = text;
    item.cchTextMax = sizeof text;
    SendMessageA(list, LVM_GETITEMTEXTA, row, (LPARAM)&item);
    return text;
}

// The plain list's owner: hands the rows' drawing to the list, as the register's window does.
KListView* g_plain = nullptr;
LRESULT CALLBACK PlainOwner(HWND w, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_DRAWITEM && g_plain && g_plain->m_hWnd)
        return SendMessageA(g_plain->m_hWnd, KWM_DRAWITEM, (WPARAM)lParam, 0);
    return DefWindowProcA(w, message, wParam, lParam);
}

double PaintMs(HWND list, int runs)
{
    return bench::Best(runs, [&] {
        double start = bench::Now();
        RedrawWindow(list, 0, 0, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
        return bench::MsSince(start);
    });
}

}  // namespace

int main(int argc, char** argv)
{
    bool small = bench::Small(argc, argv);
    int count = small ? 500 : 5000, runs = small ? 3 : 20;
    INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_LISTVIEW_CLASSES | ICC_BAR_CLASSES};
    InitCommonControlsEx(&icc);
    HINSTANCE self = GetModuleHandleA(0);
    HWND top = CreateWindowExA(0, "STATIC", "bench", WS_POPUP | WS_VISIBLE, 0, 0, 1280, 1024, 0, 0, self, 0);
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);

    equipreg::MachineryWnd wnd;
    wnd.SetFolder(temp);
    wnd.CreateChild(self, top);
    wnd.version.v[0] = 1;
    MoveWindow(wnd.m_hWnd, 0, 0, 1280, 1024, TRUE);
    ShowWindow(wnd.m_hWnd, SW_SHOW);
    wnd.Layout();
    std::vector<MachineryRecord> records = Records(count);
    wnd.reg.Replace(records);
    wnd.Fill();

    // The same texts in a plain list of the library.
    WNDCLASSA wc = {};
    wc.lpfnWndProc = PlainOwner;
    wc.hInstance = self;
    wc.lpszClassName = "machinery_bench_plain";
    RegisterClassA(&wc);
    HWND plainHost = CreateWindowExA(0, wc.lpszClassName, "", WS_POPUP | WS_VISIBLE, 0, 0, 1280, 1024, 0, 0, self, 0);
    KListView plain;
    g_plain = &plain;
    RECT r = {0, 0, 1280, 1024};
    plain.Create(self, plainHost, WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_OWNERDRAWFIXED, r, WC_LISTVIEWA);
    static KStList columns[7];
    const char* headers[7] = {"Уникальное имя", "Наименование", "Тип", "Инвентарный номер", "Гос.номер", "Имя Ondrel",
                              "Номер Ondrel"};
    for (int c = 0; c < 7; ++c) {
        memset(&columns[c], 0, sizeof columns[c]);
        columns[c].number = c;
        columns[c].column = -1;
        strcpy(columns[c].text, headers[c]);
    }
    std::string ini = std::string(temp) + "bench_plain.ini";
    plain.Init((char*)ini.c_str(), (char*)"plain", columns, 7);
    {
        KListView::FillScope fill(&plain);
        for (int row = 0; row < count; ++row)
            for (int c = 0; c < 7; ++c) {
                std::string text = ListCellText(wnd.rows.m_hWnd, row, c);
                if (c == 0)
                    plain.InsertItem(row, (char*)text.c_str(), columns[0].text, row);
                else
                    plain.SetItemText(row, columns[c].text, (char*)text.c_str());
            }
    }

    PaintMs(wnd.rows.m_hWnd, 1);
    double coloured = PaintMs(wnd.rows.m_hWnd, runs);
    double baseline = PaintMs(plain.m_hWnd, runs);
    printf("machinery list, %d records, full paint: %.2f ms; plain texts: %.2f ms; ratio %.2f (goal 1.5)\n", count,
           coloured, baseline, bench::Ratio(coloured, baseline));
    DestroyWindow(plainHost);
    DestroyWindow(top);
    return 0;
}
