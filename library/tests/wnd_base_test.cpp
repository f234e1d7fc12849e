// The window base on real windows: class numbering, creation failures, the window table, the
// paint lock and the decoding of messages into the handlers.
#include "kwnd.h"
#include "wnd_support.h"

#include "support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using wndtest::Call;
using wndtest::Rect;

namespace {

// Writes every overridden handler call into a list with its decoded arguments, so tests can check
// what a message turned into. OnDestroy, OnPaint and OnSetText go on to the base after recording,
// because the tests also check the base's effect; the other overrides replace the base handler.
class Recorder : public KWnd {
public:
    std::vector<Call> calls;
    // What OnCreate answers: 1 lets the creation go on, -1 makes it fail.
    int createResult = 1;
    LRESULT notifyResult = 0;

    // Arguments a handler does not have stay 0, so a test can compare all four fields for any
    // message.
    void Add(const char* name, long long a = 0, long long b = 0, long long c = 0, long long d = 0)
    {
        calls.push_back(Call{name, a, b, c, d});
    }
    int Count(const std::string& name) const
    {
        int n = 0;
        for (const Call& c : calls)
            n += c.name == name;
        return n;
    }

    int OnCreate(CREATESTRUCTA* cs) override
    {
        // Field a holds the creation parameter as a number, b and c the width and height.
        Add("OnCreate", (LONG_PTR)cs->lpCreateParams, cs->cx, cs->cy);
        return createResult;
    }
    void OnCommand(unsigned short code, unsigned short id, HWND ctl) override
    {
        Add("OnCommand", code, id, (LONG_PTR)ctl);
    }
    void OnDestroy() override
    {
        Add("OnDestroy");
        KWnd::OnDestroy();
    }
    void OnLButtonDown(int k, POINT p) override { Add("OnLButtonDown", k, p.x, p.y); }
    void OnLButtonUp(int k, POINT p) override { Add("OnLButtonUp", k, p.x, p.y); }
    void OnMouseHover(int k, POINT p) override { Add("OnMouseHover", k, p.x, p.y); }
    void OnMouseLeave() override { Add("OnMouseLeave"); }
    void OnMouseMove(int k, POINT p) override { Add("OnMouseMove", k, p.x, p.y); }
    void OnMouseWheel(int k, int delta, POINT p) override { Add("OnMouseWheel", k, delta, p.x, p.y); }
    void OnMoving(RECT* r) override { Add("OnMoving", r->left, r->top, r->right, r->bottom); }
    void OnMove(POINT p) override { Add("OnMove", p.x, p.y); }
    LRESULT OnNotify(int id, NMHDR* h) override
    {
        // The code is unsigned, so -12 is recorded as 4294967284; the expected value has to be
        // cast to UINT in the same way.
        Add("OnNotify", id, h->code, (LONG_PTR)h->hwndFrom);
        return notifyResult;
    }
    void OnPaint() override
    {
        Add("OnPaint");
        // The base validates the window. Without it the update region would remain and WM_PAINT
        // would keep coming.
        KWnd::OnPaint();
    }
    void OnRButtonDown(int k, POINT p) override { Add("OnRButtonDown", k, p.x, p.y); }
    void OnRButtonUp(int k, POINT p) override { Add("OnRButtonUp", k, p.x, p.y); }
    void OnSetFocus(HWND prev) override { Add("OnSetFocus", (LONG_PTR)prev); }
    int OnSetText(char* text) override
    {
        // A null text is recorded as length -1. The first byte is taken as unsigned, so a Cyrillic
        // letter gives 0xCA and not a negative number.
        Add("OnSetText", text ? (long long)strlen(text) : -1, text ? (unsigned char)text[0] : 0);
        return KWnd::OnSetText(text);
    }
    void OnShowWindow(int shown, unsigned long status) override
    {
        Add("OnShowWindow", shown, status);
    }
    void OnSize(int type, SIZE s) override { Add("OnSize", type, s.cx, s.cy); }
    void OnTimer(UINT_PTR id, void* proc) override { Add("OnTimer", (long long)id, (LONG_PTR)proc); }
};

HINSTANCE Exe() { return GetModuleHandleA(nullptr); }

// Only its address is used, to see that OnTimer receives it. SendMessage goes straight to the
// window procedure, while DispatchMessage would call the function instead.
void CALLBACK NoTimer(HWND, UINT, UINT_PTR, DWORD) {}

// Tells whether this module has a class "KWnd" plus the number registered. The longest name is 4
// letters, 10 digits and the terminator, 15 bytes of the 20.
bool ClassTaken(unsigned n)
{
    char name[20];
    snprintf(name, sizeof name, "KWnd%u", n);
    WNDCLASSA wc;
    return GetClassInfoA(Exe(), name, &wc) != 0;
}

}  // namespace

