// The online objects list window on a real list-view control, fed by the online client from the
// simulator: rows and their states, updates, sorting and search, groups saved and restored, the
// device commands reaching the simulator (and its refusal without the right), and the rows kept
// in step while a notice arrives in the middle of a fill.
#include "lw_test_util.h"

#include <commctrl.h>

#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "DlgParamGroopRes.h"
#include "WndListOnline.h"
#include "zorb.h"

using namespace lwtest;

namespace {

TCPClient* g_target = nullptr;
std::vector<PluginMsg> g_sent;

// The host's broker as far as the list needs it: the two online commands go to the client, as
// the plug-in's own handling does, everything else is recorded.
int RouteToClient(PluginMsg m, void*)
{
    g_sent.push_back(m);
    if (!g_target)
        return 0;
    if (m.msg == PM_SENDCMDONLINE)
        return g_target->SendMas((const void*)m.data, m.len);
    if (m.msg == PM_SENDBLOCKONLINE) {
        char key[64];
        int k = snprintf(key, sizeof key, "%s_%d", m.name, (int)m.number);
        std::string block(key, (size_t)k + 1);
        block.append((const char*)m.data, m.len);
        return g_target->SendData((unsigned char)(m.flags & 0xFF), (unsigned char*)&block[0],
                                  (unsigned long)block.size());
    }
    return 0;
}

bool AllRights(int) { return true; }
bool NoRights(int) { return false; }

GroupRec g_dialogGroup;
bool DialogGives(HWND, GroupRec& g)
{
    g = g_dialogGroup;
    return true;
}

// Once a dialog with the caption is on screen (within ten seconds): its fields get their texts
// and the button is pressed, from a thread of its own while the test's thread runs the dialog.
std::thread AnswerDialog(std::string caption, std::vector<std::pair<int, std::string>> fields, int button)
{
    return std::thread([=] {
        HWND dlg = 0;
        for (DWORD end = GetTickCount() + 10000; !dlg && GetTickCount() < end;) {
            dlg = tolvatest::FindTopWhere([&](HWND h) {
                DWORD pid = 0;
                GetWindowThreadProcessId(h, &pid);
                return pid == GetCurrentProcessId() && IsWindowVisible(h) && tolvatest::WindowCaption(h) == caption;
            });
            if (!dlg)
                Sleep(10);
        }
        if (!dlg)
            return;
        for (const auto& f : fields)
            SetDlgItemTextA(dlg, f.first, f.second.c_str());
        PostMessageA(dlg, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), (LPARAM)GetDlgItem(dlg, button));
    });
}

