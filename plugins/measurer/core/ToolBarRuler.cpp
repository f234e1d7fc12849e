/*
 * Places a one-button toolbar in the main window's band container and turns clicks on it into the
 * ruler's state. WndProc lets the base toolbar handle the mouse release and then calls SwitchOn or
 * SwitchOff, which set active and send the maps their cursor. The loaded cursor belongs to this
 * object, and KeepCursor destroys the one it replaces.
 */
#include "ToolBarRuler.h"

#include <commctrl.h>
#include <string.h>

#include "HostCalls.h"
#include "MainBand.h"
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
    HWND container = plugkit::MainBandContainer(main);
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
    // The style message takes the command id, the rectangle message the index, hence RULER_BUTTON
    // and 0. The size is read after the autosize style is set, which can change it.
    if (!SendMessageA(m_hWnd, TB_SETBUTTONINFOA, RULER_BUTTON, (LPARAM)&info) ||
        !SendMessageA(m_hWnd, TB_GETITEMRECT, 0, (LPARAM)&button))
        return 0;

    // The band container gives a band the width it asks for at least: the button's.
    int count = plugkit::InsertMainBand(container, m_hWnd, kTitle, (UINT)(button.right - button.left),
                                        (UINT)(button.bottom - button.top));
    return (int)SendMessageA(container, RB_MOVEBAND, (WPARAM)(count - 1), 1);
}

LRESULT ToolBarRuler::WndProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message != WM_LBUTTONUP)
        return KToolBar::WndProc(message, wParam, lParam);
    POINT at = {(short)LOWORD(lParam), (short)HIWORD(lParam)};
    bool ruler = plugkit::ButtonUnder(m_hWnd, at) == RULER_BUTTON;
    // Read before the base handler, which flips the check: a button that was pressed is being
    // released by this click.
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
    // Cleared before the redraw, because PPreDrawMap drops the points only when active is 0 and
    // would otherwise draw the line again.
    active = 0;
    RedrawAllWndMap();
    // Sent before KeepCursor, so the maps are told to drop the cursor before it is destroyed.
    SetMapCursor(nullptr);
    KeepCursor(nullptr);
}

void ToolBarRuler::KeepCursor(HCURSOR next)
{
    if (cursor && cursor != next)
        DestroyCursor(cursor);
    cursor = next;
}