TEST(WndBase, SameNumberGetsLowestFreeNumber)
{
    // Found before the first Create, since classes from earlier tests may still be registered:
    // with KWnd1 and KWnd2 taken the result is 3.
    unsigned lowest = 1;
    while (ClassTaken(lowest))
        lowest++;
    Recorder a, b;
    ASSERT_EQ(a.Create(Exe(), nullptr, WS_POPUP, Rect(0, 0, 50, 40), 4711, 0), 1);
    // The number 4711 is now in use by the first object, so the second must fall back to the
    // lowest free one instead of failing.
    ASSERT_EQ(b.Create(Exe(), nullptr, WS_POPUP, Rect(0, 0, 50, 40), 4711, 0), 1);
    EXPECT_STREQ(a.m_szClass, "KWnd4711");
    EXPECT_EQ(a.m_nClass, 4711u);
    EXPECT_EQ(b.m_szClass, "KWnd" + std::to_string(lowest));
    EXPECT_EQ(b.m_nClass, lowest);
    char cls[32];
    // Asks the system as well, so that the name in the object is known to be the class the window
    // really has.
    GetClassNameA(b.m_hWnd, cls, sizeof cls);
    EXPECT_STREQ(cls, b.m_szClass);
    // The creation parameter is the object itself, and the window text the object's.
    ASSERT_GE(a.Count("OnCreate"), 1);
    // The first recorded call is OnCreate: a is the creation parameter, b the width of 50.
    EXPECT_EQ(a.calls[0].a, (LONG_PTR)&a);
    EXPECT_EQ(a.calls[0].b, 50);
    char text[32];
    GetWindowTextA(a.m_hWnd, text, sizeof text);
    EXPECT_STREQ(text, "Zorb");
    EXPECT_EQ(a.Create(Exe(), nullptr, WS_POPUP, Rect(0, 0, 50, 40), 4711, 0), 0)
        << "an object with a window refuses a second one";
}

TEST(WndBase, OnCreateMinusOneFailsCreation)
{
    // Counts are compared with this starting value, so windows left by other tests do not matter
    // here.
    int before = KWnd::TableCount();
    Recorder w;
    w.createResult = -1;
    EXPECT_EQ(w.Create(Exe(), nullptr, WS_POPUP, Rect(0, 0, 30, 30), 0, 0), 0);
    EXPECT_EQ(w.m_hWnd, nullptr);
    EXPECT_EQ(w.Count("OnCreate"), 1);
    EXPECT_EQ(KWnd::TableCount(), before);
    // Nothing is left behind that would catch the next window of the object.
    w.createResult = 1;
    // The same object is used again: a failed creation must leave it able to get a window.
    ASSERT_EQ(w.Create(Exe(), nullptr, WS_POPUP, Rect(0, 0, 30, 30), 0, 0), 1);
    EXPECT_EQ(KWnd::TableCount(), before + 1);
    DestroyWindow(w.m_hWnd);
    EXPECT_EQ(KWnd::TableCount(), before);
}

