// The alarm window and the base point event windows under Wine: events go the intake's road to
// the windows on this thread; the peers (the online, history and base point plug-ins) are the
// host's answers, which record every command the windows send; message boxes and the choice
// dialog are answered through their seams.
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "BasePointWnd.h"
#include "alarmtest.h"
#include "DlgMsg.h"
#include "EventIntake.h"
#include "EventList.h"
#include "ZorbHelpers.h"
#include "HostCalls.h"
#include "OperatorCommands.h"
#include "Sound.h"
#include "packedtime.h"
#include "pluginhost.h"
#include "screenshot.h"
#include "support.h"

using namespace tolvatest;

namespace {

// Stands in for the real player: a loop request is kept as its path, so a test compares the length
// of the list before and after an event to learn whether the event sounded.
struct RecordingSound : SoundSeam {
    std::vector<std::string> played;
    int stops = 0;
    void PlayLoop(const char* path) override { played.push_back(path); }
    void Stop() override { ++stops; }
};

// The answers of the message boxes, in order (IDYES when none is left), and the texts shown.
std::deque<int> g_answers;
std::vector<std::string> g_boxes;
int Answer(HWND, const char* text, const char* caption, UINT)
{
    // Caption and text are joined as "caption: text", so the box "Выберите действие!" under
    // "Ошибка" is expected as "Ошибка: Выберите действие!".
    g_boxes.push_back(std::string(caption) + ": " + text);
    // The emptiness check comes first because front() and pop_front() on an empty deque are
    // undefined.
    int a = g_answers.empty() ? IDYES : g_answers.front();
    if (!g_answers.empty())
        g_answers.pop_front();
    return a;
}

// The choice dialog: the real dialog, made modeless, its rows read, the row of the wanted text
// selected (none: no selection), OK pressed; or a text put in as the result.
std::vector<std::string> g_rows;
// A non-empty g_typed wins over g_pick. Neither is used up by the dialog, so a test that presses
// again gets the same choice until it changes them.
std::string g_pick, g_typed;
std::vector<std::string> g_sections;
// Runs on the test's own thread without a modal loop, so nothing waits for a user. The return
// value is the dialog's result: 0 when it could not be made, 1 for a typed text, otherwise what
// the OK handler left in m_nRetValue.
int Choose(HWND owner, DlgPodAction& dlg)
{
    g_sections.push_back(dlg.section);
    if (!dlg.CreateDlg(CurEventMainWnd::DialogModule(), owner, IDD_ACTION_CHOICE))
        return 0;
    g_rows.clear();
    for (int i = 0; i < dlg.choiceList.GetCountItems(); ++i) {
        char text[256] = "";
        dlg.choiceList.GetItemText(i, (char*)"Действия", text, sizeof text);
        g_rows.push_back(text);
    }
    int result = 0;
    if (!g_typed.empty()) {
        // The typed text goes into the result directly and OK is not pressed, so it reaches the
        // caller exactly as the test wrote it, with ";" and "," still in it.
        CopyText(dlg.result, sizeof dlg.result, g_typed.c_str());
        result = 1;
    } else {
        for (size_t i = 0; i < g_rows.size(); ++i)
            if (g_rows[i] == g_pick) {
                // When no row equals g_pick nothing is selected and OK is pressed all the same;
                // this is how a test gets an empty choice.
                ListView_SetItemState(dlg.choiceList.m_hWnd, (int)i, LVIS_SELECTED, LVIS_SELECTED);
            }
        // Cleared first, so that the value read below comes from this OK and not from an earlier
        // one.
        dlg.m_nRetValue = 0;
        // SendMessageA returns after the handler has run, so the result can be read on the next
        // line.
        SendMessageA(dlg.m_hWnd, WM_COMMAND, IDOK, 0);
        result = dlg.m_nRetValue;
    }
    // A modeless dialog has to be destroyed by whoever made it. The rows and the result have been
    // copied out by now, and the dlg object stays with the caller.
    DestroyWindow(dlg.m_hWnd);
    return result;
}

// Joins a real intake, alarm window and base point windows to a recorded host. A test changes
// entries, device or point, sends events through Alarm(), presses controls, and reads the commands
// back through Sent().
class AlarmWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // These globals outlive the fixture object, so what the last test left in them has to go
        // before a new one starts.
        g_answers.clear();
        g_boxes.clear();
        g_rows.clear();
        g_sections.clear();
        g_pick.clear();
        g_typed.clear();
        SetSounds(&sound);
        SetAlarmAsk(Answer);
        SetChoiceProc(Choose);
        BindHostCalls(GetModuleHandleA(0), host.Window(), HOSTCALL_SEND | HOSTCALL_POST | HOSTCALL_GETCARD);
        // The lambda reads the fixture's fields at the time of each question, so a change to
        // entries or point shows in the next answer without setting it again.
        host.SetAnswer([this](const PluginMsg& m, void*) { return Peer(m); });
        // A name in brackets opens a section and the lines below it are its choices. "Звонок
        // владельцу" and "Отмена вызова оперативной группы" have no lines, which gives the tests
        // an action with an empty choice.
        folder.Write("operation.txt",
                     "[Вызов оперативной группы]\r\nГБР-1\r\nГБР-2\r\nКомментарий оператора\r\n"
                     "[Отмена]\r\nЛожная тревога\r\nКомментарий оператора\r\n[Звонок владельцу]\r\n"
                     "[Прибытие оперативной группы]\r\n[Отмена вызова оперативной группы]\r\n");
        // The settings the window writes stay in the test's own folder; the card comes from
        // the card plug-in beside it.
        folder.CopyIn(BuiltProgramDir() + "sys\\Plugins\\dossier.dll", "dossier.dll");
        // Keeps the same relative path under the test's folder, since the window looks for the
        // picture from the program folder it is given.
        folder.CopyIn(BuiltProgramDir() + "sys\\imgs\\gprsno.png", "sys\\imgs\\gprsno.png");
        // Path() ends with a separator, as the joining of "paramctrl.ini" further down relies on;
        // the windows get the folder without it.
        std::string program = folder.Path().substr(0, folder.Path().size() - 1);
        alarm.reset(new DlgMsg(intake, program.c_str(), program.c_str()));
        points.reset(new BasePointWindowSet(host.Window(), program.c_str()));
        intake.SetSoundFolder(program.c_str());
        intake.AttachUi(host.Window());
        intake.SetAlarmWindow(alarm.get());
        intake.SetBasePointWindows(points.get());
        // Created after the seams, the host's answers and the files are in place, so whatever the
        // window asks or loads while it is being made is already there.
        alarm->Create(host.Window());
        // A fatal failure in SetUp keeps the test body from running against a window that does not
        // exist.
        ASSERT_TRUE(alarm->Exists());
    }
    void TearDown() override
    {
        // The intake drops its pointers before the windows are deleted, so a late event cannot
        // reach a freed one. The host calls are unbound last and still have a receiver while the
        // windows go.
        intake.SetAlarmWindow(0);
        intake.SetBasePointWindows(0);
        points.reset();
        alarm.reset();
        intake.DetachUi();
        SetChoiceProc(0);
        SetAlarmAsk(0);
        SetSounds(0);
        UnbindHostCalls();
    }
    // The online, history and base point plug-ins as the windows ask them.
    int Peer(const PluginMsg& m)
    {
        if (m.msg == PM_GETONLINESTATE && m.data) {
            // operator[] makes a zeroed entry for a device the test has not set up, so such a
            // device is still answered. The number is put into the copy, which saves each test
            // from filling it in.
            LastTo e = entries[(int)m.number];
            e.number = (INT32)m.number;
            memcpy((void*)m.data, &e, sizeof e);
            return 1;
        }
        // One record serves all device numbers, so a test that sets device sets it for whichever
        // one is asked about.
        if (m.msg == PM_GETONDRELDEV && m.data) {
            memcpy((void*)m.data, &device, sizeof device);
            return 1;
        }
        if (m.msg == PM_GETBASEPOINTS && m.data) {
            // The buffer is key and result at once: a task with the same device and planned
            // arrival overwrites it. With the base point tests' data, device 8 gets tasks[1];
            // without a match the buffer stays as it came and the answer is still 1.
            BasePointTask* key = (BasePointTask*)m.data;
            for (int i = 0; i < point.taskCount; ++i)
                if (point.tasks[i].deviceNumber == key->deviceNumber && point.tasks[i].plannedArrival == key->plannedArrival)
                    *key = point.tasks[i];
            return 1;
        }
        if (m.msg == PM_FINDBASEPOINT && m.data) {
            memcpy((void*)m.data, &point, sizeof point);
            return 1;
        }
        if (m.msg == PM_ADDBASEPOINT && m.data) {
            // Refused before the copy, so point keeps its old contents and a test can tell a
            // failed store from a done one.
            if (!storeBasePoints)
                return 0;
            memcpy(&point, (const void*)m.data, sizeof point);
            return 1;
        }
        // Commands and other messages are accepted with 1; the host has their bytes for Sent() and
        // Calls().
        return 1;
    }
    // Sends one event and returns when the windows have dealt with it: the messages are pumped
    // first, then DrainAll() takes what is still queued. Without both, the checks after the call
    // could run too early.
    void Alarm(int number, const char* name = "truck", BYTE flags = EVFLAG_ALARM | EVFLAG_SOUND, BYTE kind = 1,
               const char* sensor = "Тревожная кнопка", int value = 1)
    {
        CurEventExt ext = {};
        // The serial gives successive events different times; it wraps at 50, so the 51st event of
        // a test would repeat the time of the first.
        PackedTime t = TimeFun::PackTime(2026, 12, 18, 9, 0, 0) + (PackedTime)(serial++ % 50);
        CurEventArgs a = {t, name, number, sensor, value, flags, "нажата", 0, 0xABCDEF};
        intake.SetCurEvent(a, kind, &ext);
        PumpMessages();
        intake.DrainAll();
    }
    // Payloads as text, in the order they were recorded since the last host.Forget(). A binary
    // payload such as OndrelDev has to be read from host.Calls(), because its trailing zero bytes
    // would be cut here.
    std::vector<std::string> Sent(UINT32 id)
    {
        std::vector<std::string> out;
        for (const HostCall& c : host.Calls(id)) {
            std::string s = c.bytes;
            // Takes off all closing zeros, so the comparison does not depend on how the sender
            // terminated the text. Bytes inside it, such as the \001 separator, stay.
            while (!s.empty() && s.back() == 0)
                s.pop_back();
            out.push_back(s);
        }
        return out;
    }
    std::string Caption()
    {
        char text[256] = "";
        GetWindowTextA(alarm->m_hWnd, text, sizeof text);
        return text;
    }
    std::vector<std::string> Tabs() { return TabTexts(GetDlgItem(alarm->m_hWnd, 1020)); }
    // GetDlgItem searches direct children, so this fits controls that were not moved into a pane;
    // for the others there is alarm->Item(). A control that is not found reads as disabled.
    bool Enabled(int id) { return IsWindowEnabled(GetDlgItem(alarm->m_hWnd, id)) != 0; }
    // An unknown name leaves the list with no selection at all, and the action button then answers
    // with "Выберите действие!".
    void SelectAction(const char* name)
    {
        ListEvent& list = alarm->Actions();
        // Index -1 means all rows; without this an action chosen earlier would stay selected
        // beside the new one.
        ListView_SetItemState(list.m_hWnd, -1, 0, LVIS_SELECTED);
        for (int i = 0; i < list.GetCountItems(); ++i) {
            char text[256] = "";
            list.GetItemText(i, (char*)"Действия", text, sizeof text);
            if (!strcmp(text, name))
                ListView_SetItemState(list.m_hWnd, i, LVIS_SELECTED, LVIS_SELECTED);
        }
    }
    // The command goes to the window itself, so it arrives even if the button is disabled or sits
    // in a pane. A test that cares about the button's state has to ask Enabled().
    void Press(int id) { SendMessageA(alarm->m_hWnd, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0); }

    // Members are destroyed in reverse order, so the windows go before the intake, the folder and
    // the host they work with. Keep alarm and points below those when adding fields.
    PluginHost host;
    ProgramFolder folder;
    RecordingSound sound;
    CurEventIntake intake;
    std::unique_ptr<DlgMsg> alarm;
    std::unique_ptr<BasePointWindowSet> points;
    std::map<int, LastTo> entries;
    OndrelDev device = {};
    // The base point as the peer stores it: lookups copy it out and an accepted PM_ADDBASEPOINT
    // replaces it, so the tests read a window's changes here.
    BasePointRecord point = {};
    bool storeBasePoints = true;
    unsigned serial = 0;
};

