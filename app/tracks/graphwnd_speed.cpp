// The speed graph pane (speeds of the track points with the speed criterion the user can drag)
// and the temperature graph pane (the device's temperature inputs). Both keep a view of their
// own; their cursor moves still go to the main window and come back to every pane.
#include "graphwnd.h"
#include "graphwnd_line.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include "DebugLog.h"
#include "ReserveMemory.h"
#include "advmarshrut.h"
#include "datch.h"
#include "shellhelp.h"

namespace {

// Lies above the 1000000 that MakeKoefWith tests against, so putting it into m_fMax asks for the
// value range to be worked out anew at the next scaling.
const float kNotComputed = 1000001.0f;
const UINT kWinGrafString = 7003;
const char kDiagram[] = "diagram";
// Bounds both the dragged criterion and the one read back from the settings, so the two checks
// cannot drift apart.
const float kSpeedLimitTop = 600.0f;

// A null route is allowed: dynamic_cast of a null pointer gives null, as it does for a route of
// another type.
const OndrelDev* RouteDevice(Marshrut* r)
{
    AdvMarshrut* adv = dynamic_cast<AdvMarshrut*>(r);
    return adv ? adv->GetOndrelDev() : 0;
}

}  // namespace

WCGDMWndSpeed::WCGDMWndSpeed()
    : m_bDragLimit(0),
      m_tCursorOwn(0),
      m_tViewStart(0),
      m_tViewEnd(0),
      m_fViewMax(0),
      m_fViewMin(0),
      m_fMax(kNotComputed),
      m_fSpeedMax(60.0f),
      m_linemaxSpeed(0)
{
    // These members belong to the base class, so they cannot stand in the initializer list above.
    memset(&m_Sel, 0, sizeof(m_Sel));
    m_nOptions = 0;
    m_bNoPoint = 0;
    memset(&m_Machinery, 0, sizeof(m_Machinery));
    m_bBlackTicks = true;
}

// The window goes first, while the speed line still exists for any message sent during its
// destruction. IsWindow covers a handle whose window is already gone.
WCGDMWndSpeed::~WCGDMWndSpeed()
{
    if (m_hWnd && IsWindow(m_hWnd))
        DestroyWindow(m_hWnd);
    if (m_linemaxSpeed)
        DEL_MAS(m_linemaxSpeed);
}

// Letting go of the button ends the drag of the criterion before the base class sees the message.
LRESULT WCGDMWndSpeed::WndProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_LBUTTONUP)
        m_bDragLimit = 0;
    return WndGrafDatch::WndProc(message, wParam, lParam);
}

// Hands out pointers to the pane's own fields, so whoever changes the view through them leaves the
// shared drawing data alone. The range limits are copies and must be fetched again after the scale
// was recalculated.
bool WCGDMWndSpeed::GetView(GrafView& v)
{
    WndGrafDatchDraw* d = GetDraw();
    if (!d)
        return false;
    v.start = &m_tViewStart;
    v.end = &m_tViewEnd;
    v.lower = &m_fViewMin;
    v.upper = &m_fViewMax;
    v.cursor = &m_tCursorOwn;
    v.defaultCursor = d->firstTime;
    v.rangeMin = 0;
    v.rangeMax = m_fMax;
    return true;
}

// Keeps the current criterion, 60 from the constructor or 50 in the temperature pane, when there
// is no path or the stored entry is missing or fails the profile function's own check.
void WCGDMWndSpeed::ReadSpeedMax()
{
    char path[MAX_PATH];
    if (!GrafIniPath(path, kWinGrafString, "WinGraf"))
        return;
    float v = 0;
    if (!GetPrivateProfileStructA(kDiagram, "speedmax", &v, sizeof(v), path))
        return;
    // A value the drag could never have stored is damage: the criterion stays.
    if (isfinite(v) && v >= 0 && v <= kSpeedLimitTop)
        m_fSpeedMax = v;
}

