// The update plug-in as the main program loads it: its names, the mode read from
// UpDataClient.ini beside it (off without the file), the HTTP check started by the main window
// unless off and never twice at once, the data road from the server settings, and its settings
// page "Обновление" with the mode written back on OK.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DlgOptiSlej.h"
#include "SimServer.h"
#include "UpdateRules.h"
#include "ThreadUpdate.h"
#include "Updates.h"
#include "pluginhost.h"
#include "plugin.h"
#include "renewertest.h"
#include "support.h"

using namespace renewertest;
using tolvatest::WaitFor;

namespace {

typedef int(TOLVA_CALL* PFN_RenewerState)(int what);
typedef int(TOLVA_CALL* PFN_Name)(char* out);

struct Pages : Interface {
    void AddPage(const char* group, const char* title, HWND page, void*) override
    {
        added.push_back({group ? group : "", title ? title : "", page});
    }
    struct Added {
        std::string group, title;
        HWND page;
    };
    std::vector<Added> added;
};

class RenewerPlugin : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.CopyIn(tolvatest::BuiltProgramDir() + "sys\\Plugins\\renewer.dll", "sys\\Plugins\\renewer.dll"));
        m_server.SetInstaller("installer");
        m_server.SetCheck("100", "setup.exe");
        ASSERT_TRUE(m_server.Start());
    }
    void TearDown() override
    {
        m_host.Unload();
        m_server.Stop();
    }
    std::string Dll() { return m_folder / "sys\\Plugins\\renewer.dll"; }
    std::string Ini() { return m_folder / "sys\\Plugins\\UpDataClient.ini"; }
    void Settings(const char* mode)
    {
        WritePrivateProfileStringA("ParamUpdate", "rej", mode, Ini().c_str());
        WritePrivateProfileStringA("ParamUpdate", "host1", "127.0.0.1", Ini().c_str());
        WritePrivateProfileStringA("ParamUpdate", "host2", "127.0.0.1", Ini().c_str());
        WritePrivateProfileStringA("ParamUpdate", "port", std::to_string(m_server.Port()).c_str(), Ini().c_str());
    }
    int State(int what) { return m_host.Entry<PFN_RenewerState>("RenewerState")(what); }

    tolvatest::ProgramFolder m_folder;
    tolvatest::PluginHost m_host;
    SimUpdateHttp m_server;
};

}  // namespace

TEST_F(RenewerPlugin, WithoutASettingsFileItIsOffAndChecksNothing)
{
    ASSERT_TRUE(m_host.Load(Dll()));
    char name[256] = "";
    EXPECT_EQ(m_host.Entry<PFN_Name>("PGetNamePlugin")(name), 12);
    EXPECT_STREQ(name, "UpDataClient");
    EXPECT_EQ(m_host.Entry<PFN_PGetWin>("PGetWin")(), (HWND)0);
    EXPECT_EQ(State(0), UPDATE_MODE_OFF);
    EXPECT_EQ(State(4), 0) << "no check runs";
    m_host.Entry<PFN_PSetParamServerNet>("PSetParamServerNet")("127.0.0.1", 1, "p", "u");
    EXPECT_EQ(State(3), 0) << "off: no data road either";
    EXPECT_EQ(m_server.Requests("update"), 0);
}

TEST_F(RenewerPlugin, ModeOneChecksOnceAtTheStart)
{
    Settings("1");
    ASSERT_TRUE(m_host.Load(Dll()));
    EXPECT_EQ(State(0), UPDATE_MODE_HOURLY);
    // The answer offers build 100 to a program without a version: the offer comes up.
    HWND offer = 0;
    ASSERT_TRUE(WaitFor([&] {
        offer = tolvatest::FindTopWhere([](HWND w) { return IsWindowVisible(w) && tolvatest::WindowCaption(w) == "Обновление Tolvaran"; });
        return offer != 0;
    }));
    // PSetHwndMain again while the pass waits for the operator: no second pass.
    m_host.Entry<PFN_PSetHwndMain>("PSetHwndMain")(m_host.Window());
    EXPECT_EQ(State(4), 1);
    PostMessageA(offer, WM_COMMAND, IDCANCEL, 0);
    ASSERT_TRUE(WaitFor([&] { return State(4) == 0; }));
    EXPECT_EQ(State(1), UPDATE_PASS_DECLINED);
    EXPECT_EQ(m_server.Requests("update"), 1) << "one pass; a newer build ends the asking at the first host";
}