TEST_F(AlarmWindowTest, AnAlarmOpensTheWindowWithItsEntrySoundAndCard)
{
    Alarm(7);
    EXPECT_TRUE(IsWindowVisible(alarm->m_hWnd));
    ASSERT_EQ(alarm->DeviceCount(), 1);
    EXPECT_EQ(alarm->Current(), 7);
    // The caption pads the device number to six digits, while the tabs write it plain:
    // "truck_000007" here, "truck_7/1/" there.
    EXPECT_EQ(Caption(), "Тревога 1 из 1 (truck_000007 )");
    EXPECT_EQ(alarm->Alarms().GetCountItems(), 1);
    char cell[64] = "";
    alarm->Alarms().GetItemText(0, (char*)"Датчик", cell, sizeof cell);
    EXPECT_STREQ(cell, "Тревожная кнопка");
    ASSERT_EQ(sound.played.size(), 1u);  // recorded by the sound seam
    EXPECT_TRUE(Tabs().empty()) << "the shown device has no tab";
    EXPECT_FALSE(Enabled(1003));
    EXPECT_FALSE(Enabled(1004));
    // The card of the card plug-in sits in the window.
    EXPECT_NE(alarm->CardWindow(), (HWND)0);
    // The actions of the file, "Отмена" not among them, arming always last.
    std::vector<std::string> actions;
    for (int i = 0; i < alarm->Actions().GetCountItems(); ++i) {
        char text[128] = "";
        alarm->Actions().GetItemText(i, (char*)"Действия", text, sizeof text);
        actions.push_back(text);
    }
    // The file's order is kept, and "Постановка на охрану" is added although the file has no such
    // section.
    EXPECT_EQ(actions, (std::vector<std::string>{"Вызов оперативной группы", "Звонок владельцу", "Прибытие оперативной группы",
                                         "Отмена вызова оперативной группы", "Постановка на охрану"}));
}