void WCGDMWndSpeed::WriteSpeedMax()
{
    char path[MAX_PATH];
    // Stored as the raw bytes of the float with a checksum, so ReadSpeedMax has to ask for the
    // same type and size.
    if (GrafIniPath(path, kWinGrafString, "WinGraf"))
        WritePrivateProfileStructA(kDiagram, "speedmax", &m_fSpeedMax, sizeof(m_fSpeedMax), path);
}

// Returns 0 when no machinery is named. MakeKoef tests the name for itself, since 0 alone does not
// tell that case from a speed limit of 0.
WORD WCGDMWndSpeed::MachinerySpeed()
{
    if (!m_Machinery.name[0])
        return 0;
    return m_Machinery.speedMax;
}

// Takes over a new selection and resets the pane's view to it. The selection is stored before
// QueryMachinery and GetDraw are called, so that they work on the new route. A null route skips
// the reset but is still drawn.
int WCGDMWndSpeed::SetMarshrut(int stoianki, Marshrut* route, PackedTime cursorTime,
                               DWORD cursorIndex, DWORD options, BYTE noPoint)
{
    ReadSpeedMax();
    m_Sel.m_bStoianki = stoianki;
    m_Sel.m_pMar = route;
    m_Sel.m_tCursor = cursorTime;
    m_Sel.m_nCursor = cursorIndex;
    m_nOptions = options;
    m_bNoPoint = noPoint;
    m_pStat = 0;
    m_bDragLimit = 0;
    if (route) {
        QueryMachinery();
        AdvMarshrut* adv = dynamic_cast<AdvMarshrut*>(route);
        m_pStat = adv ? adv->m_Stat : 0;
        WndGrafDatchDraw* d = GetDraw();
        m_tCursorOwn = d ? d->cursorTime : 0;
        m_tViewStart = d ? d->viewStart : 0;
        m_tViewEnd = d ? d->viewEnd : 0;
        // The old route's range does not fit the new one.
        m_fMax = kNotComputed;
        m_nNumCursor = 11;
        float zero = 0;
        // The message carries the address of a local variable. That holds because SendMessageA
        // returns only after the message was handled; a posted message would find the variable
        // gone.
        if (m_hWnd)
            SendMessageA(m_hWnd, WM_GRAFSETSPAN, (WPARAM)&zero, (LPARAM)&zero);
        ShowScrollBar(m_hWnd, SB_BOTH, FALSE);
    }
    Draw(1);
    return 1;
}

// A time of 0 is ignored and -1 moves the cursor to the first time. A time equal to the current
// one causes no redraw, which keeps repeated notices cheap.
void WCGDMWndSpeed::SetCursorTime(PackedTime time, DWORD)
{
    WndGrafDatchDraw* d = GetDraw();
    if (!d || time == 0)
        return;
    if (time == (PackedTime)-1) {
        m_tCursorOwn = d->firstTime;
        Draw(1);
    } else if (time != m_tCursorOwn) {
        m_tCursorOwn = time;
        Draw(0);
    }
}

// Makes the array with the speed criterion of each point, one entry longer than the count. An
// array of the right length is kept as it is.
bool WCGDMWndSpeed::AllocSpeedLine(DWORD count, const char* source)
{
    if (m_linemaxSpeed && m_nTo == count)
        return true;
    if (m_linemaxSpeed)
        DEL_MAS(m_linemaxSpeed);
    // Keeps the byte size within 32 bits: the largest count allowed gives 2 * 0x10000000 =
    // 0x20000000 bytes.
    if (count > 0x0FFFFFFFu)
        return false;
    m_linemaxSpeed = (WORD*)TrackNewMas((unsigned long)(sizeof(WORD) * (count + 1)), source,
                                        __LINE__, source, "m_linemaxSpeed", "unsigned short");
    return m_linemaxSpeed != 0;
}

