// The custom look on real windows. The style is fixed when the library loads, so the checks run
// in a second copy of this test program, started from a program folder whose zorb.ini switches
// the custom look on and whose sys\imgs holds synthetic skin bitmaps of known colours.
#include "klook.h"
#include "wnd_support.h"

#include "support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

using wndtest::MemBitmap;
using wndtest::Rect;
using wndtest::SolidBmp;

namespace {

// Runs in two processes. In the ordinary run WndSkinRun builds a program folder, copies the
// executable and Zorb.dll into it, writes zorb.ini and the skins, and starts the copy with this
// variable set; the other tests skip themselves there. In the copy they draw scroll bars, borders
// and panels and send clicks and drags to real windows. Each skin has a single colour of its own,
// so one pixel tells which part was drawn. Bar geometry is read from the system, and the real
// cursor must reach its spot before a click is sent.
const char kChildVar[] = "ZORB_SKIN_CHILD";

const COLORREF kTrack = RGB(10, 200, 30);
const COLORREF kUp = RGB(200, 10, 10);
const COLORREF kDown = RGB(10, 10, 200);
const COLORREF kThumb = RGB(250, 200, 0);
const COLORREF kGrip = RGB(90, 0, 90);
// Not a skin: memory bitmaps start filled with it, so a pixel still in this colour has not been
// drawn on.
const COLORREF kFill = RGB(255, 0, 255);
const COLORREF kPanel = RGB(0, 120, 120);
const COLORREF kTrackH = RGB(40, 40, 160);
const COLORREF kLeft = RGB(160, 40, 40);
const COLORREF kRight = RGB(40, 160, 40);
const COLORREF kThumbH = RGB(230, 230, 60);
const COLORREF kCorner = RGB(120, 60, 0);

HINSTANCE Exe() { return GetModuleHandleA(nullptr); }

// Only the presence of the variable counts, not its value.
bool InChild() { return getenv(kChildVar) != nullptr; }

// In the parent run the custom look is off and these checks have nothing to look at.
#define REQUIRE_CUSTOM_LOOK()                                                             \
    do {                                                                                  \
        if (!IsStyleCtrl(ZSTYLE_CUSTOM)) {                                                \
            if (InChild())                                                                \
                FAIL() << "zorb.ini of the program folder did not switch the look on";    \
            GTEST_SKIP() << "runs in the program folder with the custom look";            \
        }                                                                                 \
    } while (0)

// Cuts the running executable's path at its last backslash, so in the copy the result lies in that
// copy's own folder and renaming a skin there affects no other run.
std::string SkinPath(const char* name)
{
    char exe[MAX_PATH];
    GetModuleFileNameA(nullptr, exe, MAX_PATH);
    std::string dir = exe;
    dir.resize(dir.rfind('\\'));
    return dir + "\\sys\\imgs\\" + name;
}

// Notes scroll commands before the base class handles them. The position is the high word of
// wParam and so limited to 16 bits.
class ScrollWnd : public KWnd {
public:
    std::vector<std::pair<int, int>> vs;  // WM_VSCROLL: code, position
    std::vector<std::pair<int, int>> hs;  // WM_HSCROLL: code, position
    LRESULT WndProc(UINT m, WPARAM w, LPARAM l) override
    {
        if (m == WM_VSCROLL)
            vs.push_back({LOWORD(w), HIWORD(w)});
        if (m == WM_HSCROLL)
            hs.push_back({LOWORD(w), HIWORD(w)});
        return KWnd::WndProc(m, w, l);
    }
};

void SetRange(HWND h, int bar, int minimum, int maximum, unsigned page, int pos)
{
    SCROLLINFO si = {sizeof si, SIF_ALL, minimum, maximum, page, pos, 0};
    SetScrollInfo(h, bar, &si, TRUE);
}

// A window on the visible host with the given bars, each over 0..100 with a page of 10.
bool OpenScrolled(ScrollWnd& w, DWORD bars, RECT rect, int vPos, int hPos)
{
    // A range is set only for a bar that was asked for, because SetScrollInfo could otherwise make
    // a bar appear that the test does not want.
    if (w.Create(Exe(), wndtest::VisibleHost(), WS_CHILD | WS_VISIBLE | bars, rect, 0, 0) != 1)
        return false;
    if (bars & WS_VSCROLL)
        SetRange(w.m_hWnd, SB_VERT, 0, 100, 10, vPos);
    if (bars & WS_HSCROLL)
        SetRange(w.m_hWnd, SB_HORZ, 0, 100, 10, hPos);
    return true;
}

// cbSize has to be filled in before the call or it fails. The bar's rectangle comes back in screen
// coordinates, while the thumb's top and bottom count from the start of the bar.
SCROLLBARINFO VBar(HWND h)
{
    SCROLLBARINFO sbi;
    sbi.cbSize = sizeof sbi;
    GetScrollBarInfo(h, OBJID_VSCROLL, &sbi);
    return sbi;
}

// Waits up to three seconds until the system reports the cursor at exactly this point; false means
// it never got there and a click sent now would hit something else.
bool PutCursor(int x, int y)
{
    SetCursorPos(x, y);
    return tolvatest::WaitFor([&] {
        POINT p;
        GetCursorPos(&p);
        return p.x == x && p.y == y;
    }, 3000);
}

int Arrow() { return GetSystemMetrics(SM_CYVSCROLL); }

}  // namespace