TEST_F(AlarmWindowTest, ASecondAlarmMovesItsTabToTheFrontWithoutSoundUntilSilenced)
{
    Alarm(7, "truck");
    Alarm(8, "bus");
    Alarm(9, "van");
    ASSERT_EQ(alarm->DeviceCount(), 3);
    RECT r;
    GetWindowRect(alarm->m_hWnd, &r);
    EXPECT_GE(r.right - r.left, 592);
    EXPECT_GE(r.bottom - r.top, 325);
    SaveWindowPicture(alarm->m_hWnd, "alarm_window");
    // A tab reads name_number/alarms/. Device 7 is the one shown and has no tab; of the other two
    // the latest alarm stands first, so van is before bus until bus sounds again and becomes
    // "bus_8/2/".
    EXPECT_EQ(Tabs(), (std::vector<std::string>{"van_9/1/", "bus_8/1/"}));
    // Counted here instead of expecting a fixed number, so the checks below depend just on the
    // alarms that follow.
    size_t sounds = sound.played.size();
    Alarm(8, "bus");
    EXPECT_EQ(Tabs(), (std::vector<std::string>{"bus_8/2/", "van_9/1/"}));
    EXPECT_EQ(sound.played.size(), sounds) << "the sound still plays: a second alarm adds none";
    // The operator silences the sound (the window gets the focus): the next alarm sounds again.
    SendMessageA(alarm->m_hWnd, WM_SETFOCUS, 0, 0);
    Alarm(8, "bus");
    EXPECT_EQ(sound.played.size(), sounds + 1);
    // New alarms raise the device total but do not change the shown device: it is still truck, the
    // first of three.
    EXPECT_EQ(Caption(), "Тревога 1 из 3 (truck_000007 )");
}

