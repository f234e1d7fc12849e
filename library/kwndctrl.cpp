/*
 * Wraps a control, new or existing, by putting a window procedure of its own in front of the
 * control's and keeping the old one for forwarding. Create and Attach both end in Wrap, which adds
 * a pending pair to the table, binds it to the handle and then swaps the procedure; Detach and
 * WM_DESTROY undo this. A message goes through the table to the object, which answers it or passes
 * it to the control. In a thumb drag the control is moved by ordinary page and line commands with
 * its redraw off, and repainted once at the end of the step.
 */
#include "kwndctrl.h"

#include "kskinbar.h"
#include "kskinhost.h"
#include "kpairtable.h"

#include "ReserveMemory.h"
#include "ZorbHelpers.h"
#include "ZorbStyle.h"

#include <cstdio>

// The control table, kept apart from the window table and like it unlocked: controls belong to
// the thread that runs their message loop.
static KPairTable<KCtrlPair, KWndCtrl> s_pairs;
// Last cursor point and tick count of a drag step, shared by all wrapped controls. s_stepTimed
// tells whether s_lastStep holds a time at all, since 0 is a valid tick count.
static POINT s_lastDrag = {-32768, -32768};
static DWORD s_lastStep = 0;
static bool s_stepTimed = false;

using skinhost::PointFrom;

KWndCtrl::KWndCtrl()
    : m_hWnd(nullptr), m_hInst(nullptr), m_pCtrlProc(nullptr), m_nGrab(0), m_nDrag(0),
      m_bRedrawOff(false), m_bPaintLock(false), m_bNoErase(false)
{
}

KWndCtrl::~KWndCtrl()
{
    // WM_DESTROY normally restores the procedure and clears m_hWnd during this call. The test that
    // follows is for a window that could not be destroyed, for instance from another thread.
    if (m_hWnd && IsWindow(m_hWnd))
        DestroyWindow(m_hWnd);
    // A control that outlives its wrapper must never call into the freed object.
    if (m_hWnd && m_pCtrlProc && IsWindow(m_hWnd))
        SetWindowLongPtrA(m_hWnd, GWLP_WNDPROC, (LONG_PTR)m_pCtrlProc);
    s_pairs.Forget(this);
    m_hWnd = nullptr;
    m_pCtrlProc = nullptr;
}

const KCtrlPair* KWndCtrl::TableData() { return s_pairs.data; }

int KWndCtrl::TableCount() { return s_pairs.count; }

// The control handles its own creation messages before Wrap runs, so the wrapper sees none of
// them. rect holds edges, as in KWnd::Create.
int KWndCtrl::Create(HINSTANCE instance, HWND parent, unsigned long style, RECT rect,
                     const char* className)
{
    if (m_hWnd)
        return 0;
    ZorbStartServices();
    HWND hwnd = CreateWindowExA(0, className, "", style, rect.left, rect.top,
                                rect.right - rect.left, rect.bottom - rect.top, parent, nullptr,
                                instance, nullptr);
    if (!hwnd)
        return 0;
    m_hWnd = hwnd;
    m_hInst = instance;
    return Wrap();
}

// Takes over an existing control. A wrapper already on it answers KWM_GETATTACHED with the
// procedure it saved, which is not zero, and is told to detach first, so two wrappers do not stack
// up on one control. Returns 0 for a null control, an object already in use or a failed Wrap.
int KWndCtrl::Attach(HWND control)
{
    if (m_hWnd)
        return 0;
    if (control && SendMessageA(control, KWM_GETATTACHED, 0, 0))
        SendMessageA(control, KWM_DETACH, 0, 0);
    m_hWnd = control;
    if (!control)
        return 0;
    m_hInst = (HINSTANCE)GetWindowLongPtrA(control, GWLP_HINSTANCE);
    return Wrap();
}

// The pair must be bound before the procedure is swapped: a message reaching WndProcT without a
// pair would go to DefWindowProcA and miss the control.
int KWndCtrl::Wrap()
{
    WndProcT(nullptr, KWM_REGISTEROBJ, (WPARAM)this, 0);
    // A direct call, not a message sent to the control: it writes the handle into this object's
    // pending pair. m_pCtrlProc is still null here, so CallCtrl returns 0 and the control gets no
    // second WM_CREATE.
    WndProcT(m_hWnd, WM_CREATE, (WPARAM)this, 0);
    m_pCtrlProc = (WNDPROC)SetWindowLongPtrA(m_hWnd, GWLP_WNDPROC, (LONG_PTR)WndProcT);
    if (!m_pCtrlProc) {
        // A control of another process or thread cannot be subclassed.
        s_pairs.Forget(this);
        m_hWnd = nullptr;
        return 0;
    }
    OnCreate();
    return 1;
}

