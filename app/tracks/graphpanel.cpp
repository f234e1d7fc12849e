// The small tool bar window and the floating zoom panel of the graph panes.
#include <stdio.h>
#include <string.h>

#include "DebugLog.h"
#include "ZorbHelpers.h"
#include "graphwnd.h"
#include "shellhelp.h"

namespace {

// The caption strip's height, which is also the side of the square close button and the top offset
// of the tool bar.
const int kStrip = 16;
const char kPanelTitle[] = "Панель маcштабирования";
const char kSection[] = "GrafPanel";

struct Button {
    int id;
    const char* image;
    const char* tip;
};
// The ids are the command numbers that WndPanelM::Zoom switches on, and it accepts only 1 to 7. A
// button added here needs a case and a wider range there.
const Button kButtons[7] = {
    {1, "inm.bmp", "Увеличить график"},          {2, "outm.bmp", "Уменьшить график"},
    {3, "all.bmp", "Показать полностью"},        {4, "sthor.bmp", "Растянуть по оси времени"},
    {5, "tighor.bmp", "Сжать по оси времени"},   {6, "stver.bmp", "Растянуть по оси значений"},
    {7, "tigver.bmp", "Сжать по оси значений"},
};

void ProgramDir(char* out)
{
    // Emptied first, so that the length taken below is valid even if no folder is written.
    out[0] = 0;
    HMODULE m = GetModuleHandleA(0);
    GetModuleDir(out, m);
    size_t n = strlen(out);
    // One trailing separator is removed, because ImagePath adds its own.
    if (n && (out[n - 1] == '\\' || out[n - 1] == '/'))
        out[n - 1] = 0;
}

void ImagePath(char* out, size_t size, const char* file)
{
    char dir[MAX_PATH];
    ProgramDir(dir);
    snprintf(out, size, "%s\\sys\\imgs\\%s", dir, file);
}

}  // namespace

// ---------------------------------------------------------------------------------------------

int WndToolBar::Create(HINSTANCE instance, HWND parent)
{
    RECT r = {0, 0, 200, 30};
    int ok = KWnd::Create(instance, parent, 0x50000000, r, 5122, 0);
    if (!ok)
        return 0;
    SetWindowLongPtrA(m_hWnd, GWLP_ID, 1);
    // Set before Create, so that the tool bar is already marked owner drawn when its window is
    // made.
    m_ToolBar.ownerDraw = 1;
    m_ToolBar.Create(instance, m_hWnd, KTOOLBAR_STYLE);
    return ok;
}

int WndToolBar::AddItem(const char* image, const char* text, int id, const char* tooltip)
{
    return m_ToolBar.AddItem((char*)image, (char*)text, (unsigned long)id, (char*)tooltip, 0);
}

// Left empty because WndProc passes the tool bar's commands to the parent before they could arrive
// here.
void WndToolBar::OnCommand(unsigned short, unsigned short, HWND) {}

LRESULT WndToolBar::WndProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // A click is sent on to the parent with this window's handle in place of the inner tool bar's.
    // WndPanelM::OnCommand compares against that handle, so the replacement is what makes it
    // accept the command.
    if (message == WM_COMMAND && (HWND)lParam == m_ToolBar.m_hWnd && m_ToolBar.m_hWnd) {
        HWND parent = GetParent(m_hWnd);
        return parent ? SendMessageA(parent, WM_COMMAND, wParam, (LPARAM)m_hWnd) : 0;
    }
    // The inner tool bar fills the whole client area. The message then continues to the base
    // class.
    if (message == WM_SIZE && m_ToolBar.m_hWnd)
        MoveWindow(m_ToolBar.m_hWnd, 0, 0, LOWORD(lParam), HIWORD(lParam), TRUE);
    return KWnd::WndProc(message, wParam, lParam);
}

// ---------------------------------------------------------------------------------------------

WndPanelM::WndPanelM() : m_hClose(0), m_bDragging(false)
{
    m_ptGrab.x = m_ptGrab.y = 0;
    lstrcpynA(m_szText, kPanelTitle, sizeof(m_szText));
}

