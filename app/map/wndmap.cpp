/*
 * Shows a map in a window and turns mouse input into panning, zooming, name tooltips and a timed
 * clearing of the selection. SetMegaMap binds a map that this class uses but never deletes; most
 * handlers do little or nothing without one. m_nMouseMode ties the handlers together: a left drag
 * sets it to pan, a right press to the zoom rectangle, and a release, a wheel turn or an abandoned
 * drag brings it back to idle. During a right drag OnMouseMove only asks for a repaint,
 * OnDrawMainHdc draws the rectangle, and OnRButtonUp zooms to it.
 */
#include "wndmap.h"

#include <commctrl.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "DebugLog.h"
#include "ReserveMemory.h"
#include "mapalloc.h"
#include "marshrut.h"
#include "shellhelp.h"

namespace {
const UINT_PTR kSelectTimer = 1;
const UINT kSelectTime = 10000;
const int kDragSlop = 10;

// Point-of-interest layers hidden when a map is bound (kind 252, chemists, stays visible).
const uint16_t kHiddenKinds[19] = {250, 1011, 251, 267, 253, 254, 255, 266, 257, 258,
                                   256, 259, 260, 261, 262, 263, 264, 265, 0};

// Needs more than 10 pixels on one axis, while a pan in OnMouseMove starts at exactly 10. A move
// of (10, 0) therefore pans with the left button but makes no zoom rectangle with the right.
bool FarFrom(POINT a, POINT b) { return abs(a.x - b.x) > kDragSlop || abs(a.y - b.y) > kDragSlop; }

// Appends text to out (room characters with the terminator) when it fits whole.
void AppendIfFits(char* out, unsigned room, const char* text) {
    size_t have = strlen(out), add = strlen(text);
    if (have + add + 1 <= room) memcpy(out + have, text, add + 1);
}
}  // namespace

// ---------------------------------------------------------------------------------------------
// KWndMap

KWndMap::KWndMap()
    : m_hToolTip(nullptr), m_pMegaMap(nullptr), m_EliPo(nullptr), m_nKolEliPo(19),
      m_nMouseMode(kModeIdle) {
    memset(&m_Tz, 0, sizeof(m_Tz));
    m_ptToolTip = POINT{0, 0};
    m_ptDragStart = m_ptDragEnd = m_ptLastMouse = POINT{0, 0};
    m_szText[0] = 0;  // the map's title once a map is bound; nothing before
    m_EliPo = MAP_NEW_ARRAY(POINT, m_nKolEliPo, "POINT m_EliPo[19]");
    if (m_EliPo) {
        // Builds a closed ring of radius 9 from two mirrored halves. For i = 1, a is -7 and the
        // root of 32 is 5.66, rounded to 6, giving (-7, 6) at index 1 and (-7, -6) at index 17.
        // Indexes 0 and 18 are both (-9, 0), which closes the line.
        for (int i = 0; i <= 9; ++i) {
            int a = 2 * i - 9;
            double s = sqrt(81.0 - a * a);
            int y = (int)s + (s - floor(s) > 0.5 ? 1 : 0);
            m_EliPo[i] = POINT{a, y};
            m_EliPo[18 - i] = POINT{a, -y};
        }
    } else {
        m_nKolEliPo = 0;
    }
}

KWndMap::~KWndMap() { MAP_DELETE_ARRAY(m_EliPo); }

void KWndMap::SetMegaMap(MegaMap* map) {
    m_pMegaMap = map;
    if (!map) return;
    if (MapLayers* m = map->MapLayer) {
        // Every entry of the table is compared, the final 0 included, so it is a kind like the
        // others and not an end mark.
        for (uint32_t i = 0; m->Layer && i < m->KolLayer; ++i)
            for (uint16_t kind : kHiddenKinds)
                if (m->Layer[i].Kind == (int32_t)kind) m->Layer[i].Mode = 0;
    }
    // Without a window only the binding and the layer modes are done; OnCreate calls this method
    // again to do the rest.
    if (!m_hWnd) return;
    // One byte longer than the title field, so that a title filling the whole field still gets a
    // terminator.
    char title[sizeof(MapInfo::title) + 1] = "";
    if (map->MapLayer) {
        memcpy(title, map->MapLayer->Info.title, sizeof(MapInfo::title));
        title[sizeof(MapInfo::title)] = 0;
    }
    SetWindowTextA(m_hWnd, title);
    map->SetWindow(m_hWnd, nullptr);
    map->ShowAll();
    ReDraw();
}