TEST(WndSkinRun, CustomLookInItsOwnProgramFolder)
{
    // Keeps a copy from starting further copies of itself.
    if (InChild())
        GTEST_SKIP() << "this is the copy started by the test";
    tolvatest::ProgramFolder folder;
    char exe[MAX_PATH], dll[MAX_PATH];
    GetModuleFileNameA(nullptr, exe, MAX_PATH);
    // Asks for the module already loaded here, so the copy runs with the same library file as this
    // process.
    GetModuleFileNameA(GetModuleHandleA("Zorb.dll"), dll, MAX_PATH);
    ASSERT_TRUE(CopyFileA(exe, (folder / "zorb_tests.exe").c_str(), FALSE));
    ASSERT_TRUE(CopyFileA(dll, (folder / "Zorb.dll").c_str(), FALSE));
    ASSERT_TRUE(folder.Write("zorb.ini", "[Style]\r\nstylectrl=1\r\n"));
    const struct {
        const char* name;
        int w, h;
        COLORREF c;
    } skins[] = {
        {"bkscrollv.bmp", 16, 16, kTrack}, {"btslvt.bmp", 16, 16, kUp},
        {"btscrollvd.bmp", 16, 16, kDown}, {"btscrollvp.bmp", 16, 20, kThumb},
        {"btscrollvb.bmp", 30, 20, kGrip}, {"tlbarbk.bmp", 10, 7, kPanel},
        {"bkscrollh.bmp", 16, 16, kTrackH}, {"btscrollhl.bmp", 16, 16, kLeft},
        {"btscrollhr.bmp", 16, 16, kRight}, {"btscrollhp.bmp", 20, 16, kThumbH},
        {"dlgbkgnd.bmp", 30, 30, kCorner},
    };
    for (const auto& s : skins)
        ASSERT_TRUE(folder.Write(std::string("sys\\imgs\\") + s.name, SolidBmp(s.w, s.h, s.c)));

    // The output file's handle has to be inheritable, and CreateProcessA below must also be told
    // to pass handles on; with only one of the two the child could not write to it.
    SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, TRUE};
    std::string outPath = folder / "out.txt";
    HANDLE out = CreateFileA(outPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &sa, CREATE_ALWAYS,
                             0, nullptr);
    ASSERT_NE(out, INVALID_HANDLE_VALUE);
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = out;
    si.hStdError = out;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION pi = {};
    // The path is quoted because the folder's name may contain spaces. The filter leaves out
    // WndSkinRun and all tests that do not need the custom look.
    std::string cmd = "\"" + (folder / "zorb_tests.exe") + "\" --gtest_filter=WndSkin.*:CtrlSkin.*";
    // Set only around CreateProcessA: the child takes its environment at that moment, and removing
    // the variable at once keeps InChild false in this process.
    SetEnvironmentVariableA(kChildVar, "1");
    BOOL started = CreateProcessA(nullptr, &cmd[0], nullptr, nullptr, TRUE, 0, nullptr,
                                  folder.Path().c_str(), &si, &pi);
    SetEnvironmentVariableA(kChildVar, nullptr);
    // The child has its own inherited handle, so this one is not needed any longer.
    CloseHandle(out);
    ASSERT_TRUE(started);
    DWORD waited = WaitForSingleObject(pi.hProcess, 120000);
    // Starts as a failure, so a run that times out and is terminated also fails the check of the
    // exit code.
    DWORD code = 1;
    if (waited != WAIT_OBJECT_0)
        TerminateProcess(pi.hProcess, 2);
    else
        GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    // Read before the checks so that a failure shows the child's whole output.
    std::string text = folder.Read("out.txt");
    EXPECT_EQ(waited, WAIT_OBJECT_0) << text;
    EXPECT_EQ(code, 0u) << text;
    EXPECT_NE(text.find("[  PASSED  ]"), std::string::npos) << text;
    // Skipped tests still give exit code 0, so without this check a child that skipped everything
    // would count as a success.
    EXPECT_EQ(text.find("SKIPPED"), std::string::npos) << text;
}

