#include "ToolBarRuler.h"

#include <commctrl.h>
#include <string.h>

#include "HostCalls.h"
#include "krebar.h"
#include "plugin.h"

namespace {

const char kTitle[] = "Линейка";
const char kImage[] = "imgs\\rule.bmp";
const char kCursor[] = "imgs\\crsrrule.cur";

void SetMapCursor(HCURSOR cursor)
{
    PluginMsg m = MakePluginMsg(PM_SETMAPCURSOR, (UINT_PTR)cursor);
    m.flags = 1;
    SendPluginsMessage(m);
}

}  // namespace

ToolBarRuler::ToolBarRuler() : active(0), cursor(nullptr) {}

ToolBarRuler::~ToolBarRuler() { Destroy(); }

void ToolBarRuler::Destroy()
{
    if (m_hWnd && IsWindow(m_hWnd))
        DestroyWindow(m_hWnd);
    KeepCursor(nullptr);
    active = 0;
}

int ToolBarRuler::Build(HINSTANCE instance, HWND main, const std::string& pluginFolder, const char* tooltip)
{
    m_folder = pluginFolder;
    HWND container = main ? GetDlgItem(main, KREBAR_ID) : nullptr;
    if (!container || !Create(instance, container, KTOOLBAR_STYLE) || !m_hWnd)
        return 0;
    SetWindowTextA(m_hWnd, kTitle);
    std::string image = pluginFolder + "\\" + kImage;
    AddItem(&image[0], (char*)"", RULER_BUTTON, (char*)(tooltip ? tooltip : ""), 0);
    TBBUTTONINFOA info;
    memset(&info, 0, sizeof info);
    info.cbSize = sizeof info;
    info.dwMask = TBIF_STYLE;
    info.fsStyle = BTNS_CHECK | BTNS_AUTOSIZE;
    RECT button = {0, 0, 0, 0};
    if (!SendMessageA(m_hWnd, TB_SETBUTTONINFOA, RULER_BUTTON, (LPARAM)&info) ||
        !SendMessageA(m_hWnd, TB_GETITEMRECT, 0, (LPARAM)&button))
        return 0;

    REBARBANDINFOA rb;
    memset(&rb, 0, sizeof rb);
    rb.cbSize = sizeof rb;
    rb.fMask = RBBIM_STYLE | RBBIM_TEXT | RBBIM_COLORS | RBBIM_CHILD | RBBIM_CHILDSIZE;
    rb.fStyle = RBBS_CHILDEDGE;
    rb.lpText = (LPSTR)kTitle;
    rb.clrFore = GetSysColor(COLOR_BTNTEXT);
    rb.clrBack = GetSysColor(COLOR_BTNFACE);
    rb.hwndChild = m_hWnd;
    // The band container gives a band the width it asks for at least: the button's.
    rb.cxMinChild = (UINT)(button.right - button.left);
    rb.cyMinChild = (UINT)(button.bottom - button.top);
    SendMessageA(container, RB_INSERTBANDA, (WPARAM)-1, (LPARAM)&rb);
    int count = (int)SendMessageA(container, RB_GETBANDCOUNT, 0, 0);
    return (int)SendMessageA(container, RB_MOVEBAND, (WPARAM)(count - 1), 1);
}

int ToolBarRuler::ButtonAt(POINT at)
{
    int count = m_hWnd ? (int)SendMessageA(m_hWnd, TB_BUTTONCOUNT, 0, 0) : 0;
    for (int i = 0; i < count; ++i) {
        RECT rect = {0, 0, 0, 0};
        TBBUTTON b;
        memset(&b, 0, sizeof b);
        if (SendMessageA(m_hWnd, TB_GETITEMRECT, (WPARAM)i, (LPARAM)&rect) && PtInRect(&rect, at) &&
            SendMessageA(m_hWnd, TB_GETBUTTON, (WPARAM)i, (LPARAM)&b))
            return b.idCommand;
    }
    return 0;
}

LRESULT ToolBarRuler::WndProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message != WM_LBUTTONUP)
        return KToolBar::WndProc(message, wParam, lParam);
    POINT at = {(short)LOWORD(lParam), (short)HIWORD(lParam)};
    bool ruler = ButtonAt(at) == RULER_BUTTON;
    bool wasChecked = ruler && SendMessageA(m_hWnd, TB_ISBUTTONCHECKED, RULER_BUTTON, 0);
    LRESULT r = KToolBar::WndProc(message, wParam, lParam);
    if (ruler) {
        if (wasChecked)
            SwitchOff();
        else
            SwitchOn();
    }
    return r;
}

void ToolBarRuler::SwitchOn()
{
    active = 1;
    HCURSOR next = (HCURSOR)LoadImageA(nullptr, (m_folder + "\\" + kCursor).c_str(), IMAGE_CURSOR, 0, 0, LR_LOADFROMFILE);
    SetMapCursor(next);
    KeepCursor(next);
}

void ToolBarRuler::SwitchOff()
{
    active = 0;
    RedrawAllWndMap();
    SetMapCursor(nullptr);
    KeepCursor(nullptr);
}

void ToolBarRuler::KeepCursor(HCURSOR next)
{
    if (cursor && cursor != next)
        DestroyCursor(cursor);
    cursor = next;
}
