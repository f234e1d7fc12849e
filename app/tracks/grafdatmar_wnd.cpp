// The route graphs window: the sensor, speed and temperature panes as tabs of a splitter.
#include "routewnds.h"
#include "routewndtext.h"

#include <stdio.h>
#include <string.h>

#include <initializer_list>

#include "routefiles.h"
#include "shellhelp.h"

namespace {

const char kTitle[] = "Гистограмма датчиков";
const unsigned kPaneClass = 5114;
// The temperature pane keeps an id of its own, so that its notices are told from the speed's.
const int kSensorId = 160, kSpeedId = 161, kTemperId = 162;
// Compared with each of the four bytes at the device's set444 in SetMarshrut; one match is enough
// to show the temperature tab.
const BYTE kTemperatureInput = 4;
const char kLayout[] = "splsenwins";

bool SettingsFile(char* out) { return RouteIniPath(out, 103, "Tolvaran"); }

void HideScrollBars(HWND w)
{
    if (w) {
        ShowScrollBar(w, SB_HORZ, FALSE);
        ShowScrollBar(w, SB_VERT, FALSE);
    }
}

}  // namespace

// m_bTemper records whether the temperature tab is in the splitter. It starts true because
// OnCreate adds all three panes.
WCGrafDatMar::WCGrafDatMar() : m_pRoute(0), m_bTemper(true)
{
    lstrcpynA(m_szText, kTitle, sizeof(m_szText));
}

WCGrafDatMar::~WCGrafDatMar()
{
    // The panes go before the splitter that places them, the sensor pane last.
    for (HWND w : {m_Temper.m_hWnd, m_Speed.m_hWnd, m_Splitter.m_hWnd})
        if (w && IsWindow(w))
            DestroyWindow(w);
}

int WCGrafDatMar::OnCreate(CREATESTRUCTA* cs)
{
    HINSTANCE inst = cs ? cs->hInstance : m_hInst;
    char caption[64];
    SetWindowTextA(m_hWnd, RouteString(223, kTitle, caption, sizeof(caption)));
    RECT r = {0, 0, 10, 10};
    // The splitter must exist before the loop below, since its window is the parent of all three
    // panes.
    if (!m_Splitter.Create(inst, m_hWnd, 0x50000000, KS_TABS, r, 2))
        return -1;
    WndGrafDatch* panes[3] = {&m_Sensor, &m_Speed, &m_Temper};
    const int ids[3] = {kSensorId, kSpeedId, kTemperId};
    const char* const texts[3] = {"Датчики", "Скорость", "Температура"};
    for (int i = 0; i < 3; ++i) {
        lstrcpynA(panes[i]->m_szText, texts[i], sizeof(panes[i]->m_szText));
        // Each pane gets a class number of its own, 5114 to 5116, while the ids set below run from
        // 160 to 162.
        if (!panes[i]->Create(inst, m_Splitter.m_hWnd, 0x50300000, r, kPaneClass + i, 0))
            return -1;
        SetWindowLongPtrA(panes[i]->m_hWnd, GWLP_ID, ids[i]);
        SetWindowTextA(panes[i]->m_hWnd, texts[i]);
        // Only the sensor pane, index 0, keeps its scroll bars.
        if (i)
            HideScrollBars(panes[i]->m_hWnd);
        m_Splitter.AddWnd(panes[i]->m_hWnd, 0);
    }
    m_Splitter.SetCurSel(0);
    char ini[MAX_PATH];
    // The saved layout is read after all panes have been added, so that it applies to the complete
    // set of tabs. Without a settings path the splitter keeps its default position.
    if (SettingsFile(ini))
        m_Splitter.LoadPosition(ini, (char*)kLayout);
    ShowWindow(m_Splitter.m_hWnd, SW_SHOW);
    ShowWindow(m_Sensor.m_hWnd, SW_SHOW);
    return WndChild::OnCreate(cs);
}

void WCGrafDatMar::SavePosition()
{
    char ini[MAX_PATH];
    if (m_Splitter.m_hWnd && SettingsFile(ini))
        m_Splitter.SavePosition(ini, (char*)kLayout);
}

void WCGrafDatMar::OnSize(int type, SIZE size)
{
    if (m_Splitter.m_hWnd) {
        MoveWindow(m_Splitter.m_hWnd, 0, 0, size.cx, size.cy, TRUE);
        // The layout is stored on each size change as well as in OnDestroy.
        SavePosition();
    }
    WndChild::OnSize(type, size);
}

void WCGrafDatMar::OnDestroy()
{
    // Saved before the base class handles the destruction, while the splitter window still exists.
    SavePosition();
    WndChild::OnDestroy();
}

LRESULT WCGrafDatMar::WndProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // wParam is the caller's text buffer and must hold at least MAX_PATH characters. The message
    // still goes on to the base class, whose result is returned.
    if (message == KWM_GETTABIMAGE && wParam) {
        char folder[MAX_PATH];
        RouteProgramFolder(folder);
        snprintf((char*)wParam, MAX_PATH, "%s%s", folder, "\\sys\\Plugins\\imgs\\gsensor.bmp");
    }
    return WndChild::WndProc(message, wParam, lParam);
}