TEST_F(AlarmWindowTest, TheTabsAreOnScreenAtTheDefaultSizeAndWhenResized)
{
    Alarm(7, "truck");
    Alarm(8, "bus");
    Alarm(9, "van");
    HWND tabs = GetDlgItem(alarm->m_hWnd, 1020);
    ASSERT_TRUE(tabs);
    struct Row {
        int width, height;  // the window's outer size; 0: as it was made
    } rows[] = {{0, 0}, {900, 500}, {1200, 420}, {640, 600}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.width);
        // The first row skips the resize, so the size the window was created with is tested before
        // any layout caused by WM_SIZE.
        if (row.width)
            SetWindowPos(alarm->m_hWnd, 0, 0, 0, row.width, row.height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        PumpMessages();
        RECT client, strip;
        GetClientRect(alarm->m_hWnd, &client);
        GetWindowRect(tabs, &strip);
        // Two points, because a RECT is passed as its upper left and lower right corners; from
        // here on the strip and the client area share one coordinate system.
        MapWindowPoints(0, alarm->m_hWnd, (POINT*)&strip, 2);
        EXPECT_TRUE(IsWindowVisible(tabs));
        EXPECT_GT(strip.bottom - strip.top, 0);
        EXPECT_GE(strip.right - strip.left, 120);
        EXPECT_GE(strip.left, client.left);
        EXPECT_LE(strip.right, client.right);
        EXPECT_LE(strip.bottom, client.bottom);
        // Each tab inside the strip and the window, none over a button.
        ASSERT_EQ(TabCtrl_GetItemCount(tabs), 2);
        for (int i = 0; i < 2; ++i) {
            RECT item;
            ASSERT_TRUE(TabCtrl_GetItemRect(tabs, i, &item));
            MapWindowPoints(tabs, alarm->m_hWnd, (POINT*)&item, 2);
            EXPECT_GT(item.right - item.left, 0) << i;
            EXPECT_GT(item.bottom - item.top, 0) << i;
            EXPECT_GE(item.left, client.left) << i;
            EXPECT_LE(item.bottom, client.bottom) << i;
            for (int button : {2, 1019, 1003, 1004}) {
                RECT b, common;
                GetWindowRect(GetDlgItem(alarm->m_hWnd, button), &b);
                MapWindowPoints(0, alarm->m_hWnd, (POINT*)&b, 2);
                // IntersectRect gives FALSE for rectangles that merely touch, so a tab may end
                // exactly where a button begins.
                EXPECT_FALSE(IntersectRect(&common, &b, &item)) << "tab " << i << " under button " << button;
            }
        }
        char name[32];
        // The width in the name keeps one picture per size; the default size is saved with 0.
        snprintf(name, sizeof name, "alarm_tabs_%d", row.width);
        SaveWindowPicture(alarm->m_hWnd, name);
    }
}

TEST_F(AlarmWindowTest, TheTabStripPaintsItsOwnTabs)
{
    Alarm(7, "truck");
    Alarm(8, "bus");
    Alarm(9, "van");
    HWND tabs = GetDlgItem(alarm->m_hWnd, 1020);
    ASSERT_TRUE(tabs);
    // The clip-siblings bit is masked out and may be either way; every other style bit has to
    // match exactly.
    EXPECT_EQ(GetWindowLongA(tabs, GWL_STYLE) & ~WS_CLIPSIBLINGS, 0x50004008) << "no system buttons: the strip paints them";
    // TabCtrl_SetCurSel sends no selection notice to the parent, so the second tab becomes the
    // selected one while the alarm window keeps showing its device.
    TabCtrl_SetCurSel(tabs, 1);
    RECT client, first, second;
    GetClientRect(tabs, &client);
    ASSERT_TRUE(TabCtrl_GetItemRect(tabs, 0, &first));
    ASSERT_TRUE(TabCtrl_GetItemRect(tabs, 1, &second));
    // Painted into memory, so the pixels do not depend on what covers the window on the screen.
    MemoryPicture picture(client.right, client.bottom);
    alarm->TabStrip().PaintTo(picture.dc());
    // The face beyond the tabs; the flat frame of the first, the raised one of the selected.
    COLORREF beyond = picture.Pixel(client.right - 30, client.bottom / 2);
    COLORREF flatTop = picture.Pixel((first.left + first.right) / 2, first.top + 1);
    COLORREF raisedTop = picture.Pixel((second.left + second.right) / 2, second.top + 1);
    COLORREF raisedBottom = picture.Pixel((second.left + second.right) / 2, second.bottom - 2);
    bool text = false;
    // Looks for one pure black pixel and stops at the first. The margin of 2 pixels keeps the
    // frame out of the search, so a frame colour cannot pass for text.
    for (int x = first.left + 2; x < first.right - 2 && !text; ++x)
        for (int y = first.top + 2; y < first.bottom - 2 && !text; ++y)
            text = picture.Pixel(x, y) == RGB(0, 0, 0);
    EXPECT_EQ(beyond, ShiftColor(GetStyleColor(15), 20));
    EXPECT_EQ(flatTop, GetStyleColor(6));
    EXPECT_EQ(raisedTop, RGB(255, 255, 255));
    EXPECT_EQ(raisedBottom, RGB(40, 40, 40));
    EXPECT_TRUE(text) << "the tab's text is drawn";
    SaveWindowPicture(alarm->m_hWnd, "alarm_tab_strip");
}

TEST_F(AlarmWindowTest, ALostLinkShowsItsPicture)
{
    // Set before the alarm, because the window learns the link state from the host's answer for
    // this device.
    entries[7].recFlags = 8;  // the link is lost
    Alarm(7, "truck");
    HWND mark = GetDlgItem(alarm->m_hWnd, 1031);
    ASSERT_TRUE(mark);
    EXPECT_TRUE(IsWindowVisible(mark));
    ASSERT_TRUE(alarm->HasLinkPicture()) << "gprsno.png read through libpng";
    // The window's own drawing of the control, into a memory bitmap.
    MemoryPicture picture(34, 34);
    // Filled in by hand the way the system does for an owner-drawn static control, so that the
    // window's own handler draws into the test's bitmap.
    DRAWITEMSTRUCT item = {};
    item.CtlType = ODT_STATIC;
    item.CtlID = 1031;
    item.hwndItem = mark;
    item.hDC = picture.dc();
    item.rcItem = {0, 0, 34, 34};
    SendMessageA(alarm->m_hWnd, WM_DRAWITEM, 1031, (LPARAM)&item);
    COLORREF cross = picture.Pixel(5, 5), mast = picture.Pixel(16, 20), ground = picture.Pixel(0, 31);
    EXPECT_EQ(cross, RGB(200, 30, 30));
    EXPECT_EQ(mast, RGB(70, 70, 70));
    EXPECT_EQ(ground, GetSysColor(COLOR_BTNFACE)) << "the transparent part over the window's face";
    // The link comes back: the mark goes at the next header refresh.
    entries[7].recFlags = 0;
    alarm->PostHeaderRefresh(7);
    // The refresh is posted, so the mark is still there when the call returns; hence the wait.
    EXPECT_TRUE(WaitFor([&] { return !IsWindowVisible(mark); }, 5000));
}

