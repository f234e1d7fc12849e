// The events plug-in as the host loads it: its names, its window with the stored events, the
// time zone change, the icon message, and the settings page "Сообщения" with the four sound
// switches and the server's sensor-event settings (asked of the fetch pool, edited in the host's
// dialog and written back as block 145).
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "DlgOptiEvent.h"
#include "EventList.h"
#include "EventIntake.h"
#include "alarmtest.h"
#include "EventStore.h"
#include "Helpers.h"
#include "HostCalls.h"
#include "datch.h"
#include "peers.h"
#include "pluginhost.h"
#include "support.h"
#include "paramonline.h"
#include "textlist.h"

using namespace tolvatest;

namespace {

typedef void(TOLVA_CALL* PFN_PSetAddInOptT)(void* tree);
typedef int(TOLVA_CALL* PFN_PGetNamePluginT)(char* out);

const char* const kGroups[3][3] = {{"Потеря связи", "Связь восстановлена", nullptr},
                                   {"Постановка на охрану", "Снятие с охраны", "Тревога"},
                                   {"Регистрация в сети", nullptr, nullptr}};

// A sensor-event settings block of three groups with the given names.
std::string SettingsBlock(const char* const groups[3][3])
{
    std::vector<EventSensor> events;
    int counts[3] = {0, 0, 0};
    for (int g = 0; g < 3; ++g)
        for (int i = 0; i < 3 && groups[g][i]; ++i) {
            EventSensor e = {};
            snprintf(e.name, sizeof e.name, "%s", groups[g][i]);
            events.push_back(e);
            ++counts[g];
        }
    std::vector<BYTE> block(4096);
    block[0] = 0xFF;
    DWORD n = WriteEventSensorBlock(block.data(), (DWORD)block.size(), events.data(), counts, 3);
    return std::string((const char*)block.data(), n);
}

struct Pages : Interface {
    void AddPage(const char* group, const char* title, HWND page, void* data) override
    {
        (void)data;
        added.push_back({group ? group : "", title ? title : "", page});
    }
    struct Added {
        std::string group, title;
        HWND page;
    };
    std::vector<Added> added;
};

// The host's side of the page's messages: the fetch pool's answer to 505, the sensor-event dialog
// of 102 (the operator's change written back in place, or a cancel) and the 504 it leads to.
struct HostSide {
    int Answer(const PluginMsg& m)
    {
        if (m.msg == PM_SENDCMDSERVER) {
            asked = std::string((const char*)m.data);
            capacity = m.len;
            if (!serverUp)
                return 0;
            size_t n = std::min<size_t>(reply.size(), m.len);
            memcpy((void*)m.data, reply.data(), n);
            ((char*)m.data)[n] = 0;
            if (m.spare)
                *(int*)m.spare = (int)n;
            return 1;
        }
        if (m.msg == PM_EDITSENSOREVENT) {
            editedGroup = (int)(m.flags & 0xFF);
            editedName = std::string(m.name, strnlen(m.name, sizeof m.name));
            editedLength = m.len;
            if (dialogOk)
                memcpy((void*)m.data, edited.data(), edited.size());
            if (m.spare)
                *(int*)m.spare = dialogOk ? 1 : 0;
        }
        return 0;
    }
    std::string reply, edited, asked, editedName;
    UINT32 capacity = 0, editedLength = 0;
    bool serverUp = true, dialogOk = false;
    int editedGroup = -1;
};

BOOL CALLBACK CountVisible(HWND w, LPARAM count)
{
    if (IsWindowVisible(w))
        ++*(int*)count;
    return TRUE;
}
int VisibleThreadWindows()
{
    int n = 0;
    EnumThreadWindows(GetCurrentThreadId(), CountVisible, (LPARAM)&n);
    return n;
}

class EventsPlugin : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string prog = BuiltProgramDir();
        ASSERT_TRUE(m_folder.CopyIn(prog + "sys\\Plugins\\alertnow.dll", "sys\\Plugins\\alertnow.dll"));
        m_side.reply = SettingsBlock(kGroups);
        m_host.SetAnswer([this](const PluginMsg& m, void*) { return m_side.Answer(m); });
    }
    void TearDown() override { m_host.Unload(); }
    std::string Dll() const { return m_folder / "sys\\Plugins\\alertnow.dll"; }
    int CurEvent(int number, int second, BYTE flags)
    {
        auto set = m_host.Entry<PFN_PSetCurEvent>("PSetCurEvent");
        if (!set)
            return -1;
        return set(0x20000000u + (UINT32)second, "truck", number, "Дверь", second, flags, "открыта", nullptr, 0, 1,
                   nullptr);
    }
    UINT32 NewestId()
    {
        auto get = m_host.Entry<PFN_PGetCurEvent>("PGetCurEvent");
        CurEventRecord r;
        return get && get(0, &r, sizeof r) ? r.id : 0;
    }
    static HWND ListOf(HWND wnd) { return FindWindowExA(wnd, 0, WC_LISTVIEWA, 0); }
    static int Rows(HWND list) { return (int)SendMessageA(list, LVM_GETITEMCOUNT, 0, 0); }
    // The text of a row's cell in the control's column.
    static std::string Cell(HWND list, int row, int column) { return tolvatest::ListCell(list, row, column); }

    ProgramFolder m_folder;
    PluginHost m_host;
    HostSide m_side;
};

