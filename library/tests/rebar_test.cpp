// The band containers on real windows: where bands are placed, the layout file, drags that
// push bands and open or close rows, the parent's notice of a height change, the drawing of
// handles, and the system rebar wrapper's saved list and separator drawing.
#include "krebar.h"
#include "ZorbHelpers.h"
#include "wnd_support.h"

#include "support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using wndtest::Rect;

namespace {

// Sends mouse and rebar messages to real KReBar containers and reads the result from the child
// windows, the band list and the ini file. In the fixture SetUp creates the owner, then a test
// calls Make before Band, because bands need the container's window. Drag and Release work on the
// fixture's own bar only. Positions are those of the child: its band begins 10 pixels further
// left, where the handle is, and ends 4 pixels behind it. Rows lie 25 pixels apart, with children
// at 2 and 27. The last two tests use ReBarMain without the fixture.
HINSTANCE Exe() { return GetModuleHandleA(nullptr); }

// Decides whether the drawing test can run: its expected colours hold only when the skin bitmaps
// are absent.
bool SkinMissing(const char* name)
{
    char path[MAX_PATH];
    GetSkinPath(path, name);
    return GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES;
}

// The rebar's owner: records the size notices and answers commands.
class Owner : public KWnd {
public:
    // Holds ordinary size messages and the container's notices together; the type tells them
    // apart.
    std::vector<std::pair<int, SIZE>> sizes;
    std::vector<WPARAM> commands;

    LRESULT WndProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_COMMAND) {
            commands.push_back(wParam);
            // The answer has to come back through the container to the sender, which shows that
            // the command was passed on and its result returned.
            return 77;
        }
        return KWnd::WndProc(message, wParam, lParam);
    }
    void OnSize(int type, SIZE size) override { sizes.push_back({type, size}); }
    // Type -3 marks the container's notice of a height change. Types of a real WM_SIZE are zero or
    // more, so the two cannot be confused.
    int Notices() const
    {
        int n = 0;
        for (auto& s : sizes)
            n += s.first == -3;
        return n;
    }
};

// The using declarations give the tests public access to the two members; behaviour stays that of
// KReBar.
class TestReBar : public KReBar {
public:
    using KReBar::DrawInMem;
    using KReBar::GetPosBand;
};

class Rebar : public ::testing::Test {
protected:
    // Declared first and so destroyed last, after the window objects that work with the ini file
    // in it.
    tolvatest::ProgramFolder folder;
    std::string ini;
    Owner owner;
    TestReBar bar;

    void SetUp() override
    {
        ini = folder / "rebar.ini";
        // The size of 600 by 200 matters: the height notices are expected to carry it.
        ASSERT_TRUE(owner.Create(Exe(), wndtest::VisibleHost(), WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN,
                                 Rect(0, 0, 600, 200), 0, 0));
    }
    // The windows go while their objects live: windows left to the objects' destructors
    // upset later tests of the program.
    void TearDown() override
    {
        // Windows destroys child windows along with their parent, so the container and its bands
        // go too. The handle is null if SetUp failed early.
        if (owner.m_hWnd)
            DestroyWindow(owner.m_hWnd);
    }
    // The ini file is named before Create, so a saved height is already in force when the window
    // appears. The move then sets place and width and keeps that height.
    void Make(TestReBar& r, int width = 600)
    {
        r.SetIniFile(ini.c_str());
        ASSERT_TRUE(r.Create(Exe(), owner.m_hWnd));
        RECT w;
        GetWindowRect(r.m_hWnd, &w);
        MoveWindow(r.m_hWnd, 0, 0, width, w.bottom - w.top, TRUE);
    }
    HWND Band(TestReBar& r, const char* name, int width)
    {
        // Created hidden and 5 by 5: placing, sizing and showing the child is left to AddDlgBar.
        // The window text becomes the band's name and its key in the ini file, so the bands of one
        // container get different names.
        HWND child = CreateWindowExA(0, "STATIC", name, WS_CHILD, 0, 0, 5, 5, r.m_hWnd, nullptr,
                                     Exe(), nullptr);
        SIZE size = {width, 22};
        r.AddDlgBar(child, size, (LPARAM)width);
        return child;
    }
    RECT ChildRect(HWND child)
    {
        RECT r;
        GetWindowRect(child, &r);
        // A count of 2 converts both corners of the rectangle from screen to the parent's client
        // coordinates, which mouse messages use as well.
        MapWindowPoints(HWND_DESKTOP, GetParent(child), (POINT*)&r, 2);
        return r;
    }
    int Height(HWND w)
    {
        RECT r;
        GetWindowRect(w, &r);
        return r.bottom - r.top;
    }
    // Press on the handle of a band 5 pixels right of its left end, then move to (x, y).
    void Drag(HWND child, int toX, int toY, int keys = MK_LBUTTON)
    {
        RECT c = ChildRect(child);
        // The distance between pointer and band is kept during the drag, so a pointer at x puts
        // the child's left edge at x + 5: a drop at 400 gives 405.
        SendMessageA(bar.m_hWnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(c.left - 5, c.top + 5));
        // A failed ASSERT in a helper leaves only the helper; the test itself goes on.
        ASSERT_TRUE(bar.IsDragging());
        SendMessageA(bar.m_hWnd, WM_MOUSEMOVE, keys, MAKELPARAM(toX, toY));
    }
    void Release(int x, int y) { SendMessageA(bar.m_hWnd, WM_LBUTTONUP, 0, MAKELPARAM(x, y)); }
};

