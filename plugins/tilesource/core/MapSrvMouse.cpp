// The tile window's mouse, wheel, context menu and commands: a left drag pans, the wheel and a
// right drag zoom, a left click and a hover reach the plug-ins as the click record of the map
// windows, a right click opens the context menu. Everything runs in the window procedure.
#include "MapSrvWnd.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include "ZorbHelpers.h"
#include "kmenu.h"

namespace {

// The view commands: the first id of a provider's three views (Схема, Спутник, Гибрид).
struct ViewCommands {
    unsigned first;
    unsigned char provider;
};
// Each provider owns three ids in a row, and the ranges do not overlap: 108 lies in 107 to 109, so
// it means provider 1, view 1.
const ViewCommands kViewCommands[] = {{104, 2}, {107, 1}, {110, 3}, {113, 4}, {116, 5}, {119, 6}};

// A context menu item: a provider with the views it offers (commands first, first + 1, ...).
struct ProviderItem {
    const char* text;
    const char* image;
    unsigned command;   // the item's own command, 0: it opens its views
    unsigned first;     // the first view command
    int views;          // how many views the submenu offers
};
// The first view commands must match those in kViewCommands, or a chosen item would select nothing
// or another provider. A count below 3 leaves out the last views: Mail.ru offers 110 and 111 but
// not 112.
const ProviderItem kProviderItems[] = {
    {"Lisstra", "lisstra.bmp", MAPSRV_CMD_LISSTRA, 0, 0},
    {"Yandex", "ya.bmp", 102, 107, 3},
    {"Google", "google.bmp", 0, 104, 3},
    {"Mail.ru", "logomail.bmp", 0, 110, 2},
    {"Wikimapia", "logowi.bmp", 0, 113, 3},
    {"OpenStreetMap", "logoosm.bmp", 0, 116, 1},
    {"Космоснимки", "logoko.bmp", 0, 119, 3},
};
const char* const kViewTexts[3] = {"Схема", "Спутник", "Гибрид"};
const char* const kViewImages[3] = {"plan.bmp", "sat.bmp", "gib.bmp"};

// Looks at the three button bits only, so Shift or Ctrl do not matter, while a second pressed
// button makes it false.
bool OnlyButton(int keys, int button)
{
    return (keys & (MK_LBUTTON | MK_RBUTTON | MK_MBUTTON)) == button;
}

}  // namespace

void MapSrvWnd::SetImageFolder(const char* folder)
{
    // A null folder becomes an empty one, and the context menu then has no pictures.
    m_images = folder ? folder : "";
}

// ---- commands ------------------------------------------------------------------------------

void MapSrvWnd::RunCommand(unsigned id)
{
    id &= 0xFFFF;
    // Starts from the current choice, so a command for the map kind keeps provider and view, and a
    // view command keeps the kind.
    int kind = m_kind;
    unsigned char provider = m_provider, view = m_viewIndex;
    if (id == MAPSRV_CMD_CLEARCACHE) {
        ClearCache();
        return;
    }
    if (id == MAPSRV_CMD_OPTIONS) {
        if (m_openOptions)
            m_openOptions();
        return;
    }
    if (id == MAPSRV_CMD_ANALYSIS || id == MAPSRV_CMD_TRACKING) {
        kind = id == MAPSRV_CMD_ANALYSIS ? 1 : 3;
    } else if (id == MAPSRV_CMD_LISSTRA) {
        provider = 0;
        view = 0;
    } else {
        const ViewCommands* found = 0;
        for (const ViewCommands& c : kViewCommands)
            if (id >= c.first && id < c.first + 3)
                found = &c;
        if (!found)
            return;   // 100, 102 and every other id: nothing
        provider = found->provider;
        // The distance from the first id is the view: 111 - 110 = 1, the satellite view.
        view = (unsigned char)(id - found->first);
    }
    // A chooser that has been set takes the whole change over; the window switches by itself only
    // without one.
    if (m_chooseType)
        m_chooseType(kind, provider, view);
    else
        SetTypeOnly(kind, provider, view);
}

void MapSrvWnd::OnCommand(unsigned short, unsigned short id, HWND)
{
    RunCommand(id);
}

// ---- context menu --------------------------------------------------------------------------