TEST_F(EventsPlugin, NamesAndTheIconFile)
{
    ASSERT_TRUE(m_host.Load(Dll()));
    char name[256] = "";
    auto plugin = m_host.Entry<PFN_PGetNamePluginT>("PGetNamePlugin");
    ASSERT_TRUE(plugin);
    EXPECT_EQ(plugin(name), 8);
    EXPECT_STREQ(name, "CurEvent");
    auto win = m_host.Entry<PFN_PGetNameWin>("PGetNameWin");
    ASSERT_TRUE(win);
    win(name);
    EXPECT_STREQ(name, "Текущие события");
    // 56: appended at the end of the host's buffer, within the room it gives.
    struct Row {
        UINT32 room;
        const char* expected;
    } rows[] = {{200, "C:\\p\\imgs\\curevent.bmp"}, {8, "C:\\p\\imgs\\c"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.room);
        char buffer[260] = "C:\\p";
        PluginMsg m = MakePluginMsg(PM_GETICONFILE, (UINT_PTR)(buffer + 4), row.room);
        EXPECT_EQ(m_host.Send(m), 0);
        EXPECT_STREQ(buffer, row.expected);
    }
}

TEST_F(EventsPlugin, TheAlarmMessagesBeforeTheMainWindowDoNothing)
{
    // Loaded as a library only: no main window was given.
    HMODULE dll = LoadLibraryA(Dll().c_str());
    ASSERT_TRUE(dll);
    auto proc = (PFN_PluginProc)GetProcAddress(dll, "PluginProc");
    ASSERT_TRUE(proc);
    BYTE block[64] = {};
    LastTo entry = {};
    for (UINT32 id : {213u, 510u}) {
        SCOPED_TRACE(id);
        PluginMsg m = MakePluginMsg(id, id == 213 ? (UINT_PTR)&entry : (UINT_PTR)block, sizeof block);
        EXPECT_EQ(proc(m, nullptr), 0);
    }
    EXPECT_EQ(VisibleThreadWindows(), 0) << "a window came up";
    FreeLibrary(dll);
}

TEST_F(EventsPlugin, TheWindowShowsTheStoredEventsNewestFirstAndTheZoneEmptiesIt)
{
    ASSERT_TRUE(m_host.Load(Dll()));
    // Events come before the window: they are stored and shown when it is made.
    for (int i = 0; i < 10; ++i)
        CurEvent(100 + i, i, 0);
    PumpMessages();
    HWND wnd = m_host.ShowPluginWindow();
    ASSERT_TRUE(wnd);
    char caption[64];
    GetWindowTextA(wnd, caption, sizeof caption);
    EXPECT_STREQ(caption, "Текущие события");
    HWND list = ListOf(wnd);
    ASSERT_TRUE(list);
    ASSERT_EQ(Rows(list), 10);
    EXPECT_EQ(Cell(list, 0, 3), "109");
    EXPECT_EQ(Cell(list, 9, 3), "100");
    // Later events come on top as they arrive.
    CurEvent(200, 30, 0);
    ASSERT_TRUE(WaitFor([&] { return Rows(list) == 11; }, 5000));
    EXPECT_EQ(Cell(list, 0, 3), "200");

    // The tab's picture from the plug-in's folder.
    char image[MAX_PATH] = "";
    SendMessageA(wnd, KWM_GETTABIMAGE, (WPARAM)image, MAX_PATH);
    EXPECT_EQ(std::string(image), m_folder / "sys\\Plugins\\imgs\\curevent.bmp");

    // An alarm: the alarm window (when there is one) keeps its copy across the zone change, so
    // the ids run on rather than start again.
    CurEvent(300, 40, EVFLAG_ALARM);
    PumpMessages();
    UINT32 before = NewestId();
    TIME_ZONE_INFORMATION tz = {};
    tz.Bias = -180;
    auto zone = m_host.Entry<PFN_PSetGrinwich>("PSetGrinwich");
    ASSERT_TRUE(zone);
    zone(tz);
    EXPECT_EQ(Rows(list), 0);
    EXPECT_EQ(NewestId(), 0u) << "the store is empty";
    CurEvent(301, 41, 0);
    EXPECT_GT(NewestId(), before);
    ASSERT_TRUE(WaitFor([&] { return Rows(list) == 1; }, 5000));
}

