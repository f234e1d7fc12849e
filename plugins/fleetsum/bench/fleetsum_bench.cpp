// A month of a fleet's daily statistics (1,000 vehicles, 31,000 records) handed to the fleet
// statistics window in sum mode as the history plug-in hands them (message 402, from its
// connection thread), until the rows and the totals are shown; beside it, in the same run, a
// plain pass that sums the same records per device and inserts one row per device with its
// texts into a report list. Prints both times and their ratio (goal: within 2 x the plain pass).
#include <winsock2.h>

#include <commctrl.h>
#include <stdio.h>
#include <string.h>

#include <map>
#include <string>
#include <thread>
#include <vector>

#include "AllStatMainWin.h"
#include "bench.h"

using namespace fleetsum;

namespace {

// Month builds January 2026 and ends its last day on 1 February, so this number and the dates
// there have to change together.
const int kDays = 31;

// The days are the outer loop, and two users depend on that order: main takes the first `vehicles`
// records as one per vehicle, and PlainPass takes the last record of a device as its latest.
std::vector<AllStatResult> Month(unsigned vehicles, bench::Random& rnd)
{
    std::vector<AllStatResult> v;
    v.reserve((size_t)vehicles * kDays);
    for (int day = 1; day <= kDays; ++day)
        for (unsigned i = 0; i < vehicles; ++i) {
            AllStatResult r;
            // Fields not set below, such as refuelled and drained, must be 0 because the window
            // sums them too.
            memset(&r, 0, sizeof r);
            snprintf(r.name, sizeof r.name, "Борт%04u", i + 1);
            r.number = 100000 + (INT32)i;
            r.start = TimeFun::PackTime(2026, 1, day, 0, 0, 0);
            r.end = day < kDays ? TimeFun::PackTime(2026, 1, day + 1, 0, 0, 0) : TimeFun::PackTime(2026, 2, 1, 0, 0, 0);
            r.days = 1;
            r.fuelStart = 100 + (INT32)(rnd.Next() % 100);
            r.consumed = (INT32)(rnd.Next() % 60);
            // The start is 100 to 199 and the consumption 0 to 59, so the end level never falls
            // below 41.
            r.fuelEnd = r.fuelStart - r.consumed;
            r.mileage = (float)(rnd.Next() % 300);
            // Nine hours in seconds, the sum of the five in motion and the four idling below.
            r.engineHours = r.engineRun = 9 * 3600;
            r.motion = 5 * 3600;
            r.idle = 4 * 3600;
            r.perHour = (UINT16)(rnd.Next() % 10);
            v.push_back(r);
        }
    return v;
}

// The window's pass; milliseconds, the consumption over the rows shown.
double WindowPass(AllStatMainWin& wnd, DeviceTable& table, const std::vector<AllStatResult>& month, long* consumed)
{
    // The loop below waits until the count reaches month.size(), so a repeated run depends on the
    // table being empty again here.
    wnd.AddResult(0);
    double t0 = bench::Now();
    // The records come from a second thread while this one pumps messages, since the window takes
    // them in on its own thread.
    std::thread feeder([&] {
        for (const AllStatResult& r : month)
            wnd.ReceiveResult(&table, &r);
    });
    MSG m;
    while (wnd.table.Count() < month.size() || !feeder.joinable()) {
        // GetMessageA answers 0 for WM_QUIT and -1 for an error; both end the wait.
        if (GetMessageA(&m, 0, 0, 0) <= 0)
            break;
        DispatchMessageA(&m);
        if (wnd.table.Count() >= month.size())
            break;
    }
    // Both ways out of the loop lead here; a std::thread destroyed while still joinable would end
    // the program.
    feeder.join();
    wnd.DrainInbox();
    // Messages still queued belong to this pass: handled here they count in its time and do not
    // slip into the next run.
    while (PeekMessageA(&m, 0, 0, 0, PM_REMOVE))
        DispatchMessageA(&m);
    wnd.UpdateTotals();
    // Paints at once instead of at some later message, so the drawing falls inside the measured
    // time.
    UpdateWindow(wnd.results.m_hWnd);
    double ms = bench::MsSince(t0);
    *consumed = 0;
    // The sum is read back from the texts shown, after the clock has stopped, so it checks what
    // the list displays without adding to the time.
    for (int row = 0; row < wnd.results.RowCount(); ++row) {
        char text[64] = {0};
        wnd.results.GetItemText(row, (char*)"Расход (л)", text, sizeof text);
        *consumed += atol(text);
    }
    return ms;
}

// The plain pass: the sums per device in a map, one row per device into a report list.
double PlainPass(HWND list, const std::vector<AllStatResult>& month, long* consumed)
{
    SendMessageA(list, LVM_DELETEALLITEMS, 0, 0);
    double t0 = bench::Now();
    std::map<std::string, AllStatResult> sums;
    for (const AllStatResult& r : month) {
        // emplace inserts only when the key is new, so a device's first record becomes its sum as
        // it stands and later ones fall through to the additions.
        auto it = sums.emplace(DeviceKey(r.number, r.name), r);
        if (it.second)
            continue;
        AllStatResult& s = it.first->second;
        s.consumed += r.consumed;
        s.mileage += r.mileage;
        s.engineHours += r.engineHours;
        s.engineRun += r.engineRun;
        s.motion += r.motion;
        s.idle += r.idle;
        s.days += r.days;
        // Plain assignment without comparing times is enough because the month is in date order.
        s.end = r.end;
        s.fuelEnd = r.fuelEnd;
    }
    TimeFun tf;
    // With redrawing off the list does not repaint for each row; it is turned on again and painted
    // once after the loop, still inside the time.
    SendMessageA(list, WM_SETREDRAW, FALSE, 0);
    int row = 0;
    for (const auto& d : sums) {
        char text[300];
        ResultCellText(0, d.second, d.second.days, tf, text, sizeof text);
        LVITEMA item;
        // Cleared for each device because the column loop leaves iSubItem at the last column,
        // while an insert needs it at 0.
        memset(&item, 0, sizeof item);
        item.mask = LVIF_TEXT;
        item.iItem = row;
        item.pszText = text;
        SendMessageA(list, LVM_INSERTITEMA, 0, (LPARAM)&item);
        for (int c = 1; c < RESULT_COLUMNS; ++c) {
            ResultCellText(c, d.second, d.second.days, tf, text, sizeof text);
            item.iSubItem = c;
            SendMessageA(list, LVM_SETITEMTEXTA, row, (LPARAM)&item);
        }
        ++row;
    }
    SendMessageA(list, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(list, 0, TRUE);
    UpdateWindow(list);
    double ms = bench::MsSince(t0);
    *consumed = 0;
    for (const auto& d : sums)
        *consumed += d.second.consumed;
    return ms;
}

HWND PlainList(HWND parent)
{
    HWND list = CreateWindowExA(0, WC_LISTVIEWA, "", WS_CHILD | WS_VISIBLE | LVS_REPORT, 0, 0, 800, 400, parent, 0,
                                GetModuleHandleA(0), 0);
    // The same columns as kResultColumns, so that a row costs as many cell texts here as
    // ResultCellText can supply for the window.
    for (int c = 0; c < RESULT_COLUMNS; ++c) {
        LVCOLUMNA col;
        memset(&col, 0, sizeof col);
        col.mask = LVCF_TEXT | LVCF_WIDTH;
        col.cx = 60;
        col.pszText = (char*)kResultColumns[c].header;
        SendMessageA(list, LVM_INSERTCOLUMNA, c, (LPARAM)&col);
    }
    return list;
}

}  // namespace

int main(int argc, char** argv)
{
    bool small = bench::Small(argc, argv);
    unsigned vehicles = small ? 100 : 1000;
    INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_LISTVIEW_CLASSES};
    InitCommonControlsEx(&icc);
    // A fixed seed gives every start of the program the same records.
    bench::Random rnd(58);
    std::vector<AllStatResult> month = Month(vehicles, rnd);

