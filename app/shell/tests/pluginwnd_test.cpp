/*
 * Checks the window that hosts a plug-in's window inside a frame, using real windows. Each test
 * makes a plug-in window with MakePlugin, has the fixture create a WCPlugin on a hidden frame, and
 * joins the two with Attach. PluginProc records the private messages that reach the plug-in, so a
 * test can check what the host passed on as well as the resulting parent, style, size and caption.
 */
#include "pluginwnd.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The plug-in's own window: a pop-up that records what the host tells it and answers the tab
// image query.
struct PluginWindow {
    HWND hwnd = 0;
    std::vector<std::pair<UINT, WPARAM>> got;
};

LRESULT CALLBACK PluginProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l)
{
    // Null while CreateWindowExA runs, because MakePlugin stores the pointer afterwards; creation
    // messages are therefore not recorded.
    PluginWindow* p = (PluginWindow*)GetWindowLongPtrA(hwnd, GWLP_USERDATA);
    // The WM_USER limit keeps ordinary window traffic out of the list, so got.back() is the last
    // private message.
    if (p && msg >= WM_USER)
        p->got.push_back({msg, w});
    if (msg == KWM_GETTABIMAGE)
        return 77;
    return DefWindowProcA(hwnd, msg, w, l);
}

HWND MakePlugin(PluginWindow* p, const char* caption)
{
    // A class name can be registered only once per module, and several tests in the process come
    // through here.
    static bool registered = false;
    if (!registered) {
        WNDCLASSA wc = {};
        wc.lpfnWndProc = PluginProc;
        wc.hInstance = GetModuleHandleA(NULL);
        wc.lpszClassName = "TestPluginWindow";
        RegisterClassA(&wc);
        registered = true;
    }
    // The caption and sizing border make the outer size larger than the client area, so a host
    // that used the wrong one would fail the size check.
    p->hwnd = CreateWindowExA(0, "TestPluginWindow", caption, WS_POPUP | WS_CAPTION | WS_THICKFRAME,
                              300, 200, 320, 240, NULL, NULL, GetModuleHandleA(NULL), NULL);
    SetWindowLongPtrA(p->hwnd, GWLP_USERDATA, (LONG_PTR)p);
    return p->hwnd;
}

std::string Text(HWND h)
{
    char buf[256] = "";
    GetWindowTextA(h, buf, sizeof(buf));
    return buf;
}

struct PluginWndHost : ::testing::Test {
    HWND frame = 0;
    void SetUp() override
    {
        frame = CreateWindowExA(0, "STATIC", "frame", WS_OVERLAPPED, 0, 0, 800, 600, NULL, NULL,
                                GetModuleHandleA(NULL), NULL);
    }
    void TearDown() override { DestroyWindow(frame); }
    bool MakeHost(WCPlugin& host)
    {
        // Starts away from 0, 0, so the position check in the first test passes only if the host
        // was moved.
        RECT r = {40, 30, 240, 180};
        return host.Create(GetModuleHandleA(NULL), frame, WS_CHILD | WS_VISIBLE | WS_CAPTION, r,
                           970, 0) != 0;
    }
};

TEST_F(PluginWndHost, APopUpBecomesTheHostsChild)
{
    PluginWindow p;
    ASSERT_TRUE(MakePlugin(&p, "Онлайн"));
    RECT outer;
    GetWindowRect(p.hwnd, &outer);
    WCPlugin host;
    ASSERT_TRUE(MakeHost(host));
    host.Attach(p.hwnd);
    EXPECT_EQ(p.hwnd, host.GetHosted());
    LONG_PTR style = GetWindowLongPtrA(p.hwnd, GWL_STYLE);
    EXPECT_TRUE(style & WS_CHILD);
    EXPECT_FALSE(style & WS_POPUP);
    EXPECT_EQ(host.m_hWnd, GetParent(p.hwnd));
    EXPECT_EQ("Онлайн", Text(host.m_hWnd));
    // the host's client area has the plug-in window's outer size, and the host sits at 0, 0
    RECT client;
    GetClientRect(host.m_hWnd, &client);
    // A client rectangle starts at 0, 0, so its right edge is its width: 320 for the window made
    // above.
    EXPECT_EQ(outer.right - outer.left, client.right);
    EXPECT_EQ(outer.bottom - outer.top, client.bottom);
    RECT hr;
    GetWindowRect(host.m_hWnd, &hr);
    POINT at = {hr.left, hr.top};
    ScreenToClient(frame, &at);
    EXPECT_EQ(0, at.x);
    EXPECT_EQ(0, at.y);
}