// Takes the child's left and top, not the band's. The height is checked against the fixed
// KREBAR_CHILD_H, whatever height the band was added with.
void ExpectAt(HWND child, HWND parent, int left, int top, int width)
{
    RECT r;
    GetWindowRect(child, &r);
    MapWindowPoints(HWND_DESKTOP, parent, (POINT*)&r, 2);
    EXPECT_EQ(r.left, left);
    EXPECT_EQ(r.top, top);
    EXPECT_EQ(r.right - r.left, width);
    EXPECT_EQ(r.bottom - r.top, KREBAR_CHILD_H);
}

TEST_F(Rebar, BandsGoInARowBehindEachOthersHandles)
{
    Make(bar);
    EXPECT_EQ(Height(bar.m_hWnd), 27);
    HWND a = Band(bar, "alpha", 100);
    HWND b = Band(bar, "beta", 80);
    ExpectAt(a, bar.m_hWnd, 10, 2, 100);
    // A new band follows the last child directly: 10 + 100 + 10 for the handle = 120.
    ExpectAt(b, bar.m_hWnd, 120, 2, 80);
    EXPECT_TRUE(IsWindowVisible(b));
    EXPECT_TRUE(GetWindowLongPtrA(a, GWL_STYLE) & WS_CLIPCHILDREN);
    ASSERT_EQ(bar.GetBandCount(), 2u);
    EXPECT_STREQ(bar.GetBand(0)->name, "alpha");
    EXPECT_STREQ(bar.GetBand(1)->name, "beta");
    EXPECT_EQ(bar.GetBand(1)->info.lParam, 80);
    EXPECT_EQ(bar.GetBand(1)->info.cxMinChild, 80u);
    // The kept copy has no structure size; code handing it to a system rebar would have to set
    // cbSize first.
    EXPECT_EQ(bar.GetBand(1)->info.cbSize, 0u);
    RECT band = bar.GetPosBand(bar.GetBand(0));
    EXPECT_EQ(band.left, 0);
    EXPECT_EQ(band.top, 0);
    // 10 for the handle, 100 for the child and 4 behind it; above and below the child there are 2
    // pixels each.
    EXPECT_EQ(band.right, 114);
    EXPECT_EQ(band.bottom, 26);
}

