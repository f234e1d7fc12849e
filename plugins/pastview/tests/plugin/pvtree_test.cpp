// The device tree dialog on its own (as the event history plug-in uses it, its requests answered
// by a derived dialog), and the options page with a settings file of the test's own.
#include <winsock2.h>

#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "DlgHistory.h"
#include "DlgOptiHistory.h"
#include "support.h"
#include "zorb.h"

using tolvatest::ProgramFolder;

namespace {

// A variant of the tree: its requests are recorded and answered with `answer`.
class TestTree : public DlgHistory {
public:
    // One request as the dialog made it. The message decides whether `date` or `month` is filled,
    // and what it does not use stays zero.
    struct Asked {
        UINT message;
        OndrelDev* record;
        SYSTEMTIME date[2];
        HistoryMonth month;
    };
    std::vector<Asked> asked;
    // What each request returns to the dialog. 1 lets an opening go on; a test sets 0 to refuse
    // it.
    LRESULT answer = 1;

protected:
    // Copies what `arg` points at, so that a test can look at it after the call has returned. The
    // message tells the type behind the untyped pointer: a HistoryMonth for WM_HISTORY_OPENMONTH,
    // two SYSTEMTIMEs for WM_HISTORY_READPERIOD, and one SYSTEMTIME for other messages with an
    // argument. A message with another kind of argument needs its own branch here.
    LRESULT Request(UINT message, OndrelDev* record, const void* arg) override
    {
        Asked a;
        memset(&a, 0, sizeof a);
        a.message = message;
        a.record = record;
        if (arg && message == WM_HISTORY_OPENMONTH)
            a.month = *(const HistoryMonth*)arg;
        else if (arg && message == WM_HISTORY_READPERIOD)
            memcpy(a.date, arg, sizeof a.date);
        else if (arg)
            a.date[0] = *(const SYSTEMTIME*)arg;
        asked.push_back(a);
        return answer;
    }
};

// Holds the parent window, the tree and the year table that tests hang on a record's `myear`. The
// destructor's body runs before the members are destroyed, so the window goes while `tree` is
// still a live object.
struct TreeHost {
    HWND parent;
    TestTree tree;
    MSQYear years[MAX_MSQYEAR];
    TreeHost()
    {
        ZorbStartServices();
        parent = CreateWindowA("STATIC", "История маршрутов", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 0, 0, 400, 500,
                               0, 0, 0, 0);
        // A fatal ASSERT cannot be used in a constructor, so a failed Make is recorded and the
        // test body still runs.
        EXPECT_EQ(1, tree.Make(GetModuleHandleA(nullptr), parent));
        TIME_ZONE_INFORMATION zone;
        // A zeroed zone has no bias and no summer time, so 08:00 packed by a test also reads 08:00
        // in the tree.
        memset(&zone, 0, sizeof zone);
        tree.SetTimeZone(zone);  // local time is UTC here
        memset(years, 0, sizeof years);
    }
    ~TreeHost() { DestroyWindow(parent); }
    HWND Tree() { return tree.Tree(); }
    std::vector<std::string> Children(HTREEITEM parent)
    {
        std::vector<std::string> v;
        for (HTREEITEM c : tolvatest::TreeChildren(Tree(), parent))
            v.push_back(tolvatest::TreeText(Tree(), c));
        return v;
    }
    HTREEITEM Child(HTREEITEM parent, const char* prefix) { return DlgHistory::FindItem(Tree(), parent, prefix, 1); }
    // Day d of month m of the year entry k: data from first to last (UTC packed).
    void SetDay(int k, int year, int month, int day, UINT32 first, UINT32 last)
    {
        // The table keeps the year as an offset from 2000. A month is a run of 12-byte day slots:
        // byte 0 marks data, bytes 4 to 7 hold the first time and bytes 8 to 11 the last. For 5
        // March 2011 the year is 11 and the slot starts at months[2] + 48.
        years[k].year = year - 2000;
        BYTE* slot = years[k].months[month - 1] + (day - 1) * 12;
        slot[0] = 1;
        memcpy(slot + 4, &first, 4);
        memcpy(slot + 8, &last, 4);
    }
    void DoubleClick(HTREEITEM item)
    {
        // NMHDR has no field for an item, so the item is selected before the notification goes
        // out. SendMessage returns after the dialog has handled it, so `asked` can be checked at
        // once.
        TreeView_SelectItem(Tree(), item);
        NMHDR h = {Tree(), DLGHISTORY_TREE, (UINT)NM_DBLCLK};
        SendMessageA(tree.Window(), WM_NOTIFY, DLGHISTORY_TREE, (LPARAM)&h);
    }
};

// lstrcpynA cuts a long text to its field and still ends it with a zero. `myear` and `machinery`
// stay empty until a test fills them.
OndrelDev Device(const char* name, UINT32 number, const char* user = "")
{
    OndrelDev d;
    memset(&d, 0, sizeof d);
    d.size = ONDRELDEV_SIZE;
    lstrcpynA(d.name, name, sizeof d.name);
    d.number = number;
    lstrcpynA(d.username, user, sizeof d.username);
    return d;
}

UINT32 Pack(int y, int mo, int d, int h, int mi, int s)
{
    return TimeFun::PackTime(y, mo, d, h, mi, s);
}

}  // namespace