WndPanelM::~WndPanelM()
{
    // Destroyed in this destructor body, while the object is still a WndPanelM, so that its own
    // OnDestroy override can still be reached. By the time the base destructor runs, it no longer
    // could.
    if (m_hWnd && IsWindow(m_hWnd))
        DestroyWindow(m_hWnd);
}

int WndPanelM::OnCreate(CREATESTRUCTA* cs)
{
    HINSTANCE inst = cs ? cs->hInstance : m_hInst;
    m_hClose = CreateWindowA("Button", "", WS_CHILD | WS_VISIBLE | BS_FLAT | BS_OWNERDRAW, 0, 0, 12,
                             12, m_hWnd, 0, inst, 0);
    SetWindowTextA(m_hWnd, kPanelTitle);
    // The tool bar and its buttons are made only after the base class has accepted the creation.
    if (!KWnd::OnCreate(cs))
        return 0;
    m_ToolBar.Create(inst, m_hWnd);
    for (const Button& b : kButtons) {
        char path[MAX_PATH];
        ImagePath(path, sizeof(path), b.image);
        m_ToolBar.AddItem(path, "", b.id, b.tip);
    }
    RestorePlacement();
    if (m_hClose)
        ShowWindow(m_hClose, SW_SHOW);
    if (m_ToolBar.m_hWnd)
        ShowWindow(m_ToolBar.m_hWnd, SW_SHOW);
    RECT rc;
    GetClientRect(m_hWnd, &rc);
    SIZE s = {rc.right, rc.bottom};
    // RestorePlacement keeps the panel's size, so it causes no size message. This call puts the
    // close button and the tool bar in place for the current client area.
    OnSize(0, s);
    return 1;
}

// Restores only the position that OnMove stored; the size stays that of the present window. The
// panel is then shifted back inside the graph if the graph has become smaller.
void WndPanelM::RestorePlacement()
{
    char path[MAX_PATH];
    if (!GrafIniPath(path, 5193, "Tolvaran"))
        return;
    WINDOWPLACEMENT wp;
    memset(&wp, 0, sizeof(wp));
    // The read fails when the entry is absent, has another size or does not match its checksum.
    // The length test also rejects a structure that was not written with its length set, and the
    // panel then stays where it was created.
    if (!GetPrivateProfileStructA(kSection, "pos", &wp, sizeof(wp), path) || wp.length != sizeof(wp))
        return;
    wp.length = sizeof(wp);
    wp.showCmd = SW_SHOW;
    RECT now;
    GetWindowRect(m_hWnd, &now);
    int w = now.right - now.left, h = now.bottom - now.top;
    // With a stored left of 100 and a panel 180 wide, the right edge becomes 280. In a graph 250
    // wide the panel is then shifted by -30, to 70.
    wp.rcNormalPosition.right = wp.rcNormalPosition.left + w;
    wp.rcNormalPosition.bottom = wp.rcNormalPosition.top + h;
    HWND graph = GetParent(m_hWnd);
    if (graph) {
        RECT c;
        GetClientRect(graph, &c);
        RECT& r = wp.rcNormalPosition;
        if (r.left < c.left)
            OffsetRect(&r, c.left - r.left, 0);
        // Tested after the left edge, so for a panel wider than the graph the right edges are the
        // ones that line up.
        if (r.right > c.right)
            OffsetRect(&r, c.right - r.right, 0);
        if (r.bottom > c.bottom)
            OffsetRect(&r, 0, c.bottom - r.bottom);
    }
    SetWindowPlacement(m_hWnd, &wp);
}

void WndPanelM::OnSize(int type, SIZE size)
{
    if (m_hClose)
        MoveWindow(m_hClose, size.cx - kStrip, 0, kStrip, kStrip, TRUE);
    if (m_ToolBar.m_hWnd)
        MoveWindow(m_ToolBar.m_hWnd, 0, kStrip, size.cx, 24, TRUE);
    KWnd::OnSize(type, size);
}