void MapSrvWnd::OpenContextMenu(POINT at)
{
    // A menu opener that has been set replaces the built-in menu altogether.
    if (m_openMenu) {
        m_openMenu(at);
        return;
    }
    // One buffer serves all pictures and another all labels, so a returned pointer holds only
    // until the next call of the same lambda. Each AppendMenuA call below therefore uses each
    // lambda at most once.
    char image[MAX_PATH];
    auto icon = [&](const char* name) -> char* {
        if (!name || m_images.empty())
            return 0;
        snprintf(image, sizeof image, "%s\\imgs\\%s", m_images.c_str(), name);
        return image;
    };
    char text[64];
    auto label = [&](const char* t) -> char* {
        CopyText(text, sizeof text, t);
        return text;
    };
    KMenu top, kinds;
    // One submenu for each entry of kProviderItems, at the same index. They live in this function
    // because the top menu is given their addresses and is shown at its end.
    KMenu views[sizeof kProviderItems / sizeof kProviderItems[0]];
    kinds.AppendMenuA(0, MAPSRV_CMD_TRACKING, label("Слежение"), 0, 0);
    kinds.AppendMenuA(0, MAPSRV_CMD_ANALYSIS, label("Анализирование"), 0, 0);
    kinds.CheckMenuItem(m_kind == 1 ? MAPSRV_CMD_ANALYSIS : MAPSRV_CMD_TRACKING, MF_CHECKED);
    top.AppendMenuA(0, 0, label("Тип карты"), &kinds, icon(m_kind == 1 ? "analysis.bmp" : "tracking.bmp"));
    top.AppendMenuA(1, 0, label(""), 0, 0);
    int i = 0;
    for (const ProviderItem& p : kProviderItems) {
        for (int v = 0; v < p.views; ++v)
            views[i].AppendMenuA(0, p.first + v, label(kViewTexts[v]), 0, icon(kViewImages[v]));
        top.AppendMenuA(0, p.command, label(p.text), p.views ? &views[i] : 0, icon(p.image));
        ++i;
    }
    top.AppendMenuA(0, MAPSRV_CMD_CLEARCACHE, label("Очистить кеш"), 0, 0);
    top.AppendMenuA(1, 0, label(""), 0, 0);
    top.AppendMenuA(0, MAPSRV_CMD_ACCOUNT, label("Учётная запись"), 0, 0);
    top.AppendMenuA(0, MAPSRV_CMD_OPTIONS, label("Параметры"), 0, icon("options.bmp"));
    (void)at;   // the menu opens at the cursor, one pixel lower
    top.TrackPopupMenu((HINSTANCE)GetWindowLongPtrA(m_hWnd, GWLP_HINSTANCE), m_hWnd);
}

// ---- zoom ----------------------------------------------------------------------------------

void MapSrvWnd::ZoomToRect(POINT anchor, POINT end)
{
    // The two corners may come in any order, so they are sorted into left, right, bottom and top
    // before the size is taken.
    double x1, y1, x2, y2;
    ScreenToWorld(anchor.x, anchor.y, &x1, &y1);
    ScreenToWorld(end.x, end.y, &x2, &y2);
    double left = x1 < x2 ? x1 : x2, right = x1 < x2 ? x2 : x1;
    double bottom = y1 < y2 ? y1 : y2, top = y1 < y2 ? y2 : y1;
    SetCenterPoint((left + right) / 2, (bottom + top) / 2);
    // World coordinates depend on the scale, so the new centre is kept as latitude and longitude
    // and set again after SetScale().
    double lat = m_centerLat, lon = m_centerLon;
    double w = right - left, h = top - bottom;
    // A side of zero length gets a huge ratio, which leaves the choice to the other side and
    // avoids a division by zero.
    double rx = w > 0 ? m_viewW / w : 1e9, ry = h > 0 ? m_viewH / h : 1e9;
    // Half the smaller ratio, cut to a whole number: in a 1280 x 1024 window a 320 x 256 rectangle
    // gives 4 and so 2 steps. A rectangle wider or higher than half the window gives 0, and only
    // the centre moves.
    int n = (int)trunc((rx < ry ? rx : ry) * 0.5);
    // A drag downwards changes the scale the same way as turning the wheel forward, a drag upwards
    // the other way.
    SetScale(end.y > anchor.y ? m_scale - n : m_scale + n);
    SetCenter(lat, lon);
}

// ---- mouse ---------------------------------------------------------------------------------

void MapSrvWnd::Track(DWORD flags)
{
    // Windows ends a hover request once it has reported the hover, so OnMouseMove() asks again
    // with each move.
    TRACKMOUSEEVENT t;
    memset(&t, 0, sizeof t);
    t.cbSize = sizeof t;
    t.dwFlags = flags;
    t.hwndTrack = m_hWnd;
    t.dwHoverTime = HOVER_DEFAULT;
    TrackMouseEvent(&t);
}

void MapSrvWnd::SendClick(int message, int keys, POINT point)
{
    if (!m_click)
        return;
    PluginMouseRecord r;
    memset(&r, 0, sizeof r);
    r.hwnd = (UINT_PTR)m_hWnd;
    r.kind = m_kind;
    r.mouseMsg = message;
    r.mouseFlags = keys;
    r.width = m_viewW;
    r.height = m_viewH;
    // The view's corners go in as bottom latitude, left longitude, top latitude, right longitude.
    // World y grows upwards, so the top is m_bottom plus the height.
    r.view[0] = (float)m_proj.YInLat(m_bottom);
    r.view[1] = (float)m_proj.XInLon(m_left);
    r.view[2] = (float)m_proj.YInLat(m_bottom + m_viewH);
    r.view[3] = (float)m_proj.XInLon(m_left + m_viewW);
    double x, y;
    ScreenToWorld(point.x, point.y, &x, &y);
    r.x = point.x;
    r.y = point.y;
    r.lat = (float)m_proj.YInLat(y);
    r.lon = (float)m_proj.XInLon(x);
    r.hdc = (UINT_PTR)m_memDC;
    m_click(r);
}