TEST(WndSkin, BarsArePaintedFromTheSkins)
{
    REQUIRE_CUSTOM_LOOK();
    ScrollWnd w;
    ASSERT_TRUE(OpenScrolled(w, WS_VSCROLL, Rect(50, 50, 250, 250), 0, 0));
    ASSERT_TRUE(PutCursor(900, 900)) << "the cursor must stay off the bar";
    RECT wr;
    GetWindowRect(w.m_hWnd, &wr);
    SCROLLBARINFO sbi = VBar(w.m_hWnd);
    // The bitmap's origin is the window's top left corner, so screen coordinates have the window's
    // own position taken off.
    int x = (sbi.rcScrollBar.left + sbi.rcScrollBar.right) / 2 - wr.left;
    int top = sbi.rcScrollBar.top - wr.top, bottom = sbi.rcScrollBar.bottom - wr.top;
    ASSERT_GT(sbi.xyThumbBottom, sbi.xyThumbTop);
    // The track is probed 8 pixels below the thumb, so that spot must lie above the down button.
    ASSERT_LT(sbi.xyThumbBottom + 10, bottom - top - Arrow());

    // The order of the probes matters: the table of missing skins further down refers to them by
    // index, 4 being the track.
    struct Probe {
        const char* what;
        int y;
        COLORREF want;
    } probes[] = {
        {"up button", top + 3, kUp},
        {"down button", bottom - 3, kDown},
        {"thumb", top + sbi.xyThumbTop + 1, kThumb},
        {"grip", top + (sbi.xyThumbTop + sbi.xyThumbBottom) / 2, kGrip},
        {"track", top + sbi.xyThumbBottom + 8, kTrack},
    };
    {
        MemBitmap mem(wr.right - wr.left, wr.bottom - wr.top, kFill);
        EXPECT_EQ(w.DrawScrollTo(mem.dc()), 1);
        for (const Probe& p : probes) {
            SCOPED_TRACE(p.what);
            EXPECT_EQ(mem.Pixel(x, p.y), p.want);
        }
        EXPECT_EQ(mem.Pixel(5, 5), kFill) << "the client area is not touched";
    }
    // Without its skin each part falls back to a plain colour.
    struct Missing {
        const char* file;
        int probe;
        COLORREF want;
    } missing[] = {
        {"bkscrollv.bmp", 4, RGB(128, 128, 128)},
        {"btslvt.bmp", 0, RGB(200, 200, 200)},
        {"btscrollvp.bmp", 2, RGB(160, 160, 160)},
    };
    for (const Missing& m : missing) {
        SCOPED_TRACE(m.file);
        std::string skin = SkinPath(m.file), kept = skin + ".old";
        // The file is renamed while the window stays open, so this holds only if drawing notices a
        // missing skin each time.
        ASSERT_TRUE(MoveFileA(skin.c_str(), kept.c_str()));
        MemBitmap mem(wr.right - wr.left, wr.bottom - wr.top, kFill);
        EXPECT_EQ(w.DrawScrollTo(mem.dc()), 1);
        // Put back before the pixels are checked, so each row runs with just one skin missing.
        MoveFileA(kept.c_str(), skin.c_str());
        // All five probes are read again: the part without a skin shows its plain colour, the
        // other four must keep theirs.
        for (int i = 0; i < 5; i++)
            EXPECT_EQ(mem.Pixel(x, probes[i].y), i == m.probe ? m.want : probes[i].want)
                << probes[i].what;
    }
    EXPECT_EQ(w.RedrawScroll(), 1);
    // Redraw switched off stops the bars being drawn.
    SendMessageA(w.m_hWnd, WM_SETREDRAW, FALSE, 0);
    EXPECT_TRUE(w.m_bRedrawOff);
    EXPECT_EQ(w.RedrawScroll(), 0);
    EXPECT_EQ(SendMessageA(w.m_hWnd, WM_PAINT, 0, 0), 0);
    SendMessageA(w.m_hWnd, WM_SETREDRAW, TRUE, 0);
    EXPECT_FALSE(w.m_bRedrawOff);
}

