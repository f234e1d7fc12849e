/*
 * Creates windows that are each driven by one C++ object and routes their messages to that
 * object's handler methods. A table of pairs joins the two: creation first adds a pair without a
 * handle, WM_NCCREATE fills the handle in, and from then on the static procedure looks the object
 * up by handle and forwards the message. With the custom look on, a first stage answers frame,
 * scroll bar, drag and background messages before the plain dispatch sees them. The pair is
 * dropped at WM_DESTROY, before the object's own handler runs.
 */
#include "kwnd.h"

#include "kskinbar.h"
#include "kskinhost.h"
#include "kpairtable.h"

#include "ReserveMemory.h"
#include "ZorbStyle.h"

#include <cstdio>
#include <cstring>

// The window table: one pair per window (or per object waiting for its WM_NCCREATE). Windows are
// created and destroyed on the threads that run their message loops, so nothing is locked.
static KPairTable<KWndPair, KWnd> s_pairs;
// The cursor point of the last thumb-drag step, shared by all windows.
static POINT s_lastDrag = {-32768, -32768};

static void LogWarning(const char* text)
{
    // Holds 399 characters and the terminator; snprintf cuts a longer text instead of overrunning
    // the buffer.
    char line[400];
    snprintf(line, sizeof line, "Zorb Warning: %s", text);
    WriteDatedLog(line, 0);
}

using skinhost::PointFrom;

KWnd::KWnd()
    : m_hWnd(nullptr), m_nClass(0), m_hInst(nullptr), m_hParent(nullptr), m_bDestroyed(0),
      m_nGrab(0), m_nDrag(0), m_bRedrawOff(false), m_bPaintLock(false)
{
    // An empty class name means there is nothing to unregister; the destructor, DoCreate and
    // OnDestroy test for it.
    m_szClass[0] = 0;
    strcpy(m_szText, "Zorb");
}

KWnd::~KWnd()
{
    // DestroyWindow sends WM_DESTROY before it returns, so WndProcT and OnDestroy still run while
    // the members are intact. It works only on the thread that created the window, so the object
    // has to be deleted there.
    if (m_hWnd && IsWindow(m_hWnd))
        DestroyWindow(m_hWnd);
    s_pairs.Forget(this);
    m_hWnd = nullptr;
    // While the window existed its class could not be unregistered; now it can.
    if (m_szClass[0])
        UnregisterClassA(m_szClass, m_hInst);
    m_bDestroyed = 1;
}

int KWnd::Create(HINSTANCE instance, HWND parent, unsigned long style, RECT rect,
                 unsigned int number, unsigned long menu)
{
    // No extended style, and a class that reports double clicks and repaints the whole client area
    // when its width or height changes.
    return DoCreate(instance, parent, style, 0, rect, CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW,
                    number, menu);
}

int KWnd::CreateEx(HINSTANCE instance, HWND parent, unsigned long style, unsigned long exStyle,
                   RECT rect, unsigned long classStyle, unsigned int number, unsigned long menu)
{
    return DoCreate(instance, parent, style, exStyle, rect, classStyle, number, menu);
}

