// The main frame with the project's test plug-ins in a program folder of its own: the menu bar
// and the plug-ins' entries in it, the toolbar, commands, timers, the close prompt and the
// server login.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "mainfram.h"
#include "support.h"
#include "testplugins.h"

using tolvatest::BoxAnswerer;
using tolvatest::PluginJournal;
using tolvatest::ProgramFolder;
using tolvatest::WaitFor;

namespace {

class TestFrame : public MainFram {
public:
    // What the server dialog does in each round: the user name it enters and its code.
    struct Round {
        const char* user;
        int code;
    };
    std::vector<Round> rounds;
    int RunServerDialog(PluginServerParam* copy, int round) override
    {
        if (round >= (int)rounds.size())
            return -1;
        lstrcpynA(copy->user, rounds[round].user, sizeof copy->user);
        return rounds[round].code;
    }
};

struct FrameSetup {
    ProgramFolder folder;
    PluginJournal journal;
    TestFrame frame;

    FrameSetup() : journal(folder / "journal.txt", {"tp_proc", "tp_proc2", "tp_proc3"}) {}
    bool Start(const char* user)
    {
        tolvatest::ConfigureTestPlugin("tp_proc", "kind=2;name=Журнал");
        tolvatest::ConfigureTestPlugin("tp_proc2", "kind=2;name=Архив");
        tolvatest::ConfigureTestPlugin("tp_proc3", "kind=51;name=Админ");
        if (!tolvatest::InstallTestPlugins(folder, {"tp_proc", "tp_proc2", "tp_proc3"}))
            return false;
        std::string ini = folder / "Tolvaran.ini";
        WritePrivateProfileStringA("ServerNet", "Пользователь", user, ini.c_str());
        WritePrivateProfileStringA("ServerNet", "adr", "127.0.0.1", ini.c_str());
        frame.SetProgramDir(folder.Path().c_str());
        frame.m_QuitOnDestroy = false;
        RECT r = {40, 40, 840, 640};
        return frame.Create(GetModuleHandleA(nullptr), nullptr, WS_OVERLAPPEDWINDOW, r, 9, 109) == 1;
    }
    std::vector<std::string> BarTexts()
    {
        std::vector<std::string> out;
        for (int i = 0; i < frame.MenuBar().ItemCount(); ++i) {
            char t[256];
            frame.MenuBar().GetItemText(i, t, sizeof t);
            out.push_back(t);
        }
        return out;
    }
    std::vector<std::string> EntryTexts(int index)
    {
        std::vector<std::string> out;
        KMenu* m = frame.MenuBar().GetItemMenu(index);
        for (unsigned long i = 0; m && i < m->GetCount(); ++i)
            out.push_back(m->GetItem((int)i)->text);
        return out;
    }
    int PluginId(const char* file)
    {
        Plugins& p = frame.GetPlugins();
        for (unsigned long i = 0; i < p.GetCount(); ++i)
            if (strstr(p.GetRecord(i)->file, file))
                return p.GetRecord(i)->id;
        return -1;
    }
};

}  // namespace

