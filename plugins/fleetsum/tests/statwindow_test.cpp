// The fleet statistics window on its own: totals, sum mode, sorting, the selection asked by other
// plug-ins, records handed over from another thread, the download progress and the wait window.
#include <winsock2.h>

#include <gtest/gtest.h>

#include <commctrl.h>
#include <string.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "AllStatMainWin.h"
#include "DlgSvoistvo.h"
#include "support.h"

using namespace fleetsum;
using tolvatest::WaitFor;

namespace {

// Values grow with the day, so a total tells which records went in: days 1 and 2 give 3 refuelled
// and 02:00:00 engine hours, and the earliest start gives 51 of fuel. The end is the next day, so
// the day must not be the last of March.
AllStatResult Rec(const char* name, INT32 number, int day)
{
    AllStatResult r;
    memset(&r, 0, sizeof r);
    strcpy(r.name, name);
    r.number = number;
    r.start = TimeFun::PackTime(2026, 3, day, 0, 0, 0);
    r.end = TimeFun::PackTime(2026, 3, day + 1, 0, 0, 0);
    r.days = 1;
    r.fuelStart = 50 + day;
    r.fuelEnd = 40 + day;
    r.consumed = 10;
    r.refuelled = day;
    r.mileage = 100.0f * day;
    r.engineHours = 3600;
    // -1 marks these times as absent, which the cells show as dashes.
    r.motion = r.stopWork = r.engineRun = r.idle = -1;
    return r;
}

// The number found here is also the index into the window's total cells.
int Column(const char* header)
{
    for (int c = 0; c < RESULT_COLUMNS; ++c)
        if (strcmp(kResultColumns[c].header, header) == 0)
            return c;
    return -1;
}

// Each test gets its own program folder, device table and window, shown under a parent of fixed
// size. The tests run on the thread that owns the window, so posted messages are handled only when
// a test pumps or waits.
class StatWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A parent that never takes the activation: hiding an active window waits on the display.
        HWND parent = CreateWindowExA(WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW, "STATIC", "", WS_POPUP, 0, 0, 800, 400, 0, 0,
                                      GetModuleHandleA(0), 0);
        // Shows the parent without activating it, in keeping with its style.
        ShowWindow(parent, SW_SHOWNA);
        ASSERT_TRUE(parent);
        m_parent = parent;
        // The window reads this array later on as well: a test changes a byte in it and sees the
        // next selection behave differently. The array must therefore outlive the window.
        wnd.SetOptions(options);
        // The path ends in a backslash, which the window expects to be gone, as it adds its own
        // before a file name.
        m_folder = m_dir.Path().substr(0, m_dir.Path().size() - 1);
        ASSERT_TRUE(wnd.Make(GetModuleHandleA(0), parent, m_folder.c_str()));
        // The placing test works out its coordinates from the window's size, so the size is fixed
        // here.
        MoveWindow(wnd.m_hWnd, 0, 0, 800, 400, TRUE);
        ShowWindow(wnd.m_hWnd, SW_SHOW);
        // Fills the table before binding it. The rows follow the order of these calls, so the
        // devices sit in rows 0, 1 and 2.
        table.Reset(3);
        table.AddBase("Борт0001", 100000, "Машина 1");
        table.AddBase("Борт0002", 200000, "Машина 2");
        table.AddBase("Борт0003", 300000, "Машина 3");
        wnd.SetDeviceTable(&table);
    }
    void TearDown() override
    {
        // A test may have destroyed the window already to see what it saves.
        if (wnd.m_hWnd)
            DestroyWindow(wnd.m_hWnd);
        DestroyWindow(m_parent);
    }
    std::string Total(const char* header)
    {
        char text[300] = {0};
        GetWindowTextA(wnd.cells[Column(header)].m_hWnd, text, sizeof text);
        return text;
    }
    // A cell as the list shows it, once the window redrew its rows.
    std::string Cell(int row, const char* header)
    {
        // Rows changed by a command or a record may still wait for their redraw messages.
        tolvatest::PumpMessages();
        char text[300] = {0};
        wnd.results.GetItemText(row, (char*)header, text, sizeof text);
        return text;
    }
    std::vector<std::string> Rows(const char* header)
    {
        std::vector<std::string> v;
        for (int r = 0; r < wnd.results.RowCount(); ++r)
            v.push_back(Cell(r, header));
        return v;
    }
    void Sum(bool on)
    {
        // The button's state is set first and the command sent after it, as a click would do; the
        // handler then finds the new state.
        wnd.resultBar.SetCheck(CMD_SUM, on ? 1 : 0);
        SendMessageA(wnd.m_hWnd, WM_COMMAND, MAKEWPARAM(CMD_SUM, 0), 0);
    }
    std::vector<int> Selected()
    {
        std::vector<int> v;
        // The list remembers where the walk stands, so the first call must come before the next
        // ones. A negative row ends it.
        for (int r = wnd.devices.GetFirstSelect(); r >= 0; r = wnd.devices.GetNextSelect())
            v.push_back(r);
        return v;
    }

    tolvatest::ProgramFolder m_dir;
    std::string m_folder;  // the plug-in's folder, without the trailing backslash
    HWND m_parent = 0;
    // The first byte is the docking place reported to the host. The second, when set, lets a
    // selection made by another plug-in add to the present one.
    BYTE options[2] = {POS_RIGHT, 0};
    // Declared before the window, so it is destroyed after it; the window uses this table while it
    // lives.
    DeviceTable table;
    AllStatMainWin wnd;
};

