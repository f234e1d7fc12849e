// The route graphs window with its three panes (sensors, speed, temperature), each a graph of
// its own (graphwnd*.cpp) showing the route the window was given.
#include "routewnds.h"
#include "routewndtext.h"

#include <stdio.h>
#include <string.h>

#include "DebugLog.h"
#include "shellhelp.h"

namespace {

const char kTitle[] = "Гистограмма датчиков";
const unsigned kPaneClass = 5114;
// The temperature pane has an id of its own, so that its messages are told from the speed's.
const int kSensorId = 160, kSpeedId = 161, kTemperId = 162;
const BYTE kTemperatureInput = 4;

}  // namespace

WCGrafDatMar::WCGrafDatMar() : m_pRoute(0), m_bTemper(false)
{
    lstrcpynA(m_szText, kTitle, sizeof(m_szText));
}

WCGrafDatMar::~WCGrafDatMar() {}

int WCGrafDatMar::OnCreate(CREATESTRUCTA* cs)
{
    HINSTANCE inst = cs ? cs->hInstance : m_hInst;
    SetWindowTextA(m_hWnd, kTitle);
    RECT r = {0, 0, 10, 10};
    WndGrafDatch* panes[3] = {&m_Sensor, &m_Speed, &m_Temper};
    const int ids[3] = {kSensorId, kSpeedId, kTemperId};
    const char* const texts[3] = {"Датчики", "Скорость", "Температура"};
    for (int i = 0; i < 3; ++i) {
        DWORD style = WS_CHILD | WS_CLIPSIBLINGS | (i < 2 ? WS_VISIBLE : 0);
        lstrcpynA(panes[i]->m_szText, texts[i], sizeof(panes[i]->m_szText));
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