class ListWindow : public Online {
protected:
    ListWindow() : Online(30) {}
    void SetUp() override
    {
        Online::SetUp();
        ZorbStartServices();
        INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_LISTVIEW_CLASSES | ICC_TAB_CLASSES};
        InitCommonControlsEx(&icc);
        g_target = &m_client;
        g_sent.clear();
        m_host = CreateWindowA("STATIC", "host", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 0, 0, 900, 600, 0, 0, 0, 0);
        ShowWindow(m_host, SW_SHOW);
    }
    void TearDown() override
    {
        delete m_list;
        m_list = nullptr;
        DestroyWindow(m_host);
        g_target = nullptr;
        Online::TearDown();
    }
    void Open()
    {
        delete m_list;
        m_list = new WndListOnline;
        m_list->SetFolder(m_folder.Path().c_str());
        m_list->SetSender(RouteToClient);
        m_list->SetRightCheck(AllRights);
        m_list->SetGroupDialog(DialogGives);
        RECT r = {0, 0, 880, 560};
        ASSERT_EQ(1, m_list->Create(GetModuleHandleA(nullptr), m_host, WS_CHILD | WS_VISIBLE, r, 0, 0));
    }
    int Fill(int force = 0)
    {
        TIME_ZONE_INFORMATION tz = {};
        return m_list->SetDevices(m_client.GetDevices(), &tz, force);
    }
    std::string Cell(int row, const char* header) { return tolvatest::HeaderCell(m_list->List(), row, header); }
    int Image(int row)
    {
        LVITEMA it = {};
        it.mask = LVIF_IMAGE;
        it.iItem = row;
        SendMessageA(m_list->List().m_hWnd, LVM_GETITEMA, 0, (LPARAM)&it);
        return it.iImage;
    }
    std::vector<std::string> Column(const char* header)
    {
        std::vector<std::string> v;
        for (int i = 0; i < m_list->RowCount(); ++i)
            v.push_back(Cell(i, header));
        return v;
    }
    void Select(int row)
    {
        FleetVehicle v = m_fleet->Vehicle((unsigned)row);
        m_list->SelectDevice(v.name.c_str(), v.number, false);
        ASSERT_TRUE(m_list->Selected());
    }
    bool SubscribeAs(const char* user, const char* password)
    {
        if (!Login(user, password))
            return false;
        LONG full = g_calls.positionsFull;
        m_client.SendStartCommands(0, 24, false, 1);
        return Eventually([&] { return g_calls.positionsFull > full; });
    }
    // Waits for the update block that follows a command and fills the list with it.
    bool UpdateAfter(LONG before)
    {
        if (!Eventually([&] { return g_calls.positionsUpdate > before; }))
            return false;
        Fill();
        return true;
    }

    tolvatest::ProgramFolder m_folder;
    HWND m_host = 0;
    WndListOnline* m_list = nullptr;
};

TEST_F(ListWindow, RowsAppearWithTheirCellsStatesAndTitle)
{
    ASSERT_TRUE(SubscribeAs("oper", "s3cret"));
    Open();
    EXPECT_EQ(1, Fill(1));
    ASSERT_EQ(30, m_list->RowCount());
    EXPECT_EQ(30, m_list->Shown());
    char title[128];
    GetWindowTextA(m_host, title, sizeof title);
    EXPECT_STREQ("Список текущих объектов (30)", title);
    for (unsigned i = 0; i < 30; ++i) {
        FleetVehicle v = m_fleet->Vehicle(i);
        ListRow* row = m_list->RowOf(v.name.c_str(), v.number);
        ASSERT_TRUE(row) << v.name;
        EXPECT_EQ(v.name, Cell(row->index, "Имя Ondrel"));
        EXPECT_EQ(std::to_string(v.number), Cell(row->index, "Номер Ondrel"));
        EXPECT_FALSE(Cell(row->index, "Время").empty());
        EXPECT_EQ(WndListOnline::GetStateIcon(&row->rec), Image(row->index));
        EXPECT_EQ(row, m_list->RowAt(row->index)) << "the row's index is the control's";
    }
    // Nothing changed: a fill touches no row and adds none.
    EXPECT_EQ(0, Fill());
}

TEST_F(ListWindow, UpdatesChangeTheRowsInPlace)
{
    ASSERT_TRUE(SubscribeAs("oper", "s3cret"));
    Open();
    Fill(1);
    FleetVehicle v = m_fleet->Vehicle(3);
    ListRow* row = m_list->RowOf(v.name.c_str(), v.number);
    ASSERT_TRUE(row);
    std::string before = Cell(row->index, "Время");
    LONG updates = g_calls.positionsUpdate;
    ASSERT_EQ(1, m_fleet->PushUpdates(5));
    ASSERT_TRUE(UpdateAfter(updates));
    EXPECT_EQ(30, m_list->RowCount());
    EXPECT_EQ(row, m_list->RowOf(v.name.c_str(), v.number)) << "the same row, not a new one";
    EXPECT_NE(before, Cell(row->index, "Время"));
}