// Plug-ins count the bands and move theirs to a place in the list, as in a system rebar; the
// bands stay where they are shown.
TEST_F(Rebar, CountsAndMovesBandsInItsList)
{
    Make(bar);
    EXPECT_EQ(SendMessageA(bar.m_hWnd, RB_GETBANDCOUNT, 0, 0), 0);
    HWND a = Band(bar, "alpha", 100);
    Band(bar, "beta", 80);
    Band(bar, "gamma", 60);
    EXPECT_EQ(SendMessageA(bar.m_hWnd, RB_GETBANDCOUNT, 0, 0), 3);
    struct Case {
        WPARAM from;
        LPARAM to;
        LRESULT answer;
        const char* order;
    } cases[] = {
        {2, 1, 1, "alpha beta gamma -> alpha gamma beta"},
        {0, 2, 1, "-> gamma beta alpha"},
        {1, 1, 1, "-> unchanged"},
        {3, 0, 0, "past the last: refused"},
        {0, 3, 0, "past the last: refused"},
    };
    // One row per case. The cases run on the same container, so each starts from the order the one
    // before it left: {0, 2} takes alpha out of alpha gamma beta and puts it last.
    const char* want[][3] = {{"alpha", "gamma", "beta"},
                             {"gamma", "beta", "alpha"},
                             {"gamma", "beta", "alpha"},
                             {"gamma", "beta", "alpha"},
                             {"gamma", "beta", "alpha"}};
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        SCOPED_TRACE(cases[i].order);
        EXPECT_EQ(SendMessageA(bar.m_hWnd, RB_MOVEBAND, cases[i].from, cases[i].to), cases[i].answer);
        for (unsigned long k = 0; k < 3; ++k)
            EXPECT_STREQ(bar.GetBand(k)->name, want[i][k]);
    }
    // alpha is now last in the list but still first on screen.
    ExpectAt(a, bar.m_hWnd, 10, 2, 100);
}

TEST_F(Rebar, LongBandNamesAreCutAndShortStructuresReadWithinTheirSize)
{
    Make(bar);
    std::string longName(60, 'n');
    HWND a = Band(bar, longName.c_str(), 50);
    // A name holds 39 characters; the rest is dropped.
    EXPECT_EQ(std::string(bar.GetBand(0)->name), std::string(39, 'n'));

    // An older caller's structure without the later fields: nothing past its size is read.
    struct {
        REBARBANDINFOA info;
        unsigned char poison[64];
    } old;
    // Fills everything with 0xCC, so a field read without its mask bit or beyond cbSize shows up
    // as garbage instead of a harmless zero.
    memset(&old, 0xCC, sizeof old);
    old.info.cbSize = REBARBANDINFOA_V3_SIZE;
    // Without RBBIM_TEXT the text pointer must not be followed: it holds 0xCC bytes. The height
    // comes under RBBIM_CHILDSIZE but is left as garbage too, and the child still gets the fixed
    // height.
    old.info.fMask = RBBIM_CHILD | RBBIM_CHILDSIZE;
    HWND b = CreateWindowExA(0, "STATIC", "", WS_CHILD, 0, 0, 5, 5, bar.m_hWnd, nullptr, Exe(), nullptr);
    old.info.hwndChild = b;
    old.info.cxMinChild = 40;
    EXPECT_EQ(SendMessageA(bar.m_hWnd, RB_INSERTBANDA, (WPARAM)-1, (LPARAM)&old.info), 1);
    ASSERT_EQ(bar.GetBandCount(), 2u);
    // lParam lies behind the V3 size, so the band gets 0, not the poison.
    EXPECT_EQ(bar.GetBand(1)->info.lParam, 0);
    EXPECT_EQ(bar.GetBand(1)->name[0], 0);
    // Behind the first band: 10 + 50 + 10 = 70.
    ExpectAt(b, bar.m_hWnd, 70, 2, 40);
    (void)a;
}