void KWndMap::ReDraw() {
    if (m_pMegaMap) m_pMegaMap->ReDraw();
}

void KWndMap::StartSelectTimer() {
    if (m_hWnd) SetTimer(m_hWnd, kSelectTimer, kSelectTime, nullptr);
}

void KWndMap::GetObjectText(int set, int layer, int object, char* out, unsigned room) {
    if (!out || room == 0) return;
    out[0] = 0;
    MapLayers* m = m_pMegaMap ? m_pMegaMap->GetMapLayers(set) : nullptr;
    if (!m) return;
    // The name is built as kInfoName1, a blank, kInfoName2: "Main" and "5" give "Main 5". With no
    // first part no blank is added, and with no second part the trailing blank is cut at the end.
    uint16_t l = (uint16_t)layer, o = (uint16_t)object;
    uint32_t len = 0;
    bool any = m->FindInfo(l, o, kInfoName0, &len, 0) || m->FindInfo(l, o, kInfoName2, &len, 0) ||
               m->FindInfo(l, o, kInfoName1, &len, 0);
    // Objects without any of the three names end here with an empty text, except in set 1, where
    // the label may still stand in.
    if (!any && set != 1) return;
    char text[501];
    if (m->GetObjectText(text, sizeof(text), l, o, kInfoName1, 0)) AppendIfFits(out, room, text);
    if (out[0]) AppendIfFits(out, room, " ");
    if (m->GetObjectText(text, sizeof(text), l, o, kInfoName2, 0)) AppendIfFits(out, room, text);
    if (!out[0] && m->GetObjectText(text, sizeof(text), l, o, kInfoLabel, 0))
        AppendIfFits(out, room, text);
    // A blank with nothing after it is no name.
    size_t n = strlen(out);
    if (n && out[n - 1] == ' ') out[n - 1] = 0;
}

LRESULT KWndMap::WndProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // The class library's window procedure lives in another module: nothing may unwind into it.
    try {
        // The rectangle is drawn first, then the message still goes to the base class like any
        // other.
        if (message == WM_MAPDRAWMAINHDC) OnDrawMainHdc((HDC)wParam, (int*)lParam);
        return KWnd::WndProc(message, wParam, lParam);
    } catch (...) {
        return 0;
    }
}

int KWndMap::OnCreate(CREATESTRUCTA*) {
    m_hToolTip = CreateWindowExA(WS_EX_TOOLWINDOW, TOOLTIPS_CLASSA, nullptr,
                                 WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, CW_USEDEFAULT,
                                 CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, m_hWnd, nullptr,
                                 m_hInst, nullptr);
    if (m_hToolTip) {
        TOOLINFOA ti;
        memset(&ti, 0, sizeof(ti));
        ti.cbSize = TTTOOLINFOA_V2_SIZE;
        // A tracking tooltip does not appear by itself: OnMouseHover places and shows it,
        // OnMouseMove hides it. The window handle and the id 1 identify the tool, so the later
        // messages must repeat both.
        ti.uFlags = TTF_TRACK | TTF_ABSOLUTE;
        ti.hwnd = m_hWnd;
        ti.uId = 1;
        ti.lpszText = (LPSTR) "";
        GetClientRect(m_hWnd, &ti.rect);
        SendMessageA(m_hToolTip, TTM_ADDTOOLA, 0, (LPARAM)&ti);
    }
    // A map bound before the window existed gets its title, window and first drawing now.
    if (m_pMegaMap) SetMegaMap(m_pMegaMap);
    return 1;
}

void KWndMap::OnDestroy() {
    // A view whose window is gone must not draw into whatever window reuses the handle, and
    // the collection's clean-up must see it as closed.
    if (m_pMegaMap && m_pMegaMap->hWnd == m_hWnd) m_pMegaMap->hWnd = nullptr;
    m_pMegaMap = nullptr;
    // The tooltip belongs to the top-level window, which outlives this one.
    if (m_hToolTip && IsWindow(m_hToolTip)) DestroyWindow(m_hToolTip);
    m_hToolTip = nullptr;
    m_nMouseMode = kModeIdle;
    KWnd::OnDestroy();
}