// The windows of this thread whose caption begins with prefix (visible or not).
struct Captioned {
    const char* prefix;
    std::vector<HWND> found;
};
BOOL CALLBACK MatchPrefix(HWND w, LPARAM p)
{
    Captioned* c = (Captioned*)p;
    char text[256] = "";
    GetWindowTextA(w, text, sizeof text);
    if (!strncmp(text, c->prefix, strlen(c->prefix)))
        c->found.push_back(w);
    return TRUE;
}
HWND AlarmWindow()
{
    Captioned c{"Тревога", {}};
    EnumThreadWindows(GetCurrentThreadId(), MatchPrefix, (LPARAM)&c);
    return c.found.size() == 1 ? c.found[0] : (HWND)0;
}
std::string TextOf(HWND w)
{
    char text[512] = "";
    GetWindowTextA(w, text, sizeof text);
    return text;
}
// The real library's alarm window: reached by the online plug-in's messages once it is there,
// its devices kept across a time zone change.
class EventsPluginAlarms : public EventsPlugin {
protected:
    void SetUp() override
    {
        EventsPlugin::SetUp();
        m_host.SetAnswer([this](const PluginMsg& m, void*) {
            if (m.msg == PM_GETONLINESTATE && m.data) {
                LastTo e = {};
                e.number = (INT32)m.number;
                snprintf(e.objName, sizeof e.objName, "%s", m_owner.c_str());
                memcpy((void*)m.data, &e, sizeof e);
                return 1;
            }
            return m_side.Answer(m);
        });
        ASSERT_TRUE(m_host.Load(Dll()));
    }
    std::string m_owner = "Склад";
};

TEST_F(EventsPluginAlarms, TheAlarmWindowKeepsItsDevicesAcrossAZoneChange)
{
    EXPECT_FALSE(AlarmWindow()) << "made at the first alarm";
    CurEvent(300, 40, EVFLAG_ALARM);
    HWND alarm = 0;
    ASSERT_TRUE(WaitFor([&] { return (alarm = AlarmWindow()) != 0 && IsWindowVisible(alarm); }, 5000));
    EXPECT_EQ(GetWindow(alarm, GW_OWNER), m_host.Window());
    EXPECT_EQ(TextOf(alarm), "Тревога 1 из 1 (truck_000300 )");
    UINT32 before = NewestId();
    TIME_ZONE_INFORMATION tz = {};
    tz.Bias = -180;
    auto zone = m_host.Entry<PFN_PSetGrinwich>("PSetGrinwich");
    ASSERT_TRUE(zone);
    zone(tz);
    EXPECT_EQ(NewestId(), 0u) << "the store is empty";
    // The first device's entry is still there: the next device's alarm makes it one of two.
    CurEvent(301, 41, EVFLAG_ALARM);
    ASSERT_TRUE(WaitFor([&] { return TextOf(alarm) == "Тревога 1 из 2 (truck_000300 )"; }, 5000)) << TextOf(alarm);
    EXPECT_EQ(TabTexts(GetDlgItem(alarm, 1020)), (std::vector<std::string>{"truck_301/1/"}));
    EXPECT_GT(NewestId(), before) << "the ids run on while the alarm window keeps copies";
}

