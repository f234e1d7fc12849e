/*
 * Makes a plug-in's top-level window the child of a document window and keeps the two the same
 * size. Attach may run before or after the host window exists: the handle is stored either way,
 * and OnCreate completes an early attach. Later size changes and tab image requests are passed to
 * the hosted window, after checking that it still exists.
 */
#include "pluginwnd.h"

WCPlugin::WCPlugin() : m_hPlugin(0) {}

void WCPlugin::Attach(HWND hosted)
{
    if (!hosted || !IsWindow(hosted))
        return;
    LONG_PTR style = GetWindowLongPtrA(hosted, GWL_STYLE);
    // SetParent leaves these styles alone, so the pop-up style must give way to the child style
    // before it.
    style &= ~(LONG_PTR)(WS_POPUP | WS_CHILD);
    SetWindowLongPtrA(hosted, GWL_STYLE, style | WS_CHILD);
    m_hPlugin = hosted;
    char text[256];
    GetWindowTextA(hosted, text, sizeof(text));
    if (m_hWnd)
        SetWindowTextA(m_hWnd, text);
    else
        lstrcpynA(m_szText, text, sizeof(m_szText));
    if (!m_hWnd)
        return;  // OnCreate adopts it
    SetParent(hosted, m_hWnd);
    RECT outer;
    GetWindowRect(hosted, &outer);
    // The host's client area takes the hosted window's outer size; the host moves to 0, 0 of
    // its container.
    RECT want = {0, 0, outer.right - outer.left, outer.bottom - outer.top};
    // The rectangle grows by the host's frame: 400 x 300 with borders of 8 and a 30 caption gives
    // 416 x 338.
    AdjustWindowRectEx(&want, (DWORD)GetWindowLongPtrA(m_hWnd, GWL_STYLE), FALSE,
                       (DWORD)GetWindowLongPtrA(m_hWnd, GWL_EXSTYLE));
    SetWindowPos(m_hWnd, NULL, 0, 0, want.right - want.left, want.bottom - want.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    RECT client;
    GetClientRect(m_hWnd, &client);
    // SWP_FRAMECHANGED makes the changed style bits take effect on the frame.
    SetWindowPos(hosted, NULL, 0, 0, client.right, client.bottom,
                 SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

int WCPlugin::OnCreate(CREATESTRUCTA* cs)
{
    int r = WCPluginBase::OnCreate(cs);
    if (m_hPlugin && IsWindow(m_hPlugin)) {
        SetParent(m_hPlugin, m_hWnd);
        SendMessageA(m_hPlugin, KWM_PLUGINHOSTED, (WPARAM)m_hWnd, 0);
    }
    return r;
}

void WCPlugin::OnSize(int type, SIZE size)
{
    if (m_hPlugin && IsWindow(m_hPlugin)) {
        // A plug-in may have moved its window elsewhere meanwhile: take it back first.
        if (GetParent(m_hPlugin) != m_hWnd)
            SetParent(m_hPlugin, m_hWnd);
        MoveWindow(m_hPlugin, 0, 0, size.cx, size.cy, TRUE);
    }
    WCPluginBase::OnSize(type, size);
}

LRESULT WCPlugin::WndProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == KWM_CHILDTEXT && lParam && m_hWnd) {
        SetWindowTextA(m_hWnd, (const char*)lParam);
    } else if (message == KWM_GETTABIMAGE && m_hPlugin && IsWindow(m_hPlugin)) {
        // The base class handles the message too, but a nonzero answer from the plug-in wins.
        LRESULT image = SendMessageA(m_hPlugin, message, wParam, lParam);
        LRESULT base = WCPluginBase::WndProc(message, wParam, lParam);
        return image ? image : base;
    }
    return WCPluginBase::WndProc(message, wParam, lParam);
}