// Asks the graph for its time and value spans, scales them by GRAF_ZOOM and sends them back.
// Dividing a span shows less of the route and so enlarges the graph; multiplying shrinks it.
void WndPanelM::Zoom(int command)
{
    HWND graph = GetParent(m_hWnd);
    if (!graph || command < 1 || command > 7)
        return;
    float t = 0, v = 0;
    // Command 3 skips the question and sends 0 for both spans.
    if (command != 3) {
        // The graph writes through pointers to these locals. That works because SendMessage
        // returns only after the message has been handled; a posted message would find them gone.
        SendMessageA(graph, WM_GRAFGETSPAN, (WPARAM)&t, (LPARAM)&v);
        switch (command) {
        case 1:
            t /= GRAF_ZOOM;
            v /= GRAF_ZOOM;
            break;
        case 2:
            t *= GRAF_ZOOM;
            v *= GRAF_ZOOM;
            break;
        case 4:
            t /= GRAF_ZOOM;
            break;
        case 5:
            t *= GRAF_ZOOM;
            break;
        case 6:
            v /= GRAF_ZOOM;
            break;
        case 7:
            v *= GRAF_ZOOM;
            break;
        }
    }
    SendMessageA(graph, WM_GRAFSETSPAN, (WPARAM)&t, (LPARAM)&v);
}

void WndPanelM::OnCommand(unsigned short, unsigned short id, HWND control)
{
    // Only the tool bar's commands zoom. The close button is dealt with earlier, in WndProc.
    if (control && control == m_ToolBar.m_hWnd)
        Zoom(id);
}

// The area is in screen coordinates, like the rectangle OnMoving receives. Visible scroll bars are
// taken off: with a bar 17 pixels wide, a right edge at 800 becomes 783.
RECT WndPanelM::AllowedArea()
{
    RECT a = {0, 0, 0, 0};
    HWND graph = GetParent(m_hWnd);
    if (!graph)
        return a;
    GetWindowRect(graph, &a);
    LONG style = GetWindowLongA(graph, GWL_STYLE);
    if (style & WS_VSCROLL)
        a.right -= GetSystemMetrics(SM_CXVSCROLL);
    if (style & WS_HSCROLL)
        a.bottom -= GetSystemMetrics(SM_CYHSCROLL);
    return a;
}

// Corrects the proposed rectangle in place, shifting it without changing its size. OnMouseMove
// calls it directly for its own dragging. Bottom and right come last, so they win when the panel
// is larger than the area.
void WndPanelM::OnMoving(RECT* r)
{
    if (r) {
        RECT a = AllowedArea();
        if (r->top < a.top)
            OffsetRect(r, 0, a.top - r->top);
        if (r->left < a.left)
            OffsetRect(r, a.left - r->left, 0);
        if (r->bottom > a.bottom)
            OffsetRect(r, 0, a.bottom - r->bottom);
        if (r->right > a.right)
            OffsetRect(r, a.right - r->right, 0);
    }
    KWnd::OnMoving(r);
}

void WndPanelM::OnMove(POINT position)
{
    char path[MAX_PATH];
    if (m_hWnd && GrafIniPath(path, 5193, "Tolvaran")) {
        WINDOWPLACEMENT wp;
        memset(&wp, 0, sizeof(wp));
        // GetWindowPlacement needs the length set beforehand, and RestorePlacement checks the same
        // field when it reads the entry back.
        wp.length = sizeof(wp);
        if (GetWindowPlacement(m_hWnd, &wp)) {
            // Stored as shown whatever the present state, so the entry never brings the panel back
            // hidden or minimized.
            wp.showCmd = SW_SHOW;
            WritePrivateProfileStructA(kSection, "pos", &wp, sizeof(wp), path);
        }
    }
    KWnd::OnMove(position);
}

void WndPanelM::OnLButtonDown(int, POINT point)
{
    // The strip drags the panel. The panel moves itself under the captured mouse: the system's
    // setting for dragging windows is the user's and stays as it is.
    if (point.y >= kStrip || !m_hWnd)
        return;
    RECT wr;
    GetWindowRect(m_hWnd, &wr);
    POINT sp = point;
    ClientToScreen(m_hWnd, &sp);
    // The distance from the panel's corner to the mouse is kept in screen pixels, so that the same
    // point stays under the mouse while the panel moves.
    m_ptGrab.x = sp.x - wr.left;
    m_ptGrab.y = sp.y - wr.top;
    m_bDragging = true;
    // With the capture, mouse moves keep arriving when a fast drag leaves the panel.
    SetCapture(m_hWnd);
}