// Registers a window class for this object, then creates the window. Returns 1 on success and 0
// when the object already has a window, no class could be registered or the creation failed. rect
// holds edges, not a size: {10, 20, 110, 70} gives a window 100 wide and 50 high at (10, 20).
int KWnd::DoCreate(HINSTANCE instance, HWND parent, unsigned long style, unsigned long exStyle,
                   RECT rect, unsigned long classStyle, unsigned int number, unsigned long menu)
{
    if (m_hWnd)
        return 0;
    ZorbStartServices();
    // The class of an earlier window of this object stays registered until its window is gone.
    if (m_szClass[0])
        UnregisterClassA(m_szClass, m_hInst);
    m_nClass = number;
    m_hInst = instance;
    m_hParent = parent;
    // The number gives only the first name tried. With 7 the class is KWnd7, and if that cannot be
    // registered KWnd1, KWnd2 and so on follow; m_nClass keeps step with the name.
    snprintf(m_szClass, sizeof m_szClass, "KWnd%u", number);

    WNDCLASSA wc;
    memset(&wc, 0, sizeof wc);
    wc.style = classStyle;
    wc.lpfnWndProc = WndProcT;
    wc.hInstance = instance;
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    // menu is a resource number; 0 leaves the class without a menu.
    wc.lpszMenuName = menu ? MAKEINTRESOURCEA(menu) : nullptr;
    wc.lpszClassName = m_szClass;
    unsigned int next = 0;
    // Every failure of RegisterClassA moves on to the next name, not just a name already taken, so
    // the cap is what ends the loop when no name can succeed.
    while (!RegisterClassA(&wc)) {
        if (++next > 50000) {
            // The last name tried belongs to somebody else: never unregister it.
            m_szClass[0] = 0;
            return 0;
        }
        snprintf(m_szClass, sizeof m_szClass, "KWnd%u", next);
        m_nClass = next;
    }

    // The null window makes WndProcT add a pending pair. This has to come before CreateWindowExA,
    // because WM_NCCREATE arrives inside that call and binds only an object that is already
    // waiting in the table.
    WndProcT(nullptr, KWM_REGISTEROBJ, (WPARAM)this, 0);
    HWND hwnd = CreateWindowExA(exStyle, m_szClass, m_szText, style, rect.left, rect.top,
                                rect.right - rect.left, rect.bottom - rect.top, parent, nullptr,
                                instance, this);
    if (!hwnd) {
        // A pending pair left behind would bind the next window created with this object.
        s_pairs.Forget(this);
        m_hWnd = nullptr;
        UnregisterClassA(m_szClass, m_hInst);
        return 0;
    }
    // WndProcT stored the handle at WM_NCCREATE already, so handlers that ran during the creation
    // could use m_hWnd.
    m_hWnd = hwnd;
    return 1;
}

void KWnd::LockPaint() { m_bPaintLock = true; }

void KWnd::UnLockPaint() { m_bPaintLock = false; }

// The pairs in use are the first TableCount() entries; one with a null hWnd belongs to an object
// still waiting for its window.
const KWndPair* KWnd::TableData() { return s_pairs.data; }

int KWnd::TableCount() { return s_pairs.count; }

bool KWnd::IsFreedObject()
{
    if (!m_bDestroyed)
        return false;
    char text[200];
    snprintf(text, sizeof text, "Class %s\nWndProc no free\nCode 109", m_szClass);
    LogWarning(text);
    return true;
}

// The window procedure of the classes registered in DoCreate. A handle without a pair can be bound
// only at WM_NCCREATE; its other messages get the default handling.
LRESULT CALLBACK KWnd::WndProcT(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == KWM_REGISTEROBJ && !hwnd) {
        s_pairs.AddPending((KWnd*)wParam);
        return 0;
    }
    int index = s_pairs.Find(hwnd);
    if (index < 0) {
        // Some messages, WM_GETMINMAXINFO among them, can come before WM_NCCREATE, when the window
        // has no pair yet.
        if (message != WM_NCCREATE || !lParam)
            return DefWindowProcA(hwnd, message, wParam, lParam);
        KWnd* wnd = (KWnd*)((CREATESTRUCTA*)lParam)->lpCreateParams;
        // The creation parameter is compared with the waiting objects first and used as an object
        // only after a match, so a window created with some other parameter is not taken for one
        // of ours.
        for (int i = 0; i < s_pairs.count && wnd; i++) {
            if (s_pairs.data[i].hWnd || s_pairs.data[i].pWnd != wnd)
                continue;
            // An object that still drives a live window is not moved to the new one, or the old
            // window's messages would be answered with the new handle.
            if (wnd->m_hWnd && wnd->m_hWnd != hwnd && IsWindow(wnd->m_hWnd)) {
                char text[160];
                snprintf(text, sizeof text, "window %p: object already bound to %p", (void*)hwnd,
                         (void*)wnd->m_hWnd);
                LogWarning(text);
                return DefWindowProcA(hwnd, message, wParam, lParam);
            }
            // Both directions are set before the message goes on, because WndProc makes its
            // default call with m_hWnd.
            s_pairs.data[i].hWnd = hwnd;
            wnd->m_hWnd = hwnd;
            return wnd->WndProc(message, wParam, lParam);
        }
        return DefWindowProcA(hwnd, message, wParam, lParam);
    }
    KWnd* wnd = s_pairs.data[index].pWnd;
    if (!wnd)
        return DefWindowProcA(hwnd, message, wParam, lParam);
    if (message == WM_NCCREATE) {
        char text[120];
        snprintf(text, sizeof text, "window %p bound a second time", (void*)hwnd);
        LogWarning(text);
    }
    // The pair goes first, so messages after WM_DESTROY, such as WM_NCDESTROY, find no object and
    // get the default handling. wnd was read above because index must not be used once the pair is
    // removed.
    if (message == WM_DESTROY)
        s_pairs.RemoveAt(index);
    if (wnd->IsFreedObject())
        return DefWindowProcA(hwnd, message, wParam, lParam);
    return wnd->WndProc(message, wParam, lParam);
}

