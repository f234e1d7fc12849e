// The main frame's answers to plug-ins and to its own document windows, in the test program's
// process: the refusals the host makes, work asked for from other threads, coalesced redraws,
// routes from plug-ins, saving routes and the window layout with real map and plug-in windows.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "callbacks.h"
#include "geocode.h"
#include "hostlogic.h"
#include "mainfram.h"
#include "mapwnds.h"
#include "pluginwnd.h"
#include "redraw.h"
#include "routewindows.h"
#include "routewnds.h"
#include "shellhelp.h"
#include "startup.h"
#include "support.h"
#include "testplugins.h"

using tolvatest::BoxAnswerer;
using tolvatest::PluginJournal;
using tolvatest::ProgramFolder;
using tolvatest::WaitFor;

namespace {

std::string DemoMap()
{
    // The demo town beside the sources: TOLVA_TEST_DATA is app/shell/tests/data.
    std::string data = tolvatest::TestDataDir();
    // The relative part is appended directly, so the data folder's name has to end in a separator.
    return data + "..\\..\\..\\map\\demo\\town.kmp";
}

// What the frame's dialogs would do, answered by the test.
class ProbeFrame : public MainFram {
public:
    std::vector<BYTE> section;  // the sensor-event dialog's newly packed section
    int dialogResult = 1;
    std::string folder;         // the route folder chooser's answer
    // Stands in for the dialog by handing over the prepared section. A section larger than the
    // output buffer gives 0 and copies nothing, so the buffer is never overrun; otherwise the
    // answer is dialogResult.
    int RunSensorEventDialog(BYTE*, int, const char*, BYTE* out, DWORD room) override
    {
        if (section.size() > room)
            return 0;
        memcpy(out, section.data(), section.size());
        return dialogResult;
    }
    // An empty folder plays the user cancelling the chooser.
    bool ChooseRouteFolder(char* out, int size, const char*) override
    {
        lstrcpynA(out, folder.c_str(), size);
        return !folder.empty();
    }
    // A fixed answer, so that no question waits for a user during a test.
    int AskRouteSort() override { return IDNO; }
};

// A main frame with one test plug-in in a program folder of its own. The member order matters: the
// journal's path comes from the folder, so the folder is made first, and the frame, declared last,
// is destroyed first, while the journal and folder still exist.
struct Host {
    ProgramFolder folder;
    PluginJournal journal;
    ProbeFrame frame;

    Host() : journal(folder / "journal.txt", {"tp_full"}) {}
    ~Host()
    {
        // The global is cleared only if it points to this frame. This and the window's destruction
        // happen in the destructor's body, while the frame is still a whole ProbeFrame and can
        // handle the messages that destruction sends.
        if (g_MFrame == &frame)
            g_MFrame = nullptr;
        if (frame.m_hWnd)
            DestroyWindow(frame.m_hWnd);
    }
    // Puts the plug-in, the settings and, if given, the saved layout in the folder before the
    // frame is created, because creation is what reads them. Without a layout no winopen.ini is
    // written. Returns false at the first step that fails, and tests assert on it before using the
    // frame.
    bool Start(const char* layout = nullptr)
    {
        if (!tolvatest::InstallTestPlugins(folder, {"tp_full"}))
            return false;
        std::string ini = folder / "Tolvaran.ini";
        WritePrivateProfileStringA("ServerNet", "adr", "127.0.0.1", ini.c_str());
        WritePrivateProfileStringA("ServerNet", "Пользователь", "operator", ini.c_str());
        if (layout)
            folder.Write("winopen.ini", layout);
        frame.SetProgramDir(folder.Path().c_str());
        // The test process goes on after this frame is destroyed and may create another one.
        frame.m_QuitOnDestroy = false;
        RECT r = {30, 30, 930, 730};
        if (frame.Create(GetModuleHandleA(nullptr), nullptr, WS_OVERLAPPEDWINDOW, r, 8, 109) != 1)
            return false;
        // Set only once creation has succeeded; the callbacks tested below take no frame argument.
        g_MFrame = &frame;
        return true;
    }
    // Calls the frame directly on the caller's thread, as a plug-in would, so a test chooses the
    // sending thread by where it calls this.
    int Proc(const PluginMsg& m) { return frame.PluginProc(m, nullptr); }
    // Counts the journal lines that match the given parts. The trailing blank in parts such as
    // "proc 101 " keeps a longer number from matching.
    size_t Count(std::initializer_list<const char*> parts) { return journal.Matching(parts).size(); }
};

// A route of n points, one a minute from 08:00 on 3 March of this year.
AdvMarshrut* MakeRoute(const char* device, int number, int n)
{
    // The caller gets the new route and deletes it, unless it has been added to the frame's
    // routes.
    AdvMarshrut* r = new AdvMarshrut();
    lstrcpynA(r->deviceName, device, sizeof r->deviceName);
    r->deviceNumber = number;
    TimeFun tf;
    // currentYear is the year counted from 2000, which is also how the saved file names print it
    // in two digits.
    PackedTime t0 = TimeFun::PackTime(2000 + tf.currentYear, 3, 3, 8, 0, 0);
    for (int i = 0; i < n; ++i) {
        _MTochka p;
        memset(&p, 0, sizeof p);
        // Point i is i minutes after the start, so the last of 10 points is at 08:09.
        p.time = tf.AddSeconds(t0, 60 * i);
        p.lat = 56.01f + 0.0005f * i;
        p.lon = 37.02f + 0.0005f * i;
        p.speed = 30;
        p.fix = 1;
        r->AddMTochka(&p);
    }
    // Taken from the first stored point; a route without points gets 0.
    r->firstTime = r->GetKolToch() ? r->GetMTochka(0)->time : 0;
    return r;
}

// The parent whose text message 101 sets: it notes the thread that handled WM_SETTEXT.
std::atomic<DWORD> g_TextThread{0};
LRESULT CALLBACK TitleProc(HWND h, UINT m, WPARAM w, LPARAM l)
{
    if (m == WM_SETTEXT)
        g_TextThread = GetCurrentThreadId();
    // The default handling stores the title, which the test reads back with GetWindowText.
    return DefWindowProcA(h, m, w, l);
}

}  // namespace