TEST_F(ListWindow, ColumnClicksSortBothWaysAndSearchSelects)
{
    ASSERT_TRUE(SubscribeAs("oper", "s3cret"));
    Open();
    Fill(1);
    // "Номер Ondrel": the first click after the plug-in was loaded orders smaller numbers first
    // (direction -1), the next one larger first; the direction is shared by all columns.
    auto ascending = [&](const std::vector<std::string>& v) {
        for (size_t i = 1; i < v.size(); ++i)
            if (std::stoul(v[i - 1]) > std::stoul(v[i]))
                return false;
        return true;
    };
    auto descending = [&](const std::vector<std::string>& v) {
        for (size_t i = 1; i < v.size(); ++i)
            if (std::stoul(v[i - 1]) < std::stoul(v[i]))
                return false;
        return true;
    };
    m_list->ColumnClick(1);
    bool first = ascending(Column("Номер Ondrel"));
    EXPECT_TRUE(first || descending(Column("Номер Ondrel")));
    EXPECT_EQ(first ? -2 : 2, m_list->SortKey());
    m_list->ColumnClick(1);
    EXPECT_TRUE(first ? descending(Column("Номер Ondrel")) : ascending(Column("Номер Ondrel")));
    m_list->ColumnClick(0);  // by name, the other way again
    std::vector<std::string> names = Column("Имя Ondrel");
    for (size_t i = 1; i < names.size(); ++i)
        EXPECT_TRUE(first ? names[i - 1] >= names[i] : names[i - 1] <= names[i]) << i;
    for (int i = 0; i < m_list->RowCount(); ++i)
        EXPECT_EQ(i, m_list->RowAt(i)->index) << "rows renumbered after the sort";

    FleetVehicle v = m_fleet->Vehicle(7);
    std::string pattern = "*" + v.name.substr(v.name.size() > 2 ? v.name.size() - 2 : 0);
    int found = m_list->Find(("?" + v.name.substr(1)).c_str());
    ASSERT_GE(found, 0);
    ListRow* sel = m_list->Selected();
    ASSERT_TRUE(sel);
    EXPECT_STREQ(v.name.c_str(), sel->rec.name);
    EXPECT_EQ(-1, m_list->Find("no-such-device*x"));
    (void)pattern;
}

TEST_F(ListWindow, SelectionByRequestKeepsTheOrderUntilAClick)
{
    ASSERT_TRUE(SubscribeAs("oper", "s3cret"));
    Open();
    Fill(1);
    FleetVehicle v = m_fleet->Vehicle(5);
    m_list->SelectDevice(v.name.c_str(), v.number, true);
    EXPECT_EQ(33, m_list->SortKey());
    std::vector<std::string> order = Column("Имя Ondrel");
    LONG updates = g_calls.positionsUpdate;
    m_fleet->PushUpdates(2);
    ASSERT_TRUE(UpdateAfter(updates));
    EXPECT_EQ(order, Column("Имя Ondrel"));
    ASSERT_TRUE(m_list->Selected());
    EXPECT_STREQ(v.name.c_str(), m_list->Selected()->rec.name);
}