// One mouse move of a thumb drag: turns the cursor position and the grab offset into a scroll
// position and tells the window about it. m_nDrag 2 is the vertical bar, other values the
// horizontal one.
LRESULT KWnd::ThumbDrag(WPARAM wParam, LPARAM lParam)
{
    POINT cur;
    GetCursorPos(&cur);
    POINT pt = skinhost::DragPoint(*this, cur);
    if (pt.x == s_lastDrag.x && pt.y == s_lastDrag.y)
        return DefWindowProcA(m_hWnd, WM_MOUSEMOVE, wParam, lParam);
    SCROLLINFO si;
    int target;
    if (m_nDrag == 2) {
        // Several cursor points can map to the same scroll position; a move that does not change
        // it sends and redraws nothing.
        if (skinbar::VerticalTarget(m_hWnd, cur.y, m_nGrab, &target, &si) && target != si.nPos) {
            // The bar is set before the message is sent. The message has room for 16 bits only, so
            // 70000 arrives as 4464, while a handler that asks the scroll bar already finds the
            // full value.
            SetScrollPos(m_hWnd, SB_VERT, target, FALSE);
            SendMessageA(m_hWnd, WM_VSCROLL, MAKEWPARAM(SB_THUMBTRACK, target), 0);
            RedrawScroll();
        }
    } else if (pt.x != s_lastDrag.x) {
        // Reached only when the cursor moved sideways; a purely vertical move does not concern
        // this bar.
        if (skinbar::HorizontalTarget(m_hWnd, cur.x, m_nGrab, false, &target, &si) &&
            target != si.nPos) {
            SetScrollPos(m_hWnd, SB_HORZ, target, FALSE);
            SendMessageA(m_hWnd, WM_HSCROLL, MAKEWPARAM(SB_THUMBTRACK, target), 0);
            RedrawScroll();
        }
    }
    s_lastDrag = pt;
    return 0;
}

// The custom look is asked first and its answer ends the message. Otherwise the handler runs and
// the message goes on to DefWindowProcA, except for WM_CREATE, WM_SETTEXT and WM_PAINT, whose
// result is returned directly, and a WM_NOTIFY that OnNotify answered with a nonzero value.
LRESULT KWnd::WndProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    LRESULT answer = 0;
    if (IsStyleCtrl(ZSTYLE_CUSTOM) && CustomLookMessage(message, wParam, lParam, &answer))
        return answer;
    switch (message) {
    case WM_CREATE:
        return OnCreate((CREATESTRUCTA*)lParam);
    case WM_SETTEXT:
        return OnSetText((char*)lParam);
    case WM_PAINT:
        // Without BeginPaint the update region stays invalid, so the painting is put off, not
        // lost.
        if (m_bPaintLock || m_bRedrawOff)
            return 0;
        OnPaint();
        return 1;
    case WM_NOTIFY:
        answer = OnNotify((int)wParam, (NMHDR*)lParam);
        if (answer)
            return answer;
        break;
    case WM_DESTROY:
    case WM_MOVE:
    case WM_SIZE:
    case WM_SETFOCUS:
    case WM_SHOWWINDOW:
    case WM_COMMAND:
    case WM_TIMER:
    case WM_MOVING:
        StateMessage(message, wParam, lParam);
        break;
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_MOUSEWHEEL:
    case WM_MOUSEHOVER:
    case WM_MOUSELEAVE:
        MouseMessage(message, wParam, lParam);
        break;
    }
    return DefWindowProcA(m_hWnd, message, wParam, lParam);
}