TEST_F(AlarmWindowTest, PreviousAndNextWalkTheDevices)
{
    Alarm(7, "truck");
    Alarm(8, "bus");
    EXPECT_FALSE(Enabled(1003));
    EXPECT_TRUE(Enabled(1004));
    Press(1004);
    EXPECT_EQ(alarm->Current(), 8);
    EXPECT_EQ(Caption(), "Тревога 2 из 2 (bus_000008 )");
    EXPECT_TRUE(Enabled(1003));
    EXPECT_FALSE(Enabled(1004));
    // The roles swap: the device left behind gets a tab and the one now shown loses its own.
    EXPECT_EQ(Tabs(), (std::vector<std::string>{"truck_7/1/"}));
    EXPECT_EQ(alarm->Alarms().GetCountItems(), 1);
    Press(1003);
    EXPECT_EQ(alarm->Current(), 7);
    EXPECT_EQ(Tabs(), (std::vector<std::string>{"bus_8/1/"}));
    // An operator event of a device without an entry opens none.
    Alarm(9, "van", EVFLAG_ALARM, OPCMD_KIND, "Оператор");
    EXPECT_EQ(alarm->DeviceCount(), 2);
}

TEST_F(AlarmWindowTest, TheArmingHistoryIsAskedForAndShown)
{
    entries[7].deviceId = 4711;
    Alarm(7);
    // The request is not sent within Alarm(), so the test waits for it instead of reading at once.
    EXPECT_TRUE(WaitFor([&] { return !Sent(PM_SENDCMDONLINE).empty(); }, 8000));
    std::string asked = Sent(PM_SENDCMDONLINE).at(0);
    // The first 22 characters run up to the space after "4" and hold the device id 4711 set above.
    // What follows is left unchecked apart from the closing ";".
    EXPECT_EQ(asked.substr(0, 22), "get_evnt 5 4711 254 4 ");
    EXPECT_EQ(asked.back(), ';');
    // An octal escape takes at most three digits, so "\0014711" is the byte 1 followed by 4711.
    // Byte 1 separates the fields and byte 2 ends a record.
    const char answer[] = "2026-12-17 16:10:00\0014711\001Постановка на охрану\001\002"
                          "2026-12-18 03:30:00\0014711\001Снятие с охраны\001\002";
    // The length leaves out the literal's closing zero, which is not part of an answer.
    alarm->PostHistory(answer, sizeof answer - 1);
    EXPECT_TRUE(WaitFor([&] { return !alarm->History().empty(); }));
    EXPECT_EQ(alarm->History(), "16:10:00  17-дек-26 Постановка на охрану \n03:30:00  18-дек-26 Снятие с охраны \n");
    alarm->PostHistory("", 0);
    EXPECT_TRUE(WaitFor([&] {
        char text[64] = "";
        GetDlgItemTextA(alarm->m_hWnd, 1023, text, sizeof text);
        return !strcmp(text, "Нет информации");
    }));
}

TEST_F(AlarmWindowTest, EachActionReachesThePeersAsItsCommand)
{
    Alarm(7);
    // Drops what the opening of the window sent, so that index 0 below is the first operator
    // command.
    host.Forget();
    // Without a selected action.
    Press(1005);
    EXPECT_EQ(g_boxes.back(), "Ошибка: Выберите действие!");
    // A response team called; the comment typed holds ";" and ",".
    SelectAction("Вызов оперативной группы");
    g_pick = "ГБР-1";
    Press(1005);
    EXPECT_EQ(g_rows, (std::vector<std::string>{"ГБР-1", "ГБР-2", "Комментарий оператора"}));
    // A called team takes a slot of the device; the next call takes the next one and no longer
    // offers a team that is already out.
    EXPECT_STREQ(alarm->Device(0)->teams[0], "ГБР-1");
    g_pick.clear();
    g_typed = "едут; 2 машины, срочно";
    Press(1005);
    EXPECT_EQ(g_rows, (std::vector<std::string>{"ГБР-2", "Комментарий оператора"})) << "the called team is not offered";
    std::vector<std::string> sent = Sent(PM_SENDCMDHIST);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0], "sensor_event truck,7,Оператор,1,4,Вызов оперативной группы\001ГБР-1,128;");
    // ";" ends a command and "," separates its fields, so both become "." in the text: "едут; 2
    // машины, срочно" goes out as "едут. 2 машины. срочно". The byte 1 between the action and the
    // choice is kept.
    EXPECT_EQ(sent[1], "sensor_event truck,7,Оператор,1,4,Вызов оперативной группы\001едут. 2 машины. срочно,128;");
    EXPECT_STREQ(alarm->Device(0)->teams[1], "едут; 2 машины, срочно") << "kept as typed, cleaned in the command";
    // The team arrives: only the device's teams are offered; its slot is freed.
    g_typed.clear();
    g_pick = "ГБР-1";
    SelectAction("Прибытие оперативной группы");
    Press(1005);
    EXPECT_EQ(g_rows, (std::vector<std::string>{"ГБР-1", "едут; 2 машины, срочно"}));
    EXPECT_STREQ(alarm->Device(0)->teams[0], "");
    EXPECT_EQ(Sent(PM_SENDCMDHIST).back(), "sensor_event truck,7,Оператор,1,4,Прибытие оперативной группы\001ГБР-1,128;");
    // An action of its own section without lines: an empty choice.
    SelectAction("Звонок владельцу");
    // g_pick still holds "ГБР-1", but this section has no rows to match, so the command ends with
    // nothing after the byte 1.
    Press(1005);
    EXPECT_EQ(Sent(PM_SENDCMDHIST).back(), "sensor_event truck,7,Оператор,1,4,Звонок владельцу\001,128;");
    // The operator's events carry the kind of the action log.
    EXPECT_EQ(host.Calls(PM_SENDCMDHIST).at(0).msg.number, 7u);
    EXPECT_STREQ(host.Calls(PM_SENDCMDHIST).at(0).msg.name, "truck");
}

