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
    memset(&m_Sel, 0, sizeof(m_Sel));
    memset(m_szKind, 0, sizeof(m_szKind));
}

WndGrafDatch::~WndGrafDatch() {}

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

bool WndGrafDatch::CursorFromX(int x)
{
    WndGrafDatchDraw* d = GetDraw();
    if (!d || !d->Times || d->count == 0 || !m_hWnd)
        return false;
    RECT rc;
    GetClientRect(m_hWnd, &rc);
    if (rc.right <= 40)
        return false;
    TimeFun tf;
    tf.SetYearWindow(m_Sel.m_pMar->currentYear);
    float perPixel = (float)tf.DiffSeconds(d->viewStart, d->viewEnd) / (float)(rc.right - 40);
    float t = (float)(x - 30) * perPixel;
    if (t <= 0)
        return false;
    PackedTime target = tf.AddSeconds(d->viewStart, (int)t);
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
        if (span && rc.right > 40 && tf.CompareTime(d->cursorTime, d->viewStart) >= 0) {
            int x = 30 + (int)((double)tf.DiffSeconds(d->viewStart, d->cursorTime) * (rc.right - 40) /
                               span);
            HPEN pen = DbgCreatePen(PS_SOLID, 1, 0xB4B4B4, DBGPOS);
            HGDIOBJ old = pen ? SelectObject(dc, pen) : 0;
            MoveToEx(dc, x, 10, 0);
            LineTo(dc, x, rc.bottom - 20);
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
    case WM_ERASEBKGND:
        return 1;
    default:
        break;
    }
    return KWnd::WndProc(message, wParam, lParam);
}

WCGrafDatMar::WCGrafDatMar() : m_pRoute(0), m_bTemper(false)
{
    lstrcpynA(m_szText, kTitle, sizeof(m_szText));
    lstrcpynA(m_Sensor.m_szKind, "Датчики", sizeof(m_Sensor.m_szKind));
    lstrcpynA(m_Speed.m_szKind, "Скорость", sizeof(m_Speed.m_szKind));
    lstrcpynA(m_Temper.m_szKind, "Температура", sizeof(m_Temper.m_szKind));
}

WCGrafDatMar::~WCGrafDatMar() {}

int WCGrafDatMar::OnCreate(CREATESTRUCTA* cs)
{
    HINSTANCE inst = cs ? cs->hInstance : m_hInst;
    SetWindowTextA(m_hWnd, kTitle);
    RECT r = {0, 0, 10, 10};
    WndGrafDatch* panes[3] = {&m_Sensor, &m_Speed, &m_Temper};
    const int ids[3] = {kSensorId, kSpeedId, kTemperId};
    for (int i = 0; i < 3; ++i) {
        DWORD style = WS_CHILD | WS_CLIPSIBLINGS | (i < 2 ? WS_VISIBLE : 0);
        lstrcpynA(panes[i]->m_szText, panes[i]->m_szKind, sizeof(panes[i]->m_szText));
        if (!panes[i]->Create(inst, m_hWnd, style, r, kPaneClass + i, 0))
            return -1;
        SetWindowLongPtrA(panes[i]->m_hWnd, GWLP_ID, ids[i]);
    }
    Layout();
    return WndChild::OnCreate(cs);
}

void WCGrafDatMar::Layout()
{
    if (!m_hWnd)
        return;
    RECT rc;
    GetClientRect(m_hWnd, &rc);
    int panes = m_bTemper ? 3 : 2;
    int h = rc.bottom / panes;
    WndGrafDatch* all[3] = {&m_Sensor, &m_Speed, &m_Temper};
    for (int i = 0; i < panes; ++i)
        if (all[i]->m_hWnd)
            MoveWindow(all[i]->m_hWnd, 0, i * h, rc.right, i == panes - 1 ? rc.bottom - i * h : h,
                       TRUE);
    if (m_Temper.m_hWnd)
        ShowWindow(m_Temper.m_hWnd, m_bTemper ? SW_SHOWNA : SW_HIDE);
}