// The custom look's own answers (frame, bars, thumb drag, background); false for the rest.
bool KWnd::CustomLookMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* answer)
{
    // Wrapped as a function so that the default handling runs only where it is really called.
    auto passOn = [&] { return DefWindowProcA(m_hWnd, message, wParam, lParam); };
    if (skinhost::CommonMessage(*this, message, wParam, lParam, passOn, answer))
        return true;
    switch (message) {
    // The 0 tells Windows that the background is still to be erased, so it is asked for again at a
    // later paint.
    case WM_ERASEBKGND:
        *answer = m_bRedrawOff || m_bPaintLock ? 0 : passOn();
        return true;
    case WM_NCPAINT:
        *answer = CustomNcPaint(wParam, lParam);
        return true;
    case WM_MOUSEMOVE:
        // Holding the capture is required as well, so a drag flag alone does not make ordinary
        // moves scroll the window.
        if (m_nDrag && GetCapture() == m_hWnd) {
            *answer = ThumbDrag(wParam, lParam);
            return true;
        }
        // OnMouseMove has to be called here, because returning true keeps the message from
        // MouseMessage.
        OnMouseMove((int)wParam, PointFrom(lParam));
        *answer = passOn();
        return true;
    case WM_CAPTURECHANGED:
        UnLockPaint();
        // lParam is the window that gains the capture; when it is this one, the drag goes on.
        if ((HWND)lParam != m_hWnd)
            m_nDrag = 0;
        // Redraw is switched on again whoever took the capture, so an interrupted drag cannot
        // leave the window frozen.
        SendMessageA(m_hWnd, WM_SETREDRAW, TRUE, 0);
        *answer = passOn();
        return true;
    }
    return false;
}

// WM_NCPAINT of the custom look: its border over the system's frame, or with the bars.
LRESULT KWnd::CustomNcPaint(WPARAM wParam, LPARAM lParam)
{
    if (m_bPaintLock)
        return 1;
    skinbar::Bar bar;
    // One bar in either direction is enough, and bar itself is not read afterwards. With redraw
    // off the bars count as absent.
    bool bars = !m_bRedrawOff && (skinbar::GetBar(m_hWnd, true, bar) ||
                                  skinbar::GetBar(m_hWnd, false, bar));
    if (!bars) {
        // Without bars the system paints the frame; the custom border goes over it.
        LRESULT r = DefWindowProcA(m_hWnd, WM_NCPAINT, wParam, lParam);
        OnNcPaint((HRGN)wParam);
        return r;
    }
    LRESULT r = OnNcPaint((HRGN)wParam);
    // The system's frame painting is the fallback for when RedrawScroll reports 0; otherwise it
    // would paint over the custom border.
    if (RedrawScroll())
        return r;
    return DefWindowProcA(m_hWnd, WM_NCPAINT, wParam, lParam);
}

// Creation aside, the window's own changes: destruction, place, size, focus, showing,
// commands, timers.
void KWnd::StateMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_DESTROY:
        OnDestroy();
        break;
    case WM_MOVE:
        OnMove(PointFrom(lParam));
        break;
    case WM_SIZE: {
        // Width is the low word and height the high one: 0x00C80140 means 320 by 200.
        SIZE size = {LOWORD(lParam), HIWORD(lParam)};
        OnSize((int)wParam, size);
        break;
    }
    case WM_SETFOCUS:
        OnSetFocus((HWND)wParam);
        break;
    case WM_SHOWWINDOW:
        OnShowWindow((int)wParam, (unsigned long)lParam);
        break;
    case WM_COMMAND:
        // The high word is the notification code (0 from a menu, 1 from an accelerator), the low
        // word the command or control number.
        OnCommand(HIWORD(wParam), LOWORD(wParam), (HWND)lParam);
        break;
    case WM_TIMER:
        OnTimer((UINT_PTR)wParam, (void*)lParam);
        break;
    case WM_MOVING:
        OnMoving((RECT*)lParam);
        break;
    }
}