TEST_F(AlarmWindowTest, ArmingSwitchesOffTheOpenZonesOfThisArmingOnly)
{
    // A reference into a std::map stays valid when Peer() inserts other devices, so e can be set
    // up and used across calls.
    LastTo& e = entries[7];
    e.sensorMask = 0x07;  // zones 1 to 3 guarded
    e.maskOut = 0x04;     // zone 3 excluded by the user
    // Input n is bit 19 + n. Guarded 0x07 without the excluded 0x04 leaves 0x03, and both of those
    // inputs are on, so zones 1 and 2 are to be switched off; zone 3 is on too but stays out of
    // it.
    e.cur.status1 = (1u << 20) | (1u << 21) | (1u << 22);  // inputs 1 to 3 are on
    strcpy(device.inputs[0], "Дверь; водителя");
    strcpy(device.inputs[1], "Багажник");
    device.inputsMask2 = 0xF0;  // an earlier arming's exclusions
    Alarm(7);
    host.Forget();
    SelectAction("Постановка на охрану");
    g_answers = {IDYES};
    Press(1005);
    ASSERT_FALSE(g_boxes.empty());
    std::string question = g_boxes.back();
    // A copy of the recorded calls, which keeps the bytes that dev points into alive after
    // host.Forget().
    std::vector<HostCall> written = host.Calls(PM_SETWRITEDOPINFO);
    ASSERT_EQ(written.size(), 1u);
    const OndrelDev* dev = (const OndrelDev*)written[0].bytes.data();
    // Checked before anything is read through dev, since a shorter payload would be read past its
    // end.
    ASSERT_EQ(written[0].bytes.size(), sizeof(OndrelDev));
    std::vector<std::string> texts = Sent(PM_SENDBLOCKONLINE);
    std::vector<std::string> hist = Sent(PM_SENDCMDHIST), online = Sent(PM_SENDCMDONLINE);
    EXPECT_EQ(question, "Внимание!: Поставить на охрану c отключением зон: Дверь. водителя,Багажник");
    EXPECT_EQ(dev->inputsMask2, 0x03u) << "not ORed with the earlier 0xF0";
    EXPECT_EQ(texts, (std::vector<std::string>{"'AT+TTCM0903'\n'AT+TTCM0701'"}));
    ASSERT_EQ(hist.size(), 1u);
    // The zone list's "," would split the command's field: it goes as ".".
    EXPECT_EQ(hist[0], "sensor_event truck,7,Оператор,1,4,Поставить на охрану c отключением зон: Дверь. водителя.Багажник,128;");
    EXPECT_EQ(online.back(), "set_param ol truck_7 0;");
    EXPECT_EQ(host.Calls(PM_SENDBLOCKONLINE).at(0).msg.flags & 0xFF, 31u);
    // No: the disarm text and the guard parameter, nothing logged.
    host.Forget();
    g_answers = {IDNO};
    Press(1005);
    EXPECT_EQ(Sent(PM_SENDBLOCKONLINE), (std::vector<std::string>{"'AT+TTCM0700'\n"}));
    EXPECT_EQ(Sent(PM_SENDCMDONLINE).back(), "set_param ol truck_7 0;");
    EXPECT_TRUE(Sent(PM_SENDCMDHIST).empty());
    EXPECT_TRUE(host.Calls(PM_SETWRITEDOPINFO).empty());
    // Under guard already.
    entries[7].state = 2;
    Press(1005);
    EXPECT_EQ(g_boxes.back(), "Внимание!: Объект уже под охраной");
}

TEST_F(AlarmWindowTest, CancellingOneAndAll)
{
    Alarm(7, "truck");
    Alarm(8, "bus");
    // The second alarm of bus gives device 8 two copies, which the cancel of all devices counts
    // further down.
    Alarm(8, "bus");
    // A team out keeps the alarm.
    SelectAction("Вызов оперативной группы");
    g_pick = "ГБР-2";
    Press(1005);
    ASSERT_STREQ(alarm->Device(0)->teams[0], "ГБР-2");
    host.Forget();
    SendMessageA(alarm->m_hWnd, WM_COMMAND, IDCANCEL, 0);
    EXPECT_EQ(g_boxes.back(), "Внимание: Оперативные группы выполняют задание!");
    EXPECT_EQ(alarm->DeviceCount(), 2);
    EXPECT_TRUE(Sent(PM_SENDCMDHIST).empty());
    // The team arrives, then the cancel with its reason.
    SelectAction("Прибытие оперативной группы");
    // g_pick is still "ГБР-2", so the team called above is the one that arrives and its slot is
    // freed.
    Press(1005);
    EXPECT_EQ(g_rows, (std::vector<std::string>{"ГБР-2"}));
    host.Forget();
    g_pick = "Ложная тревога";
    SendMessageA(alarm->m_hWnd, WM_COMMAND, IDCANCEL, 0);
    EXPECT_EQ(g_sections.back(), "Отмена");
    EXPECT_EQ(Sent(PM_SENDCMDHIST), (std::vector<std::string>{"sensor_event truck,7,Оператор,1,0,Отмена\001Ложная тревога,128;"}));
    EXPECT_EQ(host.Count(PM_SHOWONLINEDEV), 1u);
    ASSERT_EQ(alarm->DeviceCount(), 1);
    // The cancelled device was the shown one, so the next one takes its place and the caption
    // counts afresh.
    EXPECT_EQ(alarm->Current(), 8);
    EXPECT_EQ(Caption(), "Тревога 1 из 1 (bus_000008 )");
    // The alarm is gone from the intake as well as from the window; the two have to agree, or the
    // device would still count as alarming.
    EXPECT_FALSE(intake.HasDeviceAlarm(7));
    // Cancel all: one command per alarm copy; the window hides; a new alarm shows it again.
    host.Forget();
    g_answers = {IDYES};
    Press(1019);
    EXPECT_EQ(Sent(PM_SENDCMDHIST), (std::vector<std::string>(2, "sensor_event bus,8,Оператор,1,0,Отмена тревог по всем объектам\001,128;")));
    EXPECT_EQ(alarm->DeviceCount(), 0);
    EXPECT_FALSE(IsWindowVisible(alarm->m_hWnd));
    Alarm(9, "van");
    EXPECT_TRUE(IsWindowVisible(alarm->m_hWnd));
    EXPECT_EQ(alarm->Current(), 9);
}