// With the sum up, totals appear only while the records belong to one device; a second device
// blanks the whole line. With the sum down the devices are added together, and the name and start
// fuel stay empty even if there is just one device.
TEST_F(StatWindow, TotalsOfOneDeviceOrOfAllInSumMode)
{
    struct Case {
        const char* what;
        std::vector<AllStatResult> records;
        bool sum;
        const char* name;
        const char* fuelStart;
        const char* refuelled;
        const char* hours;
        const char* days;
    } cases[] = {
        {"one device, sum up", {Rec("Борт0001", 100000, 1), Rec("Борт0001", 100000, 2)}, false, "Борт0001", "51",
         "3", "02:00:00", "2"},
        {"two devices, sum up", {Rec("Борт0001", 100000, 1), Rec("Борт0002", 200000, 2)}, false, "", "", "", "", ""},
        {"two devices, sum down", {Rec("Борт0001", 100000, 1), Rec("Борт0002", 200000, 2)}, true, "", "", "3",
         "02:00:00", "2"},
        {"one device, sum down", {Rec("Борт0001", 100000, 4)}, true, "", "", "4", "01:00:00", "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share a window, so the records of the one before must go first.
        SendMessageA(wnd.m_hWnd, WM_COMMAND, MAKEWPARAM(CMD_CLEAR, 0), 0);
        Sum(c.sum);
        for (const AllStatResult& r : c.records)
            wnd.AddResult(&r);
        // Asks for the totals directly, so the cells can be read without waiting for messages.
        wnd.UpdateTotals();
        EXPECT_EQ(c.name, Total("Имя Ondrel"));
        EXPECT_EQ(c.fuelStart, Total("В начале (л)"));
        EXPECT_EQ(c.refuelled, Total("Заправка (л)"));
        EXPECT_EQ(c.hours, Total("Моточасы (ч:м:c)"));
        EXPECT_EQ(c.days, Total("Кол-во дней (день)"));
        // No time in motion in any record.
        EXPECT_EQ(c.hours[0] ? "--:--:--" : "", Total("Время в движении"));
    }
}

// The four records arrive as A1, B1, A2, B2. The replacement for A2 changes the third row in
// place, so the column reads 1, 1, 70, 2. Summed, that is 1 + 70 = 71 and 1 + 2 = 3.
TEST_F(StatWindow, SumModeShowsOneRowPerDeviceAndAReplacedRecordKeepsItsRow)
{
    for (int day = 1; day <= 2; ++day) {
        AllStatResult a = Rec("Борт0001", 100000, day), b = Rec("Борт0002", 200000, day);
        wnd.AddResult(&a);
        wnd.AddResult(&b);
    }
    EXPECT_EQ(wnd.results.m_hWnd, wnd.ListOnShow()) << "the first record shows the results";
    EXPECT_EQ(4, wnd.results.RowCount());
    // Same device and same day as a stored record, so it replaces that one and the row count stays
    // at 4.
    AllStatResult again = Rec("Борт0001", 100000, 2);
    again.refuelled = 70;
    wnd.AddResult(&again);
    EXPECT_EQ(4, wnd.results.RowCount());
    EXPECT_EQ((std::vector<std::string>{"1", "1", "70", "2"}), Rows("Заправка (л)"));
    Sum(true);
    EXPECT_EQ((std::vector<std::string>{"71", "3"}), Rows("Заправка (л)"));
    EXPECT_EQ((std::vector<std::string>{"2", "2"}), Rows("Кол-во дней (день)"));
    // Arrives while the sum is on: it joins its device's row, 3 + 3 = 6, and gets a row of its own
    // only when the sum is switched off, giving five.
    AllStatResult third = Rec("Борт0002", 200000, 3);
    wnd.AddResult(&third);
    EXPECT_EQ((std::vector<std::string>{"71", "6"}), Rows("Заправка (л)"));
    Sum(false);
    EXPECT_EQ(5, wnd.results.RowCount());
}

TEST_F(StatWindow, AHeaderClickedTwiceSortsUpThenDown)
{
    // Out of order on purpose, so neither direction matches the order of arrival.
    for (int day : {2, 5, 1})
        for (const char* name : {"Борт0001"}) {
            AllStatResult r = Rec(name, 100000, day);
            wnd.AddResult(&r);
        }
    tolvatest::PumpMessages();
    // Stands in for the message the list sends when a header is clicked. The window goes by the
    // sender, the code and the column.
    NMLISTVIEW click;
    memset(&click, 0, sizeof click);
    click.hdr.hwndFrom = wnd.results.m_hWnd;
    click.hdr.idFrom = IDC_RESULT_LIST;
    click.hdr.code = LVN_COLUMNCLICK;
    // The column is asked from the list itself, since the notification carries the list's column
    // number.
    click.iSubItem = wnd.results.FindColumn((char*)"Пробег (км)");
    SendMessageA(wnd.m_hWnd, WM_NOTIFY, IDC_RESULT_LIST, (LPARAM)&click);
    EXPECT_EQ((std::vector<std::string>{"100.0", "200.0", "500.0"}), Rows("Пробег (км)"));
    // The same notification again: a second click on the same column turns the order round.
    SendMessageA(wnd.m_hWnd, WM_NOTIFY, IDC_RESULT_LIST, (LPARAM)&click);
    EXPECT_EQ((std::vector<std::string>{"500.0", "200.0", "100.0"}), Rows("Пробег (км)"));
    // The rows keep their records: the start follows the mileage.
    EXPECT_EQ("05-мар-26 00:00:00", Cell(0, "Начало (д-м-г ч:м:c)"));
}

// Row 0 is selected before each case. Without the option the old selection always goes, even when
// the device is unknown; with it the old one stays and a match is added. Name and number must both
// match, so 999 with a known name selects nothing new.
TEST_F(StatWindow, ADeviceSelectedByAnotherPlugin)
{
    struct Case {
        BYTE repeated;
        const char* name;
        INT32 number;
        std::vector<int> selected;
    } cases[] = {
        {0, "Борт0003", 300000, {2}},
        {0, "Борт0009", 900000, {}},  // unknown: the selection is cleared, nothing new
        {1, "Борт0003", 300000, {0, 2}},
        {1, "Борт0003", 999, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.repeated ? " repeated" : ""));
        // Takes effect at once, because the window looks at this array and not at a copy.
        options[1] = c.repeated;
        // Item -1 means the whole list, so nothing is left over from the case before.
        ListView_SetItemState(wnd.devices.m_hWnd, -1, 0, LVIS_SELECTED);
        ListView_SetItemState(wnd.devices.m_hWnd, 0, LVIS_SELECTED, LVIS_SELECTED);
        wnd.SelectDevice(c.name, c.number);
        EXPECT_EQ(c.selected, Selected());
    }
}

