// The online plug-in library itself, loaded from a program folder by the test host: its options
// record as the events plug-in gets it, a first connect to a server that is not there, and its
// list filled from the simulator with its messages answered from that fleet.
#include <winsock2.h>
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <string>

#include "paramonline.h"
#include "plugin.h"
#include "records.h"
#include "screenshot.h"
#include "simhost.h"
#include "support.h"

using namespace tolvatest;

namespace {

// The plug-in and the flag library in a program folder of their own, loaded by the test host.
struct Loaded {
    ProgramFolder folder;
    PluginHost host;
    bool loaded = false;
    explicit Loaded(const char* ini)
    {
        folder.CopyIn(BuiltProgramDir() + "sys\\Plugins\\livewatch.dll", "sys\\Plugins\\livewatch.dll");
        folder.CopyIn(BuiltProgramDir() + "pennant.dll", "pennant.dll");
        if (ini)
            folder.Write("sys\\Plugins\\Online.ini", ini);
        loaded = host.Load(folder / "sys\\Plugins\\livewatch.dll");
    }
    int Connect(unsigned short port, const char* user = "oper", const char* password = "geheim")
    {
        auto f = host.Entry<int(TOLVA_CALL*)(const char*, int, const char*, const char*)>("PSetParamServerNet");
        return f ? f("127.0.0.1", port, password, user) : -1;
    }
    // The last options record the events plug-in was given; false when none came.
    bool LastSource(ParamOnLine* out, size_t* count)
    {
        std::vector<HostCall> c = host.Calls(PM_SETEVENTSOURCE);
        *count = c.size();
        if (c.empty() || c.back().msg.len != sizeof(ParamOnLine) || c.back().bytes.size() != sizeof(ParamOnLine))
            return false;
        memcpy(out, c.back().bytes.data(), sizeof *out);
        return true;
    }
};

// A loopback port nobody listens on.
unsigned short ClosedPort()
{
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, (sockaddr*)&a, sizeof a);
    int n = sizeof a;
    getsockname(s, (sockaddr*)&a, &n);
    closesocket(s);
    return ntohs(a.sin_port);
}

}  // namespace

TEST(OnlinePlugin, TheStoredOptionsAreKeptAndTheEventSourceGetsNoLogin)
{
    struct Case {
        const char* ini;
        BYTE reconnect;
        UINT16 points;
    } cases[] = {
        {"[ParamOnLine]\r\nreconnect=0\r\ncountpo=7\r\n", 0, 7},
        {"[ParamOnLine]\r\nreconnect=1\r\n", 1, 1},
        {nullptr, 1, 1},  // nothing stored: the plug-in restores lost connections, as it always did
    };
    for (const Case& c : cases) {
        Loaded p(c.ini);
        ASSERT_TRUE(p.loaded);
        BoxAnswerer box("Ошибка соединения");
        p.host.Forget();
        p.Connect(ClosedPort());
        ParamOnLine source;
        size_t sources = 0;
        ASSERT_TRUE(p.LastSource(&source, &sources));
        ASSERT_EQ(sources, 1u);
        EXPECT_EQ(source.reconnect, c.reconnect) << (c.ini ? c.ini : "no file");
        EXPECT_EQ(source.points, c.points);
        EXPECT_EQ(source.port & 0xFFFF, source.port);
        EXPECT_STREQ(source.address, "127.0.0.1");
        // The record other plug-ins see carries no login.
        EXPECT_EQ(source.password[0], 0);
        EXPECT_EQ(source.user[0], 0);
        EXPECT_EQ(source.firstConnect, 0);
        // The failed first connect says so on the main window's thread.
        EXPECT_TRUE(box.WaitCount(1, 15000));
        std::vector<std::string> texts = box.Texts();
        ASSERT_FALSE(texts.empty());
        EXPECT_NE(texts[0].find("Нет связи с сервером 127.0.0.1"), std::string::npos) << texts[0];
    }
}