// The frame shared by the speed and temperature panes: it checks the data, sizes the arrays, lets
// range() find the limits when they are out of date, and sets the axes. Without drawing data the
// selection is dropped. range() may rely on a non-empty count and on an allocated m_linemaxSpeed.
template <class F>
void WCGDMWndSpeed::MakeKoefWith(const char* source, F range)
{
    WndGrafDatchDraw* d = GetDraw();
    if (!d) {
        m_pStat = 0;
        m_Sel.m_pMar = 0;
        return;
    }
    PrepareScale();
    DWORD n = d->count;
    // The old line is judged by m_nTo before AllocPoints is given the new count. The test for null
    // further down relies on DEL_MAS clearing the pointer.
    bool lineFits = m_linemaxSpeed && m_nTo == n;
    if (!lineFits && m_linemaxSpeed)
        DEL_MAS(m_linemaxSpeed);
    if (!AllocPoints(n, source))
        return;
    if (!m_linemaxSpeed && !AllocSpeedLine(n, source))
        return;
    if (n == 0)
        return;
    TimeFun tf;
    tf.zone = m_pStat->timeZone;
    tf.SetYearWindow(m_Sel.m_pMar->currentYear);
    unsigned S = tf.DiffSeconds(m_tViewStart, m_tViewEnd);
    // A range already known is left alone, so a zoomed view survives a mere redraw.
    if (m_fMax > 1000000.0f)
        range();
    // Comes after range(), which may have just changed the view limits passed here.
    SetAxes(S, m_fViewMin, m_fViewMax);
}

void WCGDMWndSpeed::MakeKoef()
{
    MakeKoefWith("WCGDMWndSpeed::MakeKoef", [this]() {
        WndGrafDatchDraw* d = GetDraw();
        Marshrut* r = m_Sel.m_pMar;
        // The shorter of the two counts is used, because the line is sized by one and the points
        // are read by the other.
        DWORD n = d->count < r->GetKolToch() ? d->count : r->GetKolToch();
        WORD machinery = MachinerySpeed();
        bool found = m_Machinery.name[0] != 0;
        // The scale reaches at least 5 above the criterion, then up to the fastest point, then 5
        // percent more. With a criterion of 60 and a top speed of 80 it goes 65, 80, 84; with slow
        // points it ends at 68.25.
        m_fMax = m_fSpeedMax + 5;
        for (DWORD g = 0; g < n; ++g) {
            float s = r->GetMTochka(g)->speed;
            if (s > m_fMax)
                m_fMax = s;
            // A named machinery's own speed replaces the user's criterion in the drawn line.
            m_linemaxSpeed[g] = found ? machinery : (WORD)(int)m_fSpeedMax;
        }
        m_fMax += m_fMax / 100 * 5;
        m_fViewMax = m_fMax;
    });
}

void WCGDMWndSpeed::DrawSeries(HDC dc)
{
    // Drawn first, so that the speeds lie on top of the criterion.
    DrawMaxSpeed(dc);
    DrawSpeed(dc);
}

void WCGDMWndSpeed::DrawSpeed(HDC dc)
{
    WndGrafDatchDraw* d = GetDraw();
    Marshrut* r = m_Sel.m_pMar;
    if (!d || !r || !m_to || !m_linemaxSpeed || !d->Times)
        return;
    DWORD n = d->count < r->GetKolToch() ? d->count : r->GetKolToch();
    if (n == 0 || m_firstInView >= n)
        return;
    HPEN pen = SeriesPen(m_bPoints ? 3 : 2, GetDatchColor(10));
    HGDIOBJ old = SelectObject(dc, pen);
    RECT clip = {GRAF_X0, GRAF_TOP, RightEdge(), BottomEdge()};
    DrawValueLine(dc, 0, n - 1, clip, 12, [r](DWORD i) { return (float)r->GetMTochka(i)->speed; });
    SelectObject(dc, old);
}