TEST_F(EventsPluginAlarms, TheOnlineMessagesReachTheAlarmWindowAfterTheMainWindow)
{
    CurEvent(300, 40, EVFLAG_ALARM);
    HWND alarm = 0;
    ASSERT_TRUE(WaitFor([&] { return (alarm = AlarmWindow()) != 0 && IsWindowVisible(alarm); }, 5000));
    // 510: the arming history answer.
    const char history[] = "2026-12-17 16:10:00\0014711\001Постановка на охрану\001\002";
    EXPECT_EQ(m_host.Send(MakePluginMsg(PM_ADDEVENTBLOCK, (UINT_PTR)history, sizeof history - 1)), 0);
    ASSERT_TRUE(WaitFor([&] { return TextOf(GetDlgItem(alarm, 1023)).find("Постановка на охрану") != std::string::npos; },
                        5000))
        << TextOf(GetDlgItem(alarm, 1023));
    // 213: the device changed; the header of the shown device is read again.
    m_owner = "Иванов";
    LastTo entry = {};
    entry.number = 300;
    EXPECT_EQ(m_host.Send(MakePluginMsg(PM_ADDEVENT, (UINT_PTR)&entry, sizeof entry)), 0);
    ASSERT_TRUE(WaitFor([&] { return TextOf(GetDlgItem(alarm, 1021)).find("Иванов") != std::string::npos; }, 5000))
        << TextOf(GetDlgItem(alarm, 1021));
    // Another device's change leaves the header alone.
    m_owner = "Петров";
    entry.number = 999;
    m_host.Send(MakePluginMsg(PM_ADDEVENT, (UINT_PTR)&entry, sizeof entry));
    PumpMessages();
    EXPECT_EQ(TextOf(GetDlgItem(alarm, 1021)).find("Петров"), std::string::npos);
}

TEST_F(EventsPluginAlarms, TheEventSourceLetsLinkEventsThroughWithoutGuard)
{
    auto set = m_host.Entry<PFN_PSetCurEvent>("PSetCurEvent");
    ASSERT_TRUE(set);
    auto link = [&](int number, int second) {
        return set(0x20000000u + (UINT32)second, "truck", number, "Связь", 0, EVFLAG_ALARM, "потеряна", nullptr, 0,
                   EVKIND_LINK, nullptr);
    };
    // The device is not under guard (no entry): its link event is only a row.
    EXPECT_EQ(link(400, 1), 0);
    PumpMessages();
    EXPECT_FALSE(AlarmWindow());
    ParamOnLine options = {};
    options.alarmWindow = 1;
    m_host.Send(MakePluginMsg(PM_SETEVENTSOURCE, (UINT_PTR)&options, sizeof options));
    EXPECT_EQ(link(401, 2), 1);
    HWND alarm = 0;
    ASSERT_TRUE(WaitFor([&] { return (alarm = AlarmWindow()) != 0 && IsWindowVisible(alarm); }, 5000));
    EXPECT_EQ(TextOf(alarm), "Тревога 1 из 1 (truck_000401 )");
    // Switched off again: the next device's link event stays out.
    options.alarmWindow = 0;
    m_host.Send(MakePluginMsg(PM_SETEVENTSOURCE, (UINT_PTR)&options, sizeof options));
    EXPECT_EQ(link(402, 3), 0);
}

class EventsPluginBans : public EventsPlugin {
protected:
    void SetUp() override
    {
        EventsPlugin::SetUp();
        char path[MAX_PATH];
        ASSERT_TRUE(ProgramFolderPath("events.fbn", path, sizeof path));
        m_bans = path;
        // Device 104 barred whole, and the door of any device opened with the value 7.
        FILE* f = fopen(m_bans.c_str(), "wb");
        ASSERT_TRUE(f);
        fputs("# the test's bans\r\n104,,,,\r\n,Дверь,открыта,7,\r\n", f);
        fclose(f);
    }
    void TearDown() override
    {
        EventsPlugin::TearDown();
        DeleteFileA(m_bans.c_str());
    }
    std::string m_bans;
};