void WndPanelM::OnMouseMove(int keys, POINT point)
{
    if (!m_bDragging)
        return;
    // The release of the button may have gone unseen, so a move without it ends the drag.
    if (!(keys & MK_LBUTTON)) {
        EndDrag();
        return;
    }
    POINT sp = point;
    ClientToScreen(m_hWnd, &sp);
    RECT wr;
    GetWindowRect(m_hWnd, &wr);
    // Grabbed at offset 20, 5 and with the mouse at 500, 300, the corner goes to 480, 295. The
    // size is taken from the present window.
    RECT r = {sp.x - m_ptGrab.x, sp.y - m_ptGrab.y, 0, 0};
    r.right = r.left + (wr.right - wr.left);
    r.bottom = r.top + (wr.bottom - wr.top);
    OnMoving(&r);
    POINT tl = {r.left, r.top};
    HWND graph = GetParent(m_hWnd);
    // SetWindowPos places a child in its parent's client coordinates, while everything up to here
    // is in screen coordinates.
    if (graph)
        ScreenToClient(graph, &tl);
    SetWindowPos(m_hWnd, 0, tl.x, tl.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void WndPanelM::OnLButtonUp(int, POINT) { EndDrag(); }

void WndPanelM::EndDrag()
{
    if (!m_bDragging)
        return;
    // Cleared before the release, because ReleaseCapture sends WM_CAPTURECHANGED back into WndProc
    // at once. The capture is released only if this window still holds it.
    m_bDragging = false;
    if (GetCapture() == m_hWnd)
        ReleaseCapture();
}

void WndPanelM::OnDestroy()
{
    EndDrag();
    KWnd::OnDestroy();
}

void WndPanelM::OnPaint()
{
    PAINTSTRUCT ps;
    HDC pdc = BeginPaint(m_hWnd, &ps);
    if (pdc) {
        HBRUSH white = (HBRUSH)GetStockObject(WHITE_BRUSH);
        FillRect(pdc, &ps.rcPaint, white);
    }
    EndPaint(m_hWnd, &ps);
    // This context is not clipped to the update region, so the whole strip is drawn even when only
    // part of the window needed painting.
    HDC dc = DbgGetDC(m_hWnd, DBGPOS);
    if (!dc)
        return;
    RECT rc;
    GetClientRect(m_hWnd, &rc);
    RECT strip = {0, 0, rc.right, kStrip};
    if (!FillBkGrFromFileStretch(dc, 0, 0, rc.right, kStrip, "tilebk.bmp")) {
        COLORREF face = GetSysColor(COLOR_BTNFACE);
        // Without the picture the strip is a shade darker than the button face: 240 becomes 235,
        // and a component below 5 stops at 0.
        int r = GetRValue(face) - 5, g = GetGValue(face) - 5, b = GetBValue(face) - 5;
        HBRUSH br = DbgCreateSolidBrush(RGB(r < 0 ? 0 : r, g < 0 ? 0 : g, b < 0 ? 0 : b), DBGPOS);
        if (br) {
            FillRect(dc, &strip, br);
            DbgDeleteObject(br, DBGPOS);
        }
    }
    int x = 3;
    char image[260];
    image[0] = 0;
    // The panel asks itself for an image path. With a loaded image the title starts at 23,
    // otherwise at 3.
    if (SendMessageA(m_hWnd, KWM_GETTABIMAGE, (WPARAM)image, 0) && image[0]) {
        HBITMAP bmp = (HBITMAP)DbgLoadImage(0, image, IMAGE_BITMAP, 0, kStrip, LR_LOADFROMFILE, DBGPOS);
        if (bmp) {
            DrawTransparentBitmap(dc, bmp, 3, 0, 0xFFC8FF);
            DbgDeleteObject(bmp, DBGPOS);
            x += 20;
        }
    }
    HFONT font = DbgCreateFont(-11, 0, 0, 0, 190, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "Tahoma", DBGPOS);
    HGDIOBJ old = font ? SelectObject(dc, font) : 0;
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, 0x373737);
    char text[256];
    GetWindowTextA(m_hWnd, text, sizeof(text));
    // The text ends where the close button begins.
    RECT tr = {x, 0, rc.right - kStrip, kStrip};
    DrawTextA(dc, text, -1, &tr, DT_SINGLELINE | DT_VCENTER | DT_LEFT);
    if (old)
        SelectObject(dc, old);
    if (font)
        DbgDeleteObject(font, DBGPOS);
    DbgReleaseDC(m_hWnd, dc, DBGPOS);
}

LRESULT WndPanelM::WndProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_COMMAND:
        if (m_hClose && (HWND)lParam == m_hClose) {
            // The message must not go on to the base class after this, since the window no longer
            // exists.
            DestroyWindow(m_hWnd);
            return 0;
        }
        break;
    case WM_CAPTURECHANGED:
        // When another window takes the capture the drag is over. Only the flag is cleared, as
        // there is no capture left to release.
        if ((HWND)lParam != m_hWnd)
            m_bDragging = false;
        break;
    case WM_CANCELMODE:
        EndDrag();
        break;
    case WM_DRAWITEM:
        if (DrawClose((DRAWITEMSTRUCT*)lParam))
            return 1;
        break;
    default:
        break;
    }
    return KWnd::WndProc(message, wParam, lParam);
}