void MapSrvWnd::OnLButtonDown(int, POINT point)
{
    SetFocus(m_hWnd);
    m_anchor = point;   // as the last move without a button would have left it
    Track(TME_LEAVE);
}

void MapSrvWnd::OnLButtonUp(int keys, POINT point)
{
    Track(TME_CANCEL | TME_HOVER | TME_LEAVE);
    // The release that ends a pan is not a click, so the plug-ins hear nothing of it.
    if (m_drag == MAPSRV_DRAG_PAN) {
        m_drag = MAPSRV_DRAG_NONE;
        return;
    }
    SetFocus(m_hWnd);
    SendClick(WM_LBUTTONUP, keys, point);
}

void MapSrvWnd::OnRButtonDown(int, POINT point)
{
    SetFocus(m_hWnd);
    // Both ends start at the same point, so a release without a move measures 0 and opens the
    // context menu.
    m_anchor = m_end = point;
    m_drag = MAPSRV_DRAG_ZOOM;
    Track(TME_LEAVE);
}

void MapSrvWnd::OnRButtonUp(int, POINT point)
{
    Track(TME_CANCEL | TME_HOVER | TME_LEAVE);
    if (m_drag == MAPSRV_DRAG_ZOOM) {
        m_drag = MAPSRV_DRAG_NONE;
        // One side longer than MAPSRV_DRAG_MIN is enough for a zoom; a shorter drag counts as a
        // plain right click. The end is the last point seen by OnMouseMove(), not the point of the
        // release.
        if (abs(m_anchor.x - m_end.x) > MAPSRV_DRAG_MIN || abs(m_anchor.y - m_end.y) > MAPSRV_DRAG_MIN) {
            ZoomToRect(m_anchor, m_end);
            ReDrawMap(false);
            m_anchor = m_end;
            return;
        }
    }
    OpenContextMenu(point);
    m_drag = MAPSRV_DRAG_NONE;
}

void MapSrvWnd::OnMouseMove(int keys, POINT point)
{
    m_mouse = point;
    bool dragging = OnlyButton(keys, MK_LBUTTON) || (OnlyButton(keys, MK_RBUTTON) && m_drag == MAPSRV_DRAG_ZOOM);
    // The hover is cancelled while dragging, so resting the mouse in the middle of a drag sends no
    // record to the plug-ins.
    Track(dragging ? TME_CANCEL | TME_HOVER : TME_HOVER);
    if (OnlyButton(keys, MK_LBUTTON)) {
        // Short moves leave the anchor where it is, so slow steps add up until one side reaches
        // the limit.
        if (abs(point.x - m_anchor.x) < MAPSRV_DRAG_MIN && abs(point.y - m_anchor.y) < MAPSRV_DRAG_MIN)
            return;
        m_drag = MAPSRV_DRAG_PAN;
        double ax, ay, px, py;
        ScreenToWorld(m_anchor.x, m_anchor.y, &ax, &ay);
        ScreenToWorld(point.x, point.y, &px, &py);
        // Shifts the centre against the mouse, so the map follows it: from x 100 to x 130 the
        // difference is -30 and the centre goes 30 to the left.
        SetCenterPoint((m_left + m_right) / 2 + ax - px, (m_bottom + m_top) / 2 + ay - py);
        ReDrawMap(false);
        // The next move is measured from here; with the old anchor the distance already panned
        // would be added again.
        m_anchor = point;
    } else if (OnlyButton(keys, MK_RBUTTON) && m_drag == MAPSRV_DRAG_ZOOM) {
        m_end = point;
        ReDrawMap(false);
    } else if (!(keys & (MK_LBUTTON | MK_RBUTTON | MK_MBUTTON))) {
        // With no button down the anchor follows the mouse, so it is already in place when a drag
        // begins.
        m_anchor = point;
    }
}

void MapSrvWnd::OnMouseHover(int keys, POINT point)
{
    SetFocus(m_hWnd);
    SendClick(WM_MOUSEHOVER, keys, point);
}

// Ends a drag, because a release outside the window may never arrive here. A right drag coming
// back is then ignored by OnMouseMove() until the button is pressed again.
void MapSrvWnd::OnMouseLeave()
{
    if (m_drag == MAPSRV_DRAG_ZOOM)
        ReDrawMap(false);
    m_drag = MAPSRV_DRAG_NONE;
}

void MapSrvWnd::OnMouseWheel(int keys, int delta, POINT)
{
    if (m_drag == MAPSRV_DRAG_ZOOM)
        m_drag = MAPSRV_DRAG_NONE;
    // Two steps with only the right button held, otherwise one. Only the sign of delta counts, so
    // a delta of 240 moves no further than 120.
    int step = OnlyButton(keys, MK_RBUTTON) ? 2 : 1;
    SetScale(delta > 0 ? m_scale - step : m_scale + step);
    ArmRedraw(100);
}