TEST(MainFrame, MenuBarToolbarAndPluginEntriesForAnOrdinaryUser)
{
    FrameSetup s;
    ASSERT_TRUE(s.Start("operator"));
    HWND hwnd = s.frame.m_hWnd;
    ASSERT_TRUE(IsWindowVisible(hwnd));
    EXPECT_EQ(nullptr, GetMenu(hwnd));  // the menu bar is the only menu

    // Not "root": no administration menu.
    std::vector<std::string> want = {"Файл", "Вид", "История", "Информация", "Окна", "Свойства", "Помощь"};
    EXPECT_EQ(want, s.BarTexts());
    EXPECT_EQ(-1, s.frame.MenuBar().FindItem("Администрирование"));
    EXPECT_EQ(-1, s.frame.MenuBar().FindItem("файл"));  // byte for byte

    // The fixed entries.
    std::vector<std::string> file = {"Открыть карту", "Загрузить маршрут", "", "Выход"};
    EXPECT_EQ(file, s.EntryTexts(0));
    KMenu* fileMenu = s.frame.MenuBar().GetItemMenu(0);
    ASSERT_NE(nullptr, fileMenu->GetItem(0)->subMenu);
    EXPECT_EQ(142u, fileMenu->GetItem(0)->subMenu->GetItem(0)->id);
    EXPECT_EQ(129u, fileMenu->GetItem(0)->subMenu->GetItem(1)->id);
    EXPECT_EQ(57665u, fileMenu->GetItem(3)->id);
    EXPECT_NE(std::string::npos, std::string(fileMenu->GetItem(3)->image).find("sys\\Plugins\\imgs\\exit.bmp"));
    std::vector<std::string> props = {"Сервер", "Настройка..."};
    EXPECT_EQ(props, s.EntryTexts(5));

    // Plug-ins of kind 2 stand in "История", sorted by caption, as commands 9000 + id.
    std::vector<std::string> history = {"Архив", "Журнал"};
    EXPECT_EQ(history, s.EntryTexts(2));
    KMenu* hist = s.frame.MenuBar().GetItemMenu(2);
    EXPECT_EQ(9000u + (unsigned)s.PluginId("tp_proc2"), hist->GetItem(0)->id);
    EXPECT_EQ(9000u + (unsigned)s.PluginId("tp_proc.dll"), hist->GetItem(1)->id);
    // Kind 51 belongs to the administration menu, which this user does not have.
    for (int i = 0; i < s.frame.MenuBar().ItemCount(); ++i)
        for (const std::string& t : s.EntryTexts(i))
            EXPECT_NE("Админ", t);

    // The toolbar with its six commands, below the 22-pixel menu bar.
    HWND tb = s.frame.Toolbar().m_hWnd;
    ASSERT_NE(nullptr, tb);
    EXPECT_EQ(6, (int)SendMessageA(tb, TB_BUTTONCOUNT, 0, 0));
    int ids[6] = {140, 1401, 32807, 32806, 104, 268};
    for (int i = 0; i < 6; ++i) {
        TBBUTTON b;
        ASSERT_TRUE(SendMessageA(tb, TB_GETBUTTON, i, (LPARAM)&b));
        EXPECT_EQ(ids[i], b.idCommand);
    }
    RECT bar, tool;
    GetWindowRect(s.frame.GetMenuBarWnd(), &bar);
    GetWindowRect(tb, &tool);
    EXPECT_EQ(MAINMENU_HEIGHT, bar.bottom - bar.top);
    // It stands in the frame's rebar, which begins right below the menu bar.
    HWND rebar = GetParent(tb);
    ASSERT_EQ(s.frame.m_ReBar.m_hWnd, rebar);
    RECT rb;
    GetWindowRect(rebar, &rb);
    EXPECT_EQ(bar.bottom, rb.top);
    EXPECT_GE(tool.top, rb.top);
    EXPECT_LE(tool.bottom, rb.bottom);
    char text[64];
    GetWindowTextA(tb, text, sizeof text);
    EXPECT_STREQ("Основная панель", text);

    // The login went to the plug-ins on the hand-over thread.
    EXPECT_TRUE(WaitFor([&] { return !s.journal.Matching({"tp_proc ", "server40", "user=operator"}).empty(); }));
}

TEST(MainFrame, RootGetsTheAdministrationMenuWithItsPlugins)
{
    FrameSetup s;
    ASSERT_TRUE(s.Start("root"));
    int admin = s.frame.MenuBar().FindItem("Администрирование");
    ASSERT_EQ(6, admin);
    EXPECT_EQ(7, s.frame.MenuBar().FindItem("Помощь"));
    std::vector<std::string> entries = {"Админ"};
    EXPECT_EQ(entries, s.EntryTexts(admin));
    EXPECT_EQ(9000u + (unsigned)s.PluginId("tp_proc3"), s.frame.MenuBar().GetItemMenu(admin)->GetItem(0)->id);
}

TEST(MainFrame, PluginMenusAreCopiedAboveTheFixedEntries)
{
    FrameSetup s;
    ASSERT_TRUE(s.Start("operator"));
    KMenu desc, sub;
    sub.AppendMenuA(0, 10002, (char*)"Вложенный", nullptr, (char*)"");
    desc.AppendMenuA(0, 10001, (char*)"Первый", nullptr, (char*)"");
    desc.AppendMenuA(0, 0, (char*)"Второй", &sub, (char*)"");
    s.frame.MenuBar().InsertPluginMenu(5, &desc);
    // In the reverse of their order, above the fixed ones; sub-menus are copies.
    std::vector<std::string> want = {"Второй", "Первый", "Сервер", "Настройка..."};
    EXPECT_EQ(want, s.EntryTexts(5));
    KMenu* copy = s.frame.MenuBar().GetItemMenu(5)->GetItem(0)->subMenu;
    ASSERT_NE(nullptr, copy);
    EXPECT_NE(&sub, copy);
    EXPECT_EQ(10002u, copy->GetItem(0)->id);
}