TEST_F(ListWindow, GroupsFilterAreSavedAndRestored)
{
    ASSERT_TRUE(SubscribeAs("oper", "s3cret"));
    FleetVehicle v = m_fleet->Vehicle(2);
    Open();
    Fill(1);
    ASSERT_EQ(30, m_list->RowCount());
    g_dialogGroup = EmptyGroup();
    strcpy(g_dialogGroup.name, " Один; ");
    strcpy(g_dialogGroup.devMask, v.name.c_str());
    SendMessageA(m_list->m_hWnd, WM_COMMAND, LWL_CMD_ADDGROUP, 0);
    EXPECT_EQ(1, TabCtrl_GetItemCount(m_list->Tabs().m_hWnd));
    EXPECT_STREQ("Один_", m_list->CurrentGroup().name) << "the typed name is cleaned";
    EXPECT_EQ(1, m_list->RowCount());
    EXPECT_TRUE(m_list->RowOf(v.name.c_str(), v.number));
    // The devices hidden by the group are marked for the map.
    DeviceOndrel* t = m_client.GetDevices();
    t->Lock();
    int hidden = 0;
    for (unsigned long i = 0; i < t->Count(); ++i)
        hidden += (t->GetRecord(i)->display & 0x80) ? 1 : 0;
    t->Unlock();
    EXPECT_EQ(29, hidden);

    std::string file = m_folder.Read("groops.ini");
    EXPECT_NE(std::string::npos, file.find("[Один_]"));
    EXPECT_NE(std::string::npos, file.find("devname=" + v.name));

    // A new window reads the group back, shows its tab and filters with it from the start.
    Open();
    Fill(1);
    EXPECT_EQ(1, TabCtrl_GetItemCount(m_list->Tabs().m_hWnd));
    EXPECT_EQ(1, m_list->RowCount());

    // Deleting it (answered Yes) removes the section and the filter.
    {
        tolvatest::BoxAnswerer yes("Внимание!", IDYES);
        m_list->SetRightClickTab(0);
        SendMessageA(m_list->m_hWnd, WM_COMMAND, LWL_CMD_DELGROUP, 0);
        EXPECT_EQ(1, yes.Count());
    }
    EXPECT_EQ(0, TabCtrl_GetItemCount(m_list->Tabs().m_hWnd));
    EXPECT_EQ(30, m_list->RowCount());
    EXPECT_EQ(std::string::npos, m_folder.Read("groops.ini").find("[Один_]"));
}

TEST_F(ListWindow, TheGroupCommandsRunTheGroupDialog)
{
    ASSERT_TRUE(SubscribeAs("oper", "s3cret"));
    FleetVehicle v = m_fleet->Vehicle(3);
    Open();
    m_list->SetGroupDialog(nullptr);
    Fill(1);
    std::thread answer = AnswerDialog("Группа", {{IDC_GROOP_NAME, "Два"}, {IDC_GROOP_DEVICE, v.name}}, IDOK);
    SendMessageA(m_list->m_hWnd, WM_COMMAND, LWL_CMD_ADDGROUP, 0);
    answer.join();
    ASSERT_EQ(1, TabCtrl_GetItemCount(m_list->Tabs().m_hWnd));
    EXPECT_STREQ("Два", m_list->CurrentGroup().name);
    EXPECT_EQ(2, m_list->CurrentGroup().online) << "the dialog's empty record lets any mode pass";
    EXPECT_EQ(1, m_list->RowCount());
    EXPECT_TRUE(m_list->RowOf(v.name.c_str(), v.number));

    // Changing it and cancelling leaves the group as it was.
    m_list->SetRightClickTab(0);
    answer = AnswerDialog("Группа", {{IDC_GROOP_DEVICE, ""}}, IDCANCEL);
    SendMessageA(m_list->m_hWnd, WM_COMMAND, LWL_CMD_EDITGROUP, 0);
    answer.join();
    ASSERT_EQ(1u, m_list->Groups().size());
    EXPECT_EQ(v.name, m_list->Groups()[0].devMask);
    EXPECT_EQ(1, m_list->RowCount());
}