TEST(WndBase, FailedCreationLeavesNoPendingPair)
{
    int before = KWnd::TableCount();
    Recorder w;
    // A child without a parent is refused before the window receives any message.
    EXPECT_EQ(w.Create(Exe(), nullptr, WS_CHILD, Rect(0, 0, 30, 30), 0, 0), 0);
    EXPECT_EQ(w.Count("OnCreate"), 0);
    // No message arrived that could have tidied up, so Create itself must have removed what it
    // noted for the coming window. The loop then looks for this object in the entries that remain.
    EXPECT_EQ(KWnd::TableCount(), before);
    for (int i = 0; i < KWnd::TableCount(); i++)
        EXPECT_NE(KWnd::TableData()[i].pWnd, &w);
}

TEST(WndBase, TableReleasedAfterLastWindow)
{
    // This test needs absolute counts, so it stops at once if any window is still in the table.
    ASSERT_EQ(KWnd::TableCount(), 0) << "an earlier test left a window";
    EXPECT_EQ(KWnd::TableData(), nullptr);
    {
        Recorder a, b;
        ASSERT_EQ(a.Create(Exe(), nullptr, WS_POPUP, Rect(0, 0, 30, 30), 0, 0), 1);
        ASSERT_EQ(b.Create(Exe(), nullptr, WS_POPUP, Rect(0, 0, 30, 30), 0, 0), 1);
        ASSERT_EQ(KWnd::TableCount(), 2);
        // Entries stand in order of creation.
        EXPECT_EQ(KWnd::TableData()[0].hWnd, a.m_hWnd);
        EXPECT_EQ(KWnd::TableData()[1].pWnd, &b);
        DestroyWindow(a.m_hWnd);
        EXPECT_EQ(a.m_hWnd, nullptr);
        EXPECT_EQ(a.Count("OnDestroy"), 1);
        ASSERT_EQ(KWnd::TableCount(), 1);
        // With the first entry gone, the second object has moved up to index 0; an index into the
        // table is not stable across a destroyed window.
        EXPECT_EQ(KWnd::TableData()[0].pWnd, &b);
        DestroyWindow(b.m_hWnd);
        EXPECT_EQ(KWnd::TableCount(), 0);
        EXPECT_EQ(KWnd::TableData(), nullptr);
        // The next window builds the table again, and an object can have a new window.
        ASSERT_EQ(a.Create(Exe(), nullptr, WS_POPUP, Rect(0, 0, 30, 30), 0, 0), 1);
        EXPECT_NE(KWnd::TableData(), nullptr);
    }
    // The destructor destroys the window that is left.
    EXPECT_EQ(KWnd::TableCount(), 0);
    EXPECT_EQ(KWnd::TableData(), nullptr);
}

TEST(WndBase, DestructorTakesObjectOutOfTable)
{
    // On the heap, so that the destructor runs at a chosen moment while the window is still alive.
    Recorder* w = new Recorder;
    ASSERT_EQ(w->Create(Exe(), nullptr, WS_POPUP, Rect(0, 0, 30, 30), 0, 0), 1);
    HWND hwnd = w->m_hWnd;
    // A derived class that gave up its handle leaves a live window behind its object.
    w->m_hWnd = nullptr;
    // Taken after the handle was cleared: the entry is still in the table, and the destructor has
    // to find it by object, not by handle.
    int before = KWnd::TableCount();
    delete w;
    EXPECT_EQ(KWnd::TableCount(), before - 1);
    ASSERT_TRUE(IsWindow(hwnd));
    // The window now only meets the default procedure.
    EXPECT_EQ(SendMessageA(hwnd, WM_SETTEXT, 0, (LPARAM)"after"), TRUE);
    char text[16];
    GetWindowTextA(hwnd, text, sizeof text);
    EXPECT_STREQ(text, "after");
    DestroyWindow(hwnd);
    char cls[32];
    // A length of 0 shows that the handle no longer names a window.
    EXPECT_EQ(GetClassNameA(hwnd, cls, sizeof cls), 0);
}

