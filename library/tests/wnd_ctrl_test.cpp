// The control base on real controls: wrapping, taking a control from another wrapper, giving it
// back, painting and the end of a control's life.
#include "kwndctrl.h"
#include "wnd_support.h"

#include "support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using wndtest::Rect;

namespace {

// Drives KWndCtrl through a subclass that records its notifications, and compares these, the
// window procedure installed in the control and the size of the wrapper table after each step. The
// suite shares one host window, while each test gets a fresh STATIC parent for its controls. Where
// it matters what reaches the control underneath, a window class that logs into g_seen stands in
// for a system control. The table and g_seen outlive a single test, so some tests compare with a
// count taken first, others need an empty table, and the log is cleared before the step under
// test.
HINSTANCE Exe() { return GetModuleHandleA(nullptr); }

class CtrlRecorder : public KWndCtrl {
public:
    std::vector<std::string> calls;
    // Zero leaves the painting to the control; any other value makes OnPaint fill the client area
    // and return that value.
    LRESULT paintResult = 0;

    void OnCreate() override { calls.push_back("OnCreate"); }
    void OnDestroy() override
    {
        calls.push_back("OnDestroy");
        KWndCtrl::OnDestroy();
    }
    void OnLButtonDown(int, POINT p) override
    {
        calls.push_back("OnLButtonDown " + std::to_string(p.x) + "," + std::to_string(p.y));
    }
    void OnRButtonDown(int, POINT) override { calls.push_back("OnRButtonDown"); }
    void OnSize(int, SIZE s) override
    {
        calls.push_back("OnSize " + std::to_string(s.cx) + "x" + std::to_string(s.cy));
    }
    LRESULT OnPaint() override
    {
        calls.push_back("OnPaint");
        // Returning before BeginPaint matters: BeginPaint validates the update region, and the
        // control behind the wrapper would then find nothing left to paint.
        if (!paintResult)
            return 0;
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(m_hWnd, &ps);
        RECT r;
        GetClientRect(m_hWnd, &r);
        HBRUSH b = CreateSolidBrush(RGB(0, 200, 0));
        FillRect(dc, &r, b);
        // FillRect does not select the brush into the DC, so it can be deleted before EndPaint.
        DeleteObject(b);
        EndPaint(m_hWnd, &ps);
        return paintResult;
    }
    // Counts entries equal to the whole string, so "OnSize" alone does not match "OnSize 120x40".
    int Count(const std::string& name) const
    {
        int n = 0;
        for (const std::string& c : calls)
            n += c == name;
        return n;
    }
};

// A window class of the test's own whose procedure notes the messages it receives.
std::vector<UINT> g_seen;
LRESULT CALLBACK NotingProc(HWND h, UINT m, WPARAM w, LPARAM l)
{
    g_seen.push_back(m);
    return DefWindowProcA(h, m, w, l);
}

// Registers the class on the first call only, because a second registration under the same name in
// one process fails; later calls just return the name.
const char* NotingClass()
{
    static bool done = false;
    if (!done) {
        WNDCLASSA wc = {};
        wc.lpfnWndProc = NotingProc;
        wc.hInstance = Exe();
        wc.lpszClassName = "ZorbTestNoting";
        wc.hbrBackground = (HBRUSH)GetStockObject(BLACK_BRUSH);
        RegisterClassA(&wc);
        done = true;
    }
    return "ZorbTestNoting";
}

// Tells only whether the message came since g_seen was last cleared, not how often or in what
// order.
bool Seen(UINT m)
{
    for (UINT s : g_seen)
        if (s == m)
            return true;
    return false;
}

class CtrlBase : public ::testing::Test {
protected:
    static void SetUpTestSuite() { host = new wndtest::OwnHost; }
    static void TearDownTestSuite()
    {
        delete host;
        host = nullptr;
    }
    void SetUp() override
    {
        parent = CreateWindowExA(0, "STATIC", "", WS_CHILD | WS_VISIBLE, 100, 100, 200, 150,
                                 host->hwnd(), nullptr, Exe(), nullptr);
        // A fatal failure in SetUp keeps the test body from running without a parent window.
        ASSERT_NE(parent, nullptr);
    }
    // Destroying the parent also destroys the child controls still in it.
    void TearDown() override { DestroyWindow(parent); }
    static wndtest::OwnHost* host;
    HWND parent = nullptr;
};
wndtest::OwnHost* CtrlBase::host = nullptr;

}  // namespace

