// The online objects list window on a real list-view control, fed by the online client from the
// simulator: rows and their states, updates, sorting and search, groups saved and restored, the
// device commands reaching the simulator (and its refusal without the right), and the rows kept
// in step while a notice arrives in the middle of a fill.
#include "lw_test_util.h"

#include <commctrl.h>

#include <string>
#include <vector>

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
    std::string Cell(int row, const char* header)
    {
        char buf[256] = "";
        m_list->List().GetItemText(row, (char*)header, buf, sizeof buf);
        return buf;
    }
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
        tolvatest::BoxAnswerer yes("Внимание!", IDYES);
        updates = g_calls.positionsUpdate;
        SendMessageA(m_list->m_hWnd, WM_COMMAND, LWL_CMD_TECH, 0);
        ASSERT_TRUE(UpdateAfter(updates));
        ASSERT_EQ(1, yes.Count());
        EXPECT_NE(std::string::npos, yes.Texts()[0].find("установить режим технического обслуживания"));
    }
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