TEST_F(PluginWndHost, ResizingTheHostResizesThePluginWindow)
{
    PluginWindow p;
    MakePlugin(&p, "Окно");
    WCPlugin host;
    ASSERT_TRUE(MakeHost(host));
    host.Attach(p.hwnd);
    struct Row {
        int w, h;
    } rows[] = {{400, 300}, {150, 90}, {640, 480}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.w);
        // This sets the outer size; the caption takes part of it, so the expected size is read
        // back from the client area instead of taken from the row.
        SetWindowPos(host.m_hWnd, NULL, 0, 0, r.w, r.h, SWP_NOZORDER | SWP_NOMOVE);
        RECT client, pr;
        GetClientRect(host.m_hWnd, &client);
        GetWindowRect(p.hwnd, &pr);
        POINT at = {pr.left, pr.top};
        ScreenToClient(host.m_hWnd, &at);
        EXPECT_EQ(0, at.x);
        EXPECT_EQ(0, at.y);
        EXPECT_EQ(client.right, pr.right - pr.left);
        EXPECT_EQ(client.bottom, pr.bottom - pr.top);
    }
    // a plug-in that took its window elsewhere gets it back with the next size
    SetParent(p.hwnd, frame);
    // Must differ from the last row's 640 by 480, since an unchanged size sends no WM_SIZE.
    SetWindowPos(host.m_hWnd, NULL, 0, 0, 300, 200, SWP_NOZORDER | SWP_NOMOVE);
    EXPECT_EQ(host.m_hWnd, GetParent(p.hwnd));
}

TEST_F(PluginWndHost, CaptionAndTabImageThroughTheFrameMessages)
{
    PluginWindow p;
    MakePlugin(&p, "Старое");
    WCPlugin host;
    ASSERT_TRUE(MakeHost(host));
    host.Attach(p.hwnd);
    SendMessageA(host.m_hWnd, KWM_CHILDTEXT, 0, (LPARAM) "Новое имя");
    EXPECT_EQ("Новое имя", Text(host.m_hWnd));
    EXPECT_EQ("Старое", Text(p.hwnd));  // the plug-in's own text is not touched
    // 77 comes only from PluginProc, so getting it here shows the host forwarded the query and
    // returned the plug-in's answer.
    EXPECT_EQ(77, SendMessageA(host.m_hWnd, KWM_GETTABIMAGE, 5, 0));
    ASSERT_FALSE(p.got.empty());
    EXPECT_EQ((UINT)KWM_GETTABIMAGE, p.got.back().first);
    EXPECT_EQ(5u, p.got.back().second);
}

TEST_F(PluginWndHost, AttachedBeforeCreationTheHostAnnouncesItself)
{
    PluginWindow p;
    MakePlugin(&p, "Заранее");
    WCPlugin host;
    // The host has no window yet, so reparenting and copying the caption have to wait for Create.
    host.Attach(p.hwnd);
    ASSERT_TRUE(MakeHost(host));
    EXPECT_EQ(host.m_hWnd, GetParent(p.hwnd));
    bool told = false;
    // Searches the whole list, so other private messages may come before or after the
    // announcement, whose WPARAM carries the host's window handle.
    for (auto& m : p.got)
        told |= m.first == KWM_PLUGINHOSTED && (HWND)m.second == host.m_hWnd;
    EXPECT_TRUE(told);
    EXPECT_EQ("Заранее", Text(host.m_hWnd));
}

}  // namespace