TEST_F(CtrlBase, CreateWrapsAndForwardsToTheControl)
{
    int before = KWndCtrl::TableCount();
    CtrlRecorder c;
    ASSERT_EQ(c.Create(Exe(), parent, WS_CHILD | WS_VISIBLE, Rect(5, 5, 105, 30), "EDIT"), 1);
    EXPECT_EQ(c.Count("OnCreate"), 1);
    EXPECT_EQ(KWndCtrl::TableCount(), before + 1);
    EXPECT_EQ(GetWindowLongPtrA(c.m_hWnd, GWLP_WNDPROC), (LONG_PTR)KWndCtrl::WndProcT);
    // The wrapper answers KWM_GETATTACHED with the control's own procedure; an unwrapped edit
    // answers 0, as the attach test shows after Detach.
    EXPECT_EQ(SendMessageA(c.m_hWnd, KWM_GETATTACHED, 0, 0), (LRESULT)c.m_pCtrlProc);
    EXPECT_NE(c.m_pCtrlProc, nullptr);
    // The edit still does its own work behind the wrapper.
    SetWindowTextA(c.m_hWnd, "текст");
    char text[16];
    GetWindowTextA(c.m_hWnd, text, sizeof text);
    EXPECT_STREQ(text, "текст");
    // Drops what creation recorded, so that the list below can be compared as a whole.
    c.calls.clear();
    SendMessageA(c.m_hWnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(7, 9));
    // The recorder has no handler for the button-up, so it leaves no entry in the expected list.
    SendMessageA(c.m_hWnd, WM_LBUTTONUP, 0, MAKELPARAM(7, 9));
    SendMessageA(c.m_hWnd, WM_RBUTTONDOWN, 0, MAKELPARAM(7, 9));
    // The position stays and the size goes from 100 x 25 to 120 x 40, which gives the single
    // OnSize entry.
    MoveWindow(c.m_hWnd, 5, 5, 120, 40, FALSE);
    std::vector<std::string> want = {"OnLButtonDown 7,9", "OnRButtonDown", "OnSize 120x40"};
    EXPECT_EQ(c.calls, want);
    EXPECT_EQ(c.Create(Exe(), parent, WS_CHILD, Rect(0, 0, 10, 10), "EDIT"), 0)
        << "a wrapper holds one control";
}

TEST_F(CtrlBase, CreateOfUnknownClassRegistersNothing)
{
    int before = KWndCtrl::TableCount();
    CtrlRecorder c;
    EXPECT_EQ(c.Create(Exe(), parent, WS_CHILD, Rect(0, 0, 10, 10), "NoSuchClassHere"), 0);
    EXPECT_EQ(KWndCtrl::TableCount(), before);
    EXPECT_EQ(c.m_hWnd, nullptr);
    // A null handle is refused in the same way, and the table still does not grow.
    EXPECT_EQ(c.Attach(nullptr), 0);
    EXPECT_EQ(KWndCtrl::TableCount(), before);
}

TEST_F(CtrlBase, AttachTakesTheControlFromItsWrapper)
{
    CtrlRecorder first, second;
    ASSERT_EQ(first.Create(Exe(), parent, WS_CHILD | WS_VISIBLE, Rect(5, 5, 105, 30), "EDIT"), 1);
    // The handle and procedure are saved now because the second wrapper's Attach clears both in
    // the first.
    HWND edit = first.m_hWnd;
    WNDPROC own = first.m_pCtrlProc;
    int count = KWndCtrl::TableCount();

    ASSERT_EQ(second.Attach(edit), 1);
    EXPECT_EQ(first.m_hWnd, nullptr);
    EXPECT_EQ(first.m_pCtrlProc, nullptr);
    EXPECT_EQ(first.Count("OnDestroy"), 1);
    EXPECT_EQ(second.m_hWnd, edit);
    EXPECT_EQ(second.m_pCtrlProc, own) << "never the wrapper's own procedure";
    EXPECT_EQ(second.m_hInst, (HINSTANCE)GetWindowLongPtrA(edit, GWLP_HINSTANCE));
    // One wrapper leaves the table as the other enters it, so the count stays the same.
    EXPECT_EQ(KWndCtrl::TableCount(), count) << "the control is wrapped once";

    first.calls.clear();
    second.calls.clear();
    SendMessageA(edit, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(3, 4));
    EXPECT_TRUE(first.calls.empty());
    ASSERT_EQ(second.calls.size(), 1u);
    EXPECT_EQ(second.calls[0], "OnLButtonDown 3,4");

    // Detach gives the control back to its own procedure.
    EXPECT_EQ(second.Detach(), edit);
    EXPECT_EQ(GetWindowLongPtrA(edit, GWLP_WNDPROC), (LONG_PTR)own);
    EXPECT_EQ(second.m_hWnd, nullptr);
    EXPECT_EQ(second.Count("OnDestroy"), 1);
    EXPECT_EQ(SendMessageA(edit, KWM_GETATTACHED, 0, 0), 0);
    EXPECT_EQ(KWndCtrl::TableCount(), count - 1);
    // With no control held, Detach has nothing to give back and returns null.
    EXPECT_EQ(second.Detach(), nullptr);
    // ... and it can be wrapped again.
    EXPECT_EQ(first.Attach(edit), 1);
    DestroyWindow(edit);
    EXPECT_EQ(first.m_hWnd, nullptr);
}