void KWndMap::OnPaint() {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(m_hWnd, &ps);
    if (!dc) return;
    const RECT& r = ps.rcPaint;
    if (!m_pMegaMap || !m_pMegaMap->PaintRect(dc, r.left, r.top, r.right, r.bottom)) {
        FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
        if (!m_pMegaMap) {
            char text[32];
            snprintf(text, sizeof(text), "%lu", (unsigned long)(uintptr_t)m_hWnd);
            SetBkMode(dc, TRANSPARENT);
            TextOutA(dc, 10, 10, text, (int)strlen(text));
        }
    }
    EndPaint(m_hWnd, &ps);
}

void KWndMap::TrackMouse(bool hover) {
    TRACKMOUSEEVENT t;
    memset(&t, 0, sizeof(t));
    t.cbSize = sizeof(t);
    t.hwndTrack = m_hWnd;
    t.dwHoverTime = HOVER_DEFAULT;
    // Windows drops a hover request once it has fired, so OnMouseMove asks again on each move. The
    // cancelling form stops only the hover; a leave request stays in force.
    t.dwFlags = hover ? (TME_HOVER | TME_LEAVE) : (TME_CANCEL | TME_HOVER);
    TrackMouseEvent(&t);
}

void KWndMap::OnLButtonDown(int, POINT) { SetFocus(m_hWnd); }

void KWndMap::OnMouseMove(int keys, POINT p) {
    // Stored before anything else because OnDrawMainHdc takes the rectangle's free corner from
    // here.
    m_ptLastMouse = p;
    if (m_hToolTip && IsWindowVisible(m_hToolTip) && FarFrom(p, m_ptToolTip)) {
        TOOLINFOA ti;
        memset(&ti, 0, sizeof(ti));
        ti.cbSize = TTTOOLINFOA_V2_SIZE;
        ti.hwnd = m_hWnd;
        ti.uId = 1;
        SendMessageA(m_hToolTip, TTM_TRACKACTIVATE, FALSE, (LPARAM)&ti);
    }
    TrackMouse(m_nMouseMode == kModeIdle);
    // The comparison is exact: with any further flag in keys the last branch runs and the drag
    // start simply follows the mouse.
    if (keys == MK_LBUTTON) {
        // Small moves add up: the start stays until the mouse is 10 pixels away.
        if (abs(p.x - m_ptDragStart.x) < kDragSlop && abs(p.y - m_ptDragStart.y) < kDragSlop)
            return;
        if (!m_pMegaMap) {
            m_ptDragStart = p;
            return;
        }
        m_nMouseMode = kModePan;
        SPOINT a, b;
        // Both points must be converted before SetCenter changes the view. Shifting the centre by
        // a - b brings the map point from the drag start under the mouse.
        if (m_pMegaMap->ScreenInMapPoint(&a, m_ptDragStart.x, m_ptDragStart.y) &&
            m_pMegaMap->ScreenInMapPoint(&b, p.x, p.y)) {
            MegaMap* m = m_pMegaMap;
            float cx = (m->Left + m->Right) * 0.5f + ((float)a.x - (float)b.x);
            float cy = (m->Top + m->Bottom) * 0.5f + ((float)a.y - (float)b.y);
            m->SetCenter(cx, cy);
            ReDraw();
        }
        m_ptDragStart = p;
    } else if (keys == MK_RBUTTON) {
        if (m_pMegaMap && m_nMouseMode == kModeZoomRect) m_pMegaMap->DrawMemHDCInMainHDC();
    } else {
        // Following the mouse here gives the next left drag its start, which is why OnLButtonDown
        // does not set one.
        m_ptDragStart = p;
    }
}

