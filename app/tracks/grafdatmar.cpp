// The route graphs window and its three panes (sensors, speed, temperature). A pane shows its
// route's figures and the cursor; the cursor follows the mouse onto the route's samples and the
// main window is told of every move.
#include "routewnds.h"
#include "routewndtext.h"

#include <stdio.h>
#include <string.h>

#include "DebugLog.h"
#include "shellhelp.h"

namespace {

const char kTitle[] = "Гистограмма датчиков";
const unsigned kPaneClass = 5114;
const int kSensorId = 160, kSpeedId = 161, kTemperId = 162;
const BYTE kTemperatureInput = 4;

}  // namespace

WndGrafDatch::WndGrafDatch() : m_nOptions(0), m_bNoPoint(0), m_pStat(0)
{
    // Zeroing leaves m_pMar null, so GetDraw answers null and the mouse handlers do nothing until
    // SetMarshrut binds a route.
    memset(&m_Sel, 0, sizeof(m_Sel));
    memset(m_szKind, 0, sizeof(m_szKind));
}

WndGrafDatch::~WndGrafDatch() {}

// Null unless a route with statistics is bound, so every caller tests it first. The record belongs
// to the route's Stat, not to the pane: what one pane writes there is seen by the other panes
// bound to the same route.
WndGrafDatchDraw* WndGrafDatch::GetDraw() const
{
    return m_Sel.m_pMar && m_pStat ? &m_pStat->m_WndDr : 0;
}

int WndGrafDatch::SetMarshrut(int stoianki, Marshrut* route, PackedTime cursorTime,
                              DWORD cursorIndex, DWORD options, BYTE noPoint)
{
    m_Sel.m_bStoianki = stoianki;
    m_Sel.m_pMar = route;
    m_Sel.m_tCursor = cursorTime;
    m_Sel.m_nCursor = cursorIndex;
    m_nOptions = options;
    m_bNoPoint = noPoint;
    // Only an AdvMarshrut carries statistics. For another kind of route, or for null, the cast
    // gives null and the pane counts as unbound, although m_pMar is still stored.
    AdvMarshrut* adv = dynamic_cast<AdvMarshrut*>(route);
    m_pStat = adv ? adv->m_Stat : 0;
    // A newly bound route is shown whole.
    if (WndGrafDatchDraw* d = GetDraw()) {
        d->viewStart = d->firstTime;
        d->viewEnd = d->lastTime;
        d->viewMin = 0;
        d->viewMax = d->maxValue;
    }
    if (m_hWnd)
        InvalidateRect(m_hWnd, 0, FALSE);
    return 1;
}

// Moves the cursor kept in the route's draw record and leaves m_Sel, the pane's own selection,
// alone. Time 0 is ignored, -1 means the first sample, and a time already set returns without a
// repaint.
void WndGrafDatch::SetCursorTime(PackedTime time, DWORD)
{
    WndGrafDatchDraw* d = GetDraw();
    if (!d || time == 0)
        return;
    if (time == (PackedTime)-1)
        d->cursorTime = d->firstTime;
    else if (time != d->cursorTime)
        d->cursorTime = time;
    else
        return;
    if (m_hWnd)
        InvalidateRect(m_hWnd, 0, FALSE);
}

// Turns a client x into the first sample at or after that time and stores it in m_Sel. The plot
// leaves 30 pixels free on the left and 10 on the right. In a window 640 wide, 3600 seconds in
// view give 6 seconds a pixel, so x = 130 means 600 seconds after viewStart. On false m_Sel is
// unchanged.
bool WndGrafDatch::CursorFromX(int x)
{
    WndGrafDatchDraw* d = GetDraw();
    if (!d || !d->Times || d->count == 0 || !m_hWnd)
        return false;
    RECT rc;
    GetClientRect(m_hWnd, &rc);
    // Keeps the divisor below above zero: a window of 40 pixels or less has no plot area.
    if (rc.right <= 40)
        return false;
    TimeFun tf;
    tf.SetYearWindow(m_Sel.m_pMar->currentYear);
    float perPixel = (float)tf.DiffSeconds(d->viewStart, d->viewEnd) / (float)(rc.right - 40);
    float t = (float)(x - 30) * perPixel;
    if (t <= 0)
        return false;
    PackedTime target = tf.AddSeconds(d->viewStart, (int)t);
    // The scan stops at the first time not before the target, so it relies on Times being in
    // ascending order. A target after the last sample finds nothing.
    for (DWORD i = 0; i < d->count; ++i) {
        if (tf.CompareTime(d->Times[i], target) >= 0) {
            m_Sel.m_tCursor = d->Times[i];
            m_Sel.m_nCursor = i;
            return true;
        }
    }
    return false;
}

void WndGrafDatch::SendCursor()
{
    // The message carries the address of m_Sel itself, so the receiver reads the pane's own
    // selection record and not a copy.
    if (m_hWnd)
        SendMessageToParents(m_hWnd, WM_ROUTECURSOR, (WPARAM)&m_Sel, 0);
}

