// The sensor graph pane: binding a route, the view and its scale, zoom and scroll, the cursor
// and the mouse, playback, the messages other windows send it and its picture for them.
#include "graphwnd.h"

#include <commctrl.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

#include "DebugLog.h"
#include "ReserveMemory.h"
#include "ZorbHelpers.h"
#include "advmarshrut.h"
#include "shellhelp.h"

namespace {

const float kRecompute = 1000000.0f;  // a maximum above this is computed at the next drawing
const float kNotComputed = 1000001.0f;

// The last tick of playback; one value for every graph of the process.
DWORD g_playLastTick = 0;
// False until the first playback tick, which then counts its elapsed time from itself rather than
// from a zero tick.
bool g_playStarted = false;

// Coarse span: 31-day months and 372-day years.
double CoarseSpan(const TimeFun& tf, PackedTime a, PackedTime b)
{
    // The parts start at zero and are cleared again when DiffTime fails, so a span that cannot be
    // computed counts as 0 seconds.
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    if (!tf.DiffTime(a, b, &y, &mo, &d, &h, &mi, &s))
        y = mo = d = h = mi = s = 0;
    // One day and two hours give 60 * 60 * (2 + 24) = 93600. A month always adds 31 days, so the
    // result is a length for comparing and zooming, not an exact count of seconds.
    return s + 60.0 * (mi + 60.0 * (h + 24.0 * (d + 31.0 * (mo + 12.0 * y))));
}

// Calendar span: the same parts counted as a moment after 2000.
unsigned CalendarSpan(const TimeFun& tf, PackedTime a, PackedTime b)
{
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    if (!tf.DiffTime(a, b, &y, &mo, &d, &h, &mi, &s))
        y = mo = d = h = mi = s = 0;
    return TimeFun::GetSeconds2000(2000 + y, mo, d, h, mi, s);
}

// The null check lets SetMarshrut and SetSpan run before the window exists.
void HideScrollBars(HWND hwnd)
{
    if (hwnd)
        ShowScrollBar(hwnd, SB_BOTH, FALSE);
}

// Sets range and page together and shows the bar. With setPos false the thumb stays where it is
// and pos is ignored, since SIF_POS is left out of the mask.
void SetBar(HWND hwnd, int bar, int minimum, int maximum, int page, int pos, bool setPos)
{
    if (!hwnd)
        return;
    SCROLLINFO si;
    memset(&si, 0, sizeof(si));
    si.cbSize = sizeof(si);
    si.fMask = SIF_RANGE | SIF_PAGE | (setPos ? SIF_POS : 0);
    si.nMin = minimum;
    si.nMax = maximum;
    si.nPage = page > 0 ? (UINT)page : 0;
    si.nPos = pos;
    SetScrollInfo(hwnd, bar, &si, TRUE);
    ShowScrollBar(hwnd, bar, TRUE);
}

}  // namespace

// ---------------------------------------------------------------------------------------------

WndGrafDatch::WndGrafDatch()
    : m_hdcMem(0),
      m_hbmMem(0),
      m_Panel(0),
      m_nHitSeries(-1),
      m_fHitValue(0),
      m_nOptions(0),
      m_bNoPoint(0),
      m_hToolTip(0),
      m_hdcCache(0),
      m_hbmCache(0),
      m_crCursorText(0x0000B4),
      m_crAxis(0xC8C8C8),
      m_crTick(0),
      m_pStat(0),
      m_koefX(1.0f),
      m_koefY(1.0f),
      m_to(0),
      m_nTo(0),
      m_nToRoom(0),
      m_nNumCursor(0),
      m_hbmPicture(0),
      m_bNoMenu(0),
      m_fScrollScale(100.0f),
      m_bPoints(0),
      m_nPlayInterval(0),
      m_bCounterCur(0),
      m_bCounterAll(0),
      m_right(0),
      m_bottom(0),
      m_dayKey(0),
      m_daySeconds(0),
      m_startKey(0),
      m_startSeconds(0),
      m_hThinPen(0),
      m_crThin(0),
      m_bBlackTicks(false),
      m_colFirst(0),
      m_nCols(0),
      m_nColsCap(0),
      m_firstInView(0),
      m_colEnd(0),
      m_bTracking(false)
{
    memset(&m_Machinery, 0, sizeof(m_Machinery));
    memset(&m_ptTip, 0, sizeof(m_ptTip));
    memset(&m_ptMouse, 0, sizeof(m_ptMouse));
    m_ptMouse.x = m_ptMouse.y = -1000;
    memset(&m_Sel, 0, sizeof(m_Sel));
    memset(m_ptAxis, 0, sizeof(m_ptAxis));
    memset(m_szSavedPath, 0, sizeof(m_szSavedPath));
    // The font and the two pens live as long as the pane and are deleted in the destructor.
    m_hFont = DbgCreateFont(15, 5, 0, 0, 400, 0, 0, 0, 204, 0, 0, 0, 2, "Tahoma", DBGPOS);
    m_hPenSeries = DbgCreatePen(PS_SOLID, 1, 0xFF0000, DBGPOS);
    m_hPenCursor = DbgCreatePen(PS_SOLID, 1, 0xB4B4B4, DBGPOS);
}

WndGrafDatch::~WndGrafDatch()
{
    // The window goes first: DestroyWindow delivers WM_DESTROY before it returns, and the handler
    // still needs the members to stop the playback timer.
    if (m_hWnd && IsWindow(m_hWnd))
        DestroyWindow(m_hWnd);
    FreeMemory();
    if (m_hFont)
        DbgDeleteObject(m_hFont, DBGPOS);
    if (m_hPenSeries)
        DbgDeleteObject(m_hPenSeries, DBGPOS);
    if (m_hPenCursor)
        DbgDeleteObject(m_hPenCursor, DBGPOS);
    if (m_hThinPen)
        DbgDeleteObject(m_hThinPen, DBGPOS);
    // The last picture handed out by MakePicture belongs to the pane and dies with it.
    if (m_hbmPicture)
        DbgDeleteObject(m_hbmPicture, DBGPOS);
    FreePoints();
    if (m_Panel) {
        delete m_Panel;
        m_Panel = 0;
    }
}

int WndGrafDatch::Create(HINSTANCE instance, HWND parent, unsigned long style, RECT rect,
                         unsigned int number, unsigned long menu)
{
    // WS_CLIPCHILDREN keeps the pane's own painting off its child windows.
    return KWnd::Create(instance, parent, style | WS_CLIPCHILDREN, rect, number, menu);
}

int WndGrafDatch::OnCreate(CREATESTRUCTA* cs)
{
    // The tooltip window class must be registered before CreateToolTip below can make a window of
    // it.
    INITCOMMONCONTROLSEX icc = {sizeof(icc), ICC_BAR_CLASSES};
    InitCommonControlsEx(&icc);
    m_bNoMenu = 0;
    HideScrollBars(m_hWnd);
    // A tracking tooltip does not come and go by itself: it is switched with TTM_TRACKACTIVATE, as
    // HideTipAway does.
    m_hToolTip = CreateToolTip(m_hInst, m_hWnd, "", TTF_IDISHWND | TTF_TRACK | TTF_ABSOLUTE,
                               WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP);
    return KWnd::OnCreate(cs);
}