// Follows one device down the tree: each closed level holds a placeholder and asks for its data
// when opened, and ShowYears then puts in what the record's table holds.
TEST(HistoryTree, YearsComeInOrderAndAMonthWithoutItsDayBlockWaits)
{
    TreeHost h;
    OndrelDev dev = Device("bus", 12);
    h.tree.AddDevice(&dev);
    HTREEITEM node = TreeView_GetRoot(h.Tree());
    ASSERT_TRUE(node);
    // Without a user name the node shows the name and the number padded to six digits.
    EXPECT_EQ(std::vector<std::string>{"bus_000012"}, h.Children(0));
    EXPECT_EQ(std::vector<std::string>{"загрузка данных"}, h.Children(node));
    // Opening the device asks for its years, with its record.
    ASSERT_TRUE(TreeView_Expand(h.Tree(), node, TVE_EXPAND));
    // Fatal, because the next lines index `asked`.
    ASSERT_EQ(1u, h.tree.asked.size());
    EXPECT_EQ((UINT)WM_HISTORY_OPENDEVICE, h.tree.asked[0].message);
    EXPECT_EQ(&dev, h.tree.asked[0].record);
    // Years out of order; March 2011 known only from the year list, 5 March 2011 with its times.
    dev.myear = h.years;
    // The entries stand as 2012, 2010, 2011, so the order seen below has to come from sorting. A 1
    // in a month's first byte with no times behind it is how a month looks when only the year list
    // is known.
    h.years[0].year = 12;
    h.years[0].months[0][0] = 1;
    h.years[1].year = 10;
    h.years[1].months[5][0] = 1;
    h.years[2].year = 11;
    h.years[2].months[2][0] = 1;
    h.tree.ShowYears(&dev);
    EXPECT_EQ((std::vector<std::string>{"2010", "2011", "2012"}), h.Children(node));
    HTREEITEM y2011 = h.Child(node, "2011");
    EXPECT_EQ(std::vector<std::string>{"март"}, h.Children(y2011));
    HTREEITEM march = h.Child(y2011, "март");
    EXPECT_EQ(std::vector<std::string>{"загрузка данных"}, h.Children(march));
    // Opening the month asks for its day block.
    ASSERT_TRUE(TreeView_Expand(h.Tree(), march, TVE_EXPAND));
    // `asked` was not cleared, so this request is the second one, at index 1.
    ASSERT_EQ(2u, h.tree.asked.size());
    EXPECT_EQ((UINT)WM_HISTORY_OPENMONTH, h.tree.asked[1].message);
    EXPECT_EQ(2011, h.tree.asked[1].month.year);
    EXPECT_EQ(3, h.tree.asked[1].month.month);
    // The mark from the year list stands in the slot of the 1st. It is cleared so that the 5th and
    // the 12th are the only days with data.
    memset(h.years[2].months[2], 0, MSQYEAR_MONTH);
    h.SetDay(2, 2011, 3, 5, Pack(2011, 3, 5, 8, 0, 0), Pack(2011, 3, 5, 17, 30, 0));
    h.SetDay(2, 2011, 3, 12, Pack(2011, 3, 12, 9, 0, 0), Pack(2011, 3, 12, 10, 0, 0));
    // The same call now updates a tree that is already filled. `march` was taken before it and is
    // used after it, so the month's node has to survive the update while its placeholder gives way
    // to the days.
    h.tree.ShowYears(&dev);
    EXPECT_EQ((std::vector<std::string>{"05 c 08:00:00 по 17:30:00", "12 c 09:00:00 по 10:00:00"}), h.Children(march));
    // A day in the whole-day view: a double click downloads it.
    h.DoubleClick(h.Child(march, "05"));
    ASSERT_EQ(3u, h.tree.asked.size());
    EXPECT_EQ((UINT)WM_HISTORY_READDAY, h.tree.asked[2].message);
    EXPECT_EQ(2011, h.tree.asked[2].date[0].wYear);
    EXPECT_EQ(3, h.tree.asked[2].date[0].wMonth);
    EXPECT_EQ(5, h.tree.asked[2].date[0].wDay);
}