void WndGrafDatch::OnLButtonDown(int, POINT point)
{
    if (!GetDraw())
        return;
    CursorFromX(point.x);
    SendCursor();
}

void WndGrafDatch::OnMouseMove(int keys, POINT point)
{
    // The test is for equality, so a drag with Shift, Ctrl or another button held as well does not
    // move the cursor.
    if (keys != MK_LBUTTON || !GetDraw())
        return;
    CursorFromX(point.x);
    SendCursor();
}

void WndGrafDatch::OnMouseWheel(int keys, int delta, POINT)
{
    WndGrafDatchDraw* d = GetDraw();
    if (!d || !d->Times || d->count == 0 || (keys & MK_RBUTTON))
        return;
    DWORD i = m_Sel.m_nCursor;
    // The index may come from SetMarshrut or an earlier selection, so it is brought into range
    // before stepping. With 100 samples, index 250 becomes 99, and a wheel turn down then selects
    // 98.
    if (i >= d->count)
        i = d->count - 1;
    if (delta <= 0) {
        if (i > 0)
            --i;
    } else if (i + 1 < d->count) {
        ++i;
    }
    m_Sel.m_nCursor = i;
    m_Sel.m_tCursor = d->Times[i];
    SendCursor();
}

void WndGrafDatch::OnPaint()
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(m_hWnd, &ps);
    if (!dc)
        return;
    RECT rc;
    GetClientRect(m_hWnd, &rc);
    HBRUSH white = DbgCreateSolidBrush(0xFFFFFF, DBGPOS);
    if (white) {
        FillRect(dc, &rc, white);
        DbgDeleteObject(white, DBGPOS);
    }
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, 0);
    char line[200];
    WndGrafDatchDraw* d = GetDraw();
    if (d) {
        char label[64];
        RouteLabel(label, sizeof(label), m_Sel.m_pMar);
        snprintf(line, sizeof(line), "%s: %s, точек %lu", m_szKind, label, (unsigned long)d->count);
    } else {
        snprintf(line, sizeof(line), "%s", m_szKind);
    }
    TextOutA(dc, 4, 2, line, (int)strlen(line));
    if (d && d->cursorTime) {
        char when[TIMETEXT_SIZE];
        m_pStat->TimeText(when, d->cursorTime, 0);
        snprintf(line, sizeof(line), "Курсор: %s", when);
        TextOutA(dc, 4, 20, line, (int)strlen(line));
        // The cursor line over the plot area.
        TimeFun tf;
        tf.SetYearWindow(m_Sel.m_pMar->currentYear);
        unsigned span = tf.DiffSeconds(d->viewStart, d->viewEnd);
        // A zero span would divide by zero, and a cursor before viewStart has no place in the
        // plot.
        if (span && rc.right > 40 && tf.CompareTime(d->cursorTime, d->viewStart) >= 0) {
            // The reverse of CursorFromX: in a window 640 wide with 3600 seconds in view, a cursor
            // 600 seconds after viewStart lands on 30 + 600 * 600 / 3600 = 130.
            int x = 30 + (int)((double)tf.DiffSeconds(d->viewStart, d->cursorTime) * (rc.right - 40) /
                               span);
            HPEN pen = DbgCreatePen(PS_SOLID, 1, 0xB4B4B4, DBGPOS);
            HGDIOBJ old = pen ? SelectObject(dc, pen) : 0;
            MoveToEx(dc, x, 10, 0);
            LineTo(dc, x, rc.bottom - 20);
            // The old pen goes back first, because a pen must not be deleted while it is selected
            // into a device context.
            if (old)
                SelectObject(dc, old);
            if (pen)
                DbgDeleteObject(pen, DBGPOS);
        }
    }
    EndPaint(m_hWnd, &ps);
}

LRESULT WndGrafDatch::WndProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // The view messages are answered from the draw record only while a route is bound; otherwise
    // they fall through to the base class.
    WndGrafDatchDraw* d = GetDraw();
    switch (message) {
    case WM_GRAFGETSTART:
        if (d)
            return (LRESULT)d->viewStart;
        break;
    case WM_GRAFGETEND:
        if (d)
            return (LRESULT)d->viewEnd;
        break;
    case WM_GRAFSETVIEW:
        if (d) {
            d->viewStart = (PackedTime)wParam;
            d->viewEnd = (PackedTime)lParam;
            return 0;
        }
        break;
    case WM_GRAFGETCOUNT:
        if (d)
            return (LRESULT)d->count;
        break;
    // OnPaint fills the whole client area itself, so reporting the background as erased avoids a
    // second fill and its flicker.
    case WM_ERASEBKGND:
        return 1;
    default:
        break;
    }
    return KWnd::WndProc(message, wParam, lParam);
}

// The route graphs window itself is in grafdatmar_wnd.cpp.