TEST_F(StatWindow, RecordsFromAnotherThreadAreTakenOnTheWindowsThread)
{
    InfoAllStat entry;
    memset(&entry, 0, sizeof entry);
    strcpy(entry.name, "Борт0002");
    strcpy(entry.user, "Машина 2б");  // the server's entry brings the user text with it
    entry.number = 200000;
    entry.code = 12;
    entry.dayStart = 75;
    AllStatResult rec = Rec("Борт0002", 200000, 1);
    // The device goes first: the result takes its code and user from the table as it is taken in,
    // so the other order would give it the old ones.
    std::thread worker([&] {
        wnd.ReceiveDevice(&table, &entry);
        wnd.ReceiveResult(&table, &rec);
    });
    // The window's thread is blocked here, so the join also shows that the receiving calls return
    // without waiting for the window.
    worker.join();
    // Nothing changed before the window's thread took them.
    EXPECT_EQ(0, table.Find(200000, "Борт0002")->code);
    EXPECT_EQ(0u, wnd.table.Count());
    ASSERT_TRUE(WaitFor([&] { return wnd.table.Count() == 1; }));
    EXPECT_EQ(12, table.Find(200000, "Борт0002")->code);
    // The result took the code and the user of its device as it arrived.
    EXPECT_EQ("12", Cell(0, "Код"));
    EXPECT_EQ("Машина 2б", Cell(0, "Пользователь"));
    char text[32] = {0};
    // Row 1 is the second device. Its day start of 75 minutes reads 01:15.
    wnd.devices.GetItemText(1, (char*)"Начало", text, sizeof text);
    EXPECT_STREQ("01:15", text);
}