void KWnd::MouseMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_MOUSEMOVE:
        OnMouseMove((int)wParam, PointFrom(lParam));
        break;
    case WM_LBUTTONDOWN:
        OnLButtonDown((int)wParam, PointFrom(lParam));
        break;
    case WM_LBUTTONUP:
        if (m_nDrag)
            skinhost::EndDrag(*this);
        OnLButtonUp((int)wParam, PointFrom(lParam));
        break;
    case WM_RBUTTONDOWN:
        OnRButtonDown((int)wParam, PointFrom(lParam));
        break;
    case WM_RBUTTONUP:
        OnRButtonUp((int)wParam, PointFrom(lParam));
        break;
    case WM_MOUSEWHEEL:
        // The wheel turn is signed, 120 for a notch forward and -120 for one back, and the casts
        // to short keep the sign. The point of this message is in screen coordinates, unlike that
        // of the button messages.
        OnMouseWheel((short)LOWORD(wParam), (short)HIWORD(wParam), PointFrom(lParam));
        break;
    case WM_MOUSEHOVER:
        OnMouseHover((int)wParam, PointFrom(lParam));
        break;
    case WM_MOUSELEAVE:
        OnMouseLeave();
        break;
    }
}

// This is the answer to WM_CREATE: -1 would cancel the creation and make DoCreate return 0.
int KWnd::OnCreate(CREATESTRUCTA*) { return 1; }

void KWnd::OnCommand(unsigned short, unsigned short, HWND) {}

void KWnd::OnDestroy()
{
    // Clearing the handle lets the object create another window later, since DoCreate refuses
    // while it is set.
    m_hWnd = nullptr;
    if (m_szClass[0])
        UnregisterClassA(m_szClass, m_hInst);
}

void KWnd::OnLButtonDown(int, POINT) {}
void KWnd::OnLButtonUp(int, POINT) {}
void KWnd::OnMouseHover(int, POINT) {}
void KWnd::OnMouseLeave() {}
void KWnd::OnMouseMove(int, POINT) {}
void KWnd::OnMouseWheel(int, int, POINT) {}
void KWnd::OnMoving(RECT*) {}
void KWnd::OnMove(POINT) {}

LRESULT KWnd::OnNotify(int, NMHDR*) { return 0; }

LRESULT KWnd::OnNcPaint(HRGN region)
{
    if (IsStyleCtrl(ZSTYLE_CUSTOM) && m_hWnd)
        skinbar::DrawFrame(m_hWnd, region, true);
    return 0;
}

int KWnd::DrawScrollTo(HDC dc)
{
    if (!m_hWnd || !dc)
        return 0;
    return skinbar::Paint(m_hWnd, dc, m_nDrag) ? 1 : 0;
}

LRESULT KWnd::RedrawScroll() { return skinhost::RedrawBars(*this); }

// The vertical step NcClick is given for plain windows; the control wrapper passes one that also
// switches redraw off around the step.
static void SendVertical(HWND hwnd, int code)
{
    skinhost::SendScroll(hwnd, WM_VSCROLL, code);
}

int KWnd::OnNcLButDown(unsigned long, POINT)
{
    return skinhost::NcClick(*this, SendVertical);
}

// Draws nothing, but BeginPaint validates the update region. WndProc makes no default call for
// WM_PAINT, so without this pair Windows would send the message again and again.
void KWnd::OnPaint()
{
    PAINTSTRUCT ps;
    BeginPaint(m_hWnd, &ps);
    EndPaint(m_hWnd, &ps);
}

void KWnd::OnRButtonDown(int, POINT) {}
void KWnd::OnRButtonUp(int, POINT) {}
void KWnd::OnSetFocus(HWND) {}

int KWnd::OnSetText(char* text)
{
    // The caption is stored here, because WndProc returns this result and makes no default call of
    // its own for WM_SETTEXT.
    return (int)DefWindowProcA(m_hWnd, WM_SETTEXT, 0, (LPARAM)text);
}

void KWnd::OnShowWindow(int, unsigned long) {}
void KWnd::OnSize(int, SIZE) {}
void KWnd::OnTimer(UINT_PTR, void*) {}
