// Events the simulator's fleet raises reach the events plug-in's store through the real online
// plug-in: both libraries from one program folder, the events plug-in given the host's window
// on the test's thread, the online plug-in logged in to the simulator with the events option on.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "Alarms.h"
#include "EventSchedule.h"
#include "EventStore.h"
#include "peers.h"
#include "plugin.h"
#include "simhost.h"
#include "support.h"

using namespace tolvatest;

namespace {

typedef void(TOLVA_CALL* PFN_PSetHwndMainT)(HWND main);

class OnlineEvents : public PluginSimTest {
protected:
    void TearDown() override
    {
        PluginSimTest::TearDown();
        if (m_events) {
            auto exit = (void(TOLVA_CALL*)())GetProcAddress(m_events, "PSetPreExit");
            if (exit)
                exit();
            FreeLibrary(m_events);
        }
    }
    bool LoadBoth()
    {
        std::string prog = BuiltProgramDir();
        m_folder.CopyIn(prog + "sys\\Plugins\\livewatch.dll", "sys\\Plugins\\livewatch.dll");
        m_folder.CopyIn(prog + "sys\\Plugins\\alertnow.dll", "sys\\Plugins\\alertnow.dll");
        m_folder.CopyIn(prog + "pennant.dll", "pennant.dll");
        m_folder.Write("sys\\Plugins\\Online.ini", "[ParamOnLine]\r\ncurevent=1\r\n");
        if (!m_host.Load(m_folder / "sys\\Plugins\\livewatch.dll"))
            return false;
        // Held for the whole test, so that the store outlives the online client's own load
        // and unload of the library around each event block.
        m_events = LoadLibraryA((m_folder / "sys\\Plugins\\alertnow.dll").c_str());
        if (!m_events)
            return false;
        auto setMain = (PFN_PSetHwndMainT)GetProcAddress(m_events, "PSetHwndMain");
        m_get = (PFN_PGetCurEvent)GetProcAddress(m_events, "PGetCurEvent");
        if (!setMain || !m_get)
            return false;
        setMain(m_host.Window());
        m_host.ShowPluginWindow();
        auto connect = m_host.Entry<int(TOLVA_CALL*)(const char*, int, const char*, const char*)>("PSetParamServerNet");
        if (!connect)
            return false;
        connect("127.0.0.1", Port(), "s3cret", "oper");
        return true;
    }
    int Stored()
    {
        CurEventRecord r;
        int n = 0;
        while (m_get(n, &r, sizeof r))
            ++n;
        return n;
    }

    ProgramFolder m_folder;
    HMODULE m_events = nullptr;
    PFN_PGetCurEvent m_get = nullptr;
};

TEST_F(OnlineEvents, FleetEventsReachTheStoreThroughTheOnlinePlugin)
{
    ASSERT_TRUE(LoadBoth());
    ASSERT_TRUE(WaitFor([&] { return m_fleet->Subscribers() > 0; }, 20000));
    // Pushed again until it arrives: the repeats are one event (same time, device and texts).
    ASSERT_TRUE(WaitFor([&] {
        m_fleet->PushEvent(3, FLEET_EVENT_ALARM, 11, "Тревожная кнопка", "нажата");
        return Stored() > 0;
    }, 20000));
    // The console program's command raises the next one.
    EventSchedule console(m_fleet.get());
    std::string reply;
    ASSERT_TRUE(console.Run("event link 5", &reply)) << reply;
    EXPECT_FALSE(console.Run("event nonsense", &reply));
    ASSERT_TRUE(WaitFor([&] {
        CurEventRecord r;
        return m_get(0, &r, sizeof r) && r.devNumber == m_fleet->Vehicle(5).number;
    }, 20000));
    CurEventRecord link, alarm;
    ASSERT_TRUE(m_get(0, &link, sizeof link));
    EXPECT_STREQ(link.sensor, "Связь");
    EXPECT_STREQ(link.event, "потеряна");
    EXPECT_STREQ(link.devName, m_fleet->Vehicle(5).name.c_str());
    int n = Stored();
    ASSERT_TRUE(m_get(n - 1, &alarm, sizeof alarm));
    EXPECT_STREQ(alarm.sensor, "Тревожная кнопка");
    EXPECT_EQ(alarm.value, 11);
    EXPECT_EQ(alarm.devNumber, m_fleet->Vehicle(3).number);
    EXPECT_EQ(alarm.ext.fontFlags, 7);  // the server's extension came with it
    EXPECT_EQ(alarm.ext.backColor, FLEET_EVENT_BACK);
    EXPECT_GT(link.id, alarm.id);
    int alarms = 0;
    for (int i = 0; i < n; ++i) {
        CurEventRecord r;
        ASSERT_TRUE(m_get(i, &r, sizeof r));
        alarms += !strcmp(r.sensor, "Тревожная кнопка");
    }
    EXPECT_EQ(alarms, 1);
}

struct FindCaption {
    const char* prefix;
    std::string caption;
};

BOOL CALLBACK MatchCaption(HWND w, LPARAM p)
{
    FindCaption* f = (FindCaption*)p;
    char text[256] = "";
    GetWindowTextA(w, text, sizeof text);
    if (IsWindowVisible(w) && !strncmp(text, f->prefix, strlen(f->prefix)))
        f->caption = text;
    return TRUE;
}

// The caption of the visible window of this thread whose caption begins with prefix; "" none.
std::string VisibleCaption(const char* prefix)
{
    FindCaption f{prefix, ""};
    EnumThreadWindows(GetCurrentThreadId(), MatchCaption, (LPARAM)&f);
    return f.caption;
}

TEST_F(OnlineEvents, AFleetAlarmOpensTheAlarmWindowAndABasePointEventItsWindow)
{
    ASSERT_TRUE(LoadBoth());
    ASSERT_TRUE(WaitFor([&] { return m_fleet->Subscribers() > 0; }, 20000));
    ASSERT_TRUE(WaitFor([&] {
        m_fleet->PushEvent(3, FLEET_EVENT_ALARM, 11, "Тревожная кнопка", "нажата");
        return !VisibleCaption("Тревога").empty();
    }, 20000));
    EXPECT_EQ(VisibleCaption("Тревога"), "Тревога 1 из 1 (" + m_fleet->Vehicle(3).name + "_" +
                                             [&] { char n[16]; snprintf(n, sizeof n, "%06d", m_fleet->Vehicle(3).number); return std::string(n); }() + " " +
                                             m_fleet->Vehicle(3).object + ")");
    SimAlarms alarms(m_fleet.get());
    ASSERT_TRUE(WaitFor([&] {
        alarms.RaiseBasePoint(4, 220, "Депо 1", SimAlarms::PackedNow(10));
        return !VisibleCaption("Сигнальное окно").empty();
    }, 20000));
    EXPECT_EQ(VisibleCaption("Сигнальное окно"), "Сигнальное окно (Прибытие на базовую точку)");
}

}  // namespace