// Gives the control back alive and returns its handle, or null when there is none. The members are
// cleared before WndProcT is called with WM_DESTROY: that call removes the pair and runs
// OnDestroy, and with no saved procedure left OnDestroyMessage does not tell the control that it
// is being destroyed.
HWND KWndCtrl::Detach()
{
    HWND old = m_hWnd;
    if (!old)
        return nullptr;
    if (m_pCtrlProc)
        SetWindowLongPtrA(old, GWLP_WNDPROC, (LONG_PTR)m_pCtrlProc);
    m_pCtrlProc = nullptr;
    m_hWnd = nullptr;
    WndProcT(old, WM_DESTROY, 0, 0);
    return old;
}

LRESULT CALLBACK KWndCtrl::WndProcT(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == KWM_REGISTEROBJ && !hwnd) {
        s_pairs.AddPending((KWndCtrl*)wParam);
        return 0;
    }
    if (message == WM_CREATE && hwnd) {
        if (s_pairs.Find(hwnd) >= 0) {
            char text[120];
            snprintf(text, sizeof text, "Zorb Warning: control %p wrapped a second time",
                     (void*)hwnd);
            WriteDatedLog(text, 0);
        } else {
            // The wrapper names itself in wParam; without it the first waiting one is taken.
            KWndCtrl* wanted = (KWndCtrl*)wParam;
            for (int i = 0; i < s_pairs.count; i++)
                if (!s_pairs.data[i].hWnd && (!wanted || s_pairs.data[i].pWnd == wanted)) {
                    s_pairs.data[i].hWnd = hwnd;
                    break;
                }
        }
    }
    // Looked up afresh, because the WM_CREATE branch may just have bound the pair.
    int index = s_pairs.Find(hwnd);
    if (index < 0 || !s_pairs.data[index].pWnd)
        return DefWindowProcA(hwnd, message, wParam, lParam);
    KWndCtrl* wnd = s_pairs.data[index].pWnd;
    if (message == WM_DESTROY)
        s_pairs.RemoveAt(index);
    return wnd->WndProc(message, wParam, lParam);
}

// Passes a message to the control's own procedure, or returns 0 when none is saved.
// CallWindowProcA is required, since the saved value can be a handle that only this function
// understands instead of a plain address.
LRESULT KWndCtrl::CallCtrl(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!m_pCtrlProc)
        return 0;
    return CallWindowProcA(m_pCtrlProc, m_hWnd, message, wParam, lParam);
}

// A vertical step repaints once, after the control has moved.
static void SendVertical(HWND hwnd, int code)
{
    SendMessageA(hwnd, WM_SETREDRAW, FALSE, 0);
    skinhost::SendScroll(hwnd, WM_VSCROLL, code);
    SendMessageA(hwnd, WM_SETREDRAW, TRUE, 0);
    // Switching redraw on does not repaint by itself, and RDW_FRAME is needed for the scroll bars
    // to be included.
    RedrawWindow(hwnd, nullptr, nullptr, RDW_FRAME | RDW_ALLCHILDREN | RDW_ERASE | RDW_INVALIDATE);
}

int KWndCtrl::OnNcLButDown(unsigned long, POINT)
{
    return skinhost::NcClick(*this, SendVertical);
}

// The control's scroll position while its redraw is off. The list controls stop updating their
// scroll bars then (Wine's list box and list view do), so their top item is asked instead.
static int CurrentPos(HWND hwnd, int bar)
{
    if (bar == SB_VERT) {
        if (IsClassName(hwnd, "ListBox"))
            return (int)SendMessageA(hwnd, LB_GETTOPINDEX, 0, 0);
        // Only in report view is the vertical position counted in rows, so that the top item's
        // index can stand for it.
        if (IsClassName(hwnd, WC_LISTVIEWA) &&
            (GetWindowLongPtrA(hwnd, GWL_STYLE) & LVS_TYPEMASK) == LVS_REPORT)
            return (int)SendMessageA(hwnd, LVM_GETTOPINDEX, 0, 0);
    }
    return GetScrollPos(hwnd, bar);
}

// Sends one scroll command; false when it left the position where it was.
static bool Step(HWND hwnd, UINT message, int bar, int code, int* pos)
{
    SendMessageA(hwnd, message, code, 0);
    int now = CurrentPos(hwnd, bar);
    // An unchanged position means the end of the range or a command the control ignored. The
    // callers' loops rely on this false to stop, or they could run forever.
    if (now == *pos)
        return false;
    *pos = now;
    return true;
}