void KWndMap::OnRButtonDown(int, POINT p) {
    SetFocus(m_hWnd);
    if (!m_pMegaMap) return;
    // Equal corners mean no rectangle yet, so a right click without a drag does not zoom.
    m_ptDragStart = m_ptDragEnd = p;
    m_nMouseMode = kModeZoomRect;
    TRACKMOUSEEVENT t;
    memset(&t, 0, sizeof(t));
    t.cbSize = sizeof(t);
    t.hwndTrack = m_hWnd;
    t.dwFlags = TME_LEAVE;
    TrackMouseEvent(&t);
    _MemHDCMap* saved = m_pMegaMap->GetMapHdcMem(1);
    if (saved && saved->hdc) m_pMegaMap->CopyMemHdc(saved->hdc);
}

void KWndMap::OnDrawMainHdc(HDC memDC, int*) {
    if (m_nMouseMode != kModeZoomRect || !m_pMegaMap || !memDC) return;
    if (!FarFrom(m_ptLastMouse, m_ptDragStart)) return;
    // OnRButtonUp zooms to this corner, so the area used is the last one drawn, not the point of
    // release.
    m_ptDragEnd = m_ptLastMouse;
    _MemHDCMap* saved = m_pMegaMap->GetMapHdcMem(1);
    _MemHDCMap* own = m_pMegaMap->GetMapHdcMem(0);
    // Each frame starts from the picture saved at the button press; otherwise the earlier
    // rectangles would stay visible.
    if (saved && saved->hdc) BitBlt(memDC, 0, 0, own->width, own->height, saved->hdc, 0, 0, SRCCOPY);
    POINT s = m_ptDragStart, e = m_ptDragEnd;
    bool zoomIn = e.y >= s.y;  // level or downwards: blue; upwards: red
    COLORREF colour = zoomIn ? 0xFF0000 : 0x0000FF;
    HPEN thick = DbgCreatePen(PS_SOLID, 4, colour, DBGPOS);
    HPEN thin = DbgCreatePen(PS_SOLID, 1, colour, DBGPOS);
    HGDIOBJ old = thick ? SelectObject(memDC, thick) : nullptr;
    POINT frame[5] = {s, {e.x, s.y}, e, {s.x, e.y}, s};
    Polyline(memDC, frame, 5);
    if (thin) SelectObject(memDC, thin);
    int cx = e.x + (s.x - e.x) / 2, cy = e.y + (s.y - e.y) / 2;
    // LineTo leaves out its end point, so -2 to +3 covers five pixels centred on cx. The upright
    // stroke below turns the minus into a plus for a downward drag.
    MoveToEx(memDC, cx - 2, cy, nullptr);
    LineTo(memDC, cx + 3, cy);
    if (e.y > s.y) {
        MoveToEx(memDC, cx, cy - 2, nullptr);
        LineTo(memDC, cx, cy + 3);
    }
    if (m_EliPo && m_nKolEliPo > 0) {
        POINT ring[19];
        int n = m_nKolEliPo > 19 ? 19 : m_nKolEliPo;
        for (int i = 0; i < n; ++i) ring[i] = POINT{m_EliPo[i].x + cx, m_EliPo[i].y + cy};
        Polyline(memDC, ring, n);
    }
    // The former pen goes back first, since a GDI object must not be deleted while it is selected.
    if (old) SelectObject(memDC, old);
    if (thick) DbgDeleteObject(thick, DBGPOS);
    if (thin) DbgDeleteObject(thin, DBGPOS);
}

void KWndMap::OnRButtonUp(int, POINT) {
    if (m_pMegaMap && m_nMouseMode == kModeZoomRect) {
        // Idle before ReDraw, so that OnDrawMainHdc does not put the old rectangle on the zoomed
        // map. The corners go to ZoomRect in drag order, unsorted, which keeps the direction of
        // the drag.
        m_nMouseMode = kModeIdle;
        if (FarFrom(m_ptDragEnd, m_ptDragStart)) {
            m_pMegaMap->ZoomRect(m_ptDragStart.x, m_ptDragStart.y, m_ptDragEnd.x, m_ptDragEnd.y);
            ReDraw();
            m_ptDragStart = m_ptDragEnd;
        }
    }
    m_nMouseMode = kModeIdle;
}