TEST_F(ListWindow, RealTimeAndServiceCommandsReachTheSimulator)
{
    ASSERT_TRUE(SubscribeAs("oper", "s3cret"));
    Open();
    Fill(1);
    Select(4);
    FleetVehicle v = m_fleet->Vehicle(4);
    LONG updates = g_calls.positionsUpdate;
    SendMessageA(m_list->m_hWnd, WM_COMMAND, LWL_CMD_REALTIME, 0);
    ASSERT_TRUE(UpdateAfter(updates));
    EXPECT_EQ(1, m_fleet->Vehicle(4).service & 1);
    ListRow* row = m_list->RowOf(v.name.c_str(), v.number);
    ASSERT_TRUE(row);
    EXPECT_EQ(1, row->rec.service & 1) << "the row shows what the server confirmed";

    {
        // The duration dialog offers four hours first.
        tolvatest::BoxAnswerer duration("Длительность технического обслуживания", IDOK);
        tolvatest::BoxAnswerer yes("Внимание!", IDYES);
        updates = g_calls.positionsUpdate;
        SendMessageA(m_list->m_hWnd, WM_COMMAND, LWL_CMD_TECH, 0);
        ASSERT_TRUE(UpdateAfter(updates));
        ASSERT_EQ(1, duration.Count());
        ASSERT_EQ(1, yes.Count());
        EXPECT_NE(std::string::npos, yes.Texts()[0].find("установить режим технического обслуживания"));
    }
    EXPECT_EQ(1u, CountReceived("tech_stat 1 " + std::to_string(v.deviceId) + " 14400"));
    EXPECT_EQ(4, m_fleet->Vehicle(4).service & 4);
    EXPECT_EQ(-1, Image(m_list->RowOf(v.name.c_str(), v.number)->index)) << "service mode: no icon";

    {
        tolvatest::BoxAnswerer yes("Внимание!", IDYES);
        updates = g_calls.positionsUpdate;
        SendMessageA(m_list->m_hWnd, WM_COMMAND, LWL_CMD_GUARD, 0);
        ASSERT_TRUE(UpdateAfter(updates));
    }
    FleetVehicle after = m_fleet->Vehicle(4);
    ASSERT_EQ(1u, after.deviceTexts.size());
    EXPECT_EQ("'AT+TTCM0701'", after.deviceTexts[0]);
    EXPECT_EQ(2, after.state & 2);

    // The messages to other plug-ins carry the device.
    g_sent.clear();
    SendMessageA(m_list->m_hWnd, WM_COMMAND, LWL_CMD_HISTORY, 0);
    SendMessageA(m_list->m_hWnd, WM_COMMAND, LWL_CMD_CARD, 0);
    SendMessageA(m_list->m_hWnd, WM_COMMAND, LWL_CMD_PROPS, 0);
    ASSERT_EQ(4u, g_sent.size());
    EXPECT_EQ((UINT32)PM_SETCURDEVHIST, g_sent[0].msg);
    EXPECT_EQ((UINT32)PM_SETCURDEVEVENTS, g_sent[1].msg);
    EXPECT_EQ((UINT32)PM_SHOWCARDOBJ, g_sent[2].msg);
    EXPECT_EQ(1u, g_sent[2].flags);
    EXPECT_EQ((UINT32)PM_OPENDEVPROP, g_sent[3].msg);
    for (const PluginMsg& m : g_sent) {
        EXPECT_STREQ(v.name.c_str(), m.name);
        EXPECT_EQ((UINT32)v.number, m.number);
    }
}

TEST_F(ListWindow, WithoutTheRightTheServersRefusalArrives)
{
    ASSERT_TRUE(SubscribeAs("viewer", "v1ew"));
    Open();
    Fill(1);
    Select(1);
    size_t before = Host::Get().Count(PM_SERVERMESSAGE);
    SendMessageA(m_list->m_hWnd, WM_COMMAND, LWL_CMD_REALTIME, 0);
    {
        tolvatest::BoxAnswerer duration("Длительность технического обслуживания", IDOK);
        tolvatest::BoxAnswerer yes("Внимание!", IDYES);
        SendMessageA(m_list->m_hWnd, WM_COMMAND, LWL_CMD_TECH, 0);
        SendMessageA(m_list->m_hWnd, WM_COMMAND, LWL_CMD_GUARD, 0);
        EXPECT_EQ(2, yes.Count());
    }
    ASSERT_TRUE(Eventually([&] { return Host::Get().Count(PM_SERVERMESSAGE) >= before + 3; }));
    std::vector<HostMsg> msgs = Host::Get().Messages(PM_SERVERMESSAGE);
    std::string all;
    for (const HostMsg& m : msgs)
        all += m.bytes + "\n";
    EXPECT_NE(std::string::npos, all.find("Нет прав: режим реального времени"));
    EXPECT_NE(std::string::npos, all.find("Нет прав: техническое обслуживание"));
    EXPECT_NE(std::string::npos, all.find("Нет прав: режим охраны"));
    FleetVehicle v = m_fleet->Vehicle(1);
    EXPECT_EQ(0, v.service & 5);
    EXPECT_TRUE(v.deviceTexts.empty());
    ListRow* row = m_list->RowOf(v.name.c_str(), v.number);
    EXPECT_EQ(0, row->rec.service & 1) << "a refused command leaves the row as it was";
}