// The samples and the view are kept in the route's statistics, not in the pane. Both the route and
// m_pStat must be set; callers take a null answer as nothing to show.
WndGrafDatchDraw* WndGrafDatch::GetDraw() const
{
    return m_Sel.m_pMar && m_pStat ? &m_pStat->m_WndDr : 0;
}

// Start, end, limits and cursor are handed out as pointers, so writing through v changes the
// statistics' own view at once. The range and the default cursor are copies taken at the call:
// after maxValue changes, a GrafView got earlier holds the old range.
bool WndGrafDatch::GetView(GrafView& v)
{
    WndGrafDatchDraw* d = GetDraw();
    if (!d)
        return false;
    v.start = &d->viewStart;
    v.end = &d->viewEnd;
    v.lower = &d->viewMin;
    v.upper = &d->viewMax;
    v.cursor = &d->cursorTime;
    v.defaultCursor = d->firstTime;
    v.rangeMin = 0;
    v.rangeMax = d->maxValue;
    return true;
}

namespace {
// The zone comes from the statistics and the year window from the route; whichever is missing
// leaves the TimeFun default in place.
TimeFun RouteTime(const Marshrut* route, const Stat* stat)
{
    TimeFun tf;
    if (stat)
        tf.zone = stat->timeZone;
    if (route)
        tf.SetYearWindow(route->currentYear);
    return tf;
}
}  // namespace

// Asks the parent windows for the device by the route's device name and number. The answer is a
// pointer carried in the message result; without a route, a window or an answer the result is
// null, and SensorName then turns to RouteDevice.
const OndrelDev* WndGrafDatch::GetDevice()
{
    Marshrut* r = m_Sel.m_pMar;
    if (!r)
        return 0;
    if (m_hWnd) {
        LRESULT a = SendMessageToParents(m_hWnd, WM_GETDEVICE, (WPARAM)r->deviceName,
                                         (LPARAM)r->deviceNumber);
        if (a)
            return (const OndrelDev*)a;
    }
    return 0;
}

namespace {
// The cast gives null both for a null route and for a route that is not an AdvMarshrut, so callers
// need only check the result.
const OndrelDev* RouteDevice(Marshrut* r)
{
    AdvMarshrut* adv = dynamic_cast<AdvMarshrut*>(r);
    return adv ? adv->GetOndrelDev() : 0;
}
}  // namespace

// Without a device nothing is known of the inputs and each sensor counts as present. Otherwise bit
// n of inputsOn decides: sensor 3 is tested with mask 8. The range check comes before the shift
// because shifting by 32 or more is undefined.
bool WndGrafDatch::SensorPresent(int n)
{
    const OndrelDev* dev = RouteDevice(m_Sel.m_pMar);
    if (!dev)
        return true;
    if (n < 0 || n >= 32)
        return false;
    return ((UINT32)dev->inputsOn & (1u << n)) != 0;
}

// The name is looked for in the device the parents know, then in the route's own device, then
// among the default names. out is emptied first, so it is a valid string even when no name is
// found.
void WndGrafDatch::SensorName(int n, char* out, int size)
{
    if (!out || size <= 0)
        return;
    out[0] = 0;
    const OndrelDev* dev = GetDevice();
    if (!dev)
        dev = RouteDevice(m_Sel.m_pMar);
    if (dev && n >= 0 && n < GRAF_SENSORS && dev->inputs[n][0]) {
        // The 25 bytes are copied and closed with a zero here, so the device's field need not be
        // terminated itself.
        char name[26];
        memcpy(name, dev->inputs[n], 25);
        name[25] = 0;
        lstrcpynA(out, name, size);
        return;
    }
    char def[32];
    if (GetInputName(def, (BYTE)n))
        lstrcpynA(out, def, size);
}

// Clears m_Machinery, then sends a plugin message carrying its address and size for the receiver
// to fill. When the device, its machinery name or the route's sendMessage is missing, the
// structure stays zeroed, so nothing of the former route remains.
void WndGrafDatch::QueryMachinery()
{
    memset(&m_Machinery, 0, sizeof(m_Machinery));
    Marshrut* route = m_Sel.m_pMar;
    const OndrelDev* dev = RouteDevice(route);
    AdvMarshrut* adv = dynamic_cast<AdvMarshrut*>(route);
    if (!dev || !dev->machinery[0] || !adv || !adv->sendMessage)
        return;
    PluginMsg m;
    memset(&m, 0, sizeof(m));
    m.msg = PM_GETMACHINERY;
    m.data = (UINT_PTR)&m_Machinery;
    m.len = sizeof(m_Machinery);
    // One byte longer than the field, which leaves room for the terminator when the name fills it
    // completely.
    char name[sizeof(dev->machinery) + 1];
    memcpy(name, dev->machinery, sizeof(dev->machinery));
    name[sizeof(dev->machinery)] = 0;
    lstrcpynA(m.name, name, sizeof(m.name));
    m.number = 0;
    m.flags = 1;
    adv->sendMessage(m, 0);
}

// The tip stays while the mouse is within 10 pixels of m_ptTip on both axes. With the tip at (100,
// 100), a move to (110, 95) keeps it and a move to (111, 100) hides it.
void WndGrafDatch::HideTipAway(POINT point)
{
    if (abs(point.x - m_ptTip.x) < 11 && abs(point.y - m_ptTip.y) < 11)
        return;
    if (m_ToolTip.m_hWnd && IsWindowVisible(m_ToolTip.m_hWnd))
        m_ToolTip.Hide();
    if (m_hToolTip) {
        TOOLINFOA ti;
        memset(&ti, 0, sizeof(ti));
        // The size of the older structure is accepted by old and new versions of the common
        // controls alike.
        ti.cbSize = TTTOOLINFOA_V2_SIZE;
        ti.uFlags = TTF_IDISHWND | TTF_TRACK;
        ti.hwnd = m_hWnd;
        ti.uId = (UINT_PTR)m_hWnd;
        SendMessageA(m_hToolTip, TTM_TRACKACTIVATE, FALSE, (LPARAM)&ti);
    }
}

// Binds the pane to a route, which it does not own. The order matters: m_Sel.m_pMar is set before
// QueryMachinery and SensorPresent, which read it, and m_pStat before the span is reset, because
// GetDraw needs both. A null route leaves the pane without a view.
int WndGrafDatch::SetMarshrut(int stoianki, Marshrut* route, PackedTime cursorTime,
                              DWORD cursorIndex, DWORD options, BYTE noPoint)
{
    m_Sel.m_bStoianki = stoianki;
    m_Sel.m_pMar = route;
    m_Sel.m_tCursor = cursorTime;
    m_Sel.m_nCursor = cursorIndex;
    m_nOptions = options;
    m_bNoPoint = noPoint;
    m_pStat = 0;
    if (route) {
        QueryMachinery();
        const OndrelDev* dev = RouteDevice(route);
        ReadSettings();
        // A cursor sensor that this device lacks is replaced by the first one present; if none is
        // present the number stays as it was.
        if (dev && !SensorPresent(m_nNumCursor)) {
            for (int n = 0; n < GRAF_SENSORS; ++n)
                if (SensorPresent(n)) {
                    m_nNumCursor = n;
                    break;
                }
        }
        AdvMarshrut* adv = dynamic_cast<AdvMarshrut*>(route);
        m_pStat = adv ? adv->m_Stat : 0;
    }
    // A span of zero asks SetSpan for the whole route. The addresses of a local are good here
    // because SendMessage returns only after the message has been handled.
    float zero = 0;
    if (m_hWnd)
        SendMessageA(m_hWnd, WM_GRAFSETSPAN, (WPARAM)&zero, (LPARAM)&zero);
    else
        SetSpan(0, 0);
    HideScrollBars(m_hWnd);
    Draw(1);
    return 1;
}