TEST(MainFrame, CommandsAndTimersReachThePlugins)
{
    FrameSetup s;
    ASSERT_TRUE(s.Start("operator"));
    HWND hwnd = s.frame.m_hWnd;

    // Items that plug-ins inserted are broadcast as PM_MENUCOMMAND, inserted or not.
    SendMessageA(hwnd, WM_COMMAND, 10007, 0);
    EXPECT_EQ(3u, s.journal.Matching({"proc 1000 ", "w1=set"}).size());
    // Save all: the layout file and PM_SAVEALL.
    SendMessageA(hwnd, WM_COMMAND, 32807, 0);
    EXPECT_EQ(3u, s.journal.Matching({"proc 985 "}).size());
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesA((s.folder / "winopen.ini").c_str()));

    // A message posted from another thread arrives on the main thread through timer 231.
    std::thread poster([&] {
        static char text[] = "abc";
        PluginMsg m;
        memset(&m, 0, sizeof m);
        m.msg = 60001;
        m.data = (UINT_PTR)text;
        m.len = 4;
        s.frame.GetPlugins().PostPluginMessage(m, nullptr);
    });
    poster.join();
    EXPECT_TRUE(WaitFor([&] { return s.journal.Matching({"proc 60001 ", "bytes=61626300", "thread=main"}).size() == 3; }));

    // Timer 233 with the no-connection window switched on.
    s.frame.Settings().m_Set.server.msgnoconnect = 1;
    SetTimer(hwnd, TIMER_NOCONNECT, 1, nullptr);
    HWND box = nullptr;
    EXPECT_TRUE(WaitFor([&] { return (box = FindWindowA(nullptr, "Ошибка связи")) != nullptr && IsWindowVisible(box); }));
    char title[256];
    GetWindowTextA(hwnd, title, sizeof title);
    EXPECT_STREQ("Tolvaran - 127.0.0.1 [operator] - сервер не отвечает", title);
    ASSERT_NE(nullptr, box);
    char msg[128];
    GetDlgItemTextA(box, IDC_NOCONNECT_TEXT, msg, sizeof msg);
    EXPECT_STREQ("Потеря связи с сервером!", msg);
    // Its check box switches it off for good.
    CheckDlgButton(box, IDC_NOCONNECT_DONTSHOW, BST_CHECKED);
    SendMessageA(box, WM_COMMAND, IDOK, 0);
    EXPECT_FALSE(IsWindow(box));
    EXPECT_EQ(0, s.frame.Settings().m_Set.server.msgnoconnect);
    EXPECT_EQ(0u, GetPrivateProfileIntA("ServerNet", "msgnoconnect", 7, (s.folder / "Tolvaran.ini").c_str()));
    // Switched off, the timer does nothing but stop.
    SetWindowTextA(hwnd, "same");
    char before[256];
    GetWindowTextA(hwnd, before, sizeof before);
    SetTimer(hwnd, TIMER_NOCONNECT, 1, nullptr);
    MSG m;
    EXPECT_TRUE(WaitFor([&] { return !PeekMessageA(&m, hwnd, WM_TIMER, WM_TIMER, PM_NOREMOVE); }));
    GetWindowTextA(hwnd, title, sizeof title);
    EXPECT_STREQ(before, title);
}