// Binds all three panes to one route and rebuilds the title. A null route or one without
// statistics answers 0 and leaves the former route bound.
int WCGrafDatMar::SetMarshrut(AdvMarshrut* route, DWORD settings, BYTE npo)
{
    if (!route || !route->m_Stat)
        return 0;
    m_pRoute = route;
    // Bits 16 to 23 of the settings go to the panes as their stops argument: 0x00030001 gives 3.
    int vst = (int)((settings >> 16) & 0xFF);
    m_Sensor.SetMarshrut(vst, route, 0, 0, settings, npo);
    m_Speed.SetMarshrut(vst, route, 0, 0, settings, npo);
    // Without a device record the inputs are unknown, so the temperature tab stays as the previous
    // route left it.
    if (const OndrelDev* dev = route->GetOndrelDev()) {
        const BYTE* kinds = (const BYTE*)&dev->set444;
        bool temper = false;
        for (int i = 0; i < 4; ++i)
            if (kinds[i] == kTemperatureInput)
                temper = true;
        if (m_Splitter.m_hWnd && m_Temper.m_hWnd) {
            if (!temper) {
                m_Splitter.DelWnd(m_Temper.m_hWnd);
                ShowWindow(m_Temper.m_hWnd, SW_HIDE);
                m_Splitter.SetCurSel(0);
            } else if (!m_bTemper) {
                char text[64];
                RouteString(396, "Температура", text, sizeof(text));
                SetWindowTextA(m_Temper.m_hWnd, text);
                HideScrollBars(m_Temper.m_hWnd);
                m_Splitter.AddWnd(m_Temper.m_hWnd, 0);
                m_Splitter.RefreshSize();
                m_Splitter.SetCurSel(0);
            }
        }
        m_bTemper = temper;
    }
    // The pane is bound even when its tab is taken out, so all three panes hold the same route and
    // ClearMarshrut can release them alike.
    m_Temper.SetMarshrut(vst, route, 0, 0, settings, npo);

    if (m_hWnd) {
        Stat* s = route->m_Stat;
        // A zero time in the start or end record means there is none, and the first or last time
        // of the graph data stands in for it.
        PackedTime start = s->startRecord.start ? s->startRecord.start : s->m_WndDr.firstTime;
        PackedTime end = s->endRecord.end ? s->endRecord.end : s->m_WndDr.lastTime;
        char a[TIMETEXT_SIZE], b[TIMETEXT_SIZE], text[600], base[64];
        s->TimeText(a, start, 0);
        s->TimeText(b, end, 0);
        RouteString(223, kTitle, base, sizeof(base));
        // The name in the title is the first one available: machinery, then username, then the
        // device name and number. Name "AB" with number 42 gives "AB_000042".
        if (const OndrelDev* dev = route->GetOndrelDev()) {
            char name[64];
            if (dev->machinery[0])
                StatCopyText(name, sizeof(name), dev->machinery, sizeof(dev->machinery));
            else if (dev->username[0])
                StatCopyText(name, sizeof(name), dev->username, sizeof(dev->username));
            else {
                char label[64];
                snprintf(label, sizeof(label), "%s_%06lu", dev->name, (unsigned long)dev->number);
                // Limits the built name to 24 characters. For a shorter label the terminator lands
                // behind the end of the text and changes nothing.
                label[24] = 0;
                lstrcpynA(name, label, sizeof(name));
            }
            snprintf(text, sizeof(text), "%s '%s' c %s по %s", base, name, a, b);
        } else {
            snprintf(text, sizeof(text), "%s %s %s %s", base, route->caption, a, b);
        }
        SetWindowTextA(m_hWnd, text);
        SendMessageToParents(m_hWnd, KWM_CHILDACTIVATE, (WPARAM)m_hWnd, 0);
    }
    return 1;
}

// The window and its panes keep plain pointers to the route and its Stat, so these must be dropped
// before either is used again after deletion. A call for a route that is not shown here changes
// nothing.
void WCGrafDatMar::ClearMarshrut(AdvMarshrut* route)
{
    if (!route || route != m_pRoute)
        return;
    m_pRoute = 0;
    m_Sensor.SetMarshrut(0, 0, 0, 0, 0, 0);
    m_Speed.SetMarshrut(0, 0, 0, 0, 0, 0);
    m_Temper.SetMarshrut(0, 0, 0, 0, 0, 0);
    if (m_hWnd) {
        char base[64];
        SetWindowTextA(m_hWnd, RouteString(223, kTitle, base, sizeof(base)));
    }
}

void WCGrafDatMar::SetCursorTime(PackedTime time, DWORD index)
{
    m_Sensor.SetCursorTime(time, index);
    m_Speed.SetCursorTime(time, index);
    m_Temper.SetCursorTime(time, index);
}

void WCGrafDatMar::OnRouteDeleted(AdvMarshrut* route) { ClearMarshrut(route); }

// The panes hold a pointer to the Stat that is being replaced, so the window is emptied. It shows
// the route again only after a new SetMarshrut.
void WCGrafDatMar::OnRouteStatRenewed(AdvMarshrut* route) { ClearMarshrut(route); }

void WCGrafDatMar::OnRouteCursorTime(Marshrut* route, PackedTime time, DWORD index)
{
    // Cursor moves are reported for other routes too; only those of the route shown here are
    // passed on.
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
    char name[80];
    const OndrelDev* dev = m_pRoute->GetOndrelDev();
    if (dev && dev->username[0]) {
        char object[64];
        StatCopyText(object, sizeof(object), dev->username, sizeof(dev->username));
        // The object name has at most 63 characters, so with both quotes it fits in the 80 bytes
        // of name.
        snprintf(name, sizeof(name), "'%s'", object);
    } else {
        RouteLabel(name, sizeof(name), m_pRoute);
    }
    snprintf(buffer, size, "ГД %s", name);
}