TEST(HostMessages, WindowWorkAskedForOnAPluginThreadIsDoneOnTheMainThread)
{
    Host h;
    ASSERT_TRUE(h.Start());
    WNDCLASSA wc = {};
    wc.lpfnWndProc = TitleProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "HostMsgTitle";
    RegisterClassA(&wc);
    HWND parent = CreateWindowExA(0, "HostMsgTitle", "old", WS_OVERLAPPED, 0, 0, 200, 100, nullptr, nullptr,
                                  GetModuleHandleA(nullptr), nullptr);
    // The message carries the child's handle, and it is the child's own text that becomes the
    // title of its parent.
    HWND child = CreateWindowExA(0, "STATIC", "Новый заголовок", WS_CHILD, 0, 0, 50, 20, parent, nullptr,
                                 GetModuleHandleA(nullptr), nullptr);
    std::atomic<bool> done{false};
    std::thread worker([&] {
        h.Proc(MakePluginMsg(PM_SETPARENTTITLE, (UINT_PTR)child));
        done = true;
    });
    // The wait comes before join() because this thread must keep handling messages while the
    // worker's request is served here. Joining at once would block the thread that the work is
    // meant for.
    ASSERT_TRUE(WaitFor([&] { return done.load(); }));
    worker.join();
    char text[64];
    GetWindowTextA(parent, text, sizeof text);
    EXPECT_STREQ("Новый заголовок", text);
    EXPECT_EQ(GetCurrentThreadId(), g_TextThread.load());
    // The broadcast itself stays on the sender's thread, after the host's work.
    EXPECT_EQ(1u, h.Count({"tp_full proc 101 ", "thread=other"}));
    // Destroys the child window with it.
    DestroyWindow(parent);
}

TEST(HostMessages, ASensorEventBlockThatWouldNotFitIsRefusedAndTheUserTold)
{
    Host h;
    ASSERT_TRUE(h.Start());
    std::vector<BYTE> block(SENSOREVENT_BLOCK_ROOM, 0);
    // The length 7 covers byte 6 and section 0, which is a 2-byte length and "abcd". The head and
    // that section take 13 bytes, and the rest of the room is zero.
    const BYTE head[] = {0xFF, 0x00, 7, 0, 0, 0, 0, 4, 0, 'a', 'b', 'c', 'd'};
    memcpy(block.data(), head, sizeof head);
    std::vector<BYTE> before = block;
    // Section 1 of 3,270 bytes beside section 0 (6 bytes) and the head (7): 3,285 bytes.
    h.frame.section.assign(2 + 3270, 'x');
    // 3,270 is 0x0CC6, stored as C6 0C. The field agrees with the bytes that follow it, so the
    // block's room is the one reason left for refusing.
    h.frame.section[0] = (BYTE)3270;
    h.frame.section[1] = (BYTE)(3270 >> 8);
    // Neither 0 nor 1, so the checks below show that the host really wrote an answer.
    int result = 77;
    PluginMsg m = MakePluginMsg(PM_EDITSENSOREVENT, (UINT_PTR)block.data(), SENSOREVENT_BLOCK_ROOM);
    m.flags = 1;
    // The host writes its answer through this address, so result has to outlive the call.
    m.spare = (UINT_PTR)&result;
    {
        // The answerer must exist before the call, since the host's message box holds Proc until
        // somebody closes it.
        BoxAnswerer box("Ошибка");
        h.Proc(m);
        EXPECT_EQ(1, box.Count());
    }
    EXPECT_EQ(before, block);
    EXPECT_EQ(0, result) << "the sender learns that nothing changed";
    // The refusal concerns the host's own work; the message still goes on to the plug-ins.
    EXPECT_EQ(1u, h.Count({"tp_full proc 102 "}));

    // A section that fits takes its place behind section 0.
    h.frame.section = {4, 0, 'W', 'X', 'Y', 'Z'};
    // The same message is sent again. It works because the refusal left the block as it was.
    h.Proc(m);
    EXPECT_EQ(1, result);
    EXPECT_EQ(0, memcmp(block.data() + 9, "abcd", 4));
    // The head is 7 bytes, so "abcd" starts at 7 + 2 = 9 and ends at 13, and the next section's
    // text starts behind its length at 15.
    EXPECT_EQ(0, memcmp(block.data() + 15, "WXYZ", 4));
}