TEST_F(EventsPluginBans, TheWindowMadeAfterTenEventsLeavesTheBannedOnesOut)
{
    ASSERT_TRUE(m_host.Load(Dll()));
    for (int i = 0; i < 10; ++i)
        CurEvent(100 + i, i, 0);  // the value is the second: device 107 has the value 7
    PumpMessages();
    HWND wnd = m_host.ShowPluginWindow();
    ASSERT_TRUE(wnd);
    HWND list = ListOf(wnd);
    ASSERT_TRUE(list);
    std::vector<std::string> numbers;
    for (int row = 0; row < Rows(list); ++row)
        numbers.push_back(Cell(list, row, 3));
    EXPECT_EQ(numbers, (std::vector<std::string>{"109", "108", "106", "105", "103", "102", "101", "100"}));
}

TEST_F(EventsPlugin, TheSettingsPageIsAddedAndAsksTheServer)
{
    ASSERT_TRUE(m_host.Load(Dll()));
    Pages pages;
    auto add = m_host.Entry<PFN_PSetAddInOptT>("PSetAddInOpt");
    ASSERT_TRUE(add);
    add(&pages);
    ASSERT_EQ(pages.added.size(), 1u);
    EXPECT_EQ(pages.added[0].group, "");
    EXPECT_EQ(pages.added[0].title, "Сообщения");
    ASSERT_TRUE(IsWindow(pages.added[0].page));
    EXPECT_FALSE(IsWindowVisible(pages.added[0].page));
    // The request leaves the service room for its terminator.
    EXPECT_EQ(m_side.asked, "get_gworckmsg;");
    EXPECT_EQ(m_side.capacity, (UINT32)SENSOREVENT_BUFFER - 1);
    EXPECT_EQ(m_host.Count(PM_SENDCMDSERVER), 1u);
}

// The page itself, made from this program's resources, its host messages answered by the test
// host's window.
class OptionsPage : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_side.reply = SettingsBlock(kGroups);
        m_host.SetAnswer([this](const PluginMsg& m, void*) { return m_side.Answer(m); });
        ASSERT_TRUE(BindHostCalls(0, m_host.Window(), HOSTCALL_SEND));
        char ini[MAX_PATH];
        ASSERT_TRUE(ModuleFolderPath(0, "CurEvent.ini", ini, sizeof ini));
        m_ini = ini;
        DeleteFileA(m_ini.c_str());
        DlgOptiEvent::LoadParam(0, m_param);
    }
    void TearDown() override
    {
        m_page.reset();
        UnbindHostCalls();
        DeleteFileA(m_ini.c_str());
    }
    void Open()
    {
        m_page.reset(new DlgOptiEvent);
        ASSERT_TRUE(m_page->CreateDlg(GetModuleHandleA(0), 0, IDD_OPTI_EVENT));
        m_page->Fill(m_param);
    }
    std::string Text(int row)
    {
        char text[256] = "";
        m_page->List().GetItemText(row, text);
        return text;
    }
    std::string Title()
    {
        char text[256] = "";
        GetDlgItemTextA(m_page->m_hWnd, IDC_OPTI_TITLE, text, sizeof text);
        return text;
    }
    void PressGroupButton(int row)
    {
        m_page->List().ShowEditor(row);
        m_page->List().m_nSel = row;
        SendMessageA(m_page->m_hWnd, WM_COMMAND, MAKEWPARAM(TL_ID_BUTTON, BN_CLICKED), 0);
    }

    PluginHost m_host;
    HostSide m_side;
    std::string m_ini;
    BYTE m_param[PARAMEVENT_SIZE] = {9, 9, 9, 9};
    std::unique_ptr<DlgOptiEvent> m_page;
};