TEST_F(ListWindow, WithoutTheUsersRightNothingIsSent)
{
    ASSERT_TRUE(SubscribeAs("oper", "s3cret"));
    Open();
    m_list->SetRightCheck(NoRights);
    Fill(1);
    Select(1);
    g_sent.clear();
    tolvatest::BoxAnswerer ok("Внимание!", IDOK);
    SendMessageA(m_list->m_hWnd, WM_COMMAND, LWL_CMD_REALTIME, 0);
    SendMessageA(m_list->m_hWnd, WM_COMMAND, LWL_CMD_GUARD, 0);
    ASSERT_TRUE(ok.WaitCount(2));
    EXPECT_TRUE(g_sent.empty());
    std::vector<std::string> texts = ok.Texts();
    EXPECT_NE(std::string::npos, texts[0].find("Нет прав на включение(выключение) режима реального времени"));
    EXPECT_NE(std::string::npos, texts[1].find("Нет прав на включение режима охраны"));
}

// Sorted by the moving time column, a row whose time changed takes its new place on the tick
// that follows the fill (its timer, not a call of the test), and the selection goes with it.
TEST_F(ListWindow, AMovedRowTakesItsPlaceOnTheTickWithItsSelection)
{
    ASSERT_TRUE(SubscribeAs("oper", "s3cret"));
    Open();
    Fill(1);
    int key = m_list->SortKey();
    ASSERT_EQ(3, key < 0 ? -key : key) << "the list starts sorted by its time column";
    int n = m_list->RowCount();
    ASSERT_EQ(30, n);
    // A row without time goes before every time: take the one farthest from there.
    int noTimeAt = key < 0 ? 0 : n - 1;
    ListRow* row = m_list->RowAt(key < 0 ? n - 1 : 0);
    ASSERT_TRUE(row);
    std::string name = row->rec.name;
    int number = row->rec.number;
    m_list->SelectDevice(name.c_str(), number, false);
    ASSERT_EQ(row, m_list->Selected());
    DeviceOndrel* t = m_client.GetDevices();
    t->Lock();
    LastTo* r = t->FindDevice(name.c_str(), number);
    ASSERT_TRUE(r);
    r->cur.time = 0;
    r->changed = 1;
    t->Unlock();
    Fill();
    EXPECT_EQ("", Cell(row->index, "Время")) << "the row's record is new at once";
    EXPECT_TRUE(m_list->TickArmed());
    ASSERT_TRUE(tolvatest::WaitFor([&] { return !m_list->OrderStale() && !m_list->TickArmed(); }));
    EXPECT_EQ(noTimeAt, row->index);
    EXPECT_EQ(row, m_list->RowAt(noTimeAt));
    EXPECT_EQ(row, m_list->Selected()) << "the selection went with its vehicle";
    EXPECT_EQ(row, m_list->RowOf(name.c_str(), number));
    for (int i = 0; i < n; ++i)
        EXPECT_EQ(i, m_list->RowAt(i)->index) << i;
    // Nothing moved since: the next tick keeps the order and the selection.
    Fill();
    m_list->Tick();
    EXPECT_EQ(noTimeAt, row->index);
    EXPECT_EQ(row, m_list->Selected());
}