void WCGDMWndSpeed::DrawMaxSpeed(HDC dc)
{
    WndGrafDatchDraw* d = GetDraw();
    Marshrut* r = m_Sel.m_pMar;
    if (!d || !r || !m_to || !m_linemaxSpeed || !d->Times)
        return;
    DWORD n = d->count < r->GetKolToch() ? d->count : r->GetKolToch();
    if (n == 0 || m_firstInView >= n)
        return;
    HPEN pen = SeriesPen(m_bPoints ? 3 : 2, 0x0000C8);
    HGDIOBJ old = SelectObject(dc, pen);
    RECT clip = {GRAF_X0, GRAF_TOP, RightEdge(), BottomEdge()};
    const WORD* line = m_linemaxSpeed;
    DrawValueLine(dc, 0, n - 1, clip, -1, [line](DWORD i) { return (float)line[i]; });
    SelectObject(dc, old);
    // While the criterion is being dragged, its value follows the mouse pointer.
    if (m_bDragLimit == 1) {
        char text[64];
        snprintf(text, sizeof(text), "Критерий скорости %f", m_fSpeedMax);
        TextOutA(dc, m_ptMouse.x, m_ptMouse.y, text, (int)strlen(text));
    }
}

// An index outside the route leaves the name empty and the value at 0.
void WCGDMWndSpeed::CursorReadout(int i, char* name, int nameSize, char* value, int valueSize)
{
    name[0] = 0;
    float v = 0;
    Marshrut* r = m_Sel.m_pMar;
    if (r && i >= 0 && (DWORD)i < r->GetKolToch()) {
        v = r->GetMTochka((DWORD)i)->speed;
        lstrcpynA(name, "Скорость", nameSize);
    }
    // A whole speed is shown without decimals, 60 as "60" and 60.5 as "60.5".
    if (v == truncf(v))
        snprintf(value, valueSize, " %d км/ч", (int)v);
    else
        snprintf(value, valueSize, " %.1f км/ч", v);
}

void WCGDMWndSpeed::OnLButtonDown(int, POINT pt)
{
    if (!m_linemaxSpeed || !GetDraw() || m_nTo == 0)
        return;
    // The line is caught within 5 pixels above or below. Its first entry is enough for the test,
    // because every entry of the line holds the same value.
    m_bDragLimit = abs(pt.y - YOf((float)m_linemaxSpeed[0])) < 6 ? 1 : 0;
    SetFocus(m_hWnd);
}

void WCGDMWndSpeed::OnMouseMove(int keys, POINT pt)
{
    HideTipAway(pt);
    // The comparison is exact, so a drag with Shift, Ctrl or another button held goes to the base
    // class.
    if (keys == MK_LBUTTON && m_bDragLimit == 1 && m_linemaxSpeed && GetDraw()) {
        m_ptMouse = pt;
        int bottom = BottomEdge();
        // Turns the pixel row back into a value, the rows counting downwards. With the bottom at
        // 300, 0.5 per pixel and a view from 0, row 180 gives 300 * 0.5 - 180 * 0.5 = 60.
        float v = m_koefY != 0 && isfinite(m_koefY)
                      ? bottom * m_koefY + m_fViewMin - pt.y * m_koefY
                      : m_fViewMin;
        if (v < 0)
            v = 0;
        if (v > kSpeedLimitTop)
            v = kSpeedLimitTop;
        // Whole numbers only: 72.8 becomes 72. The limits above make sure the value fits a WORD.
        m_fSpeedMax = (float)(WORD)(int)v;
        // A criterion that leaves the scale forces a new range. Within the scale just the line is
        // refilled, so the graph does not rescale under the pointer during a drag.
        if (m_fSpeedMax >= m_fMax || m_fSpeedMax <= m_fViewMin) {
            m_fMax = kNotComputed;
            MakeKoef();
        } else {
            for (DWORD i = 0; i < m_nTo; ++i)
                m_linemaxSpeed[i] = (WORD)(int)m_fSpeedMax;
        }
        // With a named machinery the dragged value is not saved.
        if (!m_Machinery.name[0])
            WriteSpeedMax();
        Draw(1);
        return;
    }
    WndGrafDatch::OnMouseMove(keys, pt);
}