TEST_F(CtrlBase, TableReleasedWhenTheLastControlGoes)
{
    // Absolute counts are used here, so wrappers left by earlier tests would make this one fail at
    // once.
    ASSERT_EQ(KWndCtrl::TableCount(), 0);
    {
        // The inner block ends both wrappers' lives; the table must be freed with the second
        // removal, not merely emptied.
        CtrlRecorder a, b;
        ASSERT_EQ(a.Create(Exe(), parent, WS_CHILD, Rect(0, 0, 50, 20), "EDIT"), 1);
        ASSERT_EQ(b.Create(Exe(), parent, WS_CHILD, Rect(0, 30, 50, 50), "BUTTON"), 1);
        EXPECT_EQ(KWndCtrl::TableCount(), 2);
        EXPECT_NE(KWndCtrl::TableData(), nullptr);
    }
    EXPECT_EQ(KWndCtrl::TableCount(), 0);
    EXPECT_EQ(KWndCtrl::TableData(), nullptr);
}

TEST_F(CtrlBase, ControlStillSeesItsDestroy)
{
    g_seen.clear();
    HWND ctl = CreateWindowExA(0, NotingClass(), "", WS_CHILD | WS_VISIBLE, 0, 0, 40, 40, parent,
                               nullptr, Exe(), nullptr);
    ASSERT_NE(ctl, nullptr);
    CtrlRecorder c;
    ASSERT_EQ(c.Attach(ctl), 1);
    // Creating and attaching also send messages; clearing here leaves only those caused by
    // DestroyWindow.
    g_seen.clear();
    DestroyWindow(ctl);
    EXPECT_EQ(c.Count("OnDestroy"), 1);
    EXPECT_EQ(c.m_hWnd, nullptr);
    EXPECT_EQ(KWndCtrl::TableCount(), 0);
    // What the control keeps it frees at WM_DESTROY and WM_NCDESTROY: both must reach it.
    EXPECT_TRUE(Seen(WM_DESTROY));
    EXPECT_TRUE(Seen(WM_NCDESTROY));
}

TEST_F(CtrlBase, PaintGoesToTheControlUnlessTheWrapperPainted)
{
    HWND ctl = CreateWindowExA(0, NotingClass(), "", WS_CHILD | WS_VISIBLE, 10, 10, 40, 40,
                               parent, nullptr, Exe(), nullptr);
    CtrlRecorder c;
    ASSERT_EQ(c.Attach(ctl), 1);
    // Gets the parent's pending paint out of the way before the counted rounds.
    UpdateWindow(parent);
    struct Row {
        LRESULT result;
        bool controlPaints;
    } rows[] = {{0, true}, {1, false}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.result);
        c.paintResult = r.result;
        c.calls.clear();
        g_seen.clear();
        // UpdateWindow sends WM_PAINT only if there is an update region, so each round has to
        // create one.
        InvalidateRect(ctl, nullptr, FALSE);
        UpdateWindow(ctl);
        EXPECT_EQ(c.Count("OnPaint"), 1);
        EXPECT_EQ(Seen(WM_PAINT), r.controlPaints);
    }
    // A locked control neither paints nor lets the wrapper paint.
    c.LockPaint();
    c.calls.clear();
    g_seen.clear();
    // Sent directly rather than through UpdateWindow, so that the returned value can be checked
    // too.
    EXPECT_EQ(SendMessageA(ctl, WM_PAINT, 0, 0), 0);
    EXPECT_EQ(c.Count("OnPaint"), 0);
    EXPECT_FALSE(Seen(WM_PAINT));
    c.UnLockPaint();
    DestroyWindow(ctl);
}

TEST_F(CtrlBase, DestructorDestroysTheControl)
{
    HWND edit;
    {
        CtrlRecorder c;
        ASSERT_EQ(c.Create(Exe(), parent, WS_CHILD, Rect(0, 0, 50, 20), "EDIT"), 1);
        // The handle is copied out because the wrapper is gone by the time it is checked.
        edit = c.m_hWnd;
    }
    EXPECT_FALSE(IsWindow(edit));
    EXPECT_EQ(KWndCtrl::TableCount(), 0);
}