TEST(HistoryTree, ARefusedOpenKeepsTheNodeClosedWithItsPlaceholder)
{
    TreeHost h;
    OndrelDev dev = Device("bus", 12);
    h.tree.AddDevice(&dev);
    h.tree.answer = 0;  // the request could not be sent
    HTREEITEM node = TreeView_GetRoot(h.Tree());
    // Opening fails as a whole: the node does not get the expanded state and keeps its
    // placeholder, so it can be opened again later.
    EXPECT_FALSE(TreeView_Expand(h.Tree(), node, TVE_EXPAND));
    EXPECT_FALSE(TreeView_GetItemState(h.Tree(), node, TVIS_EXPANDED) & TVIS_EXPANDED);
    EXPECT_EQ(std::vector<std::string>{"загрузка данных"}, h.Children(node));
}

TEST(HistoryTree, BlocksOfADayAreShownAndDownloadedAsTheirPeriod)
{
    TreeHost h;
    // In view 1 a day is a node that opens into blocks; in the view of the first test it is a leaf
    // to download.
    h.tree.SetViewMode(1);
    OndrelDev dev = Device("bus", 12);
    h.tree.AddDevice(&dev);
    dev.myear = h.years;
    // The data runs past midnight, from 08:00 on the 5th to 01:00 on the 6th, and is still filed
    // under the 5th.
    h.SetDay(0, 2026, 3, 5, Pack(2026, 3, 5, 8, 0, 0), Pack(2026, 3, 6, 1, 0, 0));
    h.tree.ShowYears(&dev);
    HTREEITEM node = TreeView_GetRoot(h.Tree());
    HTREEITEM year = h.Child(node, "2026");
    HTREEITEM month = h.Child(year, "март");
    HTREEITEM day = h.Child(month, "05");
    ASSERT_TRUE(day);
    // The way down is open, as the operator opened it.
    for (HTREEITEM up : {node, year, month})
        TreeView_Expand(h.Tree(), up, TVE_EXPAND);
    // Drops whatever opening the upper levels recorded, so that the day's request is at index 0.
    h.tree.asked.clear();
    EXPECT_EQ(std::vector<std::string>{"загрузка данных"}, h.Children(day));
    ASSERT_TRUE(TreeView_Expand(h.Tree(), day, TVE_EXPAND));
    ASSERT_EQ(1u, h.tree.asked.size());
    EXPECT_EQ((UINT)WM_HISTORY_OPENDAY, h.tree.asked[0].message);
    EXPECT_EQ(5, h.tree.asked[0].date[0].wDay);
    PastviewDay summary;
    memset(&summary, 0, sizeof summary);
    summary.year = 2026;
    summary.month = 3;
    summary.day = 5;
    // The times go in pairs of start and end: 0 and 1 are the first block, 2 and 3 the second.
    // `count` counts times, so two blocks give 4.
    summary.times[0] = Pack(2026, 3, 5, 8, 0, 0);
    summary.times[1] = Pack(2026, 3, 5, 9, 30, 0);
    summary.times[2] = Pack(2026, 3, 5, 22, 0, 0);
    summary.times[3] = Pack(2026, 3, 6, 1, 0, 0);
    summary.count = 4;
    h.tree.ShowDayBlocks(&dev, summary);
    h.tree.ShowDayBlocks(&dev, summary);  // the same answer again adds nothing
    // An end on another day carries its date, and an end on the same day shows the time alone.
    EXPECT_EQ((std::vector<std::string>{"c 08:00:00 по 09:30:00", "c 22:00:00 по 06-мар-26 01:00:00"}), h.Children(day));
    // A block opens nothing; a double click downloads its period.
    EXPECT_FALSE(TreeView_Expand(h.Tree(), h.Child(day, "c 08"), TVE_EXPAND));
    struct Row {
        const char* block;
        // SYSTEMTIME puts the day of the week between month and day. It is 0 in the rows and is
        // not compared.
        SYSTEMTIME start, end;
    };
    const Row rows[] = {
        {"c 08", {2026, 3, 0, 5, 8, 0, 0, 0}, {2026, 3, 0, 5, 9, 30, 0, 0}},
        {"c 22", {2026, 3, 0, 5, 22, 0, 0, 0}, {2026, 3, 0, 6, 1, 0, 0, 0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.block);
        // Each row starts with an empty record, so `asked[0]` belongs to its own double click.
        h.tree.asked.clear();
        h.DoubleClick(h.Child(day, row.block));
        ASSERT_EQ(1u, h.tree.asked.size());
        const TestTree::Asked& a = h.tree.asked[0];
        EXPECT_EQ((UINT)WM_HISTORY_READPERIOD, a.message);
        EXPECT_EQ(&dev, a.record);
        // The second row shows that the date in the text counts: 22:00 on the 5th to 01:00 on the
        // 6th, not back to the 5th.
        const SYSTEMTIME* want[2] = {&row.start, &row.end};
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(want[i]->wYear, a.date[i].wYear);
            EXPECT_EQ(want[i]->wMonth, a.date[i].wMonth);
            EXPECT_EQ(want[i]->wDay, a.date[i].wDay);
            EXPECT_EQ(want[i]->wHour, a.date[i].wHour);
            EXPECT_EQ(want[i]->wMinute, a.date[i].wMinute);
        }
    }
    // A day in the block view downloads nothing on a double click.
    h.tree.asked.clear();
    h.DoubleClick(day);
    EXPECT_TRUE(h.tree.asked.empty());
}