TEST(MainFrame, DockCommandsSetTheStyleOfTheirDock)
{
    FrameSetup s;
    ASSERT_TRUE(s.Start("operator"));
    KSplitter* docks[3] = {&s.frame.m_MainSpl.m_LeftSpl, &s.frame.m_MainSpl.m_RightSpl,
                           &s.frame.m_HorSpl.m_DownSpl};
    // Three commands a dock (left, right, bottom): tabs, rows, plain; 759 the default docks.
    const struct {
        unsigned short id;
        unsigned long left, right, bottom;
    } rows[] = {
        {750, KS_TABS, KS_ROWS, KS_TABS}, {751, KS_ROWS, KS_ROWS, KS_TABS}, {752, 0, KS_ROWS, KS_TABS},
        {753, 0, KS_TABS, KS_TABS},       {754, 0, KS_ROWS, KS_TABS},       {755, 0, 0, KS_TABS},
        {756, 0, 0, KS_TABS},             {757, 0, 0, KS_ROWS},             {758, 0, 0, 0},
        {759, KS_ROWS, KS_ROWS, KS_TABS},
    };
    SendMessageA(s.frame.m_hWnd, WM_COMMAND, 759, 0);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.id);
        SendMessageA(s.frame.m_hWnd, WM_COMMAND, row.id, 0);
        EXPECT_EQ(row.left, docks[0]->GetKSStyle());
        EXPECT_EQ(row.right, docks[1]->GetKSStyle());
        EXPECT_EQ(row.bottom, docks[2]->GetKSStyle());
    }
}

// A box answerer must outlive the frame: while it stops, it reads the captions of this thread's
// visible windows, which the blocked thread could not answer.
TEST(MainFrame, ClosePromptAnsweredNoKeepsTheProgram)
{
    BoxAnswerer no("Внимание", IDNO);
    FrameSetup s;
    ASSERT_TRUE(s.Start("operator"));
    HWND hwnd = s.frame.m_hWnd;
    PostMessageA(hwnd, WM_CLOSE, 0, 0);
    ASSERT_TRUE(no.WaitCount(1));
    EXPECT_NE(std::string::npos, no.Texts()[0].find("Завершить работу приложения?"));
    tolvatest::PumpMessages();
    EXPECT_TRUE(IsWindow(hwnd));
    // Ctrl+X's command asks the same.
    PostMessageA(hwnd, WM_COMMAND, 57665, 0);
    ASSERT_TRUE(no.WaitCount(2));
    tolvatest::PumpMessages();
    EXPECT_TRUE(IsWindow(hwnd));
}

TEST(MainFrame, ClosePromptAnsweredYesEndsTheProgram)
{
    BoxAnswerer yes("Внимание", IDYES);
    FrameSetup s;
    ASSERT_TRUE(s.Start("operator"));
    HWND hwnd = s.frame.m_hWnd;
    PostMessageA(hwnd, WM_COMMAND, 57665, 0);
    EXPECT_TRUE(WaitFor([&] { return !IsWindow(hwnd); }));
    EXPECT_EQ(1, yes.Count());
    // Closing saved the layout.
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesA((s.folder / "winopen.ini").c_str()));
}

TEST(MainFrame, RefusedLoginIsNeitherAppliedNorSaved)
{
    BoxAnswerer box("Ошибка!", IDOK);
    FrameSetup s;
    ASSERT_TRUE(s.Start("operator"));
    ASSERT_TRUE(s.frame.GetPlugins().WaitHandOver(10000));
    std::string ini = s.folder / "Tolvaran.ini";
    s.frame.rounds = {{"intruder", 6}};
    SendMessageA(s.frame.m_hWnd, WM_COMMAND, 162, 0);
    ASSERT_EQ(1, box.Count());
    EXPECT_NE(std::string::npos, box.Texts()[0].find("Неверное имя пользователя или пароль!"));
    EXPECT_STREQ("operator", s.frame.Settings().m_Set.server.user);
    char user[64];
    GetPrivateProfileStringA("ServerNet", "Пользователь", "", user, sizeof user, ini.c_str());
    EXPECT_STREQ("operator", user);
    EXPECT_EQ(3u, s.journal.Matching({"proc 303 "}).size());  // PM_LOGINDONE
    s.frame.GetPlugins().WaitHandOver(10000);
    EXPECT_TRUE(s.journal.Matching({"user=intruder"}).empty());

    // An accepted login is taken over, handed to the plug-ins and saved.
    s.frame.rounds = {{"root", 0}};
    SendMessageA(s.frame.m_hWnd, WM_COMMAND, 162, 0);
    EXPECT_STREQ("root", s.frame.Settings().m_Set.server.user);
    GetPrivateProfileStringA("ServerNet", "Пользователь", "", user, sizeof user, ini.c_str());
    EXPECT_STREQ("root", user);
    EXPECT_TRUE(WaitFor([&] { return s.journal.Matching({"tp_proc ", "server40", "user=root"}).size() == 1; }));
    // Now "root": the administration menu is back, with its plug-in.
    EXPECT_EQ(6, s.frame.MenuBar().FindItem("Администрирование"));
}