TEST(WndBase, PaintLockGivesNoOnPaint)
{
    Recorder w;
    wndtest::OwnHost host;
    ASSERT_EQ(w.Create(Exe(), host.hwnd(), WS_CHILD | WS_VISIBLE, Rect(20, 20, 120, 100), 0, 0), 1);
    // Waits for the first paint, so that painting from the creation is not counted later.
    ASSERT_TRUE(tolvatest::WaitFor([&] { return w.Count("OnPaint") > 0; }));
    w.calls.clear();

    w.LockPaint();
    EXPECT_TRUE(w.m_bPaintLock);
    // The answer tells the cases apart: 0 while the lock is on, 1 further down when the paint was
    // handled.
    EXPECT_EQ(SendMessageA(w.m_hWnd, WM_PAINT, 0, 0), 0);
    EXPECT_EQ(w.Count("OnPaint"), 0);

    w.UnLockPaint();
    // Gives the window an update region, since UpdateWindow sends WM_PAINT only if there is one.
    // It sends it directly, so the count can be checked on the next line.
    InvalidateRect(w.m_hWnd, nullptr, TRUE);
    UpdateWindow(w.m_hWnd);
    EXPECT_EQ(w.Count("OnPaint"), 1);
    EXPECT_EQ(SendMessageA(w.m_hWnd, WM_PAINT, 0, 0), 1);
    RECT update;
    EXPECT_FALSE(GetUpdateRect(w.m_hWnd, &update, FALSE)) << "the base paint validates";
}

