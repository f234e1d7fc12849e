// The online plug-in library itself, loaded from a program folder with a host of this test
// program's making: its options record as the events plug-in gets it, and a first connect to a
// server that is not there.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "paramonline.h"
#include "plugin.h"
#include "support.h"

using namespace tolvatest;

namespace {

ParamOnLine g_source;
int g_sources = 0;

}  // namespace

// The host's callback the plug-in binds from this program.
TOLVA_EXTERN_C __declspec(dllexport) int TOLVA_CALL XSendPluginsMessage(PluginMsg msg, void*)
{
    if (msg.msg == PM_SETEVENTSOURCE && msg.data && msg.len == sizeof(ParamOnLine)) {
        memcpy(&g_source, (const void*)msg.data, sizeof g_source);
        ++g_sources;
    }
    return 0;
}

namespace {

struct Loaded {
    ProgramFolder folder;
    HMODULE lib = nullptr;
    HWND main = nullptr;
    explicit Loaded(const char* ini)
    {
        folder.CopyIn(BuiltProgramDir() + "sys\\Plugins\\livewatch.dll", "sys\\Plugins\\livewatch.dll");
        folder.CopyIn(BuiltProgramDir() + "pennant.dll", "pennant.dll");
        if (ini)
            folder.Write("sys\\Plugins\\Online.ini", ini);
        lib = LoadLibraryA((folder / "sys\\Plugins\\livewatch.dll").c_str());
        main = CreateWindowExA(0, "STATIC", "main", WS_OVERLAPPEDWINDOW, 0, 0, 400, 300, 0, 0, GetModuleHandleA(0), 0);
        if (lib) {
            auto setMain = (PFN_PSetHwndMain)GetProcAddress(lib, "PSetHwndMain");
            if (setMain)
                setMain(main);
        }
    }
    ~Loaded()
    {
        if (lib) {
            auto exit = (PFN_PSetPreExit)GetProcAddress(lib, "PSetPreExit");
            if (exit)
                exit();
            FreeLibrary(lib);
        }
        DestroyWindow(main);
    }
    int Connect(unsigned short port)
    {
        auto f = (int (TOLVA_CALL*)(const char*, int, const char*, const char*))GetProcAddress(lib, "PSetParamServerNet");
        return f ? f("127.0.0.1", port, "geheim", "oper") : -1;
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
        ASSERT_NE(p.lib, nullptr);
        BoxAnswerer box("Ошибка соединения");
        g_sources = 0;
        p.Connect(ClosedPort());
        ASSERT_EQ(g_sources, 1);
        EXPECT_EQ(g_source.reconnect, c.reconnect) << (c.ini ? c.ini : "no file");
        EXPECT_EQ(g_source.points, c.points);
        EXPECT_EQ(g_source.port & 0xFFFF, g_source.port);
        EXPECT_STREQ(g_source.address, "127.0.0.1");
        // The record other plug-ins see carries no login.
        EXPECT_EQ(g_source.password[0], 0);
        EXPECT_EQ(g_source.user[0], 0);
        EXPECT_EQ(g_source.firstConnect, 0);
        // The failed first connect says so on the main window's thread.
        EXPECT_TRUE(box.WaitCount(1, 15000));
        std::vector<std::string> texts = box.Texts();
        ASSERT_FALSE(texts.empty());
        EXPECT_NE(texts[0].find("Нет связи с сервером 127.0.0.1"), std::string::npos) << texts[0];
    }
}