// The cursor submenu is left empty, as this pane offers no choice of sensor; WCGDMWndTemper fills
// it afterwards.
void WCGDMWndSpeed::BuildMenu(KMenu& menu, KMenu& play, KMenu&)
{
    menu.AppendMenuA(0, GRAF_CMD_STOIANKI, (char*)"Стоянки", 0, 0);
    menu.AppendMenuA(0, GRAF_CMD_ERRKOOR, (char*)"Точки без координат", 0, 0);
    menu.AppendMenuA(0, GRAF_CMD_NOPOINT, (char*)"Пропущенные точки", 0, 0);
    menu.AppendMenuA(0, GRAF_CMD_POINTS, (char*)"Графики точками", 0, 0);
    menu.AppendMenuA(0, GRAF_CMD_PANEL, (char*)"Панель масштабирования", 0, 0);
    menu.AppendMenuA(0, GRAF_CMD_SAVE, (char*)"Сохранить", 0, 0);
    menu.AppendMenuA(MF_SEPARATOR, 0, (char*)"", 0, 0);
    menu.AppendMenuA(0, GRAF_CMD_PARAMS, (char*)"Параметры", 0, 0);
    AppendPlayMenu(menu, play);
    CheckSharedItems(menu);
}

void WCGDMWndSpeed::OnRButtonUp(int, POINT)
{
    if (m_bNoMenu) {
        m_bNoMenu = 0;
        return;
    }
    ShowMenu();
}

// ---------------------------------------------------------------------------------------------
// Temperature.

WCGDMWndTemper::WCGDMWndTemper() : m_fMin(0) { m_fSpeedMax = 50.0f; }

// The window is destroyed here and not left to the base destructor, where virtual calls would no
// longer reach this class's methods.
WCGDMWndTemper::~WCGDMWndTemper()
{
    if (m_hWnd && IsWindow(m_hWnd))
        DestroyWindow(m_hWnd);
}

// Only sensors 8 to 11 can be temperature inputs. One counts when its bit in inputsOn is set and
// its byte in set444 is 4; for sensor 9 that is the byte at index 1.
bool WCGDMWndTemper::IsTemperature(int n)
{
    const OndrelDev* dev = RouteDevice(m_Sel.m_pMar);
    if (!dev || n < 8 || n > 11)
        return false;
    const BYTE* kinds = (const BYTE*)&dev->set444;
    return (((UINT32)dev->inputsOn >> n) & 1) && kinds[n - 8] == 4;
}

LRESULT WCGDMWndTemper::WndProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // When the pane is about to be shown and its data is not ready, the data is prepared first, so
    // the first paint has something to draw.
    if (message == WM_SHOWWINDOW && wParam) {
        WndGrafDatchDraw* d = GetDraw();
        if (!m_pStat || !d || !d->ready)
            OptimizeSeries();
    }
    return WCGDMWndSpeed::WndProc(message, wParam, lParam);
}

// Differs from the speed pane in its lower limit, since temperatures may fall below 0.
bool WCGDMWndTemper::GetView(GrafView& v)
{
    if (!WCGDMWndSpeed::GetView(v))
        return false;
    v.rangeMin = m_fMin;
    return true;
}

int WCGDMWndTemper::SetMarshrut(int stoianki, Marshrut* route, PackedTime cursorTime,
                                DWORD cursorIndex, DWORD options, BYTE noPoint)
{
    int r = WCGDMWndSpeed::SetMarshrut(stoianki, route, cursorTime, cursorIndex, options, noPoint);
    if (route) {
        // The base method has just set the cursor to sensor 11 and drawn the pane, so the change
        // to 8, the first possible temperature input, needs a redraw of its own.
        m_nNumCursor = 8;
        Draw(1);
    }
    return r;
}