void WndGrafDatch::SetCursorTime(PackedTime time, DWORD)
{
    // Zero is ignored, and -1 puts the cursor back at firstTime with Draw(1) even if it is there
    // already. Any other time is taken only when it differs from the current one, and then calls
    // Draw(0). m_Sel is not touched here.
    WndGrafDatchDraw* d = GetDraw();
    if (!d || time == 0)
        return;
    if (time == (PackedTime)-1) {
        d->cursorTime = d->firstTime;
        Draw(1);
    } else if (time != d->cursorTime) {
        d->cursorTime = time;
        Draw(0);
    }
}

// ---------------------------------------------------------------------------------------------
// Scale.

int WndGrafDatch::RightEdge()
{
    // Without a window the rectangle stays empty and the edge is -10, which AllocPoints and
    // BuildColumns treat as a plot with no columns.
    RECT rc = {0, 0, 0, 0};
    if (m_hWnd)
        GetClientRect(m_hWnd, &rc);
    return rc.right - 10;
}

int WndGrafDatch::BottomEdge()
{
    RECT rc = {0, 0, 0, 0};
    if (m_hWnd)
        GetClientRect(m_hWnd, &rc);
    return rc.bottom - 20;
}

void WndGrafDatch::FreePoints()
{
    // The sizes are cleared together with the buffers; otherwise AllocPoints or BuildColumns would
    // trust a capacity that no longer exists.
    if (m_to)
        DEL_MAS(m_to);
    m_nTo = 0;
    m_nToRoom = 0;
    if (m_colFirst)
        DEL_MAS(m_colFirst);
    m_nCols = 0;
    m_nColsCap = 0;
}

bool WndGrafDatch::AllocPoints(DWORD count, const char* source)
{
    // A counter curve takes a point a sample; a value line up to four a pixel column of the
    // plot (its first, highest, lowest and last sample) and one on each side of the plot,
    // however few samples the route has.
    DWORD cols = m_right > GRAF_X0 ? (DWORD)(m_right - GRAF_X0) : 0;
    // With 700 columns the room is 2802 points for a route of 500 samples and 5000 for a route of
    // 5000.
    DWORD room = 4 * cols + 2 > count ? 4 * cols + 2 : count;
    // The buffer of the last drawing serves again when the sample count is the same and the
    // plot no wider: a large route need not be given a fresh buffer of its size at every
    // cursor move.
    if (m_to && m_nTo == count && m_nToRoom >= room)
        return true;
    if (m_to)
        DEL_MAS(m_to);
    m_nTo = 0;
    m_nToRoom = 0;
    // At 8 bytes a point this limit keeps the byte count below 2^31, so the multiplication in the
    // allocation cannot wrap.
    if (room > 0x0FFFFFFFu)
        return false;
    m_to = (POINT*)TrackNewMas((unsigned long)(sizeof(POINT) * room), source, __LINE__, source,
                               "m_to", "POINT");
    if (!m_to)
        return false;
    // m_nTo keeps the sample count and m_nToRoom the real capacity in points. Both stay zero after
    // a failure, so the next call tries again.
    m_nTo = count;
    m_nToRoom = room;
    return true;
}

// Loads the time settings and plot edges that AllocPoints, SecondsOf, XOf, YOf, FindSample and
// BuildColumns read, so it must run before them. Clearing the two keys drops seconds cached under
// the former route's year window or zone.
void WndGrafDatch::PrepareScale()
{
    m_tf = RouteTime(m_Sel.m_pMar, m_pStat);
    m_dayKey = 0;
    m_startKey = 0;
    m_right = RightEdge();
    m_bottom = BottomEdge();
}

// Prepares a drawing: the edges, the point buffer, the maximum if it is still to be computed, and
// last the scale. When there are no statistics to draw from, the route is unbound as well.
void WndGrafDatch::MakeKoef()
{
    WndGrafDatchDraw* d = GetDraw();
    if (!d) {
        m_pStat = 0;
        m_Sel.m_pMar = 0;
        return;
    }
    PrepareScale();
    if (!AllocPoints(d->count, "WndGrafDatch::MakeKoef") || d->count == 0)
        return;
    TimeFun& tf = m_tf;
    unsigned S = tf.DiffSeconds(d->viewStart, d->viewEnd);
    // The maximum is taken over four series, each with its valu and valustart arrays where they
    // exist. The search starts at 0, so negative samples do not count and a route without positive
    // ones gets a maximum of 0.
    if (d->maxValue > kRecompute) {
        float m = 0;
        const int series[4] = {1, 10, 11, 12};
        for (int k = 0; k < 4; ++k) {
            const GrafSeries& s = d->Valu[series[k]];
            for (DWORD i = 0; i < d->count; ++i) {
                if (s.valu && s.valu[i] > m)
                    m = s.valu[i];
                if (s.valustart && s.valustart[i] > m)
                    m = s.valustart[i];
            }
        }
        // Five per cent of headroom keeps the peak off the top edge: a peak of 200 gives a range
        // up to 210.
        m = m + m / 100 * 5;
        d->maxValue = m;
        d->viewMax = m;
    }
    SetAxes(S, d->viewMin, d->viewMax);
}

// Places the axes as three points (top left, origin, bottom right) and sets the scale in seconds
// and in value units per pixel. A client area 840 wide and 230 high showing 8000 seconds and
// values 0 to 100 gives 10 seconds and 0.5 units a pixel.
void WndGrafDatch::SetAxes(unsigned seconds, float lower, float upper)
{
    RECT rc;
    if (!m_hWnd || !GetClientRect(m_hWnd, &rc))
        return;
    int W = rc.right, H = rc.bottom;
    // These sizes would make a divisor below zero; the former axes and scale are kept instead.
    if (W == 40 || H == 30)
        return;
    m_ptAxis[0].x = GRAF_X0;
    m_ptAxis[0].y = GRAF_TOP;
    m_ptAxis[1].x = GRAF_X0;
    m_ptAxis[1].y = H - 20;
    m_ptAxis[2].x = W - 10;
    m_ptAxis[2].y = H - 20;
    m_koefX = (float)seconds / (float)(W - 40);
    m_koefY = (upper - lower) / (float)(H - 30);
}

