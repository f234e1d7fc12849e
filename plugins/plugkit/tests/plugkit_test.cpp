// The plug-ins' shared pieces: the host callbacks' binder and call-throughs, the wait window and
// the small helpers.
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "Helpers.h"
#include "HostCalls.h"
#include "MsgWnd.h"
#include "OptionPage.h"
#include "PlugEntry.h"
#include "PlugTable.h"
#include "ReserveMemory.h"
#include "Settings.h"
#include "support.h"
#include "zorb.h"

using namespace tolvatest;

// This test program stands for the main program: it exports two of the callbacks.
static int g_sent = 0;
// Reading 77 back proves that a call went through the bound pointer, because the unbound answer is
// 0. The message id is kept in g_sent so that a test can check what arrived.
TOLVA_EXTERN_C __declspec(dllexport) int TOLVA_CALL XSendPluginsMessage(PluginMsg msg, void*)
{
    g_sent = (int)msg.msg;
    return 77;
}
// 2.5 has an exact float form, so EXPECT_EQ can compare it directly, and it cannot be mistaken for
// the unbound 0.0.
TOLVA_EXTERN_C __declspec(dllexport) float TOLVA_CALL XDistance(float, float, float, float) { return 2.5f; }

TEST(HostCalls, UnboundCallbacksGiveTheirFixedAnswers)
{
    // The bindings belong to the process and not to a test, so they are dropped first and the
    // result does not depend on which test ran before.
    UnbindHostCalls();
    char text[8] = "keep";
    float lat = 1, lon = 2;
    POINT p = {5, 6};
    SYSTEMTIME t = {};
    EXPECT_EQ(SendPluginsMessage(MakePluginMsg(PM_REDRAWMAPS)), 0);
    EXPECT_EQ(PostPluginsMessage(MakePluginMsg(PM_REDRAWMAPS)), 0);
    EXPECT_FALSE(StartReadPointsTimes(1, t, t));
    // Two fixed answers are not zero: this one gives 1 and AddMarshrut below gives -1, so a caller
    // cannot treat 0 as the general sign of "not bound".
    EXPECT_EQ(GetRepearFuel(nullptr), 1);
    // Buffers and output arguments must come back untouched. The text, lat and p are seeded with
    // values that a write would change.
    EXPECT_EQ(FindAdress(text, 1, 2), 0);
    EXPECT_STREQ(text, "keep");
    EXPECT_FALSE(ScreenInGeo(&lat, &lon, 1, 1));
    EXPECT_EQ(lat, 1);
    EXPECT_FALSE(GeoInScreen(&p, 1, 1));
    EXPECT_EQ(p.x, 5);
    EXPECT_EQ(Distance(1, 2, 3, 4), 0.0f);
    EXPECT_FALSE(SetCardObject("a", 1, nullptr, 0));
    EXPECT_EQ(GetCardObject("a", 1), 0);
    EXPECT_EQ(WriteCardObject(nullptr, 0), 0);
    EXPECT_EQ(InitBase(), 0);
    EXPECT_EQ(AddMarshrut(nullptr, 0), -1);
    // These three return nothing, so the check is just that calling them with no callback bound is
    // harmless.
    RedrawAllWndMap();
    CenterMaps(1, 2);
    SetRepearFuel(nullptr);
}

TEST(HostCalls, OnlyTheCallbacksOfTheMaskAreBound)
{
    HMODULE self = GetModuleHandleA(0);
    // The answer is the number of callbacks bound: one bit asked for, one export found.
    EXPECT_EQ(BindHostCalls(self, 0, HOSTCALL_SEND), 1);
    EXPECT_EQ(SendPluginsMessage(MakePluginMsg(PM_FLAGSCHANGED)), 77);
    EXPECT_EQ(g_sent, PM_FLAGSCHANGED);
    EXPECT_EQ(Distance(1, 2, 3, 4), 0.0f);  // exported, but not asked for
    // Three bits are asked for and the program exports two of them, so the count is 2. The third
    // pointer stays null, as read below.
    EXPECT_EQ(BindHostCalls(self, 0, HOSTCALL_SEND | HOSTCALL_DISTANCE | HOSTCALL_REDRAW), 2);
    EXPECT_EQ(Distance(1, 2, 3, 4), 2.5f);
    EXPECT_EQ(BoundHostCalls().XRedrawAllWndMap, nullptr);  // asked for, but not there
    // A program file other than the running one is never loaded.
    EXPECT_EQ(BindHostCallsFromProgram("..\\Tolvaran.exe", HOSTCALL_ALL), 0);
    EXPECT_EQ(BindHostCallsFromProgram("Tolvaran.exe", HOSTCALL_ALL), 0);
    // The refused bind has also dropped the earlier bindings: the same send gave 77 above and
    // gives 0 here.
    EXPECT_EQ(SendPluginsMessage(MakePluginMsg(PM_FLAGSCHANGED)), 0);
    UnbindHostCalls();
}