// WM_DRAWITEM of the close button: its frame and cross, pressed or not; false for another item.
bool WndPanelM::DrawClose(const DRAWITEMSTRUCT* di)
{
    if (!di || di->hwndItem != m_hClose)
        return false;
    // A change of focus alone needs no drawing, but the item is still ours, so the answer is true.
    if (!(di->itemAction & (ODA_DRAWENTIRE | ODA_SELECT)))
        return true;
    HDC dc = di->hDC;
    RECT r = di->rcItem;
    bool pressed = (di->itemState & ODS_SELECTED) != 0;
    if (!FillBkGrFromFile(dc, r.left, r.top, r.right, r.bottom, "bclosebk.bmp"))
        FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
    // Swapping light and dark between the two frames makes the button look pushed in.
    COLORREF outer = pressed ? 0xB4B4B4 : 0xFFFFFF, inner = pressed ? 0xFFFFFF : 0x000000;
    HPEN po = DbgCreatePen(PS_SOLID, 1, outer, DBGPOS);
    HPEN pi = DbgCreatePen(PS_SOLID, 1, inner, DBGPOS);
    HGDIOBJ old = po ? SelectObject(dc, po) : 0;
    // The fifth point repeats the first to close the frame. The right and bottom edges of a
    // rectangle lie outside it, hence the -1: a 16 by 16 button has its outer frame on 0 to 15 and
    // the inner one on 1 to 14.
    POINT a[5] = {{r.left, r.top}, {r.right - 1, r.top}, {r.right - 1, r.bottom - 1},
                  {r.left, r.bottom - 1}, {r.left, r.top}};
    Polyline(dc, a, 5);
    if (pi)
        SelectObject(dc, pi);
    POINT b[5] = {{r.left + 1, r.top + 1}, {r.right - 2, r.top + 1}, {r.right - 2, r.bottom - 2},
                  {r.left + 1, r.bottom - 2}, {r.left + 1, r.top + 1}};
    Polyline(dc, b, 5);
    HGDIOBJ black = SelectObject(dc, GetStockObject(BLACK_PEN));
    // A pressed button shows its cross one pixel further right and down.
    int cx = (r.left + r.right) / 2 + (pressed ? 1 : 0), cy = (r.top + r.bottom) / 2 + (pressed ? 1 : 0);
    MoveToEx(dc, cx - 2, cy - 2, 0);
    // LineTo leaves out its end point, so going to +3 draws the five pixels from -2 to +2.
    LineTo(dc, cx + 3, cy + 3);
    MoveToEx(dc, cx + 2, cy - 2, 0);
    LineTo(dc, cx - 3, cy + 3);
    // The stock pen is taken out first and then the original pen is put back, so that the pens
    // made here are no longer selected when they are deleted.
    SelectObject(dc, black);
    if (old)
        SelectObject(dc, old);
    if (po)
        DbgDeleteObject(po, DBGPOS);
    if (pi)
        DbgDeleteObject(pi, DBGPOS);
    return true;
}