// The share is done * 100 / total, cut: 999 of 1000 is 99. With 1500000000 of 3000000000 the
// product is 150000000000, far past 32 bits, and must still give 50. Blocks under 100 and kinds
// other than the two known ones leave bar and text alone.
TEST_F(StatWindow, TheDownloadProgressIsAShareOfTheBlockInSixtyFourBits)
{
    struct Case {
        // Unsigned here, though the structure's fields are signed. 3000000000 turns negative in
        // the cast below, so the window must read the fields back as unsigned.
        UINT32 total, done;
        UINT16 kind;
        int position;  // -1: the bar left as it was
        const char* text;
    } cases[] = {
        {1000, 250, 16, 25, "\nИсходные данные"},
        {1000, 999, 61, 99, "\nКоррекция"},
        {3000000000u, 1500000000u, 16, 50, "\nИсходные данные"},  // beyond 32 bits at x 100
        {4000000000u, 4000000000u, 16, 100, "\nИсходные данные"},
        {99, 50, 16, -1, "\nОжидание"},  // a small block says nothing
        {1000, 500, 20, -1, "\nОжидание"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.total) + " " + std::to_string(c.done));
        wnd.ShowWait();
        ASSERT_TRUE(wnd.wait.m_hWnd);
        // A value no case expects, so an untouched bar can be told from one set by the progress.
        wnd.wait.SetProgress(7);
        PluginProgress p = {(INT32)c.total, (INT32)c.done, c.kind, 0};
        std::thread worker([&] { wnd.ReceiveProgress(&p); });
        worker.join();
        // The worker has only queued its news; the bar moves when this thread handles the message.
        tolvatest::PumpMessages();
        EXPECT_EQ(c.position < 0 ? 7 : c.position, wnd.wait.Bar().m_nPos);
        EXPECT_STREQ(c.text, wnd.wait.GetText());
        // Closes the wait window so that the next case opens it with its first text again.
        SendMessageA(wnd.m_hWnd, WM_COMMAND, MAKEWPARAM(CMD_CLOSE_WAIT, 2), 0);
    }
    // The whole correction block closes the wait window.
    wnd.ShowWait();
    // Kind 61 with done equal to total is what ends the wait. A full block of kind 16 above shows
    // 100 and leaves the window open.
    PluginProgress end = {1000, 1000, 61, 0};
    wnd.ReceiveProgress(&end);
    ASSERT_TRUE(WaitFor([&] { return wnd.wait.m_hWnd == 0; }));
    // Closing must also give the lists back, as they are disabled while the wait window is up.
    EXPECT_TRUE(IsWindowEnabled(wnd.devices.m_hWnd));
}