// The low 17 bits of a packed time hold the hour (5 bits), minute (6) and second (6); the rest is
// the date. The date is converted once and kept, since neighbouring samples mostly share a day.
// For 10:30:15 the low bits are 42895, and 36000 + 1800 + 15 = 37815 is added to the day's
// seconds.
unsigned WndGrafDatch::SecondsOf(PackedTime t)
{
    PackedTime key = t & ~(PackedTime)0x1FFFF;
    // A key of 0 marks the cache as empty, which is how PrepareScale resets it.
    if (key != m_dayKey || m_dayKey == 0) {
        int y, mo, d, h, mi, s;
        m_tf.UnpackTime(key, &y, &mo, &d, &h, &mi, &s);
        m_daySeconds = TimeFun::GetSeconds2000(y, mo, d, 0, 0, 0);
        m_dayKey = key;
    }
    return m_daySeconds + ((t >> 12) & 31) * 3600u + ((t >> 6) & 63) * 60u + (t & 63);
}

// Turns a time into a client x. At 10 seconds a pixel, a sample 250 seconds after the view's start
// lands 25 pixels right of GRAF_X0. A zero time or one before the start gives 0, while times after
// the end are not clipped and fall beyond the right edge.
int WndGrafDatch::XOf(PackedTime t)
{
    GrafView v;
    if (!GetView(v))
        return 0;
    if (t == 0 || m_tf.CompareTime(t, *v.start) < 0)
        return 0;
    // A view of no length has no usable scale, so its samples are put in the middle of the plot
    // instead of being divided by zero.
    if (!(m_koefX > 0) || !isfinite(m_koefX))
        return (GRAF_X0 + m_right) / 2;
    // The same seconds as DiffSeconds counts them, the day's part kept between calls.
    if (*v.start != m_startKey || m_startKey == 0) {
        m_startKey = *v.start;
        m_startSeconds = SecondsOf(*v.start);
    }
    unsigned a = m_startSeconds, b = SecondsOf(t);
    // The smaller is taken from the larger because both are unsigned and a negative difference
    // would wrap.
    return GRAF_X0 + (int)((float)(b > a ? b - a : a - b) / m_koefX);
}

// Client y grows downwards, so the offset is subtracted from the bottom: with the bottom at 210, a
// lower limit of 0 and 0.5 units a pixel, 40 lies at 130. Values outside the view are not clipped.
int WndGrafDatch::YOf(float value)
{
    GrafView v;
    int bottom = m_bottom;
    if (!GetView(v))
        return bottom;
    // An empty value range, as after a maximum of 0, puts the line at half height.
    if (m_koefY == 0 || !isfinite(m_koefY))
        return (GRAF_TOP + bottom) / 2;
    return bottom - (int)((value - *v.lower) / m_koefY);
}