TEST_F(Rebar, LayoutComesBackFromTheIniFile)
{
    KReBarPos main = {{0, 0, 600, 52}, 1};
    KReBarPos beta = {{300, 27, 380, 49}, 1};
    ASSERT_TRUE(WritePrivateProfileStructA("ReBarMain", "main", &main, sizeof main, ini.c_str()));
    // A band's entry holds the child's rectangle within the container, here in the second row;
    // alpha gets no entry and goes to the default place.
    ASSERT_TRUE(WritePrivateProfileStructA("ReBarMain", "beta", &beta, sizeof beta, ini.c_str()));
    Make(bar);
    EXPECT_EQ(Height(bar.m_hWnd), 52);
    HWND a = Band(bar, "alpha", 100);
    HWND b = Band(bar, "beta", 80);
    ExpectAt(a, bar.m_hWnd, 10, 2, 100);
    ExpectAt(b, bar.m_hWnd, 300, 27, 80);

    // A move saves the layout; a new container on the same file puts the bands back there.
    Drag(a, 400, 10);
    Release(400, 10);
    RECT moved = ChildRect(a);
    EXPECT_EQ(moved.left, 405);
    TestReBar again;
    Make(again);
    HWND a2 = Band(again, "alpha", 100);
    HWND b2 = Band(again, "beta", 80);
    ExpectAt(a2, again.m_hWnd, 405, 2, 100);
    ExpectAt(b2, again.m_hWnd, 300, 27, 80);
    KReBarPos saved;
    ASSERT_TRUE(GetPrivateProfileStructA("ReBarMain", "main", &saved, sizeof saved, ini.c_str()));
    EXPECT_EQ(saved.flags, 1u);
    RECT screen;
    GetWindowRect(bar.m_hWnd, &screen);
    // Unlike the band entries, main is saved in screen coordinates.
    EXPECT_TRUE(EqualRect(&saved.rect, &screen));
    // This object ends with the test body, before TearDown, so its window has to be destroyed
    // here.
    DestroyWindow(again.m_hWnd);
}

TEST_F(Rebar, DropOnAHandlePushesTheRowRightUnlessItWouldPassTheEdge)
{
    struct Case {
        int width;
        bool moves;
    } cases[] = {{600, true}, {380, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        // The first case saves its layout; left in place, it would decide where the second case's
        // bands start.
        DeleteFileA(ini.c_str());
        TestReBar r;
        Make(r, c.width);
        HWND a = Band(r, "a", 100);  // 10
        HWND b = Band(r, "b", 80);   // 120
        HWND d = Band(r, "d", 60);   // 210
        ExpectAt(d, r.m_hWnd, 210, 2, 60);
        // Grab a's handle 5 pixels in and drop its left edge 2 pixels into b's handle.
        SendMessageA(r.m_hWnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 10));
        // The pointer holds the band 5 pixels in, so its left edge comes to 112, while b's handle
        // starts at 110.
        SendMessageA(r.m_hWnd, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(117, 10));
        SendMessageA(r.m_hWnd, WM_LBUTTONUP, 0, MAKELPARAM(117, 10));
        if (c.moves) {
            // a takes b's place at 120, and each band behind is pushed past the full width of the
            // one before: 120 + 100 + 4 + 10 = 234, then 234 + 80 + 14 = 328.
            ExpectAt(a, r.m_hWnd, 120, 2, 100);
            ExpectAt(b, r.m_hWnd, 234, 2, 80);
            ExpectAt(d, r.m_hWnd, 328, 2, 60);
            KReBarPos saved;
            ASSERT_TRUE(GetPrivateProfileStructA("ReBarMain", "d", &saved, sizeof saved, ini.c_str()));
            // Bands that were only pushed are saved too, not just the dragged one.
            EXPECT_EQ(saved.rect.left, 328);
        } else {
            // Here d would end at 328 + 60 = 388, beyond 380, so the whole drop is refused and
            // even a returns to its old place.
            ExpectAt(a, r.m_hWnd, 10, 2, 100);
            ExpectAt(b, r.m_hWnd, 120, 2, 80);
            ExpectAt(d, r.m_hWnd, 210, 2, 60);
        }
        DestroyWindow(r.m_hWnd);
    }
}

TEST_F(Rebar, OverlapFromTheLeftPushesTheBandAhead)
{
    Make(bar);
    HWND a = Band(bar, "a", 100);  // 10
    HWND b = Band(bar, "b", 80);   // 120
    // a moves right by 30: its band now covers b's left end, which is pushed behind a.
    Drag(a, 35, 10);
    ExpectAt(a, bar.m_hWnd, 40, 2, 100);
    // a's band now ends at 40 + 100 + 4 = 144, and b's handle takes the next 10 pixels. The push
    // happens during the move, before the button is released.
    ExpectAt(b, bar.m_hWnd, 154, 2, 80);
    Release(35, 10);
}