TEST_F(AlarmWindowTest, CommandsPastTheirLengthAreRefusedWithAMessage)
{
    // Together 490 characters before the command's own words, device name and number are added.
    std::string action(240, 'A'), choice(250, 'b');
    folder.Write("operation.txt", "[" + action + "]\r\n" + choice + "\r\n");
    // The window already holds the actions of the file written in SetUp, so the new file has to be
    // read explicitly.
    alarm->ReloadActions();
    Alarm(7);
    host.Forget();
    SelectAction(action.c_str());
    g_pick = choice;
    Press(1005);
    EXPECT_EQ(g_rows, (std::vector<std::string>{choice}));
    EXPECT_TRUE(Sent(PM_SENDCMDHIST).empty()) << "never sent cut";
    ASSERT_FALSE(g_boxes.empty());
    // Six letters and the colon make 7 bytes only where a Cyrillic letter takes one byte, so this
    // file has to stay in a single-byte code page.
    EXPECT_EQ(g_boxes.back().substr(0, 7), "Ошибка:");
}

// ---- Base point event windows -----------------------------------------------------------------

class BasePointWindowTest : public AlarmWindowTest {
protected:
    // The tasks and the events carry this same time; together with the device number it is the key
    // by which Peer() finds a task.
    PackedTime planned = TimeFun::PackTime(2026, 12, 18, 8, 30, 0);
    void SetUp() override
    {
        AlarmWindowTest::SetUp();
        point.id = 55;
        strcpy(point.name, "Склад 1");
        point.taskCount = 3;
        // Devices 7, 8 and 9 share the planned time and the stay of 15 minutes, so the device
        // number alone tells the tasks apart.
        for (int i = 0; i < 3; ++i) {
            snprintf(point.tasks[i].deviceName, sizeof point.tasks[i].deviceName, "truck");
            point.tasks[i].deviceNumber = 7 + i;
            point.tasks[i].plannedArrival = planned;
            point.tasks[i].stayMinutes = 15;
        }
    }
    // A base point event carries the point's name in place of the sensor and the planned arrival
    // as its value, with no alarm or sound flag. Returns the newest window, or 0 when there is
    // none.
    DlgInfoBasePoint* Open(BYTE kind, int number = 7)
    {
        Alarm(number, "truck", 0, kind, "Склад 1", (int)planned);
        return points->Count() ? points->At(points->Count() - 1) : 0;
    }
    std::string Text(DlgInfoBasePoint* w, int id) { return tolvatest::ItemText(w->m_hWnd, id); }
};

TEST_F(BasePointWindowTest, EachKindShowsItsTimes)
{
    // A null actual stands for a real time, checked just as something other than "...". So kinds
    // 216 and 217 have no actual time yet, and 219 and 220 do.
    struct Row {
        BYTE kind;
        const char* actual;
        const char* label;
    } rows[] = {{216, "...", "Фактическое  время прибытия"}, {217, "...", "Фактическое  время прибытия"}, {219, 0, "Выехал"},
                {220, 0, "Фактическое  время прибытия"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.kind);
        DlgInfoBasePoint* w = Open(row.kind);
        ASSERT_TRUE(w);
        EXPECT_TRUE(IsWindowVisible(w->m_hWnd));
        EXPECT_EQ(Text(w, 1014), "truck_000007");
        EXPECT_EQ(Text(w, 1015), "Склад 1");
        EXPECT_EQ(Text(w, 1009), "15 мин.");
        EXPECT_EQ(Text(w, 1018), row.label);
        if (row.actual)
            EXPECT_EQ(Text(w, 1017), row.actual);
        else
            EXPECT_NE(Text(w, 1017), "...");
        EXPECT_FALSE(Text(w, 1016).empty());
    }
}