// Every column orders the rows both ways exactly as the comparison of two devices says, also
// for the columns sorted by a number made from the record.
TEST_F(ListWindow, EveryColumnSortsAsItsComparisonBothWays)
{
    ASSERT_TRUE(SubscribeAs("oper", "s3cret"));
    Open();
    DeviceOndrel* t = m_client.GetDevices();
    t->Lock();
    for (unsigned long i = 0; i < t->Count(); ++i) {
        LastTo* r = t->GetRecord(i);
        r->build = 100 + (int)(i % 4);                           // ties broken by number
        r->cell = (UINT32)((i % 3) << 16 | (i % 5));
        r->valid.time = i % 4 == 0 ? 0 : (i % 3 == 0 ? r->cur.time : 0x04400000u + (PackedTime)i);
        if (i % 6 == 0)
            r->cur.time = 0;
        r->sensorMask = (UINT32)(i * 37 % 4096);
        r->changed = 1;
    }
    t->Unlock();
    Fill(1);
    ASSERT_EQ(30, m_list->RowCount());
    for (int column = 0; column < LWL_COLUMNS; ++column)
        for (int way = 0; way < 2; ++way) {
            m_list->ColumnClick(column);
            int key = m_list->SortKey();
            ASSERT_EQ(column + 1, key < 0 ? -key : key);
            for (int i = 0; i + 1 < m_list->RowCount(); ++i)
                EXPECT_LE(WndListOnline::CompareDevices(&m_list->RowAt(i)->rec, &m_list->RowAt(i + 1)->rec, key), 0)
                    << WndListOnline::kHeaders[column] << " key " << key << " rows " << i << "," << i + 1;
        }
}