namespace {


// Rows of the plug-in's list view (its window's list control).
int ListRows(HWND pluginWindow)
{
    HWND list = FindChildWhere(pluginWindow, [](HWND w) {
        char cls[64] = "";
        GetClassNameA(w, cls, sizeof cls);
        return lstrcmpiA(cls, WC_LISTVIEWA) == 0;
    });
    return list ? (int)SendMessageA(list, LVM_GETITEMCOUNT, 0, 0) : -1;
}

// The plug-in loaded from a program folder of its own, its window shown in the host's, logged in
// to the simulator.
class OnlinePluginLive : public PluginSimTest {
protected:
    ProgramFolder m_folder;
    HWND m_window = nullptr;
    bool LoadAndConnect()
    {
        m_folder.CopyIn(BuiltProgramDir() + "sys\\Plugins\\livewatch.dll", "sys\\Plugins\\livewatch.dll");
        m_folder.CopyIn(BuiltProgramDir() + "pennant.dll", "pennant.dll");
        if (!m_host.Load(m_folder / "sys\\Plugins\\livewatch.dll"))
            return false;
        m_window = m_host.ShowPluginWindow();
        auto connect = m_host.Entry<int(TOLVA_CALL*)(const char*, int, const char*, const char*)>("PSetParamServerNet");
        if (!m_window || !connect)
            return false;
        connect("127.0.0.1", Port(), "s3cret", "oper");
        return true;
    }
};

}  // namespace

TEST_F(OnlinePluginLive, ConnectedToTheSimulatorItsListShowsTheFleet)
{
    ASSERT_TRUE(LoadAndConnect());
    HWND w = m_window;
    EXPECT_TRUE(WaitFor([&] { return ListRows(w) == (int)m_fleet->Count(); }, 20000)) << ListRows(w);
    // The window's title names the server and the user.
    EXPECT_TRUE(WaitFor([&] { return WindowCaption(m_host.Window()).find("127.0.0.1 [oper]") != std::string::npos; }))
        << WindowCaption(m_host.Window());
    std::string picture = SaveWindowPicture(m_host.Window(), "online-list.png");
    ASSERT_FALSE(picture.empty());
    char head[8] = {};
    FILE* f = fopen(picture.c_str(), "rb");
    ASSERT_TRUE(f) << picture;
    size_t n = fread(head, 1, sizeof head, f);
    fclose(f);
    EXPECT_EQ(n, sizeof head);
    EXPECT_EQ(std::string(head + 1, 3), "PNG") << picture;
}

// The plug-in's message rows through its PluginProc, answered from the fleet it holds.
TEST_F(OnlinePluginLive, ItsMessagesAnswerFromTheFleetAndUnknownOnesAreNotHandled)
{
    ASSERT_TRUE(LoadAndConnect());
    HWND w = m_window;
    ASSERT_TRUE(WaitFor([&] { return ListRows(w) == (int)m_fleet->Count(); }, 20000));
    FleetVehicle v = m_fleet->Vehicle(3);

    LastTo state = {};
    PluginMsg m = MakePluginMsg(PM_GETONLINESTATE, (UINT_PTR)&state, (UINT32)sizeof state);
    lstrcpynA(m.name, v.name.c_str(), PLUGINMSG_NAMELEN);
    m.number = (UINT32)v.number;
    EXPECT_EQ(m_host.Send(m), 1);
    EXPECT_STREQ(state.name, v.name.c_str());
    EXPECT_EQ(state.number, v.number);
    EXPECT_EQ(state.objName, v.object);

    struct Case {
        const char* what;
        INT32 number;
        int answer;
    } cases[] = {{"a device of the fleet", v.number, 0}, {"a device the server does not know", 999, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<char> buf(sizeof(OndrelDev), 0);
        OndrelDev* d = (OndrelDev*)buf.data();
        d->size = ONDRELDEV_SIZE;
        lstrcpynA(d->name, v.name.c_str(), sizeof d->name);
        d->number = (UINT32)c.number;
        EXPECT_EQ(m_host.Send(MakePluginMsg(PM_CHECKONLINEDEV, (UINT_PTR)d, (UINT32)ONDRELDEV_SIZE)), c.answer);
        if (c.answer == 0) {
            EXPECT_EQ((UINT32)d->id, v.deviceId);
        }
    }
    char icon[260] = "C:\\prog\\sys\\Plugins";
    size_t at = strlen(icon);
    EXPECT_EQ(m_host.Send(MakePluginMsg(PM_GETICONFILE, (UINT_PTR)(icon + at), (UINT32)(sizeof icon - at))), 0);
    EXPECT_STREQ(icon, "C:\\prog\\sys\\Plugins\\imgs\\curobjs.bmp");
    // A message without a row is passed on.
    EXPECT_EQ(m_host.Send(MakePluginMsg(PM_SAVEALL)), 0);
}