// Gives the index of the sample taken exactly at t, or -1. The selected index is tried first,
// which saves the search when t is the selection's own time. The binary search needs Times in
// ascending order and uses m_tf, so PrepareScale must have run.
int WndGrafDatch::FindSample(PackedTime t)
{
    WndGrafDatchDraw* d = GetDraw();
    if (!d || !d->Times || d->count == 0 || t == 0)
        return -1;
    if (m_Sel.m_nCursor < d->count && d->Times[m_Sel.m_nCursor] == t)
        return (int)m_Sel.m_nCursor;
    const TimeFun& tf = m_tf;
    DWORD lo = 0, hi = d->count;
    while (lo < hi) {
        DWORD mid = lo + (hi - lo) / 2;
        if (tf.CompareTime(d->Times[mid], t) < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo < d->count && d->Times[lo] == t)
        return (int)lo;
    return -1;
}

// Works out which samples fall into each pixel column, so that a drawing can go by columns instead
// of by samples. Column c runs from m_colFirst[c] up to but not including m_colFirst[c + 1]; equal
// borders mean an empty column. Needs PrepareScale and the scale from SetAxes.
void WndGrafDatch::BuildColumns()
{
    m_firstInView = 0;
    m_colEnd = 0;
    m_nCols = 0;
    WndGrafDatchDraw* d = GetDraw();
    GrafView v;
    if (!d || !d->Times || d->count == 0 || !GetView(v))
        return;
    const TimeFun& tf = m_tf;
    DWORD n = d->count;
    // Finds the first sample at or after the view's start; when all lie before it, the result is
    // the sample count.
    DWORD lo = 0, hi = n;
    while (lo < hi) {
        DWORD mid = lo + (hi - lo) / 2;
        if (tf.CompareTime(d->Times[mid], *v.start) < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    m_firstInView = lo;
    int cols = m_right - GRAF_X0;
    if (cols < 0)
        cols = 0;
    // The table is replaced only when it must grow. It has a border for each column plus a closing
    // one, hence cols + 1 entries in use.
    if (cols + 1 > m_nColsCap || !m_colFirst) {
        if (m_colFirst)
            DEL_MAS(m_colFirst);
        NEW_MAS(m_colFirst, DWORD, cols + 2);
        m_nColsCap = m_colFirst ? cols + 1 : 0;
    }
    // The table holds this drawing's columns only: a narrower picture uses the start of it.
    m_nCols = m_colFirst ? cols + 1 : 0;
    // Without a table the range in view is left empty, so that m_colEnd never promises samples
    // whose columns are unknown.
    if (!m_colFirst) {
        m_colEnd = m_firstInView;
        return;
    }
    // Column c holds the samples from m_colFirst[c] on; the pixel of a sample never falls as
    // time goes on, so each column's first sample is the first one at or right of it. A
    // column mostly holds as many samples as the one before it: the search starts there and
    // widens by doubling until the border is bracketed, then halves (a few pixel conversions a
    // column instead of one for each halving over the whole series).
    DWORD from = m_firstInView, width = 0;
    for (int c = 0; c <= cols; ++c) {
        int x = GRAF_X0 + c;
        auto right = [&](DWORD i) { return XOf(d->Times[i]) >= x; };
        DWORD a = from, b = n;  // the border lies in [a, b]; samples before a are left of x
        DWORD guess = from + width;
        if (width > 0 && guess < b) {
            // The guess is at or right of x, so the border is at it or before it. From 100 with
            // width 8: 108 and 107 lie right, 105 lies left, and the border is now between 106 and
            // 107.
            if (right(guess)) {
                b = guess;
                for (DWORD step = 1; b - a > step; step *= 2) {
                    if (!right(b - step)) {
                        a = b - step + 1;
                        break;
                    }
                    b -= step;
                }
            } else {
                // The guess is still left of x, so the border is after it. The loop condition
                // keeps a + step - 1 below b, and with that inside the sample array.
                a = guess + 1;
                for (DWORD step = 1; b - a > step; step *= 2) {
                    if (right(a + step - 1)) {
                        b = a + step - 1;
                        break;
                    }
                    a += step;
                }
            }
        }
        // Halving settles what is left. It ends at b itself, possibly the sample count, when no
        // sample reaches this column.
        while (a < b) {
            DWORD mid = a + (b - a) / 2;
            if (!right(mid))
                a = mid + 1;
            else
                b = mid;
        }
        // The next search starts at this border, as borders never move back, and takes this
        // column's sample count as its guess.
        m_colFirst[c] = a;
        width = a - from;
        from = a;
    }
    // The last border is the first sample at or beyond the right edge, or the sample count if
    // there is none.
    m_colEnd = m_colFirst[cols];
}

// ---------------------------------------------------------------------------------------------
// Zoom and scroll.

void WndGrafDatch::SetSpan(float h, float vreq)
{
    // Sets the length of the view: h in seconds, vreq in value units. The requests are limited
    // first, then the view and the bars are set, and CenterOnCursor moves the new view to the
    // cursor before it is drawn.
    WndGrafDatchDraw* d = GetDraw();
    GrafView v;
    if (!d || d->count == 0 || !d->Times || !GetView(v))
        return;
    TimeFun tf = RouteTime(m_Sel.m_pMar, m_pStat);
    PackedTime first = d->Times[0], last = d->Times[d->count - 1];
    double T = CoarseSpan(tf, first, last);
    float V = v.rangeMax - v.rangeMin;
    // Exactly 0 asks for the whole route and the whole range; negative spans and fractions of a
    // second are ignored.
    if (h < 1) {
        if (h != 0)
            return;
        *v.start = first;
        *v.end = last;
        *v.lower = v.rangeMin;
        *v.upper = v.rangeMax;
        HideScrollBars(m_hWnd);
        return;
    }
    RECT rc = {0, 0, 1, 1};
    if (m_hWnd)
        GetClientRect(m_hWnd, &rc);
    int W = rc.right > 0 ? rc.right : 1, H = rc.bottom > 0 ? rc.bottom : 1;
    double hs = h, vs = vreq;
    // Zooming in stops at 0.16 seconds a pixel, which is 128 seconds in a window 800 wide.
    if (hs / W < 0.16)
        hs = 0.16 * W;
    // A request longer than the route, or within 2 seconds of its length, becomes T itself. The
    // equality test below depends on this exact value. The test follows the lower limit, so a very
    // short route is still shown whole.
    if (fabs(trunc(hs - T)) < 2 || hs > T)
        hs = T;
    // The value span is at least 0.04 units a pixel, 10 units at a height of 250, and at most the
    // whole range.
    if (vs / H < 0.04)
        vs = 0.04 * H;
    if (vs > V)
        vs = V;
    if ((float)vs == V) {
        *v.lower = v.rangeMin;
        *v.upper = v.rangeMax;
        if (m_hWnd)
            ShowScrollBar(m_hWnd, SB_VERT, FALSE);
    }
    if (hs == T) {
        *v.start = first;
        *v.end = last;
        if (m_hWnd)
            ShowScrollBar(m_hWnd, SB_HORZ, FALSE);
    }
    if (vs < 7.0)
        return;
    *v.start = first;
    *v.end = tf.AddSeconds(first, (int)trunc(hs));
    *v.lower = v.rangeMin;
    *v.upper = v.rangeMin + (float)vs;
    if (m_hWnd) {
        // The horizontal bar counts seconds from the first sample, with the view's length as its
        // page. The thumb is left alone because CenterOnCursor sets it below.
        SetBar(m_hWnd, SB_HORZ, 0, (int)trunc(T), (int)trunc(hs), 0, false);
        // The old vertical page and position must be read before SetBar overwrites them; the new
        // position is derived from them. This bar counts in hundredths of a unit.
        SCROLLINFO old;
        memset(&old, 0, sizeof(old));
        old.cbSize = sizeof(old);
        old.fMask = SIF_ALL;
        GetScrollInfo(m_hWnd, SB_VERT, &old);
        if (!(GetWindowLongA(m_hWnd, GWL_STYLE) & WS_VSCROLL)) {
            // A hidden bar stands for the whole range in view, so that its middle stays.
            old.nPage = (UINT)trunc(100.0 * (v.rangeMax - v.rangeMin));
            old.nPos = (int)trunc(100.0 * v.rangeMin);
        }
        // Half the change of page is added to the old position, which keeps the middle in place.
        // From a whole range of 0 to 100 (page 10000, position 0) to a span of 50, the position is
        // 2500 and ScrollTo makes the view 25 to 75.
        int pos = (int)trunc(((double)old.nPage - 100.0 * vs) * 0.5 + old.nPos);
        SetBar(m_hWnd, SB_VERT, (int)trunc(100.0 * v.rangeMin), (int)trunc(100.0 * v.rangeMax),
               (int)trunc(100.0 * vs), pos, true);
        ScrollTo(1, pos);
    }
    CenterOnCursor();
    Draw(1);
}

// The step is in the units of the bar: seconds for bar 0, hundredths of a value for bar 1. A view
// of 8000 seconds in 800 pixels steps by 100 seconds, about 10 pixels. A range of 100 units at a
// height of 250 steps by 200, which is 2 units.
DWORD WndGrafDatch::GetScrollStep(int bar)
{
    GrafView v;
    RECT rc = {0, 0, 1, 1};
    if (m_hWnd)
        GetClientRect(m_hWnd, &rc);
    int W = rc.right > 0 ? rc.right : 1, H = rc.bottom > 0 ? rc.bottom : 1;
    if (!GetView(v))
        return 0;
    if (bar == 0) {
        TimeFun tf = RouteTime(m_Sel.m_pMar, m_pStat);
        return (DWORD)(CalendarSpan(tf, *v.start, *v.end) * 10.0 / W);
    }
    return (DWORD)trunc(100.0 * (v.rangeMax - v.rangeMin) * 5 / H);
}

// Moves the view to position p of the bar, 0 for time and 1 for values, and keeps its length. It
// does not draw; that is left to the caller.
void WndGrafDatch::ScrollTo(int bar, int p)
{
    WndGrafDatchDraw* d = GetDraw();
    GrafView v;
    if (!d || !d->Times || d->count == 0 || !GetView(v))
        return;
    SCROLLINFO si;
    memset(&si, 0, sizeof(si));
    si.cbSize = sizeof(si);
    si.fMask = SIF_ALL;
    if (m_hWnd)
        GetScrollInfo(m_hWnd, bar == 0 ? SB_HORZ : SB_VERT, &si);
    si.fMask = SIF_POS;
    si.nPos = p;
    if (m_hWnd) {
        SetScrollInfo(m_hWnd, bar == 0 ? SB_HORZ : SB_VERT, &si, TRUE);
        // The position as the bar holds it: never outside its range.
        si.fMask = SIF_ALL;
        if (GetScrollInfo(m_hWnd, bar == 0 ? SB_HORZ : SB_VERT, &si) && si.nMax > si.nMin)
            p = si.nPos;
    }
    TimeFun tf = RouteTime(m_Sel.m_pMar, m_pStat);
    if (bar == 0) {
        PackedTime first = d->Times[0], last = d->Times[d->count - 1];
        // The length is measured before the start is moved, otherwise it would be lost.
        unsigned L = CalendarSpan(tf, *v.start, *v.end);
        *v.start = tf.AddSeconds(first, p);
        *v.end = tf.AddSeconds(*v.start, (int)L);
        // A start beyond the last sample would show an empty plot, so the view goes back to the
        // first sample.
        if (tf.CompareTime(*v.start, last) > 0) {
            *v.start = first;
            *v.end = tf.AddSeconds(*v.start, (int)L);
        }
        return;
    }
    float D = *v.upper - *v.lower;
    float limit = v.rangeMax - v.rangeMin;
    // The bar counts from the top down while values grow upwards. With a maximum of 10000 and a
    // page of 5000, position 0 gives a lower limit of 50, the upper half of the range.
    float lower = (float)(si.nMax - p - (int)si.nPage) / 100.0f + v.rangeMin;
    float upper = lower + D;
    if (lower > limit) {
        lower = v.rangeMin;
        upper = v.rangeMin + D;
    }
    // A view reaching over the top is pushed down whole, so its height does not change.
    if (upper > limit) {
        upper = v.rangeMax;
        lower = v.rangeMax - D;
    }
    *v.lower = lower;
    *v.upper = upper;
}

// Puts the cursor in the middle of the view, or the view against an end of the route when the
// cursor is too near to it. The view is changed even when the answer is false for a start at
// position 0; true means that the bar and ScrollTo were used as well.
bool WndGrafDatch::CenterOnCursor()
{
    WndGrafDatchDraw* d = GetDraw();
    GrafView v;
    if (!d || !d->Times || d->count == 0 || !GetView(v))
        return false;
    TimeFun tf = RouteTime(m_Sel.m_pMar, m_pStat);
    // With no cursor yet the middle sample becomes the cursor, and this is stored in the
    // statistics.
    if (*v.cursor == 0)
        *v.cursor = d->Times[d->count / 2];
    PackedTime first = d->Times[0], last = d->Times[d->count - 1];
    unsigned L = CalendarSpan(tf, *v.start, *v.end);
    // Each side gets L / 2 seconds. At either end of the route the length is L with its last bit
    // cleared, which is the same: 101 gives 50 + 50 in the middle and 100 at the ends.
    PackedTime end = tf.AddSeconds(*v.cursor, (int)(L / 2)), start;
    if (tf.CompareTime(end, last) <= 0) {
        start = tf.SubSeconds(*v.cursor, (int)(L / 2));
        if (tf.CompareTime(first, start) > 0) {
            start = first;
            end = tf.AddSeconds(first, (int)(L & ~1u));
        }
    } else {
        end = last;
        start = tf.SubSeconds(last, (int)(L & ~1u));
    }
    *v.start = start;
    *v.end = end;
    unsigned pos = CalendarSpan(tf, first, start);
    if (pos == 0)
        return false;
    if (m_hWnd) {
        SCROLLINFO si;
        memset(&si, 0, sizeof(si));
        si.cbSize = sizeof(si);
        si.fMask = SIF_POS;
        si.nPos = (int)pos;
        SetScrollInfo(m_hWnd, SB_HORZ, &si, TRUE);
    }
    ScrollTo(0, (int)pos);
    return true;
}

void WndGrafDatch::CenterOnValue(float x)
{
    GrafView v;
    if (!GetView(v))
        return;
    // The view keeps its height and is shifted to stay inside the range. With a range of 0 to 100
    // and a height of 40, a value of 95 gives 60 to 100 and a value of 10 gives 0 to 40.
    float half = (*v.upper - *v.lower) / 2;
    float upper = x + half, lower;
    if (upper > v.rangeMax) {
        upper = v.rangeMax;
        lower = v.rangeMax - 2 * half;
    } else {
        lower = x - half;
        if (lower < v.rangeMin) {
            lower = v.rangeMin;
            upper = v.rangeMin + 2 * half;
        }
    }
    *v.lower = lower;
    *v.upper = upper;
    ScrollTo(1, (int)trunc(lower));
}

// ---------------------------------------------------------------------------------------------
// Cursor and mouse.

void WndGrafDatch::SendCursor()
{
    // The parents receive the address of m_Sel itself. The cursor of the view is a separate field,
    // set through SetCursorTime.
    if (m_hWnd)
        SendMessageToParents(m_hWnd, WM_ROUTECURSOR, (WPARAM)&m_Sel, 0);
}

// Keeps index and time of the selection in step. An index out of range changes nothing; telling
// the parents is left to SendCursor.
void WndGrafDatch::MoveCursorTo(DWORD i)
{
    WndGrafDatchDraw* d = GetDraw();
    if (!d || !d->Times || i >= d->count)
        return;
    m_Sel.m_nCursor = i;
    m_Sel.m_tCursor = d->Times[i];
}

// A move with no button or key restarts the hover wait; a move with the left button alone drags
// the cursor to the sample under the mouse. With other combinations only the tip is looked after.
void WndGrafDatch::OnMouseMove(int keys, POINT point)
{
    HideTipAway(point);
    if (keys == 0) {
        if (m_hWnd) {
            // The pending hover request is cancelled and made again, so the wait is counted from
            // the latest move. A request also ends once its hover message has come.
            TRACKMOUSEEVENT tme = {sizeof(tme), TME_HOVER | TME_CANCEL, m_hWnd, HOVER_DEFAULT};
            TrackMouseEvent(&tme);
            tme.dwFlags = TME_HOVER;
            TrackMouseEvent(&tme);
        }
        return;
    }
    if (keys != MK_LBUTTON)
        return;
    WndGrafDatchDraw* d = GetDraw();
    GrafView v;
    if (!d || !d->Times || d->count == 0 || !GetView(v))
        return;
    RECT rc;
    GetClientRect(m_hWnd, &rc);
    if (rc.right == 40)
        return;
    TimeFun tf = RouteTime(m_Sel.m_pMar, m_pStat);
    // Seconds a pixel, the same ratio as in SetAxes. With 8000 seconds in a client width of 840, a
    // point 25 pixels right of GRAF_X0 means 250 seconds after the start.
    float q = (float)tf.DiffSeconds(*v.start, *v.end) / (float)(rc.right - 40);
    float t = (float)(point.x - GRAF_X0) * q;
    if (t > 0) {
        PackedTime target = tf.AddSeconds(*v.start, (int)t);
        // Picks the first sample at or after the pointed time. Beyond the last sample the
        // selection stays where it was.
        DWORD lo = 0, hi = d->count;
        while (lo < hi) {
            DWORD mid = lo + (hi - lo) / 2;
            if (tf.CompareTime(d->Times[mid], target) < 0)
                lo = mid + 1;
            else
                hi = mid;
        }
        if (lo < d->count)
            MoveCursorTo(lo);
    }
    SendCursor();
}

// With the right button alone the wheel changes the span; with the right button and anything else
// it does nothing. Otherwise it moves the cursor one sample, later for a positive delta and
// earlier for the rest, stopping at the ends.
void WndGrafDatch::OnMouseWheel(int keys, int delta, POINT)
{
    WndGrafDatchDraw* d = GetDraw();
    if (!d || !d->Times || d->count == 0)
        return;
    if (keys == MK_RBUTTON) {
        float h = 0, vs = 0;
        // The present span is read and written through the pane's own messages, so zooming passes
        // through the same limits in SetSpan as a request from another window.
        SendMessageA(m_hWnd, WM_GRAFGETSPAN, (WPARAM)&h, (LPARAM)&vs);
        if (delta <= 0) {
            h *= GRAF_ZOOM;
            vs *= GRAF_ZOOM;
        } else {
            h /= GRAF_ZOOM;
            vs /= GRAF_ZOOM;
        }
        SendMessageA(m_hWnd, WM_GRAFSETSPAN, (WPARAM)&h, (LPARAM)&vs);
        m_bNoMenu = 1;
        Draw(1);
        return;
    }
    if (keys & MK_RBUTTON)
        return;
    DWORD i = m_Sel.m_nCursor;
    // The selected index may come from outside through SetMarshrut and lie beyond this route's
    // samples, so it is brought to the last one first.
    if (i >= d->count)
        i = d->count - 1;
    if (delta <= 0) {
        if (i > 0)
            --i;
    } else if (i + 1 < d->count) {
        ++i;
    }
    MoveCursorTo(i);
    // The view follows the cursor that the main window will set in every pane.
    GrafView v;
    if (GetView(v)) {
        // The cursor is changed only while the view is centred and then put back. If the new time
        // stayed here, SetCursorTime would find it equal to the current one and skip its drawing.
        PackedTime keep = *v.cursor;
        *v.cursor = m_Sel.m_tCursor;
        if (CenterOnCursor())
            Draw(1);
        *v.cursor = keep;
    }
    SendCursor();
}

// Each tick advances the selection by at least one sample and reports it to the parents. The last
// tick is recorded only when the cursor really moves.
void WndGrafDatch::OnTimer(UINT_PTR id, void*)
{
    if (id != GRAF_PLAY_TIMER)
        return;
    WndGrafDatchDraw* d = GetDraw();
    if (!d || !d->Times || d->count == 0)
        return;
    DWORD now = GetTickCount();
    if (!g_playStarted) {
        g_playStarted = true;
        g_playLastTick = now;
    }
    // Unsigned subtraction gives the right elapsed time even when the tick counter wraps round.
    DWORD elapsed = now - g_playLastTick;
    DWORD step = 1;
    // Late ticks skip samples to catch up: at an interval of 100 ms, a tick after 250 ms moves 5
    // samples.
    if (m_nPlayInterval && elapsed > m_nPlayInterval)
        step = (DWORD)(2.0 * elapsed / m_nPlayInterval);
    if (m_nPlayInterval == 0) {
        // Nothing is playing: a tick left over from a stopped playback ends here.
        KillTimer(m_hWnd, GRAF_PLAY_TIMER);
        return;
    }
    DWORD next = m_Sel.m_nCursor + step;
    // Reaching the end stops playback: the interval is zeroed and the timer removed.
    if (next >= d->count) {
        m_Sel.m_nCursor = d->count - 1;
        m_nPlayInterval = 0;
        KillTimer(m_hWnd, GRAF_PLAY_TIMER);
        return;
    }
    MoveCursorTo(next);
    g_playLastTick = now;
    SendCursor();
}

// The interval is in milliseconds. Zero stops playback: the timer is still set, but OnTimer
// removes it at the next tick. Setting it again under the same id replaces the running timer.
void WndGrafDatch::SetPlay(DWORD interval)
{
    m_nPlayInterval = interval;
    if (m_hWnd)
        SetTimer(m_hWnd, GRAF_PLAY_TIMER, interval, 0);
}

// ---------------------------------------------------------------------------------------------
// Memory images.

void WndGrafDatch::FreeMemory()
{
    // Each DC goes before its bitmap, because a bitmap still selected into a DC cannot be deleted.
    if (m_hdcMem) {
        DbgDeleteDC(m_hdcMem, DBGPOS);
        m_hdcMem = 0;
    }
    if (m_hbmMem) {
        DbgDeleteObject(m_hbmMem, DBGPOS);
        m_hbmMem = 0;
    }
    if (m_hdcCache) {
        DbgDeleteDC(m_hdcCache, DBGPOS);
        m_hdcCache = 0;
    }
    if (m_hbmCache) {
        DbgDeleteObject(m_hbmCache, DBGPOS);
        m_hbmCache = 0;
    }
}

// Replaces both memory images with new ones of the given size. For an empty size the old ones are
// freed and none are made, so users of the DCs must check for null.
void WndGrafDatch::MakeMemory(int width, int height)
{
    FreeMemory();
    if (!m_hWnd || width <= 0 || height <= 0)
        return;
    HDC wdc = DbgGetDC(m_hWnd, DBGPOS);
    if (!wdc)
        return;
    m_hdcMem = DbgCreateCompatibleDC(wdc, DBGPOS);
    // The bitmap is made from the window's DC: a new memory DC holds a monochrome bitmap, and one
    // compatible with it would have no colours.
    m_hbmMem = DbgCreateCompatibleBitmap(wdc, width, height, DBGPOS);
    m_hdcCache = DbgCreateCompatibleDC(wdc, DBGPOS);
    m_hbmCache = DbgCreateCompatibleBitmap(wdc, width, height, DBGPOS);
    DbgReleaseDC(m_hWnd, wdc, DBGPOS);
    if (m_hdcMem && m_hbmMem)
        SelectObject(m_hdcMem, m_hbmMem);
    if (m_hdcCache && m_hbmCache)
        SelectObject(m_hdcCache, m_hbmCache);
}

void WndGrafDatch::OnSize(int, SIZE size)
{
    // The new images hold nothing of the old picture, so a full drawing must follow.
    MakeMemory(size.cx, size.cy);
    Draw(1);
}

void WndGrafDatch::OnPaint()
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(m_hWnd, &ps);
    if (!dc)
        return;
    // Painting only copies the invalid part of the finished image; no graph is computed here.
    // Without an image EndPaint still marks the area as painted, otherwise WM_PAINT would keep
    // coming.
    if (m_hdcMem)
        BitBlt(dc, ps.rcPaint.left, ps.rcPaint.top, ps.rcPaint.right - ps.rcPaint.left,
               ps.rcPaint.bottom - ps.rcPaint.top, m_hdcMem, ps.rcPaint.left, ps.rcPaint.top,
               SRCCOPY);
    EndPaint(m_hWnd, &ps);
}

LRESULT WndGrafDatch::OnNotify(int, NMHDR*) { return 0; }

// ---------------------------------------------------------------------------------------------
// Messages.

LRESULT WndGrafDatch::WndProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    LRESULT answer = 0;
    switch (message) {
    case WM_GRAFGETSTART:
    case WM_GRAFGETEND:
    case WM_GRAFSETVIEW:
    case WM_GRAFGETCOUNT:
    case WM_GRAFGETSPAN:
    case WM_GRAFSETSPAN:
        if (OnViewMessage(message, wParam, lParam, &answer))
            return answer;
        break;
    case WM_GRAFPICTURE:
        // The low word is the width and the high word the height. The bitmap remains the pane's:
        // it is deleted at the next request or with the pane, so a receiver must copy it to keep
        // it and must not delete it.
        return (LRESULT)MakePicture(LOWORD(lParam), HIWORD(lParam));
    case WM_GRAFREDRAW:
        Draw(1);
        break;
    case WM_HSCROLL:
    case WM_VSCROLL:
        OnScroll(message == WM_HSCROLL ? SB_HORZ : SB_VERT, LOWORD(wParam));
        break;
    case WM_COMMAND:
        // After the pane has been closed the message must not go on to KWnd, as the window is
        // gone.
        if (OnPaneCommand(LOWORD(wParam)))
            return 0;
        break;
    case WM_ERASEBKGND:
        // Claims the background as erased; OnPaint covers the area from the image, and erasing
        // first would flicker.
        return 1;
    case WM_DESTROY:
        KillTimer(m_hWnd, GRAF_PLAY_TIMER);
        m_nPlayInterval = 0;
        break;
    default:
        break;
    }
    return KWnd::WndProc(message, wParam, lParam);
}

// The view's messages (WM_GRAFGETSTART to WM_GRAFSETSPAN); false when the pane has no view
// to answer from and the message goes on.
bool WndGrafDatch::OnViewMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* answer)
{
    GrafView v;
    if (message == WM_GRAFGETCOUNT) {
        WndGrafDatchDraw* d = GetDraw();
        if (d)
            *answer = (LRESULT)d->count;
        return d != 0;
    }
    if (!GetView(v))
        return false;
    switch (message) {
    case WM_GRAFGETSTART:
        *answer = (LRESULT)*v.start;
        break;
    case WM_GRAFGETEND:
        *answer = (LRESULT)*v.end;
        break;
    // The times are stored as given, without a check or a drawing; the sender asks for the drawing
    // with WM_GRAFREDRAW.
    case WM_GRAFSETVIEW:
        *v.start = (PackedTime)wParam;
        *v.end = (PackedTime)lParam;
        break;
    case WM_GRAFGETSPAN: {
        TimeFun tf = RouteTime(m_Sel.m_pMar, m_pStat);
        // Both parameters are addresses of floats and either may be null. Being plain pointers,
        // they are good only within this process.
        if (wParam)
            *(float*)wParam = (float)CoarseSpan(tf, *v.start, *v.end);
        if (lParam)
            *(float*)lParam = *v.upper - *v.lower;
        break;
    }
    case WM_GRAFSETSPAN: {
        float h = wParam ? *(float*)wParam : 0;
        // Without a vertical pointer the horizontal number serves for both spans, and without a
        // horizontal one the request is 0, the whole route.
        float vs = lParam ? *(float*)lParam : h;
        SetSpan(h, vs);
        break;
    }
    }
    return true;
}