void WCGrafDatMar::OnSize(int type, SIZE size)
{
    Layout();
    WndChild::OnSize(type, size);
}

int WCGrafDatMar::SetMarshrut(AdvMarshrut* route, DWORD settings, BYTE npo)
{
    if (!route || !route->m_Stat)
        return 0;
    m_pRoute = route;
    int vst = (int)((settings >> 16) & 0xFF);
    if (const OndrelDev* dev = route->GetOndrelDev()) {
        const BYTE* kinds = (const BYTE*)&dev->set444;
        m_bTemper = false;
        for (int i = 0; i < 4; ++i)
            if (kinds[i] == kTemperatureInput)
                m_bTemper = true;
    }
    m_Sensor.SetMarshrut(vst, route, 0, 0, settings, npo);
    m_Speed.SetMarshrut(vst, route, 0, 0, settings, npo);
    m_Temper.SetMarshrut(vst, route, 0, 0, settings, npo);
    Layout();

    if (m_hWnd) {
        Stat* s = route->m_Stat;
        PackedTime start = s->startRecord.start ? s->startRecord.start : s->m_WndDr.firstTime;
        PackedTime end = s->endRecord.end ? s->endRecord.end : s->m_WndDr.lastTime;
        char a[TIMETEXT_SIZE], b[TIMETEXT_SIZE], text[600];
        s->TimeText(a, start, 0);
        s->TimeText(b, end, 0);
        if (const OndrelDev* dev = route->GetOndrelDev()) {
            char name[64];
            if (dev->machinery[0])
                lstrcpynA(name, dev->machinery, sizeof(dev->machinery));
            else if (dev->username[0])
                lstrcpynA(name, dev->username, sizeof(dev->username));
            else
                RouteLabel(name, sizeof(name), route);
            snprintf(text, sizeof(text), "%s '%s' c %s по %s", kTitle, name, a, b);
        } else {
            snprintf(text, sizeof(text), "%s %s %s %s", kTitle, route->caption, a, b);
        }
        SetWindowTextA(m_hWnd, text);
        SendMessageToParents(m_hWnd, KWM_CHILDACTIVATE, (WPARAM)m_hWnd, 0);
    }
    return 1;
}

void WCGrafDatMar::ClearMarshrut(AdvMarshrut* route)
{
    if (!route || route != m_pRoute)
        return;
    m_pRoute = 0;
    m_Sensor.SetMarshrut(0, 0, 0, 0, 0, 0);
    m_Speed.SetMarshrut(0, 0, 0, 0, 0, 0);
    m_Temper.SetMarshrut(0, 0, 0, 0, 0, 0);
    if (m_hWnd)
        SetWindowTextA(m_hWnd, kTitle);
}

void WCGrafDatMar::SetCursorTime(PackedTime time, DWORD index)
{
    m_Sensor.SetCursorTime(time, index);
    m_Speed.SetCursorTime(time, index);
    m_Temper.SetCursorTime(time, index);
}

void WCGrafDatMar::OnRouteDeleted(AdvMarshrut* route) { ClearMarshrut(route); }

void WCGrafDatMar::OnRouteStatRenewed(AdvMarshrut* route) { ClearMarshrut(route); }

void WCGrafDatMar::OnRouteCursorTime(Marshrut* route, PackedTime time, DWORD index)
{
    if (GetMarshrut() == route)
        SetCursorTime(time, index);
}

void WCGrafDatMar::OnGetShortText(char* buffer, int size)
{
    if (!m_pRoute) {
        WndChild::OnGetShortText(buffer, size);
        return;
    }
    if (!buffer || size <= 0)
        return;
    char quoted[80];
    const OndrelDev* dev = m_pRoute->GetOndrelDev();
    if (dev && dev->username[0]) {
        char name[64];
        lstrcpynA(name, dev->username, sizeof(dev->username));
        snprintf(quoted, sizeof(quoted), "'%s'", name);
    } else {
        RouteLabel(quoted, sizeof(quoted), m_pRoute);
    }
    snprintf(buffer, size, "ГД %s", quoted);
}
