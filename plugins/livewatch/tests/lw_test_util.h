// What the online client's tests share: a stand-in host (message broker and address lookup)
// that hands the events messages to the events plug-in stand-in, a window that records the
// client's notices, and a simulator with a fleet on a free loopback port.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <string.h>

#include <deque>
#include <string>
#include <vector>

#include "Fleet.h"
#include "SimServer.h"
#include "TCPClient.h"
#include "double/alertnow_double.h"
#include "support.h"

namespace lwtest {

struct HostMsg {
    PluginMsg msg;
    std::string bytes;   // what word 1 pointed to (word 2 bytes), when it did
    bool posted;         // came through XPostPluginsMessage
    DWORD thread;        // where the plug-ins were offered it
};

// The host's side: every message sent through XSendPluginsMessage is recorded; the events
// messages go on to the events plug-in stand-in, as the broker would offer them. Posted
// messages are copied (word 2 bytes of word 1) and queued, and offered on the thread of the
// first Reset, the test's thread, as its messages are pumped; they are recorded there.
class Host {
public:
    static Host& Get();
    // Forgets what was recorded; the first one makes the window that takes the posted messages.
    void Reset();
    // At the end of a test: the window goes, and what the test left queued with it.
    void Release();
    PluginHostCallbacks Callbacks(bool withAddress = true, bool withPost = true);
    std::vector<HostMsg> Messages(UINT32 id = 0);
    size_t Count(UINT32 id);
    DWORD HostThread() const { return m_thread; }
    HMODULE Double() const { return m_double; }
    DoubleEvent Event(long i);
    long EventCount();
    long DoubleMessageCount();
    void SetAnswer(int a);
    volatile LONG addressCalls = 0;

    static int __cdecl Send(PluginMsg msg, void* trailing);
    static int __cdecl Post(PluginMsg msg, void* trailing);
    static int __cdecl FindAdress(char* text, float lat, float lon);

private:
    Host();
    int Offer(const PluginMsg& msg, void* trailing, bool posted);
    static LRESULT CALLBACK PostProc(HWND, UINT, WPARAM, LPARAM);
    CRITICAL_SECTION m_cs;
    std::vector<HostMsg> m_msgs;
    std::deque<HostMsg> m_posted;    // queued, each holding its copy of word 1
    HWND m_postWnd;
    DWORD m_thread;
    HMODULE m_double;
    PFN_PluginProc m_doubleProc;
};

// The folder the events plug-in stand-in is built into.
std::string DoubleFolder();

// A window of the test thread that records what the client posts and sends to it.
class NoticeWindow {
public:
    NoticeWindow();
    ~NoticeWindow();
    HWND Handle() const { return m_hwnd; }
    struct Notice {
        UINT msg;
        WPARAM w;
        LPARAM l;
        std::string text;   // 10130: the text; 10129: the device name
        LastTo record;      // 10129: the record copy when there was one
        bool hadRecord;
    };
    std::vector<Notice> Notices(UINT msg = 0);
    size_t Count(UINT msg);
    // Answer to 10130 messages with wParam != 0.
    LRESULT progressAnswer = 0;

private:
    static LRESULT CALLBACK Proc(HWND, UINT, WPARAM, LPARAM);
    HWND m_hwnd;
    CRITICAL_SECTION m_cs;
    std::vector<Notice> m_notices;
};

// Callback counters (the callbacks are plain functions).
struct Calls {
    volatile LONG positionsFull = 0, positionsUpdate = 0, loginOk = 0, loginRefused = 0, raw = 0,
                  lost = 0, chains = 0;
    void Reset() { *this = Calls(); }
};
extern Calls g_calls;
// Texts the raw callback was given, in order.
std::vector<std::string> RawTexts();
void InstallCallbacks(TCPClient& c);

// A clock the test moves by hand.
struct FakeClock {
    volatile DWORD now = 1000000;
    static DWORD Read(void* self) { return ((FakeClock*)self)->now; }
};

// Simulator with one fleet, the user "oper"/"s3cret" with every right, "viewer"/"v1ew" with
// positions only.
class Online : public ::testing::Test {
protected:
    explicit Online(unsigned vehicles = 50);
    void SetUp() override;
    void TearDown() override;
    // Connects and logs in as user; true when the server welcomed the client.
    bool Login(const char* user = "oper", const char* password = "s3cret");
    // Login, start-up commands, and waits for the full list and its chains.
    bool Subscribe(bool events = true, int points = 20);
    long ServerSerial();
    std::vector<std::string> ReceivedTexts();
    size_t CountReceived(const std::string& text);
    bool SendRaw(const std::string& bytes);

    FleetSettings m_settings;
    SimServer m_sim;
    SimFleet* m_fleet = 0;
    TCPClient m_client;
    NoticeWindow m_window;
    FakeClock m_clock;
};

inline bool Eventually(const std::function<bool()>& cond, DWORD ms = 10000)
{
    return tolvatest::WaitFor(cond, ms);
}

}  // namespace lwtest
