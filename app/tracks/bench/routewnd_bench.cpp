// The route information window showing a route of 10,000 points (its statistics made by the
// route's own thread), timed from SetMarshrut to its first paint, beside a plain report list view
// filled row by row with drawing off (WM_SETREDRAW) with the same rows and cells, and painted once,
// in the same run. Goal: the window within 2x the plain fill. --small: 1,000 points.
#include <windows.h>
#include <commctrl.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "bench.h"
#include "routefiles.h"
#include "routewnds.h"

namespace {

LRESULT CALLBACK MainProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    return DefWindowProcA(hwnd, msg, wp, lp);
}

// A drive north at 50 km/h, a point every 10 s, stopping for five minutes after every two
// minutes of driving: a stop every 42 points.
bool MakeRoute(AdvMarshrut& r, int points)
{
    strcpy(r.deviceName, "Bench");
    r.deviceNumber = 1;
    strcpy(r.caption, "Bench");
    r.approx = 0;
    TimeFun tf;
    tf.SetYearWindow(r.currentYear);
    PackedTime start = TimeFun::PackTime(2000 + r.currentYear, 3, 10, 6, 0, 0);
    double lat = 55.0;
    for (int i = 0; i < points; ++i) {
        // Points 0 to 11 of each 42 drive (12 x 10 s = two minutes), points 12 to 41 stand (30 x
        // 10 s = five minutes); 10,000 points make 238 such cycles and four driving points more.
        bool park = i % 42 >= 12;
        _MTochka pt;
        memset(&pt, 0, sizeof(pt));
        pt.time = tf.AddSeconds(start, i * 10);
        pt.fix = 1;
        pt.lat = (float)lat;
        pt.lon = 37.0f;
        pt.speed = park ? 0 : 50;
        if (r.AddMTochka(&pt) != 1)
            return false;
        // Ten seconds at 50 km/h are about 0.139 km, or 0.00125 degrees at 111.2 km to a degree.
        // The sum is kept in a double, as a float near 55 has steps of about 0.000004 and would
        // gather rounding errors.
        if (!park)
            lat += 50 * 10 / 3600.0 / 111.2;
    }
    if (r.StartStat() != 1)
        return false;
    // Polls for up to 120 s. m_Stat is looked at only when the busy flag is clear and the thread
    // has ended; a null there, or the time running out, counts as failure.
    for (double end = bench::Now() + 120; bench::Now() < end;) {
        if (r.busy == 0 && !r.IsThreadRunning())
            return r.m_Stat != nullptr;
        Sleep(1);
    }
    return false;
}

// Returns as soon as the queue is empty. Called between timed steps, it keeps leftover messages of
// one step out of the next one's time.
void Pump()
{
    MSG m;
    while (PeekMessageA(&m, 0, 0, 0, PM_REMOVE)) {
        TranslateMessage(&m);
        DispatchMessageA(&m);
    }
}

typedef std::vector<std::vector<std::string>> Rows;

// The header gives the column count, so every row gets the same number of cells; PlainFill relies
// on that when it takes the width from the first row.
Rows ReadRows(HWND list)
{
    HWND header = (HWND)SendMessageA(list, LVM_GETHEADER, 0, 0);
    int cols = (int)SendMessageA(header, HDM_GETITEMCOUNT, 0, 0);
    int n = (int)SendMessageA(list, LVM_GETITEMCOUNT, 0, 0);
    Rows rows((size_t)n, std::vector<std::string>((size_t)cols));
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < cols; ++c) {
            // Longer text is cut to 299 characters and the closing zero.
            char t[300] = "";
            LVITEMA item;
            memset(&item, 0, sizeof item);
            item.iSubItem = c;
            item.pszText = t;
            item.cchTextMax = sizeof t;
            SendMessageA(list, LVM_GETITEMTEXTA, r, (LPARAM)&item);
            rows[r][c] = t;
        }
    return rows;
}