TEST(WndBase, MessagesReachTheirHandlers)
{
    Recorder w;
    ASSERT_EQ(w.Create(Exe(), nullptr, WS_POPUP, Rect(0, 0, 80, 60), 0, 0), 1);
    HWND h = w.m_hWnd;
    RECT moving = {1, 2, 3, 4};
    NMHDR nm = {h, 31, (UINT)-12};
    // One message with its parameters and the single call it must become. Negative coordinates
    // check that the 16-bit halves are sign-extended: MAKELPARAM(-5, 7) must arrive as -5, not
    // 65531. The wheel row expects the delta -120 from the high word and the point exactly as it
    // was sent.
    struct Row {
        UINT msg;
        WPARAM wp;
        LPARAM lp;
        Call want;
    } rows[] = {
        {WM_MOVE, 0, MAKELPARAM(-5, 7), {"OnMove", -5, 7, 0, 0}},
        {WM_SIZE, SIZE_MAXIMIZED, MAKELPARAM(300, 200), {"OnSize", SIZE_MAXIMIZED, 300, 200, 0}},
        {WM_SETFOCUS, (WPARAM)h, 0, {"OnSetFocus", (LONG_PTR)h, 0, 0, 0}},
        {WM_SHOWWINDOW, 1, 0, {"OnShowWindow", 1, 0, 0, 0}},
        {WM_COMMAND, MAKEWPARAM(1001, 5), (LPARAM)h, {"OnCommand", 5, 1001, (LONG_PTR)h, 0}},
        {WM_TIMER, 77, (LPARAM)&NoTimer, {"OnTimer", 77, (LONG_PTR)&NoTimer, 0, 0}},
        {WM_MOUSEMOVE, MK_SHIFT, MAKELPARAM(10, 20), {"OnMouseMove", MK_SHIFT, 10, 20, 0}},
        {WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(-3, 4), {"OnLButtonDown", MK_LBUTTON, -3, 4, 0}},
        {WM_LBUTTONUP, 0, MAKELPARAM(6, -9), {"OnLButtonUp", 0, 6, -9, 0}},
        {WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(11, 12), {"OnRButtonDown", MK_RBUTTON, 11, 12, 0}},
        {WM_RBUTTONUP, MK_CONTROL, MAKELPARAM(13, 14), {"OnRButtonUp", MK_CONTROL, 13, 14, 0}},
        {WM_MOUSEWHEEL, MAKEWPARAM(MK_CONTROL, (WORD)-120), MAKELPARAM(500, 600),
         {"OnMouseWheel", MK_CONTROL, -120, 500, 600}},
        {WM_MOVING, 0, (LPARAM)&moving, {"OnMoving", 1, 2, 3, 4}},
        {WM_MOUSEHOVER, MK_LBUTTON, MAKELPARAM(7, 8), {"OnMouseHover", MK_LBUTTON, 7, 8, 0}},
        {WM_MOUSELEAVE, 0, 0, {"OnMouseLeave", 0, 0, 0, 0}},
        {WM_NOTIFY, 55, (LPARAM)&nm, {"OnNotify", 55, (UINT)-12, (LONG_PTR)h, 0}},
        {WM_SETTEXT, 0, (LPARAM)"Карта", {"OnSetText", 5, 0xCA, 0, 0}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.want.name);
        // Emptied for each row, so a size of 1 means this message reached one handler and no
        // other.
        w.calls.clear();
        SendMessageA(h, r.msg, r.wp, r.lp);
        ASSERT_EQ(w.calls.size(), 1u);
        const Call& got = w.calls[0];
        EXPECT_EQ(got.name, r.want.name);
        EXPECT_EQ(got.a, r.want.a);
        EXPECT_EQ(got.b, r.want.b);
        EXPECT_EQ(got.c, r.want.c);
        EXPECT_EQ(got.d, r.want.d);
    }
    char text[16];
    // WM_SETTEXT is the last row, so its text is still in the window: five letters of one byte
    // each.
    GetWindowTextA(h, text, sizeof text);
    EXPECT_STREQ(text, "Карта") << "the base OnSetText is the default handling";

    // WM_NOTIFY: zero goes on to the default procedure, anything else is the answer.
    w.notifyResult = 0;
    // The default procedure answers 0 too, so only the non-zero case below shows that the
    // handler's result is passed on.
    EXPECT_EQ(SendMessageA(h, WM_NOTIFY, 1, (LPARAM)&nm), 0);
    w.notifyResult = 0x5A5A;
    EXPECT_EQ(SendMessageA(h, WM_NOTIFY, 1, (LPARAM)&nm), 0x5A5A);
    // Messages outside the table reach no handler.
    w.calls.clear();
    // A private message and a key press stand for the messages without a handler.
    SendMessageA(h, WM_USER + 9, 1, 2);
    SendMessageA(h, WM_KEYDOWN, VK_DOWN, 0);
    EXPECT_TRUE(w.calls.empty());
    DestroyWindow(h);
    EXPECT_EQ(w.Count("OnDestroy"), 1);
}

TEST(WndBase, PlainLookLeavesFramesAndRedrawToTheSystem)
{
    // The look applies to the whole process, and the expectations below hold only while it is off.
    if (IsStyleCtrl(ZSTYLE_CUSTOM))
        GTEST_SKIP() << "the custom look is on in this process";
    Recorder w;
    ASSERT_EQ(w.Create(Exe(), nullptr, WS_POPUP | WS_VSCROLL, Rect(0, 0, 80, 60), 0, 0), 1);
    // Turning redraw off must leave the object's own flag alone; the system handles the message.
    // It is turned on again before the remaining checks.
    SendMessageA(w.m_hWnd, WM_SETREDRAW, FALSE, 0);
    EXPECT_FALSE(w.m_bRedrawOff);
    SendMessageA(w.m_hWnd, WM_SETREDRAW, TRUE, 0);
    EXPECT_EQ(w.RedrawScroll(), 0);
    w.calls.clear();
    SendMessageA(w.m_hWnd, WM_MOUSEMOVE, 0, MAKELPARAM(3, 4));
    ASSERT_EQ(w.calls.size(), 1u);
    EXPECT_EQ(w.calls[0].name, "OnMouseMove");
    // Even for a hit on the vertical scroll bar, which this window has, the answer is 0 in the
    // plain look.
    EXPECT_EQ(w.OnNcLButDown(HTVSCROLL, POINT{0, 0}), 0);
}