// WM_GRAFPICTURE: the pane drawn at w x h (each kept within 50-1024) into a bitmap of its own,
// the window's place and visibility restored after.
HBITMAP WndGrafDatch::MakePicture(int w, int h)
{
    w = w < 50 ? 50 : (w > 1024 ? 1024 : w);
    h = h < 50 ? 50 : (h > 1024 ? 1024 : h);
    WINDOWPLACEMENT wp;
    memset(&wp, 0, sizeof(wp));
    wp.length = sizeof(wp);
    GetWindowPlacement(m_hWnd, &wp);
    bool visible = IsWindowVisible(m_hWnd) != 0;
    // The pane is hidden so that its temporary size and place are not seen on the screen.
    if (visible)
        ShowWindow(m_hWnd, SW_HIDE);
    SetWindowPos(m_hWnd, 0, 0, 0, w, h, SWP_NOZORDER | SWP_NOREDRAW | SWP_NOACTIVATE);
    RECT rc;
    GetClientRect(m_hWnd, &rc);
    SIZE sz = {rc.right, rc.bottom};
    OnSize(0, sz);  // the memory images of the picture's size, drawn anew
    // The handle given out for the former picture becomes invalid here.
    if (m_hbmPicture) {
        DbgDeleteObject(m_hbmPicture, DBGPOS);
        m_hbmPicture = 0;
    }
    HDC wdc = DbgGetDC(m_hWnd, DBGPOS);
    if (wdc) {
        m_hbmPicture = DbgCreateCompatibleBitmap(wdc, w, h, DBGPOS);
        HDC pdc = DbgCreateCompatibleDC(wdc, DBGPOS);
        if (pdc && m_hbmPicture) {
            HGDIOBJ old = SelectObject(pdc, m_hbmPicture);
            // The client area may be smaller than w x h because of borders and bars; the white
            // fill covers what the copy does not reach.
            PatBlt(pdc, 0, 0, w, h, WHITENESS);
            if (m_hdcMem)
                BitBlt(pdc, 0, 0, rc.right, rc.bottom, m_hdcMem, 0, 0, SRCCOPY);
            // The picture must be taken out of the DC before it is handed over, as a bitmap can be
            // selected into only one DC at a time.
            SelectObject(pdc, old);
        }
        if (pdc)
            DbgDeleteDC(pdc, DBGPOS);
        DbgReleaseDC(m_hWnd, wdc, DBGPOS);
    }
    if (visible) {
        SetWindowPlacement(m_hWnd, &wp);
        ShowWindow(m_hWnd, SW_SHOWNA);
    }
    return m_hbmPicture;
}