    // The windows must be visible for painting to be measured; the styles and SW_SHOWNA keep them
    // from taking the focus.
    HWND parent = CreateWindowExA(WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW, "STATIC", "", WS_POPUP, 0, 0, 800, 400, 0, 0,
                                  GetModuleHandleA(0), 0);
    ShowWindow(parent, SW_SHOWNA);
    char folder[MAX_PATH];
    GetTempPathA(sizeof folder, folder);
    // GetTempPathA ends the path with a backslash, which is cut off here.
    folder[strlen(folder) - 1] = 0;
    DeviceTable table;
    table.Reset(vehicles);
    // The first `vehicles` records are day 1, one for each vehicle, so they serve as the list of
    // devices.
    for (unsigned i = 0; i < vehicles; ++i)
        table.AddBase(month[i].name, month[i].number, "");
    AllStatMainWin wnd;
    BYTE options[2] = {POS_BOTTOM, 0};
    wnd.SetOptions(options);
    if (!wnd.Make(GetModuleHandleA(0), parent, folder)) {
        printf("the window could not be made\n");
        return 1;
    }
    MoveWindow(wnd.m_hWnd, 0, 0, 800, 400, TRUE);
    ShowWindow(wnd.m_hWnd, SW_SHOWNA);
    wnd.SetDeviceTable(&table);
    wnd.resultBar.SetCheck(CMD_SUM, 1);
    // Set before the first record arrives, so each device has one row from the start.
    wnd.SetSumMode(true);
    HWND plain = PlainList(parent);

    long windowSum = 0, plainSum = 0;
    int runs = small ? 2 : 3;
    // windowSum is written anew by each run and keeps the last one's value; all runs take the same
    // records, so it does not matter which run was the fastest.
    double windowMs = bench::Best(runs, [&] { return WindowPass(wnd, table, month, &windowSum); });
    double plainMs = bench::Best(runs, [&] { return PlainPass(plain, month, &plainSum); });
    printf("records: %u vehicles x %d days = %u\n", vehicles, kDays, (unsigned)month.size());
    printf("window, sum mode: %.0f ms (%d rows)\n", windowMs, wnd.results.RowCount());
    printf("plain pass:       %.0f ms\n", plainMs);
    printf("ratio: %.2f x the plain pass (goal: within 2 x)\n", bench::Ratio(windowMs, plainMs));
    // The times compare only if both passes did the same work: equal consumption and one row per
    // vehicle. Otherwise the exit code is 1.
    bool same = windowSum == plainSum && wnd.results.RowCount() == (int)vehicles;
    if (!same)
        printf("the sums differ: %ld against %ld\n", windowSum, plainSum);
    DestroyWindow(wnd.m_hWnd);
    DestroyWindow(parent);
    return same ? 0 : 1;
}