// A position update costs no painting by itself: the tick invalidates a rewritten row's own
// rectangle when it is on screen, and nothing for a row below the visible part.
TEST_F(ListWindow, ATickRepaintsOnlyTheRewrittenRowsOnScreen)
{
    ASSERT_TRUE(SubscribeAs("oper", "s3cret"));
    Open();
    Fill(1);
    m_list->ColumnClick(1);  // by number: the build written below moves no row
    MoveWindow(m_list->m_hWnd, 0, 0, 600, 140, TRUE);
    HWND lv = m_list->List().m_hWnd;
    int top = (int)SendMessageA(lv, LVM_GETTOPINDEX, 0, 0);
    int page = (int)SendMessageA(lv, LVM_GETCOUNTPERPAGE, 0, 0);
    ASSERT_EQ(0, top);
    ASSERT_GT(page, 1);
    ASSERT_LT(page + 2, m_list->RowCount());
    RECT client;
    GetClientRect(lv, &client);
    struct Case {
        const char* what;
        int index;
        bool repainted;
    } cases[] = {
        {"the top row", 0, true},
        {"a row inside the page", page / 2, true},
        {"the last row, below the page", m_list->RowCount() - 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_list->Tick();
        UpdateWindow(lv);
        ASSERT_FALSE(GetUpdateRect(lv, 0, FALSE)) << "nothing left to paint before the change";
        ListRow* row = m_list->RowAt(c.index);
        ASSERT_TRUE(row);
        DeviceOndrel* t = m_client.GetDevices();
        t->Lock();
        LastTo* r = t->FindDevice(row->rec.name, row->rec.number);
        ASSERT_TRUE(r);
        r->build = 5000 + c.index;
        r->changed = 1;
        t->Unlock();
        Fill();
        EXPECT_FALSE(GetUpdateRect(lv, 0, FALSE)) << "the fill itself repaints nothing";
        EXPECT_EQ(std::to_string(5000 + c.index), Cell(c.index, "Сборка"));
        m_list->Tick();
        RECT u = {};
        BOOL any = GetUpdateRect(lv, &u, FALSE);
        EXPECT_EQ(c.repainted, any != FALSE);
        if (c.repainted && any) {
            RECT bounds, shown;
            bounds.left = LVIR_BOUNDS;
            ASSERT_TRUE(SendMessageA(lv, LVM_GETITEMRECT, c.index, (LPARAM)&bounds));
            IntersectRect(&shown, &bounds, &client);
            EXPECT_TRUE(EqualRect(&u, &shown)) << "the row's rectangle: " << u.left << "," << u.top << " "
                                               << u.right << "," << u.bottom;
        }
        EXPECT_EQ(c.index, row->index) << "no new order for a column nobody sorts by";
    }
}

// The control keeps no texts of its own: what it reads, copies and draws comes from the rows,
// whatever columns the user chose and in whatever order.
TEST_F(ListWindow, TheControlReadsTheRowsThroughItsColumns)
{
    ASSERT_TRUE(SubscribeAs("oper", "s3cret"));
    Open();
    Fill(1);
    HWND lv = m_list->List().m_hWnd;
    ListRow* row = m_list->RowAt(4);
    ASSERT_TRUE(row);
    // Texts read by the control's own messages, in ANSI and wide, and a buffer too short.
    int number = m_list->List().FindColumn((char*)"Номер Ondrel");
    ASSERT_GE(number, 0);
    char text[64] = "";
    LVITEMA it = {};
    it.iSubItem = number;
    it.pszText = text;
    it.cchTextMax = sizeof text;
    SendMessageA(lv, LVM_GETITEMTEXTA, 4, (LPARAM)&it);
    EXPECT_EQ(std::to_string(row->rec.number), text);
    WCHAR wide[64] = L"";
    LVITEMW iw = {};
    iw.iSubItem = number;
    iw.pszText = wide;
    iw.cchTextMax = 64;
    SendMessageW(lv, LVM_GETITEMTEXTW, 4, (LPARAM)&iw);
    std::wstring expect(std::to_wstring(row->rec.number));
    EXPECT_EQ(expect, std::wstring(wide));
    char tiny[3] = "xx";
    it.pszText = tiny;
    it.cchTextMax = sizeof tiny;
    SendMessageA(lv, LVM_GETITEMTEXTA, 4, (LPARAM)&it);
    EXPECT_EQ(std::to_string(row->rec.number).substr(0, 2), tiny) << "cut to the buffer, ended";
    // The user's own column set: the list keeps answering by header, not by position.
    int name = m_list->List().FindColumn((char*)"Имя Ondrel");
    ASSERT_GE(name, 0);
    SendMessageA(lv, LVM_DELETECOLUMN, name, 0);
    EXPECT_EQ(std::to_string(row->rec.number), Cell(4, "Номер Ondrel"));
    EXPECT_EQ(-1, m_list->List().FindColumn((char*)"Имя Ondrel"));
}

// A notice handled while a fill runs (a message pumped inside it) is kept and applied once the
// fill is over, not lost.
struct MidFill {
    WndListOnline* list;
    DeviceOndrel* table;
    bool done = false;
    std::string name;
    int number = 0;
};

void OnRow(void* p)
{
    MidFill* m = (MidFill*)p;
    if (m->done)
        return;
    m->done = true;
    // The reader thread's update arrives: the device changes and the window is told.
    m->table->Lock();
    LastTo* r = m->table->FindDevice(m->name.c_str(), m->number);
    r->build = 4242;
    r->changed = 1;
    m->table->Unlock();
    TIME_ZONE_INFORMATION tz = {};
    EXPECT_EQ(0, m->list->SetDevices(m->table, &tz, 0)) << "deferred, not run inside the fill";
}

TEST_F(ListWindow, AChangeDuringARebuildIsAppliedAfterIt)
{
    ASSERT_TRUE(SubscribeAs("oper", "s3cret"));
    Open();
    FleetVehicle v = m_fleet->Vehicle(0);  // written first, so changed again after its row
    MidFill mid;
    mid.list = m_list;
    mid.table = m_client.GetDevices();
    mid.name = v.name;
    mid.number = v.number;
    m_list->ClearList();
    m_list->SetRowObserver(OnRow, &mid);
    unsigned long fills = m_list->Fills();
    Fill(1);
    EXPECT_TRUE(mid.done);
    EXPECT_EQ(fills + 2, m_list->Fills()) << "the pending change ran as a second pass";
    ListRow* row = m_list->RowOf(v.name.c_str(), v.number);
    ASSERT_TRUE(row);
    EXPECT_EQ("4242", Cell(row->index, "Сборка"));
}

}  // namespace