TEST_F(OptionsPage, TheServersSensorEventsOrWhyThereAreNone)
{
    std::string good = SettingsBlock(kGroups);
    std::string longer = good;
    longer[2] = (char)(longer[2] + 1);  // count + 6 past what was received
    std::string badItem = good;
    badItem[7] = (char)0xF0;  // the first item claims more than the block holds
    std::string badHead = good;
    badHead[0] = 0;
    struct Row {
        const char* what;
        bool up;
        std::string reply;
        bool shown;
        const char* title;
    } rows[] = {
        {"the server's groups", true, good, true, ""},
        {"the fetch pool answered 0", false, good, false, "Настройки событий датчиков не получены от сервера"},
        {"count + 6 past the reply", true, longer, false, "Сервер прислал настройки событий датчиков с ошибкой"},
        {"an item past the block", true, badItem, false, "Сервер прислал настройки событий датчиков с ошибкой"},
        {"a head that is no block", true, badHead, false, "Сервер прислал настройки событий датчиков с ошибкой"},
        {"a text answer", true, "err;", false, "Сервер прислал настройки событий датчиков с ошибкой"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        m_side.serverUp = row.up;
        m_side.reply = row.reply;
        Open();
        ASSERT_EQ(m_page->List().GetCount(), 7);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(Text(i), "Звук Вкл.") << "a missing settings file sounds every kind";
        EXPECT_EQ(m_page->HasServerBlock(), row.shown);
        EXPECT_EQ(Text(4), row.shown ? "Потеря связи,Связь восстановлена" : "");
        EXPECT_EQ(Text(5), row.shown ? "Постановка на охрану,Снятие с охраны,Тревога" : "");
        EXPECT_EQ(Text(6), row.shown ? "Регистрация в сети" : "");
        EXPECT_EQ(Title().compare(0, strlen(row.title), row.title), 0) << Title();
        // Without the server's settings the button edits nothing.
        if (!row.shown) {
            PressGroupButton(5);
            EXPECT_EQ(m_host.Count(PM_EDITSENSOREVENT), 0u);
        }
        m_page.reset();
    }
}

TEST_F(OptionsPage, AGroupChangedInTheHostsDialogGoesBackAsBlock145)
{
    Open();
    const char* const changed[3][3] = {{"Потеря связи", "Связь восстановлена", nullptr},
                                       {"Тревога", nullptr, nullptr},
                                       {"Регистрация в сети", nullptr, nullptr}};
    m_side.edited = SettingsBlock(changed);
    // Cancelled: nothing goes to the server.
    PressGroupButton(5);
    EXPECT_EQ(m_side.editedGroup, 1);
    EXPECT_EQ(m_side.editedName, "Охрана");
    EXPECT_EQ(m_side.editedLength, (UINT32)m_side.reply.size());
    EXPECT_EQ(m_host.Count(PM_SENDMASCMD), 0u);
    // Confirmed: the whole changed block, its length count + 6.
    m_side.dialogOk = true;
    PressGroupButton(5);
    std::vector<HostCall> sent = m_host.Calls(PM_SENDMASCMD);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].msg.flags & 0xFF, 145u);
    UINT32 count;
    memcpy(&count, m_side.edited.data() + 2, 4);
    EXPECT_EQ(sent[0].msg.len, count + 6);
    EXPECT_EQ(sent[0].bytes, m_side.edited);
    EXPECT_EQ(Text(5), "Тревога");
}

TEST_F(OptionsPage, ASwitchTurnedOffIsWrittenUnderItsKind)
{
    for (BYTE b : m_param)
        EXPECT_EQ(b, 1) << "the default is sound on";
    Open();
    // "Опоздал" (row 2) set to "Звук Выкл." in its choice box, then the dialog's OK.
    m_page->List().m_nSel = 2;
    m_page->List().ShowEditor(2);
    HWND box = m_page->List().GetEditor();
    ASSERT_TRUE(box);
    ASSERT_EQ(SendMessageA(box, CB_GETCOUNT, 0, 0), 2);
    LRESULT off = SendMessageA(box, CB_FINDSTRINGEXACT, (WPARAM)-1, (LPARAM) "Звук Выкл.");
    ASSERT_NE(off, CB_ERR);
    EXPECT_EQ(SendMessageA(box, CB_GETITEMDATA, off, 0), 0);
    SendMessageA(box, CB_SETCURSEL, off, 0);
    SendMessageA(m_page->List().m_hWnd, WM_COMMAND, MAKEWPARAM(TL_ID_COMBO, CBN_SELCHANGE), (LPARAM)box);
    SendMessageA(m_page->m_hWnd, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(m_param[2], 0);
    struct Key {
        const char* kind;
        int value;
    } keys[] = {{"220", 1}, {"217", 1}, {"216", 0}, {"219", 1}};
    for (const Key& k : keys) {
        SCOPED_TRACE(k.kind);
        EXPECT_EQ((int)GetPrivateProfileIntA("prmevent", k.kind, 7, m_ini.c_str()), k.value);
    }
    // Read again at the next load.
    BYTE again[PARAMEVENT_SIZE] = {1, 1, 1, 1};
    DlgOptiEvent::LoadParam(0, again);
    EXPECT_EQ(again[2], 0);
    EXPECT_EQ(again[0], 1);
}

}  // namespace