TEST(Helpers, GetDatchDecodesTheInputsOfTheStatusWords)
{
    // The rows pin down where each input lies. Sensors 0 and 7 are bits 20 and 27 of the first
    // word. Sensors 9 and 10 are the first two ten-bit groups of the second word. Sensor 8 takes
    // bits 8 to 17 of the first word, and sensor 11 joins bits 18 and 19 of the first with bits 20
    // to 27 of the second. Ten set bits give 1023. Numbers outside 0 to 11, here 12 and -1, give 0
    // even when both words are full.
    struct Case {
        UINT32 w1, w2;
        int sensor;
        unsigned long want;
    } cases[] = {
        {1u << 20, 0, 0, 1}, {1u << 20, 0, 1, 0}, {1u << 27, 0, 7, 1}, {0, 0x3FF, 9, 1023},
        {0, 0x3FFu << 10, 10, 1023}, {0xFFu << 8 | 3u << 16, 0, 8, 1023}, {3u << 18, 0xFFu << 20, 11, 1023},
        {0xFFFFFFFF, 0xFFFFFFFF, 12, 0}, {0xFFFFFFFF, 0xFFFFFFFF, -1, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetDatch(c.w1, c.w2, c.sensor), c.want) << "sensor " << c.sensor;
}

TEST(Helpers, PathsStayInTheirFolderAndVersionsAreRead)
{
    char out[MAX_PATH];
    // A bare file name is accepted. A parent step, a drive or a leading backslash would lead out
    // of the program's folder, so those are refused.
    EXPECT_TRUE(ProgramFolderPath("pennant.dll", out, sizeof out));
    EXPECT_FALSE(ProgramFolderPath("..\\pennant.dll", out, sizeof out));
    EXPECT_FALSE(ProgramFolderPath("C:\\x.dll", out, sizeof out));
    EXPECT_FALSE(ProgramFolderPath("\\x.dll", out, sizeof out));
    EXPECT_EQ(LoadProgramLibrary(nullptr, "no-such-library.dll"), nullptr);
    // 52 bytes is the size of VS_FIXEDFILEINFO, thirteen 32-bit fields. The 0xAB filling shows
    // that a file without version data leaves the buffer as it was.
    BYTE v[52];
    memset(v, 0xAB, sizeof v);
    ProgramFolder folder;
    folder.Write("plain.txt", "no version here");
    EXPECT_EQ(GetVersionF((folder / "plain.txt").c_str(), v), 0);
    EXPECT_EQ(v[0], 0xAB);
    // This needs a real library with a version resource, so the built livewatch.dll must be in
    // place before the test runs.
    EXPECT_EQ(GetVersionF((BuiltProgramDir() + "sys\\Plugins\\livewatch.dll").c_str(), v), 1);
    // 0xFEEF04BD is the signature Windows defines for this structure, so finding it shows that the
    // block was copied from its start.
    EXPECT_EQ(((VS_FIXEDFILEINFO*)v)->dwSignature, 0xFEEF04BDu);
}

TEST(Settings, NumbersAreBoundedAndARecordIsReadOnlyWhole)
{
    ProgramFolder folder;
    folder.Write("p.ini", "[s]\nbig=99999999999999\nword=70000x\ntext=abc\nempty=\n");
    std::string ini = folder / "p.ini";
    // The default serves a missing key only: "text" is present without digits and reads as 0, not
    // as its default 5. Leading digits count and the maximum caps them, so "70000x" gives 65535
    // under 0xFFFF and 70000 under the larger limit.
    struct Case {
        const char* key;
        unsigned long def, max, want;
    } cases[] = {
        {"missing", 7, 100, 7},    {"big", 0, 0x7FFFFFFFul, 0x7FFFFFFFul}, {"word", 0, 0xFFFF, 0xFFFF},
        {"word", 0, 0x7FFFFFFFul, 70000}, {"text", 5, 100, 0},             {"empty", 5, 100, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(c.want, plugkit::ReadNumber(ini.c_str(), "s", c.key, c.def, c.max));
    }
    ASSERT_TRUE(plugkit::WriteNumber(ini.c_str(), "s", "n", -12));
    // Read back with the Windows call and not with ReadNumber, so that the text in the file itself
    // is checked, minus sign included.
    char text[16] = "";
    GetPrivateProfileStringA("s", "n", "", text, sizeof text, ini.c_str());
    EXPECT_STREQ("-12", text);

    // An int and a short make 8 bytes with padding. The fields are compared one by one, since the
    // padding bytes have no defined value.
    struct Rec {
        int a;
        short b;
    } r = {41, 9}, back = {0, 0};
    ASSERT_TRUE(plugkit::SaveRecord(ini.c_str(), "s", "rec", r));
    ASSERT_TRUE(plugkit::LoadRecord(ini.c_str(), "s", "rec", &back));
    EXPECT_EQ(41, back.a);
    EXPECT_EQ(9, back.b);
    // Another length, a missing key or a damaged checksum leave the record as it was.
    int small = 3;
    // An int is 4 bytes against the 8 of Rec, so the stored length cannot match when it is loaded
    // as a Rec.
    ASSERT_TRUE(plugkit::SaveRecord(ini.c_str(), "s", "short", small));
    WritePrivateProfileStringA("s", "bad", "0102030405060708FF", ini.c_str());
    for (const char* key : {"short", "none", "bad"}) {
        SCOPED_TRACE(key);
        Rec keep = {5, 6};
        EXPECT_FALSE(plugkit::LoadRecord(ini.c_str(), "s", key, &keep));
        EXPECT_EQ(5, keep.a);
        EXPECT_EQ(6, keep.b);
    }
}

namespace {

// A window standing for the owner, which records the cancel command. The members are static
// because a window procedure gets no object pointer, so the last command outlives the Parent that
// received it.
struct Parent {
    HWND wnd = nullptr;
    static WPARAM s_lastCommand;
    static LPARAM s_lastFrom;
    static WNDPROC s_base;
    static LRESULT CALLBACK Proc(HWND w, UINT m, WPARAM wp, LPARAM lp)
    {
        if (m == WM_COMMAND && LOWORD(wp) == MSGWND_CANCEL_COMMAND) {
            s_lastCommand = wp;
            s_lastFrom = lp;
            return 0;
        }
        // All other messages go on to the STATIC class's own procedure, without which the window
        // would not behave as a normal one.
        return CallWindowProcA(s_base, w, m, wp, lp);
    }
    Parent()
    {
        // A plain window standing for the owner, taking the wait window's commands.
        wnd = CreateWindowExA(0, "STATIC", "p", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 600, 400, 0, 0,
                              GetModuleHandleA(0), 0);
        s_base = (WNDPROC)SetWindowLongPtrA(wnd, GWLP_WNDPROC, (LONG_PTR)Proc);
    }
    // Windows destroys child and owned windows together with their parent or owner, so a wait
    // window still open goes too.
    ~Parent() { DestroyWindow(wnd); }
};
WNDPROC Parent::s_base = nullptr;
WPARAM Parent::s_lastCommand = 0;
LPARAM Parent::s_lastFrom = 0;

}  // namespace

TEST(WaitWindow, AChildIsCentredAndItsCancelTellsTheParent)
{
    Parent parent;
    MsgWnd wait;
    ASSERT_NE(wait.Show(GetModuleHandleA(0), parent.wnd, "Поиск адресов"), 0);
    RECT pc, wr;
    GetClientRect(parent.wnd, &pc);
    GetWindowRect(wait.m_hWnd, &wr);
    POINT tl = {wr.left, wr.top};
    ScreenToClient(parent.wnd, &tl);
    // The window is 150 by 80, so its corner lies 75 and 40 before the centre of the client area.
    // The corner had to be converted first, because GetWindowRect answers in screen coordinates.
    EXPECT_EQ(tl.x, pc.right / 2 - 75);
    EXPECT_EQ(tl.y, pc.bottom / 2 - 40);
    EXPECT_EQ(wr.right - wr.left, 150);
    EXPECT_EQ(wr.bottom - wr.top, 80);
    char title[64];
    GetWindowTextA(wait.m_hWnd, title, sizeof title);
    EXPECT_STREQ(title, "Поиск адресов");

    std::string longText(400, 'a');
    wait.SetText(longText.c_str());
    // 400 characters are cut to 254, and a null text below counts as an empty one.
    EXPECT_EQ(strlen(wait.GetText()), 254u);
    wait.SetText(nullptr);
    EXPECT_STREQ(wait.GetText(), "");

    wait.SetProgress(42.9f);
    // The fraction is dropped, not rounded: 42.9 shows as 42.
    EXPECT_EQ(wait.Bar().m_nPos, 42);
    // The running bar steps on timer 1 and wraps past 100; SetProgress stops it.
    wait.SetProgress(100);
    wait.OnTimer(1, nullptr);
    // The bar may stand at 101 for one tick: the step from 100 goes past the end, and the next one
    // wraps to 1.
    EXPECT_EQ(wait.Bar().m_nPos, 101);
    wait.OnTimer(1, nullptr);
    EXPECT_EQ(wait.Bar().m_nPos, 1);
    // Another timer's id must not move the bar.
    wait.OnTimer(2, nullptr);
    EXPECT_EQ(wait.Bar().m_nPos, 1);

    ASSERT_NE(wait.CancelButton(), nullptr);
    // SendMessage returns after the click has been handled, so the parent already holds the
    // command on the next line.
    SendMessageA(wait.CancelButton(), BM_CLICK, 0, 0);
    EXPECT_EQ(LOWORD(Parent::s_lastCommand), MSGWND_CANCEL_COMMAND);
    // DlgHistory::OnCommand recognises a cancel by this same code 2, so the two must change
    // together.
    EXPECT_EQ(HIWORD(Parent::s_lastCommand), 2);
    EXPECT_EQ((HWND)Parent::s_lastFrom, wait.m_hWnd);
    DestroyWindow(wait.m_hWnd);
    // The object has to notice that its window is gone, or the Show below would take it for one
    // still open.
    EXPECT_EQ(wait.m_hWnd, nullptr);
    // Shown again after its window went.
    EXPECT_NE(wait.Show(GetModuleHandleA(0), parent.wnd, nullptr), 0);
}

TEST(WaitWindow, TheOlderVariantHasTwoBarsAndShowsAnOpenWindowAgain)
{
    Parent parent;
    MsgWnd wait(MsgWnd::kTwoBars);
    ASSERT_NE(wait.Show(GetModuleHandleA(0), parent.wnd, "Отчёт"), 0);
    RECT wr;
    GetWindowRect(wait.m_hWnd, &wr);
    EXPECT_EQ(wr.right - wr.left, 170);
    EXPECT_EQ(wr.bottom - wr.top, 100);
    EXPECT_NE(wait.SecondBar().m_hWnd, nullptr);
    ShowWindow(wait.m_hWnd, SW_HIDE);
    // 0 here means that the window was already there and was brought back, not that nothing is on
    // the screen.
    EXPECT_EQ(wait.Show(GetModuleHandleA(0), parent.wnd, "Отчёт"), 0);
    EXPECT_TRUE(IsWindowVisible(wait.m_hWnd));
    wait.SetProgress(30);
    EXPECT_EQ(wait.Bar().m_nPos, 30);
    EXPECT_EQ(wait.SecondBar().m_nPos, 0);
    // No running bar in this variant.
    wait.OnTimer(1, nullptr);
    EXPECT_EQ(wait.Bar().m_nPos, 30);
}

TEST(WaitWindow, APopupStandsOverTheParentOnTheScreen)
{
    Parent parent;
    MsgWnd wait;
    ASSERT_NE(wait.Show(GetModuleHandleA(0), parent.wnd, "Работа", MsgWnd::kPopup), 0);
    RECT pc, pw, wr;
    GetClientRect(parent.wnd, &pc);
    GetWindowRect(parent.wnd, &pw);
    GetWindowRect(wait.m_hWnd, &wr);
    // The expected corner adds half the client size to the outer corner of the parent's window, so
    // border and caption do not enter into the sum.
    EXPECT_EQ(wr.left, pc.right / 2 + pw.left - 75);
    EXPECT_EQ(wr.top, pc.bottom / 2 + pw.top - 40);
    EXPECT_EQ(GetWindowLongA(wait.m_hWnd, GWL_STYLE) & WS_POPUP, (LONG)WS_POPUP);
}

// ---- The message table, its fence and the module's start --------------------------------------

namespace {

int g_rowCalls = 0;
// The answer shows what the row was given: the length, plus 1000 when a trailing block came along.
// Length 7 without a block gives 7, length 1 with one gives 1001.
int RowAnswers(const PluginMsg& msg, void* trailing)
{
    ++g_rowCalls;
    return (int)msg.len + (trailing ? 1000 : 0);
}
int RowThrows(const PluginMsg&, void*) { throw std::runtime_error("bad block"); }
// A thrown int carries no text, so its log line ends at "failed", while the runtime_error above
// adds its reason.
int RowThrowsAnything(const PluginMsg&, void*) { throw 5; }

// Rows must stand in ascending order of message id; the assertion below stops the build otherwise.
constexpr plugkit::MsgRow kTestRows[] = {
    {PM_SETHWNDMAIN, RowAnswers},
    {PM_GETONDRELDEV, RowThrows},
    {PM_SETCURDEVICE, RowThrowsAnything},
    {PM_SETCLICKMAP, RowAnswers},
};
static_assert(plugkit::RowsSorted(kTestRows), "sorted");
constexpr plugkit::MsgRow kUnsorted[] = {{PM_SETCLICKMAP, RowAnswers}, {PM_SETHWNDMAIN, RowAnswers}};
static_assert(!plugkit::RowsSorted(kUnsorted), "a row out of order is seen at compile time");

std::string ReadLogs(const std::string& dir)
{
    std::string all;
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA((dir + "\\*.log").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE)
        return all;
    do {
        FILE* f = fopen((dir + "\\" + fd.cFileName).c_str(), "rb");
        // In a do-while, continue goes to the FindNextFileA condition, so a file that cannot be
        // opened is passed over and not tried again.
        if (!f)
            continue;
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0)
            all.append(buf, n);
        fclose(f);
    } while (FindNextFileA(h, &fd));
    FindClose(h);
    return all;
}

}  // namespace

TEST(PlugTable, EachMessageReachesItsRowAndAFaultIsLoggedAndNotHandled)
{
    ProgramFolder folder;
    SetLogDir(folder.Path().c_str());
    struct Case {
        UINT32 id;
        int answer;
        const char* logged;  // null: nothing logged
    } cases[] = {
        {PM_SETHWNDMAIN, 7, nullptr},
        {PM_SETCLICKMAP, 7, nullptr},
        {PM_GETICONFILE, 0, nullptr},  // no row
        {PM_GETONDRELDEV, 0, "testplug: PluginProc message 200 failed: bad block"},
        {PM_SETCURDEVICE, 0, "testplug: PluginProc message 711 failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        PluginMsg m = MakePluginMsg(c.id, 0, 7);
        EXPECT_EQ(plugkit::Dispatch("testplug", kTestRows, m, nullptr), c.answer);
        if (c.logged) {
            // The logs of earlier cases are still in the folder. The search stays exact because
            // each expected line names its own message number.
            EXPECT_NE(ReadLogs(folder.Path()).find(c.logged), std::string::npos) << ReadLogs(folder.Path());
        }
    }
    EXPECT_EQ(plugkit::Dispatch("testplug", kTestRows, MakePluginMsg(PM_SETHWNDMAIN, 0, 1), (void*)""), 1001);
    SetLogDir("");
}

namespace {
volatile LONG g_starts = 0, g_stops = 0;
// The start function takes no argument, so it reaches the module under test through this pointer,
// which must be set before the first Start.
plugkit::Module* g_testModule = nullptr;
void TestStart()
{
    InterlockedIncrement(&g_starts);
    g_testModule->Start();  // an entry point reached from the start returns at once
    // Holds the start open long enough for the second thread to arrive while it is still running.
    Sleep(50);
}
void TestStop() { InterlockedIncrement(&g_stops); }
// The exit code is 1 only if the module counts as started when Start returns, so a thread that
// came back too early would show.
DWORD WINAPI EnterModule(void* p)
{
    ((plugkit::Module*)p)->Start();
    return ((plugkit::Module*)p)->Started() ? 1 : 0;
}
}  // namespace

TEST(PlugModule, AttachKeepsTheInstanceOnlyAndTheFirstCallStartsOnce)
{
    plugkit::Module m(TestStart, TestStop);
    g_testModule = &m;
    g_starts = g_stops = 0;
    HMODULE self = GetModuleHandleA(0);
    m.OnDllMain(self, DLL_PROCESS_ATTACH, nullptr);
    EXPECT_EQ(m.Self(), self);
    EXPECT_EQ(g_starts, 0);
    EXPECT_FALSE(m.Started());
    // Two threads enter at once: one starts, the other waits for the end of the start.
    HANDLE t[2];
    for (HANDLE& h : t)
        h = CreateThread(nullptr, 0, EnterModule, &m, 0, nullptr);
    // If a thread hangs, the wait ends after ten seconds and the exit code is STILL_ACTIVE, so the
    // test fails and does not block.
    WaitForMultipleObjects(2, t, TRUE, 10000);
    for (HANDLE h : t) {
        DWORD code = 0;
        GetExitCodeThread(h, &code);
        EXPECT_EQ(code, 1u);
        CloseHandle(h);
    }
    m.Start();
    EXPECT_EQ(g_starts, 1);
    // At process end nothing runs; at FreeLibrary the stop does.
    m.OnDllMain(self, DLL_PROCESS_DETACH, (LPVOID)1);
    EXPECT_EQ(g_stops, 0);
    // Windows passes a null reserved argument when the library is freed and a non-null one when
    // the process ends; that is how the two detaches differ.
    m.OnDllMain(self, DLL_PROCESS_DETACH, nullptr);
    EXPECT_EQ(g_stops, 1);
    // A module that never started has nothing to stop.
    plugkit::Module idle(TestStart, TestStop);
    idle.OnDllMain(self, DLL_PROCESS_DETACH, nullptr);
    EXPECT_EQ(g_stops, 1);
}

namespace {
int g_entryStarts = 0;
void CountStart() { ++g_entryStarts; }
}  // namespace

TEST(PlugEntry, SetHwndMainStartsKeepsTheWindowBindsTheMaskAndFencesTheRest)
{
    ProgramFolder folder;
    SetLogDir(folder.Path().c_str());
    plugkit::Module module(CountStart, nullptr);
    g_entryStarts = 0;
    // No window has this handle. It is only stored and compared, never used as a window.
    HWND main = (HWND)(UINT_PTR)0x1234, kept = 0;
    int more = 0;
    UnbindHostCalls();
    plugkit::SetHwndMain(module, "entrytest", main, &kept, HOSTCALL_SEND, [&] { ++more; });
    EXPECT_EQ(g_entryStarts, 1);
    EXPECT_EQ(kept, main);
    EXPECT_EQ(more, 1);
    EXPECT_EQ(SendPluginsMessage(MakePluginMsg(PM_REDRAWMAPS)), 77) << "bound from the program's module";
    // A mask of 0 binds nothing (the plug-in binds on its own), and a fault stays in the fence.
    UnbindHostCalls();
    plugkit::SetHwndMain(module, "entrytest", 0, &kept, 0, [] { throw std::runtime_error("no window"); });
    // The new handle is kept although the callback threw, so the window is stored before the
    // callback runs.
    EXPECT_EQ(kept, (HWND)0);
    EXPECT_EQ(SendPluginsMessage(MakePluginMsg(PM_REDRAWMAPS)), 0);
    EXPECT_EQ(g_entryStarts, 1) << "started once";
    std::string logs = ReadLogs(folder.Path());
    EXPECT_NE(logs.find("entrytest: PSetHwndMain failed: no window"), std::string::npos) << logs;
    SetLogDir("");
}

// ---- The option page ---------------------------------------------------------------------------

namespace {

const plugkit::OptionPage::Choice kModes[] = {{"Быстро", 2}, {"Медленно", 5}};
// Shows values that match no choice: 60 is neither 10 nor 90, yet it reads as "много" because it
// is at least 50.
const char* Percent(int v) { return v >= 50 ? "много" : "мало"; }
const plugkit::OptionPage::Choice kShares[] = {{"мало", 10}, {"много", 90}};
// A row without choices is a plain number. A row with choices shows the name belonging to its
// value, or the formatter's text if it has one.
const plugkit::OptionPage::Row kPageRows[] = {
    {"Период", "Секунды между запросами.", nullptr, 0, nullptr},
    {"Режим", "Как часто спрашивать.", kModes, 2, nullptr},
    {"Доля", "", kShares, 2, Percent},
};

std::vector<int> g_okValues;
void TakeValues(const int* v, int n, void* ctx)
{
    g_okValues.assign(v, v + n);
    ++*(int*)ctx;
}

}  // namespace

TEST(OptionPage, TheRowsOfThePlugInShowTheirValuesOfferTheirChoicesAndComeBackOnOk)
{
    ZorbStartServices();
    HWND host = CreateWindowA("STATIC", "Параметры", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 0, 0, 600, 400, 0, 0, 0, 0);
    plugkit::OptionPage page("Опрос", "Параметры опроса.", kPageRows, 3);
    ASSERT_EQ(1, page.Make(GetModuleHandleA(nullptr), host));
    int oks = 0;
    page.SetOk(TakeValues, &oks);
    const int values[3] = {30, 5, 60};
    page.ShowValues(values);
    TextList& l = page.List();
    ASSERT_EQ(3, l.GetCount());
    // 30 is shown as a number, 5 by the name of its choice, and 60 through Percent.
    const char* shown[3] = {"30", "Медленно", "много"};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        char t[256] = "";
        l.GetItemText(i, t);
        EXPECT_STREQ(shown[i], t);
    }
    SendMessageA(page.m_hWnd, OPTIONPAGE_SHOW, 0, 0);
    char t[256];
    GetWindowTextA(page.Help(), t, sizeof t);
    EXPECT_STREQ("Параметры опроса.", t);
    // Editing a choice row offers its choices and shows its name and help.
    l.m_nSel = 1;
    l.ShowEditor(1);
    HWND box = l.GetEditor();
    ASSERT_TRUE(box);
    EXPECT_EQ(2, SendMessageA(box, CB_GETCOUNT, 0, 0));
    EXPECT_EQ(5, SendMessageA(box, CB_GETITEMDATA, 1, 0));
    GetWindowTextA(page.Title(), t, sizeof t);
    EXPECT_STREQ("Режим", t);
    GetWindowTextA(page.Help(), t, sizeof t);
    EXPECT_STREQ("Как часто спрашивать.", t);
    l.CloseEditor(false);
    // OK reads the rows back: a number row's leading digits, a choice row's value.
    l.SetItemText(0, "45 с");
    l.SetItemText(1, "Быстро");
    // The value behind a choice row is its item data, so it is set along with the text: 2 is the
    // value of "Быстро".
    l.SetItemData(1, 2);
    SendMessageA(page.m_hWnd, WM_COMMAND, IDOK, 0);
    ASSERT_EQ(1, oks);
    // "45 с" gives 45, and the untouched third row gives back 60 although none of its choices has
    // that value.
    EXPECT_EQ(g_okValues, (std::vector<int>{45, 2, 60}));
    DestroyWindow(host);
}