void KWndMap::OnMouseLeave() {
    if (m_nMouseMode != kModeZoomRect) return;
    // The drag is abandoned: the map comes back without the rectangle.
    if (m_pMegaMap) {
        _MemHDCMap* clean = m_pMegaMap->GetMapHdcMem(9);
        _MemHDCMap* own = m_pMegaMap->GetMapHdcMem(0);
        if (clean && clean->hdc && own->hdc) {
            m_pMegaMap->DrawMapInMem(clean);
            BitBlt(own->hdc, 0, 0, own->width, own->height, clean->hdc, 0, 0, SRCCOPY);
        }
        // Must come before the repaint below, or OnDrawMainHdc could draw the abandoned rectangle
        // again.
        m_nMouseMode = kModeIdle;
        m_pMegaMap->DrawMemHDCInMainHDC();
    }
    m_nMouseMode = kModeIdle;
}

void KWndMap::OnMouseWheel(int keys, int delta, POINT) {
    if (!m_pMegaMap) return;
    // Turning the wheel during a right drag gives up the rectangle: OnRButtonUp then finds the
    // mode idle and does not zoom.
    m_nMouseMode = kModeIdle;
    float factor = keys == MK_RBUTTON ? 1.5f : 1.2f;
    float s = m_pMegaMap->GetScale();
    // Only the sign of delta counts. Opposite steps cancel out: a scale of 100 goes to 120 and
    // back to 100.
    m_pMegaMap->SetScale(delta < 0 ? s * factor : s / factor);
    ReDraw();
}

void KWndMap::OnLButtonUp(int keys, POINT p) {
    // After a pan the mode is not idle, so letting go of a dragged map does not count as a click
    // on an object.
    if (m_nMouseMode == kModeIdle && m_pMegaMap) {
        uint16_t layer, object;
        int set;
        if (m_pMegaMap->FindObjectInPoint(p.x, p.y, &layer, &object, 0, &set)) StartSelectTimer();
    }
    m_nMouseMode = kModeIdle;
    KWnd::OnLButtonUp(keys, p);
}

void KWndMap::OnTimer(UINT_PTR id, void*) {
    if (id != kSelectTimer) return;
    // Windows timers repeat, so this one is stopped on its first tick. Another click before that
    // restarts the ten seconds, because the same id is used.
    KillTimer(m_hWnd, kSelectTimer);
    if (!m_pMegaMap) return;
    m_pMegaMap->ClearVidelenObject(0);
    m_pMegaMap->ClearVidelenObject(1);
    ReDraw();
}

void KWndMap::OnMouseHover(int, POINT p) {
    if (!m_pMegaMap) return;
    // OnMouseMove measures from this point and hides the tooltip once the mouse is more than 10
    // pixels away.
    m_ptToolTip = p;
    POINT screen;
    GetCursorPos(&screen);
    uint16_t layer, object;
    int set = 0;
    if (!m_pMegaMap->FindObjectInPoint(p.x, p.y, &layer, &object, 0, &set)) return;
    char text[501];
    GetObjectText(set, layer, object, text, sizeof(text));
    if (!text[0] || !m_hToolTip) return;
    TOOLINFOA ti;
    memset(&ti, 0, sizeof(ti));
    ti.cbSize = TTTOOLINFOA_V2_SIZE;
    ti.hwnd = m_hWnd;
    ti.uId = 1;
    ti.lpszText = text;
    // The tooltip takes screen coordinates, hence the cursor position and not p; 24 pixels lower
    // keeps it clear of the pointer. Place, width and text are set before it is shown.
    SendMessageA(m_hToolTip, TTM_TRACKPOSITION, 0, MAKELPARAM(screen.x, screen.y + 24));
    SendMessageA(m_hToolTip, TTM_SETMAXTIPWIDTH, 0, 300);
    SendMessageA(m_hToolTip, TTM_UPDATETIPTEXTA, 0, (LPARAM)&ti);
    SendMessageA(m_hToolTip, TTM_TRACKACTIVATE, TRUE, (LPARAM)&ti);
}

void KWndMap::OnShowWindow(int, unsigned long) {}

void KWndMap::OnSize(int type, SIZE size) {
    if (m_pMegaMap) {
        // Comes before ReDraw, so that the map is drawn again after the change of size has been
        // handled.
        m_pMegaMap->CahgeMapHdcMem();
        ReDraw();
    }
    KWnd::OnSize(type, size);
}