// The wait window is 150 by 80: (800 - 150) / 2 = 325 and (400 - 80) / 2 = 160. In a window of 100
// by 60 the same sum goes negative, -25 and -10, and is used as it is, without clamping to the
// edges.
TEST_F(StatWindow, TheWaitWindowSitsInTheMiddleAndItsCancelFreesTheLists)
{
    struct Case {
        int w, h;
        RECT expected;
    } cases[] = {
        {800, 400, {325, 160, 475, 240}},
        {100, 60, {-25, -10, 125, 70}},  // a small window: partly outside
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.w);
        MoveWindow(wnd.m_hWnd, 0, 0, c.w, c.h, TRUE);
        wnd.ShowWait();
        ASSERT_TRUE(wnd.wait.m_hWnd);
        EXPECT_EQ(wnd.m_hWnd, GetParent(wnd.wait.m_hWnd));
        EXPECT_TRUE(GetWindowLongA(wnd.wait.m_hWnd, GWL_STYLE) & WS_CHILD);
        RECT r;
        GetWindowRect(wnd.wait.m_hWnd, &r);
        // GetWindowRect gives screen coordinates; the expected ones are relative to the parent
        // window's client area.
        MapWindowPoints(0, wnd.m_hWnd, (POINT*)&r, 2);
        EXPECT_EQ(c.expected.left, r.left);
        EXPECT_EQ(c.expected.top, r.top);
        EXPECT_EQ(c.expected.right, r.right);
        EXPECT_EQ(c.expected.bottom, r.bottom);
        char caption[32] = {0};
        GetWindowTextA(wnd.wait.m_hWnd, caption, sizeof caption);
        EXPECT_STREQ("Загрузка...", caption);
        // The wait window is a child and blocks nothing by itself, so the lists and bars are
        // disabled for as long as it is open.
        EXPECT_FALSE(IsWindowEnabled(wnd.devices.m_hWnd));
        EXPECT_FALSE(IsWindowEnabled(wnd.bar.m_hWnd));
        EXPECT_NE(0u, wnd.WaitOpened());
        // The bar runs by itself until a progress is known; the progress stops it.
        int at = wnd.wait.Bar().m_nPos;
        EXPECT_TRUE(WaitFor([&] { return wnd.wait.Bar().m_nPos != at; }));
        wnd.wait.SetProgress(40);
        // KillTimer fails for a timer that does not exist, so this shows that setting a progress
        // has already stopped the one moving the bar.
        EXPECT_FALSE(KillTimer(wnd.wait.m_hWnd, 1));
        // Sent and not posted, so the click is fully handled and the window gone before the next
        // line.
        SendMessageA(wnd.wait.CancelButton(), BM_CLICK, 0, 0);
        EXPECT_FALSE(wnd.wait.m_hWnd);
        EXPECT_TRUE(IsWindowEnabled(wnd.devices.m_hWnd));
        EXPECT_TRUE(IsWindowEnabled(wnd.resultBar.m_hWnd));
        EXPECT_EQ(0u, wnd.WaitOpened());
    }
}

TEST_F(StatWindow, TheHostsQuestions)
{
    // The answer is the first option byte, which the fixture set before the window was made.
    EXPECT_EQ(POS_RIGHT, SendMessageA(wnd.m_hWnd, KWM_GETDOCKPLACE, 0, 0));
    char path[MAX_PATH] = {0};
    // The caller lends the buffer and gives its size in lParam; the window writes the path of its
    // picture there.
    SendMessageA(wnd.m_hWnd, 10041, (WPARAM)path, sizeof path);
    EXPECT_EQ(m_folder + "\\imgs\\allstat.bmp", std::string(path));
    // The lists keep their layouts in the plug-in's settings file.
    DestroyWindow(wnd.m_hWnd);
    // Read only after the window is destroyed, since the layouts are expected in the file by then.
    // One section belongs to each list.
    std::string ini = m_dir.Read("allstat.ini");
    EXPECT_NE(std::string::npos, ini.find("[as_curlist]"));
    EXPECT_NE(std::string::npos, ini.find("[vs_curlist]"));
}