TEST_F(Rebar, DraggingDownOpensARowAndLeavingItClosesItTellingTheOwner)
{
    Make(bar);
    HWND a = Band(bar, "a", 100);
    HWND b = Band(bar, "b", 80);
    // Drops the size messages from the set-up, so the count below covers the drag alone.
    owner.sizes.clear();
    Drag(b, 115, 40);
    Release(115, 40);
    ExpectAt(b, bar.m_hWnd, 120, 27, 80);
    // The second row's child starts at 27, is 22 high and has 2 pixels below it.
    EXPECT_EQ(Height(bar.m_hWnd), 51);
    ASSERT_EQ(owner.Notices(), 1);
    for (auto& s : owner.sizes)
        if (s.first == -3) {
            // The notice carries the owner's own unchanged size, not the container's new height.
            EXPECT_EQ(s.second.cx, 600);
            EXPECT_EQ(s.second.cy, 200);
        }
    // Back up, clear of a: the container shrinks to the one row again.
    Drag(b, 145, 5);
    Release(145, 5);
    ExpectAt(b, bar.m_hWnd, 150, 2, 80);
    EXPECT_EQ(Height(bar.m_hWnd), 26);
    // The count runs on from the first drag: one notice for opening the row, one for closing it.
    EXPECT_EQ(owner.Notices(), 2);
    ExpectAt(a, bar.m_hWnd, 10, 2, 100);
}

TEST_F(Rebar, BandAloneInItsRowStaysInIt)
{
    Make(bar);
    HWND a = Band(bar, "a", 100);
    // The handle was pressed at x = 5, so this is a purely vertical move, and it would leave an
    // empty row behind.
    Drag(a, 5, 60);
    Release(5, 60);
    ExpectAt(a, bar.m_hWnd, 10, 2, 100);
}

TEST_F(Rebar, AnyOtherKeyStateEndsTheDrag)
{
    Make(bar);
    HWND a = Band(bar, "a", 100);
    // Only the left button alone keeps a drag going. Every round starts a new drag on the same
    // band, which works because the ended one left it at 10.
    for (int keys : {MK_LBUTTON | MK_SHIFT, MK_LBUTTON | MK_CONTROL, 0, MK_RBUTTON}) {
        SCOPED_TRACE(keys);
        Drag(a, 200, 10, keys);
        EXPECT_FALSE(bar.IsDragging());
        EXPECT_NE(GetCapture(), bar.m_hWnd);
        ExpectAt(a, bar.m_hWnd, 10, 2, 100);
        // Further moves do nothing once the drag is over.
        SendMessageA(bar.m_hWnd, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(300, 10));
        ExpectAt(a, bar.m_hWnd, 10, 2, 100);
    }
}

TEST_F(Rebar, LeavingThroughTheBottomGrowsByARowOnlyWithCompany)
{
    Make(bar);
    HWND a = Band(bar, "a", 100);
    RECT w;
    GetWindowRect(bar.m_hWnd, &w);
    SendMessageA(bar.m_hWnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 10));
    // WM_MOUSELEAVE carries no position, so the real cursor has to be put where the container will
    // look for it.
    SetCursorPos(w.left + 50, w.bottom + 5);
    SendMessageA(bar.m_hWnd, WM_MOUSELEAVE, 0, 0);
    EXPECT_EQ(Height(bar.m_hWnd), 27);  // alone in its row
    EXPECT_TRUE(bar.IsDragging());

    Band(bar, "b", 80);
    owner.sizes.clear();
    // The cursor is still below the bottom edge; the only difference is the second band in the
    // row. The container grows by its height of 27 to 54.
    SendMessageA(bar.m_hWnd, WM_MOUSELEAVE, 0, 0);
    EXPECT_EQ(Height(bar.m_hWnd), 54);
    EXPECT_EQ(owner.Notices(), 1);
    EXPECT_TRUE(bar.IsDragging());

    // Out through the side: the drag is over.
    SetCursorPos(w.right + 20, w.top + 5);
    SendMessageA(bar.m_hWnd, WM_MOUSELEAVE, 0, 0);
    EXPECT_FALSE(bar.IsDragging());
    ExpectAt(a, bar.m_hWnd, 10, 2, 100);
}