// The plain control filled with the rows, drawing off, then painted once; seconds.
double PlainFill(HWND main, const Rows& rows, const RECT& rect)
{
    size_t cols = rows.empty() ? 1 : rows[0].size();
    HWND list = CreateWindowA(WC_LISTVIEWA, "", WS_CHILD | WS_VISIBLE | LVS_REPORT, rect.left, rect.top,
                              rect.right - rect.left, rect.bottom - rect.top, main, 0, 0, 0);
    for (size_t c = 0; c < cols; ++c) {
        LVCOLUMNA col;
        memset(&col, 0, sizeof col);
        col.mask = LVCF_WIDTH | LVCF_TEXT;
        col.cx = 80;
        col.pszText = (char*)"c";
        SendMessageA(list, LVM_INSERTCOLUMNA, c, (LPARAM)&col);
    }
    // The list and its columns exist by now, so only filling and painting are timed.
    double t0 = bench::Now();
    SendMessageA(list, WM_SETREDRAW, FALSE, 0);
    for (size_t r = 0; r < rows.size(); ++r) {
        LVITEMA item;
        memset(&item, 0, sizeof item);
        item.mask = LVIF_TEXT;
        item.iItem = (int)r;
        item.pszText = (char*)rows[r][0].c_str();
        int at = (int)SendMessageA(list, LVM_INSERTITEMA, 0, (LPARAM)&item);
        // Cell 0 is the item's own text, given at insertion; the others need the row to exist and
        // go to the index that insertion returned.
        for (size_t c = 1; c < cols; ++c) {
            item.iSubItem = (int)c;
            item.pszText = (char*)rows[r][c].c_str();
            SendMessageA(list, LVM_SETITEMTEXTA, at, (LPARAM)&item);
        }
    }
    SendMessageA(list, WM_SETREDRAW, TRUE, 0);
    // Marks the whole list for drawing; UpdateWindow then paints it before returning, so the paint
    // falls inside the measured time.
    InvalidateRect(list, 0, TRUE);
    UpdateWindow(list);
    double t = bench::Now() - t0;
    DestroyWindow(list);
    Pump();
    return t;
}

}  // namespace

// Returns 1 only when the setup fails; a missed goal shows in the printed ratio alone.
int main(int argc, char** argv)
{
    bool small = bench::Small(argc, argv);
    int points = small ? 1000 : 10000;
    INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_LISTVIEW_CLASSES};
    InitCommonControlsEx(&icc);

    char temp[MAX_PATH], folder[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    snprintf(folder, sizeof folder, "%stolva_routewnd_bench_%lu", temp, GetCurrentProcessId());
    CreateDirectoryA(folder, 0);
    SetRouteProgramFolder(folder);

    WNDCLASSA wc = {};
    wc.lpfnWndProc = MainProc;
    wc.hInstance = GetModuleHandleA(0);
    wc.lpszClassName = "RouteWndBenchMain";
    RegisterClassA(&wc);
    // Must be visible, since children of a hidden parent are not painted and the timings would
    // lack the paint.
    HWND main = CreateWindowA(wc.lpszClassName, "", WS_POPUP | WS_VISIBLE, 0, 0, 900, 700, 0, 0,
                              wc.hInstance, 0);

    AdvMarshrut route;
    if (!main || !MakeRoute(route, points)) {
        printf("routewnd_bench: no route statistics\n");
        return 1;
    }
    // All zero means no bias and no daylight saving dates, which is UTC.
    TIME_ZONE_INFORMATION utc;
    memset(&utc, 0, sizeof utc);
    StatWndSettings settings = {4, 1, 2.0f};
    RECT rect = {0, 0, 800, 600};

    double best = -1, plainBest = -1;
    Rows rows;
    for (int run = 0; run < 3; ++run) {
        CWInfoMarsrut wnd;
        if (wnd.Create(GetModuleHandleA(0), main, WS_CHILD | WS_VISIBLE, rect, 7400 + run, 0) != 1) {
            printf("routewnd_bench: no route window\n");
            return 1;
        }
        Pump();
        double t0 = bench::Now();
        wnd.SetMarshrut(&route, &settings, utc);
        UpdateWindow(wnd.m_hWnd);
        // Paints the child windows at once too, the stop list among them, without waiting for a
        // message loop.
        RedrawWindow(wnd.m_hWnd, 0, 0, RDW_UPDATENOW | RDW_ALLCHILDREN);
        double t = bench::Now() - t0;
        if (best < 0 || t < best)
            best = t;
        // Read after the clock has stopped, and not again once a window has given rows. The plain
        // fill needs these rows, so its runs come second.
        if (rows.empty())
            rows = ReadRows(wnd.m_Dlg.List(INFOMAR_LIST_STOPS)->m_hWnd);
        DestroyWindow(wnd.m_hWnd);
        Pump();
    }
    for (int run = 0; run < 3; ++run) {
        double t = PlainFill(main, rows, rect);
        if (plainBest < 0 || t < plainBest)
            plainBest = t;
    }
    printf("route window: %d points, %u stop rows x %u columns\n", points, (unsigned)rows.size(),
           (unsigned)(rows.empty() ? 0 : rows[0].size()));
    printf("route window shown and painted %8.1f ms, plain fill of its rows (drawing off) and paint "
           "%8.1f ms, ratio %.2f (goal <= 2.00)\n",
           best * 1000, plainBest * 1000, bench::Ratio(best, plainBest));
    DestroyWindow(main);
    SetRouteProgramFolder(0);
    return 0;
}