// The dialog works on its own copy of the entry. Controls are filled when it is created and come
// back into the copy only through Read, so a caller must store the entry itself.
TEST(FleetProperties, TheDialogShowsTheEntryAndReadsTheCodeAndDayStart)
{
    InfoAllStat e;
    memset(&e, 0, sizeof e);
    // 23 characters long, so of what follows the name only the underscore fits into 24.
    strcpy(e.name, "Экскаватор-погрузчик-01");
    e.number = 42;
    e.code = 7;
    e.dayStart = 75;
    DlgSvoistvo dlg(e);
    ASSERT_TRUE(dlg.CreateDlg(GetModuleHandleA(0), 0, DlgSvoistvo::kId));
    char text[64] = {0};
    GetDlgItemTextA(dlg.m_hWnd, DlgSvoistvo::kDevice, text, sizeof text);
    EXPECT_STREQ("Экскаватор-погрузчик-01_", text) << "at most 24 characters";
    GetDlgItemTextA(dlg.m_hWnd, DlgSvoistvo::kCode, text, sizeof text);
    EXPECT_STREQ("7", text);
    SYSTEMTIME t;
    // Also fills in the date fields of t, so that changing the hour and minute below leaves a
    // valid date to set.
    DateTime_GetSystemtime(GetDlgItem(dlg.m_hWnd, DlgSvoistvo::kStart), &t);
    EXPECT_EQ(1, t.wHour);
    EXPECT_EQ(15, t.wMinute);

    // A negative code must survive the way through the text field.
    SetDlgItemTextA(dlg.m_hWnd, DlgSvoistvo::kCode, "-300");
    t.wHour = 23;
    t.wMinute = 59;
    DateTime_SetSystemtime(GetDlgItem(dlg.m_hWnd, DlgSvoistvo::kStart), GDT_VALID, &t);
    dlg.Read();
    EXPECT_EQ(-300, dlg.entry.code);
    // Hours and minutes go back into minutes after midnight, here 1439.
    EXPECT_EQ(23 * 60 + 59, dlg.entry.dayStart);
    EXPECT_EQ(75, e.dayStart) << "the stored entry is not changed here";
    DestroyWindow(dlg.m_hWnd);
}

}  // namespace

namespace {

TEST_F(StatWindow, SelectAllAndTheTableUnbound)
{
    // The command acts on the button's state, so the same command selects or clears depending on
    // what was set before it.
    wnd.bar.SetCheck(CMD_SELECT_ALL, 1);
    SendMessageA(wnd.m_hWnd, WM_COMMAND, MAKEWPARAM(CMD_SELECT_ALL, 0), 0);
    EXPECT_EQ((std::vector<int>{0, 1, 2}), Selected());
    wnd.bar.SetCheck(CMD_SELECT_ALL, 0);
    SendMessageA(wnd.m_hWnd, WM_COMMAND, MAKEWPARAM(CMD_SELECT_ALL, 0), 0);
    EXPECT_EQ(std::vector<int>{}, Selected());

    // Unbound, the list is empty and a search does nothing; bound again, the rows are back.
    wnd.SetDeviceTable(0);
    // Both counts are checked: the one the window's list keeps and the one the control itself
    // reports. They must agree, or the control would ask for rows that are gone.
    EXPECT_EQ(0, wnd.devices.RowCount());
    EXPECT_EQ(0, ListView_GetItemCount(wnd.devices.m_hWnd));
    // With no table bound there is nothing to look through; the search command and the selection
    // must both come back without touching a row.
    SendMessageA(wnd.m_hWnd, WM_COMMAND, MAKEWPARAM(CMD_SEARCH, 0), 0);
    wnd.SelectDevice("Борт0001", 100000);
    EXPECT_EQ(std::vector<int>{}, Selected());
    wnd.SetDeviceTable(&table);
    EXPECT_EQ(3, ListView_GetItemCount(wnd.devices.m_hWnd));
    // The faces switch back and forth with their bars.
    SendMessageA(wnd.m_hWnd, WM_COMMAND, MAKEWPARAM(CMD_SHOW_RESULT, 0), 0);
    EXPECT_EQ(wnd.results.m_hWnd, wnd.ListOnShow());
    EXPECT_TRUE(IsWindowVisible(wnd.resultBar.m_hWnd));
    EXPECT_FALSE(IsWindowVisible(wnd.from.m_hWnd));
    SendMessageA(wnd.m_hWnd, WM_COMMAND, MAKEWPARAM(CMD_BACK, 0), 0);
    EXPECT_EQ(wnd.devices.m_hWnd, wnd.ListOnShow());
    EXPECT_FALSE(IsWindowVisible(wnd.results.m_hWnd));
    EXPECT_TRUE(IsWindowVisible(wnd.from.m_hWnd));
}

}  // namespace