TEST_F(Rebar, CommandsOfTheBandsGoToTheOwner)
{
    Make(bar);
    EXPECT_EQ(SendMessageA(bar.m_hWnd, WM_COMMAND, MAKEWPARAM(2008, BN_CLICKED), 0), 77);
    ASSERT_EQ(owner.commands.size(), 1u);
    EXPECT_EQ(owner.commands[0], MAKEWPARAM(2008, BN_CLICKED));
}

TEST_F(Rebar, HandlesAreDrawnWithStripAndGrip)
{
    // One bitmap found is enough to skip, since the colours below belong to drawing without them.
    if (!SkinMissing("tlbarbk.bmp") || !SkinMissing("mmenubk.bmp"))
        GTEST_SKIP() << "skin bitmaps present";
    Make(bar);
    HWND a = Band(bar, "a", 100);
    RECT c = ChildRect(a);
    HBITMAP bmp;
    HDC mem = bar.DrawInMem(&bmp);
    ASSERT_NE(mem, nullptr);
    COLORREF strip = RGB(0xD2, 0xD2, 0xD2), grip = RGB(0xA0, 0xA0, 0xA0);
    // Samples the handle 4 pixels from the band's left edge: grip pixels at 2 and 18 below the
    // child's top, strip colour between them at 3 and beyond the grip's end at 20.
    EXPECT_EQ(GetPixel(mem, c.left - 6, c.top + 2), grip);
    EXPECT_EQ(GetPixel(mem, c.left - 6, c.top + 18), grip);
    EXPECT_EQ(GetPixel(mem, c.left - 6, c.top + 3), strip);
    EXPECT_EQ(GetPixel(mem, c.left - 6, c.top + 20), strip);
    EXPECT_EQ(GetPixel(mem, c.left - 2, c.top + 2), strip);
    // The outline along the top of the band, and the background beyond the band.
    EXPECT_EQ(GetPixel(mem, c.left + 50, c.top - 1), strip);
    // The band ends at 114, so x = 400 is plain container background.
    EXPECT_EQ(GetPixel(mem, 400, 10), GetSysColor(COLOR_BTNFACE));
    // The device context goes first because a bitmap still selected into one cannot be deleted.
    DeleteDC(mem);
    DeleteObject(bmp);
}

TEST(ReBarMainWrapper, SavedListWithoutAWindowIsEmpty)
{
    tolvatest::ProgramFolder folder;
    std::string ini = folder / "bars.ini";
    ReBarMain bars;
    bars.SavePosition((char*)ini.c_str());
    // Starts with values that differ from the expected zeros, so a read that left them alone would
    // be noticed.
    unsigned long count = 99;
    RECT r = {1, 1, 1, 1};
    ASSERT_TRUE(GetPrivateProfileStructA("ReBarMain", "count", &count, sizeof count, ini.c_str()));
    ASSERT_TRUE(GetPrivateProfileStructA("ReBarMain", "mainrect", &r, sizeof r, ini.c_str()));
    EXPECT_EQ(count, 0u);
    EXPECT_TRUE(IsRectEmpty(&r));
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.right, 0);
}