TEST(WndSkin, BothBarsAndTheirCorner)
{
    REQUIRE_CUSTOM_LOOK();
    ScrollWnd w;
    ASSERT_TRUE(OpenScrolled(w, WS_VSCROLL | WS_HSCROLL, Rect(300, 50, 600, 250), 0, 50));
    ASSERT_TRUE(PutCursor(900, 900));
    RECT wr;
    GetWindowRect(w.m_hWnd, &wr);
    SCROLLBARINFO h;
    h.cbSize = sizeof h;
    ASSERT_TRUE(GetScrollBarInfo(w.m_hWnd, OBJID_HSCROLL, &h));
    int left = h.rcScrollBar.left - wr.left, right = h.rcScrollBar.right - wr.left;
    int y = (h.rcScrollBar.top + h.rcScrollBar.bottom) / 2 - wr.top;
    // Position 50 of 0..100 puts the thumb away from the left button, which leaves track to probe
    // 4 pixels before it.
    ASSERT_GT(h.xyThumbTop, GetSystemMetrics(SM_CXHSCROLL) + 8) << "thumb in the middle";
    MemBitmap mem(wr.right - wr.left, wr.bottom - wr.top, kFill);
    EXPECT_EQ(w.DrawScrollTo(mem.dc()), 1);
    // The last two probes lie right of the horizontal bar, in the column of the vertical one: the
    // corner at the bottom and the up button at the top.
    struct Probe {
        const char* what;
        int x, y;
        COLORREF want;
    } probes[] = {
        {"left button", left + 3, y, kLeft},
        {"right button", right - 3, y, kRight},
        {"thumb", left + h.xyThumbTop + 1, y, kThumbH},
        {"track", left + h.xyThumbTop - 4, y, kTrackH},
        {"corner", right + 3, y, kCorner},
        {"vertical up button", right + 3, 3, kUp},
    };
    for (const Probe& p : probes) {
        SCOPED_TRACE(p.what);
        EXPECT_EQ(mem.Pixel(p.x, p.y), p.want);
    }
}