// One mouse move of a thumb drag. The control gets the same commands that clicks on its bar would
// send, so its content and its own scroll state move together.
LRESULT KWndCtrl::DragStep(WPARAM wParam, LPARAM lParam)
{
    DWORD now = GetTickCount();
    // Moves less than 10 ms after the last step go to the control as ordinary ones. The unsigned
    // difference stays right when the tick count wraps: from 0xFFFFFFFB to 8 it is 13.
    if (s_stepTimed && now - s_lastStep < 10)
        return CallCtrl(WM_MOUSEMOVE, wParam, lParam);
    POINT cur;
    GetCursorPos(&cur);
    POINT pt = skinhost::DragPoint(*this, cur);
    if (pt.x == s_lastDrag.x && pt.y == s_lastDrag.y)
        return CallCtrl(WM_MOUSEMOVE, wParam, lParam);
    s_lastStep = now;
    s_stepTimed = true;

    SCROLLINFO si;
    int target;
    if (m_nDrag == 2) {
        if (!skinbar::VerticalTarget(m_hWnd, cur.y, m_nGrab, &target, &si) || target == si.nPos)
            return CallCtrl(WM_MOUSEMOVE, wParam, lParam);
        int page = (int)si.nPage;
        int pos = si.nPos;
        SendMessageA(m_hWnd, WM_SETREDRAW, FALSE, 0);
        if (target > pos) {
            bool moved = true;
            // Pages while more than one page is missing, lines for the rest. From 0 to 25 with a
            // page of 10, two page commands reach 20 and five line commands 25, if the control
            // moves by exactly these amounts.
            while (moved && target - pos > page)
                moved = Step(m_hWnd, WM_VSCROLL, SB_VERT, SB_PAGEDOWN, &pos);
            // moved carries over from the loop above, so a page command without effect also rules
            // out the line commands.
            while (moved && pos < target)
                moved = Step(m_hWnd, WM_VSCROLL, SB_VERT, SB_LINEDOWN, &pos);
        } else {
            bool moved = true;
            // The way up uses lines alone: from 25 to 5 takes twenty commands when each moves by
            // one.
            while (moved && pos > target)
                moved = Step(m_hWnd, WM_VSCROLL, SB_VERT, SB_LINEUP, &pos);
        }
    } else {
        // A purely vertical move does not concern the horizontal bar; the point is stored and the
        // message ends here.
        if (pt.x == s_lastDrag.x) {
            s_lastDrag = pt;
            return 0;
        }
        if (!skinbar::HorizontalTarget(m_hWnd, cur.x, m_nGrab, true, &target, &si))
            return CallCtrl(WM_MOUSEMOVE, wParam, lParam);
        int page = (int)si.nPage;
        int pos = si.nPos;
        SendMessageA(m_hWnd, WM_SETREDRAW, FALSE, 0);
        bool moved = true;
        // The direction comes from the cursor and the distance from the target. When the two
        // disagree, say the cursor went right but target is not beyond pos, no command is sent.
        if (pt.x > s_lastDrag.x) {
            while (moved && target - pos > page)
                moved = Step(m_hWnd, WM_HSCROLL, SB_HORZ, SB_PAGERIGHT, &pos);
            while (moved && pos < target)
                moved = Step(m_hWnd, WM_HSCROLL, SB_HORZ, SB_LINERIGHT, &pos);
        } else {
            while (moved && pos - target > page)
                moved = Step(m_hWnd, WM_HSCROLL, SB_HORZ, SB_PAGELEFT, &pos);
            while (moved && pos > target)
                moved = Step(m_hWnd, WM_HSCROLL, SB_HORZ, SB_LINELEFT, &pos);
        }
    }
    // Redraw has to be on again before the bars and the content are painted.
    SendMessageA(m_hWnd, WM_SETREDRAW, TRUE, 0);
    RedrawScroll();
    PostScrollMove();
    s_lastDrag = pt;
    return 0;
}

LRESULT KWndCtrl::WndProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    LRESULT answer = 0;
    if (IsStyleCtrl(ZSTYLE_CUSTOM) && CustomLookMessage(message, wParam, lParam, &answer))
        return answer;
    switch (message) {
    case WM_DESTROY:
        return OnDestroyMessage(message, wParam, lParam);
    case WM_SIZE: {
        SIZE size = {LOWORD(lParam), HIWORD(lParam)};
        OnSize((int)wParam, size);
        break;
    }
    case WM_PAINT:
        if (m_bPaintLock || m_bRedrawOff)
            return 0;
        // A nonzero result means the handler painted the control; 0 leaves the painting to the
        // control's own procedure.
        answer = OnPaint();
        if (answer)
            return answer;
        break;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
        if (MouseMessage(message, wParam, lParam))
            return 0;
        break;
    case KWM_GETATTACHED:
        // Doubles as the yes to "is there a wrapper?", which Attach and KDlgWrapChild ask.
        return (LRESULT)m_pCtrlProc;
    case KWM_DETACH:
        Detach();
        return 0;
    }
    return CallCtrl(message, wParam, lParam);
}