TEST(ReBarMainWrapper, BandsAreSavedAndToolbarSeparatorsRepainted)
{
    tolvatest::ProgramFolder folder;
    std::string ini = folder / "bars.ini";
    HWND host = wndtest::VisibleHost();
    ReBarMain bars;
    ASSERT_EQ(bars.Create(Exe(), host), 1);
    HWND tb = CreateWindowExA(0, TOOLBARCLASSNAMEA, "", WS_CHILD | TBSTYLE_FLAT | CCS_NORESIZE |
                              CCS_NODIVIDER, 0, 0, 200, 22, bars.m_hWnd, nullptr, Exe(), nullptr);
    ASSERT_NE(tb, nullptr);
    // The toolbar must know the structure's size before buttons are added to it.
    SendMessageA(tb, TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON), 0);
    TBBUTTON buttons[3];
    memset(buttons, 0, sizeof buttons);
    buttons[0].idCommand = 1;
    buttons[0].fsState = TBSTATE_ENABLED;
    buttons[0].iBitmap = I_IMAGENONE;
    // The separator is button 1, which the item rectangle below asks for.
    buttons[1].fsStyle = BTNS_SEP;
    buttons[2].idCommand = 2;
    buttons[2].fsState = TBSTATE_ENABLED;
    buttons[2].iBitmap = I_IMAGENONE;
    SendMessageA(tb, TB_ADDBUTTONSA, 3, (LPARAM)buttons);
    bars.AddToolBar(tb);
    EXPECT_EQ(SendMessageA(bars.m_hWnd, RB_GETBANDCOUNT, 0, 0), 1);

    bars.SavePosition((char*)ini.c_str());
    unsigned long count = 0;
    RECT band = {0, 0, 0, 0};
    ASSERT_TRUE(GetPrivateProfileStructA("ReBarMain", "count", &count, sizeof count, ini.c_str()));
    EXPECT_EQ(count, 1u);
    // Bands are stored under their index, with the rectangle RB_GETRECT gives.
    ASSERT_TRUE(GetPrivateProfileStructA("ReBarMain", "0", &band, sizeof band, ini.c_str()));
    RECT expected;
    SendMessageA(bars.m_hWnd, RB_GETRECT, 0, (LPARAM)&expected);
    EXPECT_TRUE(EqualRect(&band, &expected));

    // The toolbar's notices: the first stage asks for the after-paint one, which redraws the
    // separator as a grey line on the face colour; other stages skip the default drawing.
    RECT sep;
    ASSERT_TRUE(SendMessageA(tb, TB_GETITEMRECT, 1, (LPARAM)&sep));
    // Red is none of the colours the separator is painted with, so pixels that were not touched
    // can be recognised.
    wndtest::MemBitmap mem(300, 40, RGB(255, 0, 0));
    NMTBCUSTOMDRAW cd;
    memset(&cd, 0, sizeof cd);
    // The notice is built by hand to make the wrapper paint into the memory bitmap, where the
    // pixels can be read.
    cd.nmcd.hdr.hwndFrom = tb;
    cd.nmcd.hdr.idFrom = 0;
    cd.nmcd.hdr.code = NM_CUSTOMDRAW;
    cd.nmcd.hdc = mem.dc();
    cd.nmcd.dwDrawStage = CDDS_PREPAINT;
    EXPECT_EQ(SendMessageA(bars.m_hWnd, WM_NOTIFY, 0, (LPARAM)&cd), CDRF_NOTIFYPOSTPAINT);
    cd.nmcd.dwDrawStage = CDDS_ITEMPREPAINT;
    EXPECT_EQ(bars.OnNotify(0, &cd.nmcd.hdr), CDRF_SKIPDEFAULT);
    cd.nmcd.dwDrawStage = CDDS_POSTPAINT;
    EXPECT_EQ(bars.OnNotify(0, &cd.nmcd.hdr), 0);
    int mid = (sep.left + sep.right) / 2;
    int y = (sep.top + sep.bottom) / 2;
    EXPECT_EQ(mem.Pixel(mid, y), RGB(0xAA, 0xAA, 0xAA));
    // Up to 2 pixels wide, the separator has no sure room for face colour beside its line.
    if (sep.right - sep.left > 2) {
        EXPECT_EQ(mem.Pixel(sep.left, y), GetSysColor(COLOR_BTNFACE));
    }
    // Nothing may be painted below the separator.
    EXPECT_EQ(mem.Pixel(mid, sep.bottom + 1), RGB(255, 0, 0));
    // Not a toolbar: left to the default processing.
    cd.nmcd.hdr.hwndFrom = host;
    cd.nmcd.dwDrawStage = CDDS_PREPAINT;
    // Zero is CDRF_DODEFAULT; the same stage from a toolbar was answered with
    // CDRF_NOTIFYPOSTPAINT.
    EXPECT_EQ(bars.OnNotify(0, &cd.nmcd.hdr), 0);
    DestroyWindow(tb);
    DestroyWindow(bars.m_hWnd);
}

}  // namespace