TEST(WndSkin, ButtonClicksSendScrollCommands)
{
    REQUIRE_CUSTOM_LOOK();
    ScrollWnd w;
    ASSERT_TRUE(OpenScrolled(w, WS_VSCROLL, Rect(50, 50, 250, 250), 0, 0));
    SCROLLBARINFO sbi = VBar(w.m_hWnd);
    int x = (sbi.rcScrollBar.left + sbi.rcScrollBar.right) / 2;
    int upY = sbi.rcScrollBar.top + Arrow() / 2, downY = sbi.rcScrollBar.bottom - Arrow() / 2;
    using Seq = std::vector<std::pair<int, int>>;
    // At position 0 the up button sends nothing at all, not even SB_ENDSCROLL, yet the click still
    // counts as handled.
    struct Row {
        const char* what;
        int pos, y;
        Seq want;
    } rows[] = {
        {"up at the top", 0, upY, {}},
        {"up", 5, upY, {{SB_LINEUP, 0}, {SB_ENDSCROLL, 0}}},
        {"down", 0, downY, {{SB_LINEDOWN, 0}, {SB_ENDSCROLL, 0}}},
        {"page down", 0, sbi.rcScrollBar.top + sbi.xyThumbBottom + 10,
         {{SB_PAGEDOWN, 0}, {SB_ENDSCROLL, 0}}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // SetScrollPos sends no WM_VSCROLL. The page row goes back to 0, the position at which the
        // thumb's place was read.
        SetScrollPos(w.m_hWnd, SB_VERT, r.pos, TRUE);
        // The cursor has to be on the spot, not just the coordinates in the message: the list test
        // sends 0 for them and its clicks still find their part.
        ASSERT_TRUE(PutCursor(x, r.y));
        w.vs.clear();
        EXPECT_EQ(SendMessageA(w.m_hWnd, WM_NCLBUTTONDOWN, HTVSCROLL, MAKELPARAM(x, r.y)), 1);
        EXPECT_EQ(w.vs, r.want);
    }
    // A click off the bars is the system's.
    RECT wr;
    GetWindowRect(w.m_hWnd, &wr);
    ASSERT_TRUE(PutCursor(wr.left + 5, wr.top + 5));
    // The result 0 says the click was not taken, so the default handling goes on.
    EXPECT_EQ(w.OnNcLButDown(HTCLIENT, POINT{0, 0}), 0);
}

TEST(WndSkin, HorizontalClicksSendScrollCommands)
{
    REQUIRE_CUSTOM_LOOK();
    ScrollWnd w;
    ASSERT_TRUE(OpenScrolled(w, WS_HSCROLL, Rect(50, 300, 350, 380), 0, 50));
    SCROLLBARINFO h;
    h.cbSize = sizeof h;
    ASSERT_TRUE(GetScrollBarInfo(w.m_hWnd, OBJID_HSCROLL, &h));
    int arrow = GetSystemMetrics(SM_CXHSCROLL);
    int left = h.rcScrollBar.left, right = h.rcScrollBar.right;
    int y = (h.rcScrollBar.top + h.rcScrollBar.bottom) / 2;
    ASSERT_GT(h.xyThumbTop, arrow + 8) << "track on both sides of the thumb";
    // Together with the check above this leaves room on both sides of the thumb for the page
    // clicks 4 pixels away from it.
    ASSERT_LT(left + h.xyThumbBottom + 8, right - arrow);
    struct Row {
        const char* what;
        int x, code;
    } rows[] = {
        {"left", left + arrow / 2, SB_LINELEFT},
        {"right", right - arrow / 2, SB_LINERIGHT},
        {"page left", left + h.xyThumbTop - 4, SB_PAGELEFT},
        {"page right", left + h.xyThumbBottom + 4, SB_PAGERIGHT},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        ASSERT_TRUE(PutCursor(r.x, y));
        w.hs.clear();
        EXPECT_EQ(SendMessageA(w.m_hWnd, WM_NCLBUTTONDOWN, HTHSCROLL, MAKELPARAM(r.x, y)), 1);
        std::vector<std::pair<int, int>> want = {{r.code, 0}, {SB_ENDSCROLL, 0}};
        EXPECT_EQ(w.hs, want);
        EXPECT_TRUE(w.vs.empty());
    }
}

TEST(WndSkin, ThumbDrag)
{
    REQUIRE_CUSTOM_LOOK();
    ScrollWnd w;
    ASSERT_EQ(w.Create(Exe(), wndtest::VisibleHost(), WS_CHILD | WS_VISIBLE | WS_VSCROLL,
                       Rect(50, 50, 250, 250), 0, 0), 1);
    // The first row gives 10 - 10 - 0 = 0 and must not move or fail; the second gives 100 - 10 - 0
    // = 90.
    struct Row {
        const char* what;
        int maximum;
        unsigned page;
        bool moves;
    } rows[] = {
        // maximum - page - minimum = 0: nothing to drag over, and nothing to divide by.
        {"empty range", 10, 10, false},
        {"range 0..100", 100, 10, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        SetRange(w.m_hWnd, SB_VERT, 0, r.maximum, r.page, 0);
        SCROLLBARINFO sbi = VBar(w.m_hWnd);
        ASSERT_GT(sbi.xyThumbBottom, sbi.xyThumbTop);
        int x = (sbi.rcScrollBar.left + sbi.rcScrollBar.right) / 2;
        int grabY = sbi.rcScrollBar.top + (sbi.xyThumbTop + sbi.xyThumbBottom) / 2;
        ASSERT_TRUE(PutCursor(x, grabY));
        EXPECT_EQ(SendMessageA(w.m_hWnd, WM_NCLBUTTONDOWN, HTVSCROLL, MAKELPARAM(x, grabY)), 1);
        // While the vertical thumb is held, m_nDrag is 2, the window has the capture and painting
        // is locked; the button-up has to undo all three.
        EXPECT_EQ(w.m_nDrag, 2);
        EXPECT_EQ(GetCapture(), w.m_hWnd);
        EXPECT_TRUE(w.m_bPaintLock);

        int thumb = sbi.xyThumbBottom - sbi.xyThumbTop;
        // The way the thumb can travel is the bar without its two buttons and the thumb itself. A
        // 200-pixel bar with 17-pixel buttons and a 16-pixel thumb leaves 200 - 34 - 16 = 150, so
        // the cursor moves by 75.
        int freeLen = (sbi.rcScrollBar.bottom - sbi.rcScrollBar.top) - 2 * Arrow() - thumb;
        // If there is no free track, the cursor is still moved by 20, so the empty range really
        // gets a drag to ignore.
        int moveBy = freeLen / 2 > 0 ? freeLen / 2 : 20;
        // Moving the cursor may already bring its own WM_MOUSEMOVE while messages are pumped.
        w.vs.clear();
        ASSERT_TRUE(PutCursor(x, grabY + moveBy));
        SendMessageA(w.m_hWnd, WM_MOUSEMOVE, MK_LBUTTON, 0);
        int pos = GetScrollPos(w.m_hWnd, SB_VERT);
        if (r.moves) {
            // Exactly one command, even if the pump has already delivered a move: a second move at
            // the same point must not send another.
            ASSERT_EQ(w.vs.size(), 1u);
            EXPECT_EQ(w.vs[0].first, SB_THUMBTRACK);
            // The position in the command must be the one the bar already shows.
            EXPECT_EQ(w.vs[0].second, pos);
            // Half the free track is half of the 90 positions the thumb can take.
            EXPECT_NEAR(pos, 45, 3);
        } else {
            EXPECT_TRUE(w.vs.empty());
            EXPECT_EQ(pos, 0);
        }
        SendMessageA(w.m_hWnd, WM_LBUTTONUP, 0, 0);
        EXPECT_EQ(w.m_nDrag, 0);
        EXPECT_NE(GetCapture(), w.m_hWnd);
        EXPECT_FALSE(w.m_bPaintLock) << "losing the capture unlocks painting";
    }
}

namespace {

// Logs what arrives at the wrapper, including the messages that the wrapper's own scrolling sends
// to the list; g_ctrlSeen logs what gets past it.
class ListWrap : public KWndCtrl {
public:
    std::vector<int> vs;  // WM_VSCROLL codes the wrapper passed to the list
    std::vector<UINT> seen;
    LRESULT WndProc(UINT m, WPARAM w, LPARAM l) override
    {
        if (m == WM_VSCROLL)
            vs.push_back(LOWORD(w));
        if (m == WM_LBUTTONUP || m == WM_SETREDRAW || m == WM_VSCROLL)
            seen.push_back(m);
        return KWndCtrl::WndProc(m, w, l);
    }
};

std::vector<UINT> g_ctrlSeen;
WNDPROC g_listProc = nullptr;
LRESULT CALLBACK UnderWrapper(HWND h, UINT m, WPARAM w, LPARAM l)
{
    if (m == WM_LBUTTONUP || m == WM_VSCROLL)
        g_ctrlSeen.push_back(m);
    // A saved window procedure may be a special handle and not a plain address, so it has to be
    // called through CallWindowProcA.
    return CallWindowProcA(g_listProc, h, m, w, l);
}

}  // namespace

TEST(CtrlSkin, ListThumbDragStepsTheList)
{
    REQUIRE_CUSTOM_LOOK();
    HWND parent = CreateWindowExA(0, "STATIC", "", WS_CHILD | WS_VISIBLE, 300, 100, 200, 300,
                                  wndtest::VisibleHost(), nullptr, Exe(), nullptr);
    HWND list = CreateWindowExA(0, "LISTBOX", "", WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_BORDER,
                                0, 0, 150, 200, parent, nullptr, Exe(), nullptr);
    // 200 entries are far more than fit into 200 pixels, so the bar has a range to scroll over.
    for (int i = 0; i < 200; i++)
        SendMessageA(list, LB_ADDSTRING, 0, (LPARAM)std::to_string(i).c_str());
    // What the list itself receives, under the wrapper.
    g_listProc = (WNDPROC)SetWindowLongPtrA(list, GWLP_WNDPROC, (LONG_PTR)UnderWrapper);
    ListWrap c;
    // Attached after UnderWrapper was installed, so the wrapper takes that for the control's
    // procedure and whatever it passes on shows up in g_ctrlSeen.
    ASSERT_EQ(c.Attach(list), 1);

    SCROLLBARINFO sbi = VBar(list);
    ASSERT_GT(sbi.xyThumbBottom, sbi.xyThumbTop);
    int x = (sbi.rcScrollBar.left + sbi.rcScrollBar.right) / 2;
    int grabY = sbi.rcScrollBar.top + (sbi.xyThumbTop + sbi.xyThumbBottom) / 2;

    // A click on the down button scrolls one line, with redraw off around it.
    ASSERT_TRUE(PutCursor(x, sbi.rcScrollBar.bottom - Arrow() / 2));
    c.seen.clear();
    EXPECT_EQ(SendMessageA(list, WM_NCLBUTTONDOWN, HTVSCROLL, 0), 1);
    // Two WM_VSCROLL arrive between redraw off and redraw on, but the position checked below moves
    // by only one line.
    std::vector<UINT> want = {WM_SETREDRAW, WM_VSCROLL, WM_VSCROLL, WM_SETREDRAW};
    EXPECT_EQ(c.seen, want);
    EXPECT_EQ(GetScrollPos(list, SB_VERT), 1);
    // Back to the top, so that the thumb is again where grabY was worked out.
    SendMessageA(list, WM_VSCROLL, SB_TOP, 0);

    ASSERT_TRUE(PutCursor(x, grabY));
    EXPECT_EQ(SendMessageA(list, WM_NCLBUTTONDOWN, HTVSCROLL, 0), 1);
    EXPECT_EQ(c.m_nDrag, 2u);
    int freeLen = (sbi.rcScrollBar.bottom - sbi.rcScrollBar.top) - 2 * Arrow() -
                  (sbi.xyThumbBottom - sbi.xyThumbTop);
    c.vs.clear();
    // Half of the free track is the way to the middle of the list.
    ASSERT_TRUE(PutCursor(x, grabY + freeLen / 2));
    // Drag steps come at most every 10 ms: keep moving until one is taken.
    ASSERT_TRUE(tolvatest::WaitFor([&] {
        SendMessageA(list, WM_MOUSEMOVE, MK_LBUTTON, 0);
        return !c.vs.empty();
    }, 3000));
    ASSERT_GE(c.vs.size(), 2u);
    EXPECT_EQ(c.vs.front(), SB_PAGEDOWN) << "downwards page by page first";
    int pos = GetScrollPos(list, SB_VERT);
    SCROLLINFO si = {sizeof si, SIF_ALL};
    GetScrollInfo(list, SB_VERT, &si);
    // The highest position is nMax - nPage + 1: with nMax 199 and a page of 15 it is 185, and the
    // middle is 92. nPage is unsigned, and the cast keeps the sum signed.
    int middle = (si.nMax - (int)si.nPage + 1 - si.nMin) / 2;
    EXPECT_NEAR(pos, middle, 3);

    // Upwards line by line.
    c.vs.clear();
    // A quarter of the way lies above the place reached so far, so the list has to go back up.
    ASSERT_TRUE(PutCursor(x, grabY + freeLen / 4));
    ASSERT_TRUE(tolvatest::WaitFor([&] {
        SendMessageA(list, WM_MOUSEMOVE, MK_LBUTTON, 0);
        return !c.vs.empty();
    }, 3000));
    for (int code : c.vs)
        EXPECT_EQ(code, SB_LINEUP);
    EXPECT_LT(GetScrollPos(list, SB_VERT), pos);

    // The button-up that ends the drag is not the list's.
    g_ctrlSeen.clear();
    // The wrapper ends the drag and gives up the capture, but must keep this message to itself;
    // the empty g_ctrlSeen shows that it did.
    SendMessageA(list, WM_LBUTTONUP, 0, 0);
    EXPECT_EQ(c.m_nDrag, 0u);
    EXPECT_NE(GetCapture(), list);
    EXPECT_TRUE(g_ctrlSeen.empty());
    DestroyWindow(parent);
}

TEST(WndSkin, BorderAndPanels)
{
    REQUIRE_CUSTOM_LOOK();
    // The one-pixel border of a bordered window, drawn over the system frame.
    KWnd framed;
    ASSERT_EQ(framed.Create(Exe(), wndtest::VisibleHost(), WS_CHILD | WS_VISIBLE | WS_BORDER,
                            Rect(40, 300, 140, 360), 0, 0), 1);
    // A wParam of 1 asks for the whole frame to be painted, not just a region of it.
    SendMessageA(framed.m_hWnd, WM_NCPAINT, 1, 0);
    // A window DC counts from the outer corner: in this 100 x 60 window x = 99 is the right border
    // and y = 59 the bottom one.
    HDC dc = GetWindowDC(framed.m_hWnd);
    EXPECT_EQ(GetPixel(dc, 0, 20), RGB(210, 210, 210));
    EXPECT_EQ(GetPixel(dc, 99, 30), RGB(210, 210, 210));
    EXPECT_EQ(GetPixel(dc, 50, 59), RGB(210, 210, 210));
    ReleaseDC(framed.m_hWnd, dc);

    // The skin panel repeats its bitmap down the left edge, no wider than the bitmap.
    KScroll panel;
    ASSERT_EQ(panel.Create(Exe(), framed.m_hWnd, WS_CHILD, Rect(0, 0, 30, 20), 0, 0), 1);
    HBITMAP bmp;
    // The DC is returned and the bitmap comes back through the argument; the caller has to free
    // both.
    HDC mem = panel.DrawInMem(bmp);
    ASSERT_NE(mem, nullptr);
    EXPECT_EQ(GetPixel(mem, 5, 3), kPanel);
    // The bitmap is 10 x 7, so copies start at y = 0, 7 and 14; row 19 falls into the third, of
    // which 6 rows fit. x = 20 lies beyond its width.
    EXPECT_EQ(GetPixel(mem, 9, 19), kPanel) << "third copy, cut at the bottom";
    EXPECT_NE(GetPixel(mem, 20, 3), kPanel);
    // The DC goes first, because a bitmap still selected into a DC cannot be deleted.
    DeleteDC(mem);
    DeleteObject(bmp);

    // With the custom look the arrow pair stands on the same panel bitmap.
    HWND arrows = CreateWindowExA(0, "STATIC", "", WS_CHILD, 0, 30, 40, 20, framed.m_hWnd,
                                  nullptr, Exe(), nullptr);
    KButScrol pair;
    ASSERT_EQ(pair.Attach(arrows), 1);
    MemBitmap out(40, 20, kFill);
    pair.DrawArrows(out.dc(), Rect(0, 0, 40, 20));
    EXPECT_EQ(out.Pixel(2, 2), kPanel);
    // x = 20 is beyond the 10-pixel bitmap, so here it has to repeat across as well, unlike in the
    // panel above.
    EXPECT_EQ(out.Pixel(20, 18), kPanel);
}