TEST_F(BasePointWindowTest, TheStayChangesTwiceAndTheReleaseRemovesTheTask)
{
    DlgInfoBasePoint* w = Open(220);
    ASSERT_TRUE(w);
    // Replaces the displayed "15 мин." with a bare number, as an operator would type it.
    SetDlgItemTextA(w->m_hWnd, 1009, "15");
    SendMessageA(w->m_hWnd, WM_COMMAND, 3, 0);
    EXPECT_EQ(host.Count(PM_ADDBASEPOINT), 0u) << "an equal value changes nothing";
    SetDlgItemTextA(w->m_hWnd, 1009, "40");
    SendMessageA(w->m_hWnd, WM_COMMAND, 3, 0);
    EXPECT_EQ(point.tasks[0].stayMinutes, 40);
    SetDlgItemTextA(w->m_hWnd, 1009, "25");
    SendMessageA(w->m_hWnd, WM_COMMAND, 3, 0);
    EXPECT_EQ(point.tasks[0].stayMinutes, 25) << "the window keeps the stored value: a second change works";
    EXPECT_TRUE(g_boxes.empty());
    // A refused store keeps the window open with its message.
    storeBasePoints = false;
    SetDlgItemTextA(w->m_hWnd, 1009, "30");
    SendMessageA(w->m_hWnd, WM_COMMAND, 3, 0);
    // The peer refused before copying, so the stored stay is still 25.
    EXPECT_EQ(g_boxes.back(), "Внимание: Ошибка изменения времени стоянки!");
    g_answers = {IDYES};
    // Two boxes appear: the question takes the queued IDYES, the error that follows finds the
    // queue empty and gets the default. The last text is therefore the error.
    SendMessageA(w->m_hWnd, WM_COMMAND, IDCANCEL, 0);
    EXPECT_EQ(g_boxes.back(), "Внимание: Ошибка снятия слежения!");
    EXPECT_TRUE(IsWindow(w->m_hWnd));
    storeBasePoints = true;
    // No keeps the window and the task.
    g_answers = {IDNO};
    SendMessageA(w->m_hWnd, WM_COMMAND, IDCANCEL, 0);
    EXPECT_TRUE(IsWindow(w->m_hWnd));
    EXPECT_EQ(point.taskCount, 3);
    // Yes: the task leaves the base point, the window closes and is swept at the next event.
    g_answers = {IDYES};
    SendMessageA(w->m_hWnd, WM_COMMAND, IDCANCEL, 0);
    // The object is still readable here because a closed window is merely marked; it goes at the
    // next event, so w must not be used after the Open() below.
    EXPECT_EQ(w->closed, 1);
    EXPECT_EQ(point.taskCount, 2);
    // The later tasks move down to close the gap, so devices 8 and 9 are now at 0 and 1.
    EXPECT_EQ(point.tasks[0].deviceNumber, 8);
    EXPECT_EQ(point.tasks[1].deviceNumber, 9);
    Open(217, 8);
    // Just the new window is left: the closed one was swept when this event came.
    EXPECT_EQ(points->Count(), 1u);
}

}  // namespace

TEST_F(AlarmWindowTest, TheSplittersResizeTheirPanesKeepTheirSharesAndPassCommandsOn)
{
    Alarm(7);
    SplDlgMsg& rows = alarm->Splitter(0);
    ASSERT_TRUE(IsWindow(rows.m_hWnd));
    EXPECT_EQ(alarm->Item(1090), rows.m_hWnd);
    // The controls moved into the panes are still found by their ids.
    EXPECT_EQ(alarm->Item(1002), alarm->Alarms().m_hWnd);
    EXPECT_EQ(alarm->Item(1001), alarm->Actions().m_hWnd);
    HWND button = alarm->Item(1005);
    ASSERT_TRUE(button);
    EXPECT_EQ(GetParent(button), alarm->Splitter(2).m_hWnd);
    // The outer height, borders included, which is what changes pixel for pixel when a pane is
    // resized.
    auto height = [](HWND w) {
        RECT r = {};
        GetWindowRect(w, &r);
        return (int)(r.bottom - r.top);
    };
    HWND tile = rows.GetPanel(0)->hWnd;
    int tileBefore = height(tile), listBefore = height(alarm->Alarms().m_hWnd);
    int bar = rows.GetBarPos(0);
    // Pressed one pixel inside the bar, and released 30 above its start. That offset of one pixel
    // and the rounding of shares are why the heights are compared within 2.
    SendMessageA(rows.m_hWnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, bar + 1));
    ASSERT_TRUE(rows.m_bDrag);
    SendMessageA(rows.m_hWnd, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(10, bar - 30));
    SendMessageA(rows.m_hWnd, WM_LBUTTONUP, 0, MAKELPARAM(10, bar - 30));
    EXPECT_NEAR(height(tile), tileBefore - 30, 2);
    // The alarm list sits in the dragged pane and has to shrink with it, not just the pane around
    // it.
    EXPECT_NEAR(height(alarm->Alarms().m_hWnd), listBefore - 30, 2);
    SaveWindowPicture(alarm->m_hWnd, "alarm_window_panes");

    // Kept as a panel count and that many shares; a new window takes them back.
    alarm->SaveShares();
    std::string ini = folder.Path() + "paramctrl.ini";
    UINT32 count = 0;
    // GetPrivateProfileStructA fails unless the stored size and checksum match, so this also
    // proves that the count is written as 4 bytes and the shares below as three floats.
    ASSERT_TRUE(GetPrivateProfileStructA("DlgAlarm", "coun1", &count, sizeof count, ini.c_str()));
    EXPECT_EQ(count, 3u);
    float saved[3] = {};
    ASSERT_TRUE(GetPrivateProfileStructA("DlgAlarm", "proc1", saved, sizeof saved, ini.c_str()));
    unsigned long n = 0;
    const float* shares = rows.GetProcent(&n);
    EXPECT_FLOAT_EQ(saved[0], shares[0]);
    EXPECT_FLOAT_EQ(saved[1], shares[1]);
    std::string program = folder.Path().substr(0, folder.Path().size() - 1);
    // A second window over the same folder reads the shares just saved. It has to come after
    // SaveShares(), or it would start from the default layout.
    DlgMsg again(intake, program.c_str(), program.c_str());
    again.Create(host.Window());
    ASSERT_TRUE(again.Exists());
    unsigned long againCount = 0;
    const float* restored = again.Splitter(0).GetProcent(&againCount);
    EXPECT_EQ(againCount, 3u);
    EXPECT_FLOAT_EQ(restored[0], shares[0]);
    EXPECT_FLOAT_EQ(restored[1], shares[1]);

    // The button's click, as it reaches its splitter, runs the action of the window.
    g_boxes.clear();
    // Sent to the pane and not to the alarm window, since a button notifies its direct parent. No
    // action is selected, so the box proves that the command was passed on.
    SendMessageA(alarm->Splitter(2).m_hWnd, WM_COMMAND, MAKEWPARAM(1005, BN_CLICKED), (LPARAM)button);
    ASSERT_FALSE(g_boxes.empty());
    EXPECT_EQ(g_boxes.back(), "Ошибка: Выберите действие!");
}