// The custom look's own answers (frame, bars, thumb drag, background); false for the rest.
bool KWndCtrl::CustomLookMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* answer)
{
    auto passOn = [&] { return CallCtrl(message, wParam, lParam); };
    if (skinhost::CommonMessage(*this, message, wParam, lParam, passOn, answer))
        return true;
    switch (message) {
    case WM_ERASEBKGND:
        *answer = m_bRedrawOff || m_bPaintLock || m_bNoErase ? 0 : passOn();
        return true;
    case WM_NCPAINT:
        if (m_bPaintLock) {
            *answer = 1;
            return true;
        }
        *answer = OnNcPaint((HRGN)wParam);
        // The bars go over the frame and the border comes last. The control's own WM_NCPAINT
        // handling is not called on this path.
        RedrawScroll();
        DrawBorder();
        return true;
    case WM_MOUSEMOVE:
        *answer = m_nDrag && GetCapture() == m_hWnd ? DragStep(wParam, lParam) : passOn();
        return true;
    case WM_CAPTURECHANGED:
        // PostScrollMove leaves painting locked between drag steps; losing the capture lifts that
        // lock.
        UnLockPaint();
        *answer = passOn();
        return true;
    }
    return false;
}

// WM_DESTROY: the control's own procedure back in place before it frees what it holds (toolbars,
// list views do that at WM_DESTROY).
LRESULT KWndCtrl::OnDestroyMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    // Copies, because m_pCtrlProc is cleared below and OnDestroy clears m_hWnd, while the last
    // call needs both. Nothing after OnDestroy reads the object. On the way from Detach both are
    // null already, so nothing is restored or forwarded.
    WNDPROC proc = m_pCtrlProc;
    HWND hwnd = m_hWnd;
    if (proc && hwnd)
        SetWindowLongPtrA(hwnd, GWLP_WNDPROC, (LONG_PTR)proc);
    m_pCtrlProc = nullptr;
    OnDestroy();
    if (proc && hwnd)
        return CallWindowProcA(proc, hwnd, message, wParam, lParam);
    return 0;
}

// The buttons: true when the message ends here (the button up that ends a thumb drag).
bool KWndCtrl::MouseMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_LBUTTONDOWN:
        OnLButtonDown((int)wParam, PointFrom(lParam));
        break;
    case WM_LBUTTONUP:
        if (m_nDrag) {
            skinhost::EndDrag(*this);
            return true;
        }
        OnLButtonUp((int)wParam, PointFrom(lParam));
        break;
    case WM_RBUTTONDOWN:
        OnRButtonDown((int)wParam, PointFrom(lParam));
        break;
    case WM_RBUTTONUP:
        OnRButtonUp((int)wParam, PointFrom(lParam));
        break;
    }
    return false;
}

void KWndCtrl::LockPaint() { m_bPaintLock = true; }

void KWndCtrl::UnLockPaint() { m_bPaintLock = false; }

// Shows the scrolled content at once, then locks painting until the next step. UpdateWindow sends
// WM_PAINT before it returns, so the changed flags hold for this one paint only: redraw counts as
// on, and under the custom look the background is not erased, which avoids flicker.
void KWndCtrl::PostScrollMove()
{
    UnLockPaint();
    bool redrawOff = m_bRedrawOff, noErase = m_bNoErase;
    m_bRedrawOff = false;
    m_bNoErase = true;
    InvalidateRect(m_hWnd, nullptr, TRUE);
    UpdateWindow(m_hWnd);
    m_bRedrawOff = redrawOff;
    m_bNoErase = noErase;
    LockPaint();
}

void KWndCtrl::OnLButtonDown(int, POINT) {}
void KWndCtrl::OnLButtonUp(int, POINT) {}
void KWndCtrl::OnRButtonDown(int, POINT) {}
void KWndCtrl::OnRButtonUp(int, POINT) {}
void KWndCtrl::OnCreate() {}

void KWndCtrl::DrawBorder()
{
    if (m_hWnd)
        skinbar::DrawFrame(m_hWnd, nullptr, false);
}

// An empty handle makes the object ready for another Create or Attach.
void KWndCtrl::OnDestroy() { m_hWnd = nullptr; }

LRESULT KWndCtrl::OnNcPaint(HRGN region)
{
    if (IsStyleCtrl(ZSTYLE_CUSTOM) && m_hWnd)
        skinbar::DrawFrame(m_hWnd, region, true);
    return 0;
}

void KWndCtrl::OnSize(int, SIZE) {}

LRESULT KWndCtrl::OnPaint() { return 0; }

void KWndCtrl::RedrawScroll() { skinhost::RedrawBars(*this); }

int KWndCtrl::GetScrollBarInfo(HWND hwnd, long object, void* info)
{
    // The :: picks the Windows function; without it the method would call itself. info must point
    // to a SCROLLBARINFO whose cbSize the caller has set.
    return ::GetScrollBarInfo(hwnd, object, (SCROLLBARINFO*)info);
}
