/*
 * Creates the docked window once, answers the host's questions about it, and shares its client
 * area between tool bar and content.
 */
#include "PlugMainWnd.h"

#include "ZorbHelpers.h"

namespace plugkit {

HWND PlugMainWnd::CreateWin(HINSTANCE instance, HWND parent)
{
    if (m_hWnd)
        return m_hWnd;
    RECT r = {0, 0, 200, 200};
    if (!Create(instance, parent, WS_POPUP | WS_CLIPCHILDREN, r, m_number, 0))
        return 0;
    SetWindowTextA(m_hWnd, m_title);
    return m_hWnd;
}

LRESULT PlugMainWnd::WndProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == PLUGWND_DOCKPLACE)
        return 1;
    if (message == PLUGWND_TABIMAGE && wParam) {
        std::string path = m_folder + "\\imgs\\" + m_tabImage;
        // The message still goes on to KWnd afterwards, so the path travels in the buffer and the
        // result is the base class's.
        CopyText((char*)wParam, MAX_PATH, path.c_str());
    }
    return KWnd::WndProc(message, wParam, lParam);
}

HWND GetWin(Module& module, const char* plugin, PlugMainWnd* wnd, HWND main) noexcept
{
    module.Start();
    return Fenced(plugin, "PGetWin", -1, (HWND)0, [&] { return wnd ? wnd->CreateWin(module.Self(), main) : (HWND)0; });
}

void PlugMainWnd::PlaceUnderBar(HWND content, SIZE size)
{
    int top = bar.Place(size.cx);
    // The height stops at 0: a bar 28 high in a client 20 high leaves the content nothing.
    if (content)
        MoveWindow(content, 0, top, size.cx, size.cy > top ? size.cy - top : 0, TRUE);
}

}  // namespace plugkit