TEST(HostMessages, ProgressReachesTheSearchBarWithItsKindByValue)
{
    Host h;
    ASSERT_TRUE(h.Start());
    HWND bar = h.frame.SearchBar().m_hWnd;
    ASSERT_NE(nullptr, bar);
    HWND status = nullptr;
    // Finds the label by the control number -1 that static texts share. Just the low 16 bits are
    // compared, as the number may come back as -1 or as 65535.
    for (HWND c = GetWindow(bar, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
        if ((GetDlgCtrlID(c) & 0xFFFF) == 0xFFFF)
            status = c;
    ASSERT_NE(nullptr, status);
    struct Case {
        DWORD total, done;
        WORD kind;
        int pos;
        const char* text;
    } cases[] = {{1000, 250, 16, 25, "Исходные данные"}, {1000, 500, 61, 50, "Коррекция"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The report lives on the sender's side and is gone before the posted message is read.
        BYTE* report = new BYTE[12];
        memcpy(report, &c.total, 4);
        memcpy(report + 4, &c.done, 4);
        memcpy(report + 8, &c.kind, 2);
        h.Proc(MakePluginMsg(PM_SETPROGRESS, (UINT_PTR)report, 12));
        memset(report, 0xEE, 12);
        delete[] report;
        // The bar changes when the posted message is handled, which happens during this wait. 250
        // of 1000 must arrive as 25, and 500 of 1000 as 50.
        ASSERT_TRUE(WaitFor([&] { return h.frame.SearchBar().m_Progress.m_nPos == c.pos; }));
        char text[64];
        GetWindowTextA(status, text, sizeof text);
        EXPECT_STREQ(c.text, text);
    }
    // An unknown kind is answered by the host and not passed on.
    BYTE odd[12] = {0xE8, 0x03, 0, 0, 1, 0, 0, 0, 17, 0};
    h.journal.Clear();
    EXPECT_EQ(0, h.Proc(MakePluginMsg(PM_SETPROGRESS, (UINT_PTR)odd, 12)));
    EXPECT_EQ(0u, h.Count({"tp_full proc 301 "}));
}

TEST(HostMessages, RouteStatisticsAreReadOnlyFromABlockThatHoldsThemAll)
{
    Host h;
    ASSERT_TRUE(h.Start());
    AdvMarshrut* route = MakeRoute("Bus", 42, 20);
    route->approx = 1;
    ASSERT_TRUE(h.frame.GetRoutes().Add(route));
    ASSERT_EQ(1, route->StartStat());
    // The statistics are made on a thread of their own, and m_Stat is looked at and changed only
    // after that thread has ended.
    ASSERT_TRUE(WaitFor([&] { return !route->IsThreadRunning(); }));
    ASSERT_NE(nullptr, route->m_Stat);
    // Replaces the flags, so the delivered bit is known to be clear before the block is sent.
    route->m_Stat->approx = STAT_APPROX_SERVER;

    const DWORD n = route->GetKolToch();
    // The head repeats the route's own point count and first and last times. Each series then
    // takes 4 + 20 * 4 + 20 = 104 bytes: flag, values and types.
    std::vector<BYTE> block;
    auto put32 = [&](DWORD v) { block.insert(block.end(), (BYTE*)&v, (BYTE*)&v + 4); };
    put32(n);
    put32(route->GetMTochka(0)->time);
    put32(route->GetMTochka(n - 1)->time);
    for (int s = 0; s < ROUTESTAT_SERIES; ++s) {
        put32(1);
        for (DWORD i = 0; i < n; ++i) {
            float v = (float)(s * 100 + i);
            DWORD bits;
            // The values are floats stored as their bit patterns, so the bits are copied and not
            // converted.
            memcpy(&bits, &v, 4);
            put32(bits);
        }
        block.insert(block.end(), n, (BYTE)0);
    }
    // The block in memory is whole; only the length given for it is one byte short. The name and
    // number below pick the route it is meant for.
    PluginMsg m = MakePluginMsg(PM_SETADVMARSHRUT, (UINT_PTR)block.data(), (UINT32)block.size() - 1);
    lstrcpynA(m.name, "Bus", sizeof m.name);
    m.number = 42;
    h.Proc(m);
    EXPECT_FALSE(route->m_Stat->approx & STAT_APPROX_DELIVERED) << "word 2 says the block is one byte short";
    EXPECT_EQ(1u, h.Count({"tp_full proc 400 "})) << "still passed on";

    m.len = (UINT32)block.size();
    h.Proc(m);
    EXPECT_TRUE(route->m_Stat->approx & STAT_APPROX_DELIVERED);
    // Series 5, point 3 was written as 5 * 100 + 3 = 503. The value must arrive in both the shown
    // and the starting array.
    EXPECT_FLOAT_EQ(503.0f, route->m_Stat->m_WndDr.Valu[5].valu[3]);
    EXPECT_FLOAT_EQ(503.0f, route->m_Stat->m_WndDr.Valu[5].valustart[3]);

    // A route that is not loaded: nothing but the broadcast.
    m.number = 43;
    h.journal.Clear();
    h.Proc(m);
    EXPECT_EQ(1u, h.Count({"tp_full proc 400 "}));
}

TEST(HostCallbacks, RedrawRequestsAreCoalescedIntoOneThread)
{
    Host h;
    ASSERT_TRUE(h.Start());
    // The delay keeps the redraw thread busy long enough for all eight calls below to arrive
    // during its first round.
    SetMapRedrawDelay(100);
    h.journal.Clear();
    // The counter keeps running for the whole process, so only the difference from here means
    // anything.
    int before = MapRedrawThreadsStarted();
    for (int i = 0; i < 8; ++i)
        XRedrawAllWndMap();
    EXPECT_EQ(before + 1, MapRedrawThreadsStarted());
    EXPECT_EQ(5, PendingMapRedraws()) << "at most five are kept";
    // The thread must have ended before the journal is counted, or redraws still to come would be
    // missed.
    ASSERT_TRUE(WaitFor([] { return !MapRedrawThreadRunning(); }));
    // One redraw for the first request and one for each kept one, each on the redraw thread.
    EXPECT_EQ(5u, h.Count({"tp_full proc 900 ", "thread=other"}));
    // A request after the thread ended starts another.
    XRedrawAllWndMap();
    EXPECT_EQ(before + 2, MapRedrawThreadsStarted());
    ASSERT_TRUE(WaitFor([] { return !MapRedrawThreadRunning(); }));
    // The journal was not cleared, so this is the five from before and one more.
    EXPECT_EQ(6u, h.Count({"tp_full proc 900 "}));

    // Requests from many threads while the thread comes and goes: none is lost, and a redraw
    // always follows the last request.
    h.journal.Clear();
    std::vector<std::thread> callers;
    for (int t = 0; t < 4; ++t)
        callers.emplace_back([] {
            for (int i = 0; i < 20; ++i) {
                XRedrawAllWndMap();
                // Twenty calls 7 ms apart take about 140 ms, longer than the redraw delay of 100
                // ms, so requests fall both while the thread runs and around its end.
                Sleep(7);
            }
        });
    for (std::thread& c : callers)
        c.join();
    ASSERT_TRUE(WaitFor([] { return !MapRedrawThreadRunning(); }, 20000));
    // How many requests merge depends on timing, so only a lower bound can be checked. The exact
    // rule is the next one: nothing is left pending once the thread has stopped.
    EXPECT_GE(h.Count({"tp_full proc 900 "}), 2u);
    EXPECT_EQ(0, PendingMapRedraws());
    // The delay is shared by the whole process, so it is set to 0 for the tests that follow.
    SetMapRedrawDelay(0);
}

TEST(HostCallbacks, OnlyARouteThatLoadedIsHandedToThePlugins)
{
    Host h;
    ASSERT_TRUE(h.Start());
    AdvMarshrut* route = MakeRoute("Bus", 42, 30);
    int length = 0;
    // The image is a separate buffer that stays valid after the route is deleted. It is given back
    // with FreeMarshrutMas at the end.
    BYTE* image = route->SaveMarshrutMas(&length);
    ASSERT_NE(nullptr, image);
    delete route;
    h.journal.Clear();
    // 0 is the result of a successful load; the failing loads below give other values.
    EXPECT_EQ(0, XAddMarshrut((const char*)image, length));
    std::string len = "len=" + std::to_string(sizeof(PluginRouteAdded));  // 24 in the 32-bit build
    EXPECT_EQ(1u, h.Count({"tp_full proc 403 ", len.c_str()}));

    // Damaged images: the load result comes back and nothing reaches the plug-ins.
    std::vector<char> junk(length, 0);
    h.journal.Clear();
    EXPECT_NE(0, XAddMarshrut(junk.data(), (int)junk.size()));
    EXPECT_NE(0, XAddMarshrut((const char*)image, 3));
    EXPECT_NE(0, XAddMarshrut(nullptr, 0));
    EXPECT_EQ(0u, h.Count({"tp_full proc 403 "}));
    Marshrut::FreeMarshrutMas(image);
}

TEST(HostMessages, SavedRoutesOfOneDeviceAndDayGetFreeNames)
{
    Host h;
    ASSERT_TRUE(h.Start());
    // The folder that ProbeFrame's chooser will answer with.
    h.frame.folder = h.folder / "routes";
    CreateDirectoryA(h.frame.folder.c_str(), nullptr);
    AdvMarshrut* a = MakeRoute("Bus:1", 42, 10);
    AdvMarshrut* b = MakeRoute("Bus:1", 42, 12);
    AdvMarshrut* both[2] = {a, b};
    // wParam is the array of routes and lParam their count. Saving is finished when SendMessage
    // returns. The routes stay the sender's, which is why the test deletes them itself.
    SendMessageA(h.frame.m_hWnd, WM_SAVEROUTES, (WPARAM)both, 2);
    TimeFun tf;
    char first[MAX_PATH], second[MAX_PATH];
    // The colon of "Bus:1" cannot stand in a file name and becomes an underscore. Then come the
    // number in six digits and day, month and year. The second route would get the same name, so
    // it takes the ending _0.
    snprintf(first, sizeof first, "%s\\Bus_1_000042_0303%02d.ond", h.frame.folder.c_str(), (int)tf.currentYear);
    snprintf(second, sizeof second, "%s\\Bus_1_000042_0303%02d_0.ond", h.frame.folder.c_str(), (int)tf.currentYear);
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(first)) << first;
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(second)) << second;
    // The file holds the route: it loads back with its points.
    Marshrut back;
    EXPECT_EQ(0, back.Load(second, nullptr));
    // Twelve points show that the second file holds route b and is not another copy of a, which
    // has ten.
    EXPECT_EQ(12u, back.GetKolToch());
    char kept[MAX_PATH];
    // The chosen folder is remembered in the program's settings.
    GetPrivateProfileStringA("Main", "DirSaveMarshrut", "", kept, sizeof kept, (h.folder / "Tolvaran.ini").c_str());
    EXPECT_EQ(h.frame.folder, kept);
    // A count of 0 or no array does nothing.
    SendMessageA(h.frame.m_hWnd, WM_SAVEROUTES, 0, 2);
    SendMessageA(h.frame.m_hWnd, WM_SAVEROUTES, (WPARAM)both, 0);
    delete a;
    delete b;
}

// The frame tells every window that shows routes, each taking the events as its kind does: the
// analysis map and the route list show the loaded route, follow its selection and the graph
// cursor and let it go when it is deleted; the tracking map shows vehicles and hears nothing.
TEST(HostRouteViews, RouteEventsReachTheWindowsThatShowRoutes)
{
    Host h;
    ASSERT_TRUE(h.Start());
    // One window of each map kind, so the same event can be seen to arrive at one and not at the
    // other.
    ASSERT_TRUE(h.frame.OpenMap(CHILD_MAP, DemoMap().c_str()));
    ASSERT_TRUE(h.frame.OpenMap(CHILD_MAPCUR, DemoMap().c_str()));
    StructWnd& reg = h.frame.GetWindows();
    ChildWndAnalizMar* list = static_cast<ChildWndAnalizMar*>(reg.Create(CHILD_ANALIZMAR));
    ASSERT_NE(nullptr, list);
    ASSERT_NE(nullptr, h.frame.AddChildWnd(list, CHILD_ANALIZMAR));
    WndMap* analysis = nullptr;
    WndMap* tracking = nullptr;
    // The windows are looked up by kind, not by position, so the test does not depend on the order
    // in which they were registered.
    for (unsigned long i = 0; i < reg.GetCount(); ++i) {
        if (reg.GetKind(i) == CHILD_MAP)
            analysis = static_cast<MapChildWnd*>(reg.GetWnd(i))->GetWndMap();
        else if (reg.GetKind(i) == CHILD_MAPCUR)
            tracking = static_cast<MapChildWnd*>(reg.GetWnd(i))->GetWndMap();
    }
    ASSERT_NE(nullptr, analysis);
    ASSERT_NE(nullptr, tracking);

    std::string file = h.folder / "bus.ond";
    {
        AdvMarshrut* made = MakeRoute("Bus:1", 42, 10);
        // The route goes through a file so that the frame loads it the usual way. The one made
        // here is deleted, and the pointer used from now on is the frame's own.
        ASSERT_TRUE(made->SaveOND(file.c_str()));
        delete made;
    }
    ASSERT_TRUE(h.frame.LoadRouteFile(file.c_str()));
    ASSERT_EQ(1u, h.frame.GetRoutes().GetCount());
    AdvMarshrut* route = h.frame.GetRoutes().GetMarshrut(0);
    ASSERT_NE(nullptr, route);
    EXPECT_EQ(1, list->m_Dlg.GetRowCount());
    EXPECT_EQ(route, list->m_Dlg.GetRowMarshrut(0));
    ASSERT_NE(nullptr, analysis->FindRoute(route));
    EXPECT_EQ(0, tracking->GetRouteCount());

    SendMessageA(h.frame.m_hWnd, WM_SELECTMARSHRUT, (WPARAM)route, 0);
    EXPECT_EQ(route, analysis->GetSelectedRoute());
    EXPECT_EQ(nullptr, tracking->GetSelectedRoute());
    // Searching from -1 starts before the first row, so the answer 0 means row 0 is selected.
    EXPECT_EQ(0, (int)SendMessageA(list->m_Dlg.GetList(), LVM_GETNEXTITEM, (WPARAM)-1, LVNI_SELECTED));

    // Names the route, the time of its point 3 and the index 3. The analysis map must put its
    // cursor at that index.
    RouteSelection sel = {0, route, route->GetMTochka(3)->time, 3};
    SendMessageA(h.frame.m_hWnd, WM_ROUTECURSOR, (WPARAM)&sel, 0);
    EXPECT_EQ(3, analysis->FindRoute(route)->curIndex);

    AdvMarshrut* gone[1] = {route};
    // The frame lets the route go during this call, so the checks that follow ask for counts and a
    // null selection and never use the old pointer.
    SendMessageA(h.frame.m_hWnd, WM_DELETEROUTES, (WPARAM)gone, 1);
    EXPECT_EQ(0u, h.frame.GetRoutes().GetCount());
    EXPECT_EQ(0, list->m_Dlg.GetRowCount());
    EXPECT_EQ(0, analysis->GetRouteCount());
    EXPECT_EQ(nullptr, analysis->GetSelectedRoute());
}

TEST(MainFrameLayout, MapAndPluginWindowsComeBackWhereTheyWere)
{
    // The saved layout is kept outside the first host's block, because that host's folder ends
    // with it. The second host gets the text in a fresh folder.
    std::string layout;
    {
        Host h;
        // Set before Start, so that the plug-in finds its settings when it is loaded. They outlast
        // the host, so they are emptied at the end for other tests.
        tolvatest::ConfigureTestPlugin("tp_full", "name=Журнал;kind=2;window=1");
        ASSERT_TRUE(h.Start());
        ASSERT_TRUE(h.frame.OpenMap(CHILD_MAP, DemoMap().c_str()));
        // The plug-in's window, docked on the right.
        int id = h.frame.GetPlugins().GetPluginId(0);
        h.frame.OpenPluginWindow(id);
        HWND pw = h.frame.GetPlugins().GetPluginWnd(id);
        std::string lines;
        for (const std::string& l : h.journal.Lines())
            lines += l + "\n";
        ASSERT_NE(nullptr, pw) << lines;
        // The plug-in's window sits inside a document window of the frame, and it is this parent
        // that is docked and registered.
        HWND host = GetParent(pw);
        ASSERT_NE(-1, h.frame.GetWindows().FindHwnd(host));
        SendMessageA(h.frame.m_MainSpl.m_hWnd, KWM_CHILDCMD, (WPARAM)host, KPOS_RIGHT);
        WCPlugin* doc = static_cast<WCPlugin*>(h.frame.GetWindows().GetWnd(h.frame.GetWindows().FindHwnd(host)));
        EXPECT_EQ(KDOCK_RIGHT, doc->GetMainWndType(1));
        h.frame.SaveLayoutNow();
        layout = h.folder.Read("winopen.ini");
        tolvatest::ConfigureTestPlugin("tp_full", "");
    }
    ASSERT_NE(std::string::npos, layout.find("[W0]")) << layout;
    ASSERT_NE(std::string::npos, layout.find("[W1]")) << layout;
    // Exactly two windows were open, the map and the plug-in's, so there are sections 0 and 1 and
    // no third.
    EXPECT_EQ(std::string::npos, layout.find("[W2]"));
    EXPECT_NE(std::string::npos, layout.find("town.kmp")) << layout;

    Host h;
    tolvatest::ConfigureTestPlugin("tp_full", "name=Журнал;kind=2;window=1");
    ASSERT_TRUE(h.Start(layout.c_str()));
    StructWnd& reg = h.frame.GetWindows();
    MapChildWnd* map = nullptr;
    WCPlugin* plugin = nullptr;
    for (unsigned long i = 0; i < reg.GetCount(); ++i) {
        if (reg.GetKind(i) == CHILD_MAP)
            map = static_cast<MapChildWnd*>(reg.GetWnd(i));
        if (reg.GetKind(i) == CHILD_PLUGIN)
            plugin = static_cast<WCPlugin*>(reg.GetWnd(i));
    }
    ASSERT_NE(nullptr, map);
    ASSERT_NE(nullptr, plugin);
    ASSERT_NE(nullptr, map->GetMegaMap()) << "the map file was loaded again";
    EXPECT_EQ(KDOCK_CENTRE, map->GetMainWndType(1));
    EXPECT_EQ(KDOCK_RIGHT, plugin->GetMainWndType(1));
    // The restored document must hold the window that the newly loaded plug-in made, not just
    // stand empty in the right place.
    EXPECT_EQ(h.frame.GetPlugins().GetPluginWnd(h.frame.GetPlugins().GetPluginId(0)), plugin->GetHosted());
    tolvatest::ConfigureTestPlugin("tp_full", "");
}

// Checks the corners of the square around a point, cut to a map of 10000 by 10000, and then the
// search that uses such squares. For 100,50 with half 300 the lower corner would be -200,-250 and
// becomes 0,0; the upper one is 400,350.
TEST(AddressSearch, TheSearchSquareIsCutAtTheMapsEdges)
{
    struct Case {
        unsigned x, y;
        int half;
        unsigned x1, y1, x2, y2;
    } cases[] = {
        {5000, 5000, 100, 4900, 4900, 5100, 5100},
        {100, 50, 300, 0, 0, 400, 350},          // past the west and south edges
        {9950, 9990, 100, 9850, 9890, 10000, 10000},  // past the east and north edges
        {0, 0, 70000, 0, 0, 10000, 10000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " half " << c.half);
        // Each corner is packed into 32 bits, x in the low half and y in the high half. The cut
        // has to come before the packing: 70000 does not fit in 16 bits and would turn into 4464.
        uint32_t a, b;
        AddressSearchSquare(c.x, c.y, c.half, 10000.0f, 10000.0f, &a, &b);
        EXPECT_EQ(c.x1, a & 0xFFFF);
        EXPECT_EQ(c.y1, a >> 16);
        EXPECT_EQ(c.x2, b & 0xFFFF);
        EXPECT_EQ(c.y2, b >> 16);
    }

    // Near the town's south-west corner the growing square still finds the nearest building,
    // whose settlement text is the address.
    MultiMegaMap maps(16);
    MegaMap* town = maps.Load(DemoMap().c_str());
    ASSERT_NE(nullptr, town);
    float lat, lon;
    // Goes from map units to latitude and longitude, which is what the search takes. At 100,100 a
    // growing square soon passes the map's west and south edges.
    ASSERT_TRUE(town->MapInGeo(100, 100, &lat, &lon));
    char text[512] = "";
    ASSERT_TRUE(FindAddressNear(maps, text, lat, lon));
    EXPECT_STREQ("Заречный", text);
    // Outside every map: false, and the text stays as it was.
    strcpy(text, "прежний");
    EXPECT_FALSE(FindAddressNear(maps, text, 10.0f, 10.0f));
    EXPECT_STREQ("прежний", text);
}

TEST(HostMessages, TheUserRecordOfAPluginIsTheOneTheRightsAreReadFrom)
{
    Host h;
    ASSERT_TRUE(h.Start());
    BYTE record[kUserRecordSize] = {};
    // Right n is bit n % 8 of byte n / 8: right 5 is bit 5 of byte 0, and right 24 is bit 0 of
    // byte 3.
    record[0] = 0x20;  // right 5
    record[3] = 0x01;  // right 24
    h.Proc(MakePluginMsg(PM_SETCURUSER, (UINT_PTR)record, sizeof record));
    EXPECT_TRUE(IsUserRight(5));
    EXPECT_TRUE(IsUserRight(24));
    EXPECT_FALSE(IsUserRight(6));
    EXPECT_EQ(1u, h.Count({"tp_full proc 800 "}));
    // A new record replaces the old one whole, so zeros take the rights away again.
    BYTE none[kUserRecordSize] = {};
    h.Proc(MakePluginMsg(PM_SETCURUSER, (UINT_PTR)none, sizeof none));
    EXPECT_FALSE(IsUserRight(5));
}

// The route file command reads every kind of its dialog's filter, and tells each reader error
// in words of its own, with the file's name.
TEST(HostRouteViews, RouteFilesOfEveryKindAndWhyOneDoesNotLoad)
{
    Host h;
    ASSERT_TRUE(h.Start());
    std::string logs = tolvatest::TestDataDir() + "..\\..\\..\\tracks\\tests\\data\\";
    for (const char* name : {"good.dmp", "good.dat", "good.bdm", "track1.ond"})
        EXPECT_TRUE(h.frame.LoadRouteFile((logs + name).c_str())) << name;
    // One route from each file; the count is checked again after the failures to show that none of
    // them added anything.
    EXPECT_EQ(4u, h.frame.GetRoutes().GetCount());

    ASSERT_TRUE(h.folder.Write("empty.dat", ""));
    ASSERT_TRUE(h.folder.Write("short.bdm", "x"));
    // Long enough not to count as too short, so the reader gets as far as finding no points.
    ASSERT_TRUE(h.folder.Write("words.dmp", std::string(120, 'w') + "\r\nno sentences here at all\r\n"));
    ASSERT_TRUE(h.folder.Write("table.dbf", std::string(200, 't')));
    ASSERT_TRUE(h.folder.Write("held.dmp", std::string(200, 'h')));
    // Share mode 0 keeps every other open of this file out until the handle is closed, which must
    // therefore wait until the table has been run.
    HANDLE held = CreateFileA((h.folder / "held.dmp").c_str(), GENERIC_READ, 0, 0, OPEN_EXISTING, 0, 0);
    ASSERT_NE(INVALID_HANDLE_VALUE, held);
    struct {
        std::string file;
        const char* text;
    } cases[] = {
        {h.folder / "missing.dmp", "Файл не найден."},
        {h.folder / "empty.dat", "Файл пуст."},
        {h.folder / "short.bdm", "Файл слишком короткий"},
        {h.folder / "words.dmp", "В файле нет ни одной точки маршрута."},
        {h.folder / "table.dbf", "Файлы этого типа не поддерживаются."},
        {h.folder / "track.txt", "Неизвестный тип файла."},
        {h.folder / "held.dmp", "занят другой программой"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // A fresh answerer for each case, so the count starts at 0 and the one box belongs to this
        // file.
        BoxAnswerer box("Ошибка");
        EXPECT_FALSE(h.frame.LoadRouteFile(c.file.c_str()));
        ASSERT_EQ(1, box.Count());
        std::string text = box.Texts()[0];
        EXPECT_NE(std::string::npos, text.find(c.text)) << text;
        EXPECT_NE(std::string::npos, text.find(c.file)) << text;
    }
    CloseHandle(held);
    EXPECT_EQ(4u, h.frame.GetRoutes().GetCount());
}

// Tracks named on the command line are loaded; with "/stat" among the arguments each opens its
// statistics and graphs once its statistics are made, as the route list's statistics command
// does, and without it none opens.
TEST(HostRouteViews, CommandLineTracksOpenTheirGraphsWithTheStatSwitch)
{
    std::string logs = tolvatest::TestDataDir() + "..\\..\\..\\tracks\\tests\\data\\";
    std::string track = logs + "track1.ond";
    struct {
        const char* name;
        std::vector<const char*> args;
        bool graphs;
    } cases[] = {
        {"with /stat", {"Tolvaran.exe", track.c_str(), "/STAT"}, true},
        {"the switch first", {"Tolvaran.exe", "/stat", track.c_str()}, true},
        {"without it", {"Tolvaran.exe", track.c_str()}, false},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        Host h;
        ASSERT_TRUE(h.Start());
        int argc = __argc;
        char** argv = __argv;
        std::vector<char*> args;
        for (const char* a : c.args)
            args.push_back(const_cast<char*>(a));
        args.push_back(nullptr);
        // The frame reads the C runtime's argument globals, so the test swaps them for the call.
        // The count leaves out the closing null pointer, as it does for a real command line.
        __argc = (int)c.args.size();
        __argv = args.data();
        h.frame.LoadCommandLineRoutes();
        // Restored before the first assertion that could leave the test, since args is gone after
        // this round.
        __argc = argc;
        __argv = argv;
        ASSERT_EQ(1u, h.frame.GetRoutes().GetCount());
        AdvMarshrut* route = h.frame.GetRoutes().GetMarshrut(0);
        StructWnd& reg = h.frame.GetWindows();
        // The graph window that holds this route, or null while there is none. It is asked anew
        // each time because the window opens later, when the end of the statistics is handled.
        auto graphOf = [&]() -> KWnd* {
            int i = FindRouteHolder(reg, CHILD_GRAFDAT, route);
            return i >= 0 ? reg.GetWnd(i) : nullptr;
        };
        ASSERT_TRUE(WaitFor([&] { return !route->IsThreadRunning(); }));
        if (c.graphs) {
            ASSERT_TRUE(WaitFor([&] { return graphOf() != nullptr; }));
            EXPECT_TRUE(IsWindowVisible(graphOf()->m_hWnd));
        } else {
            // The statistics thread posted its end before it stopped: wait until it is read.
            bool read = false;
            WaitFor([&] {
                MSG m;
                // Looks for the message without taking it out. Once none is left in the queue the
                // frame has handled it, and only then does the absence of a graph window prove
                // anything.
                read = !PeekMessageA(&m, h.frame.m_hWnd, WM_ROUTESTATREADY, WM_ROUTESTATREADY, PM_NOREMOVE);
                return read;
            });
            EXPECT_TRUE(read);
            EXPECT_EQ(nullptr, graphOf());
        }
    }
}

// A map set that cannot be loaded is named with the reason, both when it is opened and when the
// saved layout brings back its window; no window is left showing nothing.
TEST(HostMaps, AMapSetThatDoesNotLoadIsNamedWithItsReason)
{
    std::string cut;
    {
        Host h;
        BoxAnswerer box("Ошибка", IDOK);
        ASSERT_TRUE(h.Start());
        std::vector<char> bytes;
        {
            HANDLE f = CreateFileA(DemoMap().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
            ASSERT_NE(INVALID_HANDLE_VALUE, f) << DemoMap();
            // The first half of a real map: its head is intact and states a size that the file no
            // longer has, which leads to the "shorter than stated" reason.
            bytes.resize(GetFileSize(f, nullptr) / 2);
            DWORD got = 0;
            ASSERT_TRUE(ReadFile(f, bytes.data(), (DWORD)bytes.size(), &got, nullptr));
            CloseHandle(f);
        }
        cut = h.folder / "cut.kmp";
        ASSERT_TRUE(h.folder.Write("cut.kmp", std::string(bytes.begin(), bytes.end())));
        EXPECT_FALSE(h.frame.OpenMap(CHILD_MAP, cut.c_str()));
        // Waits for the box instead of counting at once, as the message need not be up when
        // OpenMap returns.
        ASSERT_TRUE(box.WaitCount(1));
        std::string text = box.Texts()[0];
        EXPECT_NE(std::string::npos, text.find(cut)) << text;
        EXPECT_NE(std::string::npos, text.find("файл короче, чем указано в нём")) << text;
        for (unsigned long i = 0; i < h.frame.GetWindows().GetCount(); ++i)
            EXPECT_NE(CHILD_MAP, h.frame.GetWindows().GetKind(i)) << "no map window for a map that did not load";

        std::string missing = h.folder / "gone.kmp";
        EXPECT_FALSE(h.frame.OpenMap(CHILD_MAP, missing.c_str()));
        ASSERT_TRUE(box.WaitCount(2));
        // The same answerer collects both boxes, so the second text is at index 1.
        text = box.Texts()[1];
        EXPECT_NE(std::string::npos, text.find(missing)) << text;
        EXPECT_NE(std::string::npos, text.find("файл не открывается")) << text;
    }
    Host h;
    // Made before Start, because here the box comes from restoring the layout and not from a call
    // by the test.
    BoxAnswerer box("Ошибка", IDOK);
    // One saved map window, pointing to a file in this host's own folder. That file is written
    // before Start, so it exists but holds no map.
    std::string layout = "[MainFram]\r\nacv=0\r\n[W0]\r\nT=1\r\nMap=" + (h.folder / "cut.kmp") + "\r\n";
    std::vector<char> half(1000, 'x');
    ASSERT_TRUE(h.folder.Write("cut.kmp", std::string(half.begin(), half.end())));
    ASSERT_TRUE(h.Start(layout.c_str()));
    ASSERT_TRUE(box.WaitCount(1));
    EXPECT_NE(std::string::npos, box.Texts()[0].find(h.folder / "cut.kmp")) << box.Texts()[0];
}