TEST_F(RenewerPlugin, TheServerSettingsStartTheDataRoad)
{
    Settings("0");
    m_server.SetCheck("0", "setup.exe");  // nothing newer on the HTTP road
    SimServer sim;
    SimUpdates updates;  // an empty release: nothing is needed, nothing is written
    sim.SetListenPort(0);
    sim.AddUser("oper", "s3cret");
    updates.Attach(sim);
    ASSERT_EQ(sim.Start(), 0);
    ASSERT_TRUE(m_host.Load(Dll()));
    ASSERT_TRUE(WaitFor([&] { return State(4) == 0; }));
    m_host.Entry<PFN_PSetParamServerNet>("PSetParamServerNet")("127.0.0.1", sim.Port(), "s3cret", "oper");
    ASSERT_TRUE(WaitFor([&] { return updates.ListRequests() == 1; }));
    EXPECT_TRUE(WaitFor([&] { return State(2) == 1; })) << "every file current";
    EXPECT_EQ(State(3), 1);
    EXPECT_TRUE(WaitFor([&] { return m_server.Requests("update") >= 3; })) << "the HTTP check ran again";
    m_host.Unload();
    sim.Stop();
}

TEST_F(RenewerPlugin, ServerSettingsBeforeTheMainWindowStartNothing)
{
    Settings("0");
    HMODULE m = LoadLibraryExA(Dll().c_str(), 0, LOAD_WITH_ALTERED_SEARCH_PATH);
    ASSERT_TRUE(m);
    auto set = (PFN_PSetParamServerNet)GetProcAddress(m, "PSetParamServerNet");
    auto state = (PFN_RenewerState)GetProcAddress(m, "RenewerState");
    set("", 0, "", "");
    EXPECT_EQ(state(4), 0);
    EXPECT_EQ(m_server.Requests("update"), 0);
    ((PFN_PSetPreExit)GetProcAddress(m, "PSetPreExit"))();
    FreeLibrary(m);
}

TEST_F(RenewerPlugin, TheSettingsPage)
{
    Settings("1");
    m_server.SetCheck("0", "setup.exe");
    ASSERT_TRUE(m_host.Load(Dll()));
    Pages pages;
    m_host.Entry<PFN_PSetAddInOpt>("PSetAddInOpt")(&pages);
    ASSERT_EQ(pages.added.size(), 1u);
    EXPECT_EQ(pages.added[0].title, "Обновление");
    ASSERT_TRUE(pages.added[0].page);
    SendMessageA(pages.added[0].page, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(ReadUpdateMode(Ini().c_str()), 1) << "OK writes the mode, changed or not";
}

TEST(DlgOptiSlej, ShowsOffersAndStoresTheMode)
{
    ZorbStartServices();
    tolvatest::ProgramFolder dir;
    std::string ini = dir / "UpDataClient.ini";
    HWND host = CreateWindowA("STATIC", "Параметры", WS_OVERLAPPEDWINDOW, 0, 0, 500, 300, 0, 0, 0, 0);
    static std::vector<int> restarts;
    restarts.clear();
    volatile int mode = 0;
    DlgOptiSlej::Texts texts = {};
    DlgOptiSlej page(texts, &mode, ini.c_str(), [](int m) { restarts.push_back(m); });
    ASSERT_EQ(page.Make(GetModuleHandleA(0), host), 1);
    struct Row {
        int mode;
        const char* text;
    } rows[] = {{0, "При запуске программы"}, {1, "При запуске программы"}, {2, "Выкл."}, {7, ""}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.mode);
        mode = r.mode;
        page.Fill();
        char t[256] = "x";
        page.List().GetItemText(0, t);
        EXPECT_STREQ(t, r.text);
        char name[64] = "";
        page.List().GetItemName(0, name, sizeof name);
        EXPECT_STREQ(name, "Режим ");
    }
    mode = 1;
    page.Fill();
    page.List().m_nSel = 0;
    page.List().ShowEditor(0);
    HWND box = page.List().GetEditor();
    ASSERT_TRUE(box);
    ASSERT_EQ(SendMessageA(box, CB_GETCOUNT, 0, 0), 2) << "\"Каждый час\" is not offered";
    EXPECT_EQ(SendMessageA(box, CB_GETITEMDATA, 0, 0), 0);
    EXPECT_EQ(SendMessageA(box, CB_GETITEMDATA, 1, 0), 2);
    char t[256];
    GetWindowTextA(page.Help(), t, sizeof t);
    EXPECT_STREQ(t, "Выбор режима проверки обновления.");
    page.List().CloseEditor(false);

    SendMessageA(page.m_hWnd, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(ReadUpdateMode(ini.c_str()), 1) << "unchanged, written all the same";
    EXPECT_TRUE(restarts.empty()) << "unchanged: the data road is not restarted";
    page.List().SetItemText(0, "Выкл.");
    page.List().SetItemData(0, 2);
    SendMessageA(page.m_hWnd, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(mode, 2);
    EXPECT_EQ(ReadUpdateMode(ini.c_str()), 2);
    EXPECT_EQ(restarts, std::vector<int>{2});
    DestroyWindow(host);
}