void WCGDMWndTemper::MakeKoef()
{
    MakeKoefWith("WCGDMWndTemper::MakeKoef", [this]() {
        WndGrafDatchDraw* d = GetDraw();
        m_fMax = m_fSpeedMax + 5;
        // Starting from 0 keeps zero on the scale; only negative readings push the lower limit
        // down. With a criterion of 50 and readings from -12 to 40 the scale runs from -12 to 55 *
        // 1.05 = 57.75.
        m_fMin = 0;
        for (int n = 8; n <= 11; ++n) {
            if (!IsTemperature(n))
                continue;
            const GrafSeries& s = d->Valu[GetDatchKind((BYTE)n)];
            for (DWORD i = 0; i < d->count; ++i) {
                // Either array may be absent. Where both exist both count, so the scale does not
                // depend on which of them is on display.
                if (s.valu) {
                    m_fMax = s.valu[i] > m_fMax ? s.valu[i] : m_fMax;
                    m_fMin = s.valu[i] < m_fMin ? s.valu[i] : m_fMin;
                }
                if (s.valustart) {
                    m_fMax = s.valustart[i] > m_fMax ? s.valustart[i] : m_fMax;
                    m_fMin = s.valustart[i] < m_fMin ? s.valustart[i] : m_fMin;
                }
            }
        }
        for (DWORD i = 0; i < d->count; ++i)
            m_linemaxSpeed[i] = (WORD)(int)m_fSpeedMax;
        m_fMax += m_fMax / 100 * 5;
        m_fViewMax = m_fMax;
        // Both ends of the view are reset here, while the speed pane resets just the upper one.
        m_fViewMin = m_fMin;
    });
}

// Without a device there is nothing to tell which inputs measure temperature, so all four
// candidates are tried.
void WCGDMWndTemper::DrawSeries(HDC dc)
{
    bool dev = RouteDevice(m_Sel.m_pMar) != 0;
    for (int n = 8; n <= 11; ++n)
        if (!dev || IsTemperature(n))
            DrawTemperature(dc, GetDatchKind((BYTE)n));
}

void WCGDMWndTemper::DrawTemperature(HDC dc, int s)
{
    WndGrafDatchDraw* d = GetDraw();
    // The series number is checked before it is used as an index into Valu, and a series without
    // values is skipped.
    if (!d || !m_to || !d->Times || d->count == 0 || m_firstInView >= d->count || s < 0 ||
        s >= STAT_SERIES || !d->Valu[s].valu)
        return;
    HPEN pen = SeriesPen(m_bPoints ? 3 : 2, GetDatchColor(10));
    HGDIOBJ old = SelectObject(dc, pen);
    RECT clip = {GRAF_X0, GRAF_TOP, RightEdge(), BottomEdge()};
    const float* val = d->Valu[s].valu;
    DrawValueLine(dc, 0, d->count - 1, clip, s, GrafValues{val});
    SelectObject(dc, old);
}

void WCGDMWndTemper::CursorReadout(int i, char* name, int nameSize, char* value, int valueSize)
{
    // Goes past the speed pane's version, which would show the point's speed, to the sensor
    // readout of the pane below it.
    WndGrafDatch::CursorReadout(i, name, nameSize, value, valueSize);
}

// Adds the choice of sensor to the speed pane's menu. With a device just its temperature inputs
// appear, without one all twelve sensors under their general names; without a route there is no
// submenu.
void WCGDMWndTemper::BuildMenu(KMenu& menu, KMenu& play, KMenu& cursor)
{
    WCGDMWndSpeed::BuildMenu(menu, play, cursor);
    Marshrut* r = m_Sel.m_pMar;
    if (!r)
        return;
    char title[64];
    if (LoadStringA(GetModuleHandleA(0), 351, title, sizeof(title)) <= 0)
        lstrcpynA(title, "Курсор", sizeof(title));
    const OndrelDev* dev = RouteDevice(r);
    for (int n = 0; n < GRAF_SENSORS; ++n) {
        char name[32];
        name[0] = 0;
        if (dev) {
            if (!IsTemperature(n))
                continue;
            memcpy(name, dev->inputs[n], 25);
            name[25] = 0;
        } else {
            GetInputName(name, (BYTE)n);
        }
        cursor.AppendMenuA(0, GRAF_CMD_CURSOR0 + n, name, 0, 0);
    }
    menu.AppendMenuA(0, 0, title, &cursor, 0);
    menu.CheckMenuItem(GRAF_CMD_CURSOR0 + m_nNumCursor, MF_CHECKED);
}