TEST(HistoryTree, BlockTextsReadBackIntoTheirTimes)
{
    // A time written without a date takes its date from this day.
    const SYSTEMTIME day = {2011, 3, 0, 5, 0, 0, 0, 0};
    struct Row {
        const char* text;
        bool ok;
        WORD startDay, startHour, endDay, endHour, endMinute;
    };
    // In the second row the start is on the 4th by its own date and the end falls on the 5th by
    // `day`. The refused rows each break one thing: seconds missing, a capital in the month name,
    // no leading letter, an hour above 23.
    const Row rows[] = {
        {"c 08:00:00 по 09:30:00", true, 5, 8, 5, 9, 30},
        {"c 04-мар-11 23:00:00 по 01:15:00", true, 4, 23, 5, 1, 15},
        {"c 08:00:00 по 06-мар-11 00:10:00", true, 5, 8, 6, 0, 10},
        {"c 08:00 по 09:30:00", false, 0, 0, 0, 0, 0},
        {"c 04-Мар-11 23:00:00 по 01:15:00", false, 0, 0, 0, 0, 0},
        {"08:00:00 по 09:30:00", false, 0, 0, 0, 0, 0},
        {"c 25:00:00 по 09:30:00", false, 0, 0, 0, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        SYSTEMTIME a, b;
        ASSERT_EQ(row.ok, DlgHistory::ParseBlockText(row.text, day, &a, &b));
        // After a refusal `a` and `b` may be unset, so they are not looked at.
        if (!row.ok)
            continue;
        EXPECT_EQ(row.startDay, a.wDay);
        EXPECT_EQ(row.startHour, a.wHour);
        EXPECT_EQ(row.endDay, b.wDay);
        EXPECT_EQ(row.endHour, b.wHour);
        EXPECT_EQ(row.endMinute, b.wMinute);
        // The two-digit year 11 in a text is read as 2011.
        EXPECT_EQ(2011, a.wYear);
        EXPECT_EQ(3, b.wMonth);
    }
}

TEST(HistoryTree, DevicesSortByTheirShownNameOrByNumber)
{
    TreeHost h;
    // The numbers 5, 30, 2 and 7 give another order than the names do, so the two sort modes
    // cannot be mistaken for each other.
    OndrelDev devs[4] = {Device("zeta", 5, "Автобус"), Device("alpha", 30), Device("beta", 2, "Янтарь"),
                         Device("gamma", 7, "Ясень")};
    // A machinery link names the node: the node sorts by the name it shows.
    lstrcpynA(devs[3].machinery, "Бульдозер", sizeof devs[3].machinery);
    for (OndrelDev& d : devs)
        h.tree.AddDevice(&d);
    h.tree.SetSortMode(0);
    // The machinery text wins over the user name, which wins over name and number. By its user
    // name the last device would stand at the end; by its machinery text it stands third.
    EXPECT_EQ((std::vector<std::string>{"alpha_000030", "Автобус", "Бульдозер", "Янтарь"}), h.Children(0));
    // By number the order is 2, 5, 7, 30.
    h.tree.SetSortMode(1);
    EXPECT_EQ((std::vector<std::string>{"Янтарь", "Автобус", "Бульдозер", "alpha_000030"}), h.Children(0));
    // A machinery link names the node unless the node is added once by record.
    OndrelDev linked = Device("crane", 40);
    lstrcpynA(linked.machinery, "Кран КС-45", sizeof linked.machinery);
    // The second call finds the node there and adds nothing, while AddDevice still adds its own
    // node for the same record. Four nodes become six, and both new ones have number 40 and so
    // come after 30.
    h.tree.AddDeviceOnce(&linked);
    h.tree.AddDeviceOnce(&linked);
    h.tree.AddDevice(&linked);
    std::vector<std::string> names = h.Children(0);
    EXPECT_EQ(6u, names.size());
    EXPECT_EQ("crane_000040", names[4]);
    EXPECT_EQ("Кран КС-45", names[5]);
}

TEST(HistoryOptions, TheSettingsFileRoundTripsThroughThePage)
{
    ProgramFolder dir;
    std::string ini = dir / "history.ini";
    // The file is not written yet, so these are the defaults.
    HistoryOptions o = LoadOptions(ini.c_str());
    EXPECT_EQ(3, o.position);
    EXPECT_EQ(0, o.sort);
    EXPECT_EQ(0, o.view);
    EXPECT_EQ(0, o.startHour);
    ASSERT_TRUE(dir.Write("history.ini", "[ParamHistory]\r\nПозиция=7\r\nsort=0\r\nnview=1\r\nsthour=6\r\n"));
    o = LoadOptions(ini.c_str());

    ZorbStartServices();
    HWND host = CreateWindowA("STATIC", "Параметры", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 0, 0, 600, 400, 0, 0, 0, 0);
    DlgOptiHistory page;
    ASSERT_EQ(1, page.Make(GetModuleHandleA(nullptr), host));
    page.SetIni(ini.c_str());
    int applied = 0;
    // The callback captures nothing, so it reaches the local counter through a static pointer that
    // is set anew on each run.
    static int* s_applied;
    s_applied = &applied;
    page.SetApply([](const HistoryOptions&) { ++*s_applied; });
    page.FillList(&o);
    TextList& l = page.List();
    // The values 7, 0, 1 and 6 from the file, as the page words them.
    const char* shown[4] = {"Нижняя панель", "по названию", "по блокам", "6"};
    const char* names[4] = {"Позиция", "Сортировка", "Представление данных", "Начало дня"};
    ASSERT_EQ(4, l.GetCount());
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        char t[256] = "";
        l.GetItemText(i, t);
        EXPECT_STREQ(shown[i], t);
        l.GetItemName(i, t, sizeof t);
        EXPECT_STREQ(names[i], t);
    }
    // The hour row offers 0 to 23.
    l.m_nSel = 3;
    // The editor is a combo box made for the row. It is closed without taking a choice, so the
    // hour stays 6.
    l.ShowEditor(3);
    ASSERT_TRUE(l.GetEditor());
    EXPECT_EQ(24, SendMessageA(l.GetEditor(), CB_GETCOUNT, 0, 0));
    l.CloseEditor(false);
    // The operator sorts by number; the position stays 7 although it shows as the bottom panel.
    l.SetItemText(1, "по серийному номеру");
    // The text is what the row shows and the data is its value. Both are set because the editor is
    // bypassed here.
    l.SetItemData(1, 1);
    SendMessageA(page.m_hWnd, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(1, applied);
    HistoryOptions back = LoadOptions(ini.c_str());
    // Had the page written back a value worked out from the shown text, a 7 read from the file
    // could be lost.
    EXPECT_EQ(7, back.position);
    EXPECT_EQ(1, back.sort);
    EXPECT_EQ(1, back.view);
    EXPECT_EQ(6, back.startHour);
    DestroyWindow(host);
}