// WM_HSCROLL / WM_VSCROLL: a step per line or page, the thumb where it was dragged.
void WndGrafDatch::OnScroll(int bar, int code)
{
    SCROLLINFO si;
    memset(&si, 0, sizeof(si));
    si.cbSize = sizeof(si);
    si.fMask = SIF_ALL;
    GetScrollInfo(m_hWnd, bar, &si);
    int pos = si.nPos;
    int step = (int)GetScrollStep(bar == SB_HORZ ? 0 : 1);
    // The highest position at which a whole page still fits: a maximum of 10000 with a page of
    // 4000 gives 6000.
    int top = si.nMax - (int)si.nPage;
    switch (code) {
    case SB_LINEUP:
    case SB_PAGEUP:
    case SB_TOP:
        pos -= step;
        break;
    case SB_LINEDOWN:
    case SB_PAGEDOWN:
    case SB_BOTTOM:
        pos += step;
        break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK:
        // The dragged position is taken from the bar's information because the message carries
        // only 16 bits, and a time bar counting seconds passes 65535 after some 18 hours.
        pos = si.nTrackPos;
        break;
    default:
        break;
    }
    // The upper limit is applied first, so a page larger than the range, which makes top negative,
    // ends at 0.
    if (pos > top)
        pos = top;
    if (pos < 0)
        pos = 0;
    ScrollTo(bar == SB_HORZ ? 0 : 1, pos);
    Draw(1);
}

// The pane's own commands ahead of OnCommand; true when the command closed the pane.
bool WndGrafDatch::OnPaneCommand(unsigned short id)
{
    if (id == 2) {
        DestroyWindow(m_hWnd);
        return true;
    }
    // The toggle still answers false, so the command also goes on to KWnd.
    if (id == GRAF_CMD_STOIANKI)
        ToggleStoianki();
    return false;
}

void WndGrafDatch::ToggleStoianki()
{
    // Only the low byte counts as the flag and the higher bits are kept: 0x0101 becomes 0x0100,
    // and 0x0100 becomes 0x0101.
    m_Sel.m_bStoianki = (m_Sel.m_bStoianki & 0xFF) ? (m_Sel.m_bStoianki & ~0xFF) : (m_Sel.m_bStoianki | 1);
    Draw(1);
}
