// The analysed tracks over the maps: the thinned polylines with their arrow heads, the position
// arrow, the stop pennants and the start and end flags; the blinking of a highlighted track and
// the tooltips of stops and points.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "Probe.h"
#include "ZorbHelpers.h"
#include "datch.h"
#include "vectorpicture.h"

namespace {

// Draws with a pen and a brush and puts the DC's own back.
class Tools {
public:
    Tools(HDC dc, HPEN pen, HBRUSH brush) : m_dc(dc)
    {
        m_pen = SelectObject(dc, pen);
        m_brush = SelectObject(dc, brush);
    }
    // Runs on each way out of the drawing scope. A pen or brush left selected in the DC could not
    // be deleted, and MakeBlinkTools replaces the blink pair with DeleteObject on every step.
    ~Tools()
    {
        SelectObject(m_dc, m_pen);
        SelectObject(m_dc, m_brush);
    }

private:
    HDC m_dc;
    HGDIOBJ m_pen, m_brush;
};

// The x bound is inclusive and the y bound exclusive, so the tooltips' call with 9 and 10 accepts
// offsets of up to 9 pixels in both directions.
bool Near(const POINT& a, const POINT& b, int dx, int dy)
{
    return abs(a.x - b.x) <= dx && abs(a.y - b.y) < dy;
}

}  // namespace

void UnitProbe::PreDrawMap(int kind, HDC dc, const ProbeView& view)
{
    if (kind != 1 || !dc)
        return;
    // Set rebuilds the latitude table, so it runs when the view differs and not for every frame.
    // The byte comparison works because ProbeView is six four-byte members without padding.
    // MapMouse also sets m_proj and m_view as a pair; changing one without the other would leave
    // this test comparing against the wrong view.
    if (!m_proj.Ready() || memcmp(&view, &m_view, sizeof view) != 0) {
        m_proj.Set(view);
        m_view = view;
    }
    if (!m_proj.Ready())
        return;
    // DrawTrack reads this brush back from the DC for the arrow heads of a track that does not
    // blink.
    HGDIOBJ brush = SelectObject(dc, m_overlayBrush);
    {
        probe::ListLock hold(m_list);
        for (int i = 0; i < m_list.Count(); ++i)
            DrawTrack(dc, *m_list.Entry(i));
    }
    SelectObject(dc, brush);
}

int UnitProbe::PreDrawMapPlay(int kind)
{
    // The count comes from the last BlinkStep, so it changes with the blink timer's steps and not
    // at the moment a highlight is set.
    return kind == 1 ? m_highlights : 0;
}

void UnitProbe::DrawTrack(HDC dc, probe::ProbeEntry& e)
{
    AdvMarshrut* t = e.track;
    // The selection filter counts while the plug-in's window exists; without that window every
    // track is drawn, whatever onlySelect says.
    if (!t || (m_options.onlySelect && m_wnd.m_hWnd && !m_wnd.IsSelected(t)))
        return;
    const DWORD n = t->GetKolToch();
    TrackShape& shape = m_shapes[t];
    // Thinning walks every point of the track, so its result is kept per track and made again when
    // Fits turns down the view, the point count or the mark.
    if (!shape.Fits(m_view, n, e.mark)) {
        Thin(t, e.mark, &shape);
        shape.view = m_view;
        shape.count = n;
        shape.mark = e.mark;
        shape.made = true;
    }
    const int vertices = (int)shape.vertices.size();
    const int arrowVertex = shape.arrowVertex;
    const POINT arrowAt = shape.arrowAt;
    const bool arrowShown = shape.arrowShown;
    // Thin makes a vertex of the first usable point even outside the view, so an empty line means
    // that no point is usable, and the pennants and flags are left out too.
    if (!vertices)
        return;
    const POINT* v = shape.vertices.data();
    bool blink = (e.flags & probe::ENTRY_HIGHLIGHT) != 0;
    {
        Tools tools(dc, blink ? m_blinkPen : m_pen, blink ? m_blinkBrush : (HBRUSH)GetCurrentObject(dc, OBJ_BRUSH));
        Polyline(dc, v, vertices);
        // Each head stands at a vertex and points to the next one, so the last vertex has none and
        // a line of one vertex draws no head.
        for (int k = 0; k + 1 < vertices; ++k) {
            POINT head[3];
            ArrowHead(v[k].x, v[k].y, v[k + 1].x, v[k + 1].y, PROBE_ARROW_SIZE, head);
            Polygon(dc, head, 3);
        }
    }
    if (arrowShown) {
        // UnitVector leaves its outputs alone for two equal points, so an arrow standing on its
        // own vertex keeps this direction, straight up the window.
        float ux = 0, uy = -1;
        const POINT& from = v[arrowVertex < vertices ? arrowVertex : vertices - 1];
        UnitVector((float)from.x, (float)from.y, (float)arrowAt.x, (float)arrowAt.y, &ux, &uy);
        VectorPicture car;
        car.SetScale(2);
        car.SetColor(RGB(0, 255, 0));
        // Window y grows downwards, hence the swapped and negated pair: up (0, -1) gives (1, 0)
        // and right (1, 0) gives (0, 1).
        car.SetRotation(-uy, ux);
        car.Draw(dc, arrowAt.x, arrowAt.y);
    }
    // A busy track's statistics may still be changing under their thread, so the stops wait for a
    // later frame.
    Stat* st = t->busy == 0 ? t->m_Stat : 0;
    if (st) {
        HGDIOBJ old = SelectObject(dc, m_stopBrush);
        for (DWORD i = 0; i < st->count; ++i) {
            POINT s;
            if (!m_proj.GeoToWindow(&s, st->Stoi[i].lat, st->Stoi[i].lon))
                continue;
            // The pole rises 12 pixels from the stop's own pixel, the cloth is 9 wide with a notch
            // at 6, and Polygon closes the outline back down the pole.
            POINT pennant[6] = {{s.x, s.y},         {s.x, s.y - 12},    {s.x + 9, s.y - 12},
                                {s.x + 6, s.y - 9}, {s.x + 9, s.y - 6}, {s.x, s.y - 6}};
            Polygon(dc, pennant, 6);
        }
        SelectObject(dc, old);
    }
    if (m_drawFlag)
        DrawFlags(dc, t);
}

// Collects the vertices in the shared scratch list m_points and copies them into the shape at the
// end. The arrow's place is found in the same walk, because it needs the vertex count at the
// moment the mark is reached.
void UnitProbe::Thin(AdvMarshrut* t, PackedTime mark, TrackShape* shape)
{
    m_points.DeleteAllStruct();
    const DWORD n = t->GetKolToch();
    int vertices = 0;
    bool marked = false, havePrev = false, prevIn = false;
    POINT prev = {0, 0}, last = {0, 0};
    shape->arrowVertex = 0;
    shape->arrowShown = false;
    shape->arrowAt = last;
    for (DWORD piece = 0; piece < t->pieceCount; ++piece) {
        const _MTochka* points = t->MMTo[piece].To;
        const DWORD inPiece = t->MMTo[piece].count;
        for (DWORD j = 0; j < inPiece; ++j) {
            const _MTochka* p = &points[j];
            // The test comes before the fix check, so points without a usable position also count
            // towards reaching the mark. A mark of 0 is met by the first point.
            bool marking = !marked && (!mark || m_tf.CompareTime(p->time, mark) >= 0);
            if (marking) {
                marked = true;
                // The current point is not added yet, so this is the vertex before it, from which
                // DrawTrack takes the arrow's direction. With 5 vertices so far it is index 4.
                shape->arrowVertex = vertices > 0 ? vertices - 1 : 0;
            }
            if (p->fix == 3)
                continue;
            POINT px;
            bool in = m_proj.GeoToWindow(&px, p->lat, p->lon);
            if (marking) {
                shape->arrowAt = px;
                shape->arrowShown = in;
            }
            // Coming into the view: the line starts from the point outside it.
            if (in && havePrev && !prevIn && vertices && (prev.x != last.x || prev.y != last.y)) {
                // The previous point may have been thinned away; the comparison with last keeps it
                // from being added twice when it already is a vertex.
                m_points.AddStruct(&prev);
                last = prev;
                ++vertices;
            }
            // Points outside the view become vertices as well, so a line crossing the window
            // between two outside points is still drawn. A move of exactly PROBE_THIN_PIXELS adds
            // nothing.
            if (!vertices || abs(px.x - last.x) > PROBE_THIN_PIXELS || abs(px.y - last.y) > PROBE_THIN_PIXELS) {
                m_points.AddStruct(&px);
                last = px;
                ++vertices;
            }
            // prev follows every usable point, while last follows the vertices alone; the entry
            // into the view needs the former.
            prev = px;
            prevIn = in;
            havePrev = true;
        }
    }
    (void)n;
    // Read after the last AddStruct, when the list has stopped growing. The copy outlives the next
    // call of Thin, which empties m_points.
    const POINT* v = (const POINT*)m_points.m_Struct;
    shape->vertices.assign(v, v + vertices);
}

// A flag stands at the first or last point with a usable position but shows the data of the
// track's very first or last point. If points 0 to 2 have fix 3, the start flag stands at point 3
// with the time of point 0. Both searches find a point or neither does, so testing startAt is
// enough, and it also proves n is at least 1.
void UnitProbe::DrawFlags(HDC dc, AdvMarshrut* t)
{
    const DWORD n = t->GetKolToch();
    const _MTochka* startAt = 0;
    const _MTochka* endAt = 0;
    for (DWORD i = 0; i < n && !startAt; ++i)
        if (t->GetMTochka(i)->fix != 3)
            startAt = t->GetMTochka(i);
    for (DWORD i = n; i > 0 && !endAt; --i)
        if (t->GetMTochka(i - 1)->fix != 3)
            endAt = t->GetMTochka(i - 1);
    if (!startAt)
        return;
    DrawFlag(dc, t, FLAGINFO_ROUTE_START, t->GetMTochka(0), startAt);
    DrawFlag(dc, t, FLAGINFO_ROUTE_END, t->GetMTochka(n - 1), endAt);
}

void UnitProbe::DrawFlag(HDC dc, AdvMarshrut* t, BYTE kind, const _MTochka* data, const _MTochka* at)
{
    FlagInfo info;
    // Zeroed first, so a track without a device record hands over no input mask, names or count.
    memset(&info, 0, sizeof info);
    info.size = FLAGINFO_SIZE;
    info.kind = kind;
    info.name = t->deviceName;
    info.number = (UINT32)t->deviceNumber;
    OndrelDev* dev = t->GetOndrelDev();
    info.user = dev ? dev->username : 0;
    info.valid = data->fix == 1 ? 1 : 0;
    info.tz = m_zone;
    info.time = data->time;
    info.speed = data->speed;
    info.state[0] = data->status1;
    info.state[1] = data->status2;
    if (dev) {
        info.inputMask = dev->inputsOn;
        memcpy(info.inputNames, dev->inputs, sizeof info.inputNames);
        info.inputCount = FLAGINFO_INPUTS;
    }
    POINT px;
    // The result is not needed: the pixels are set for a position outside the view too, and the
    // flag is then drawn at a place off the window.
    m_proj.GeoToWindow(&px, at->lat, at->lon);
    m_drawFlag(dc, px.x, px.y, &info);
}

// ---- blinking ---------------------------------------------------------------------------------

void UnitProbe::MakeBlinkTools()
{
    COLORREF c = RGB(m_level & 0xFF, 0, 0);
    // A GDI pen or brush keeps the colour it was made with, so each level takes a new pair, and
    // the old one is deleted or every step would leak two handles.
    HPEN pen = CreatePen(PS_SOLID, 3, c);
    HBRUSH brush = CreateSolidBrush(c);
    if (m_blinkPen)
        DeleteObject(m_blinkPen);
    if (m_blinkBrush)
        DeleteObject(m_blinkBrush);
    m_blinkPen = pen;
    m_blinkBrush = brush;
}

int UnitProbe::BlinkStep()
{
    DeleteIdleRetired();
    int count = 0;
    {
        probe::ListLock hold(m_list);
        DWORD now = GetTickCount();
        for (int i = 0; i < m_list.Count(); ++i) {
            probe::ProbeEntry* e = m_list.Entry(i);
            if (!(e->flags & probe::ENTRY_HIGHLIGHT))
                continue;
            // Counted before the expiry test, so a highlight ending in this step is still reported
            // by PreDrawMapPlay until the next one.
            ++count;
            // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to
            // 0x10 it is 32 ms.
            if (now - e->tick >= PROBE_HIGHLIGHT_MS)
                e->flags &= ~probe::ENTRY_HIGHLIGHT;
        }
    }
    m_highlights = count;
    if (!count)
        return 0;
    // The level swings up and down. With a step of 16, 240 would reach 256, so it stays at 240 for
    // one step and then falls; 16 would reach 0, so the step turns and the level becomes 0 + 2 *
    // 16 = 32.
    int level = m_level + m_step;
    if (level >= 256) {
        m_step = -m_step;
    } else if (level <= 0) {
        m_step = -m_step;
        m_level = level + 2 * m_step;
    } else {
        m_level = level;
    }
    MakeBlinkTools();
    return 0;
}

// ---- tooltips ---------------------------------------------------------------------------------

int UnitProbe::MapMouse(const PluginMsg& msg)
{
    const PluginMouseRecord* m = PluginMsgMouseRecord(&msg);
    if (!m)
        return 0;
    if (m->mouseMsg == WM_MOUSEMOVE) {
        // m_tipAt is the hover position in the map's own pixels, so small movements of the hand
        // leave the tip open.
        if (m_tip && (abs(m->x - m_tipAt.x) > 10 || abs(m->y - m_tipAt.y) > 10))
            CloseTip();
        return 0;
    }
    if (m->mouseMsg != WM_MOUSEHOVER || m->kind != 1)
        return 0;
    if (m_tip)
        return 1;
    // The message brings the bounds in ProbeView's order: lat1, lon1, lat2, lon2. They are used
    // instead of the last drawn view, so the hit test matches the map under the mouse.
    ProbeView view = {m->width, m->height, m->view[0], m->view[1], m->view[2], m->view[3]};
    m_proj.Set(view);
    m_view = view;
    POINT at = {m->x, m->y};
    std::string text;
    {
        // Both searches read the list and need its lock. A stop wins over a point at the same
        // place. The text is copied out, and the window is made after the lock is released.
        probe::ListLock hold(m_list);
        if (!StopTip(at) && !PointTip(at))
            return 0;
        text = m_tipText;
    }
    OpenTip(text, *m);
    return 1;
}

bool UnitProbe::StopTip(const POINT& at)
{
    for (int i = 0; i < m_list.Count(); ++i) {
        AdvMarshrut* t = m_list.Entry(i)->track;
        Stat* st = t->busy == 0 ? t->m_Stat : 0;
        // A null st ends the loop at once, so a busy track or one without statistics offers no
        // stops.
        for (DWORD k = 0; st && k < st->count; ++k) {
            Stoianka* s = &st->Stoi[k];
            POINT px;
            if (!m_proj.GeoToWindow(&px, s->lat, s->lon) || !Near(px, at, 9, 10))
                continue;
            char from[TIMETEXT_SIZE] = "", to[TIMETEXT_SIZE] = "", total[STAT_DURATION_SIZE] = "";
            TimeFun tf;
            tf.zone = m_zone;
            tf.TimeToText(from, s->start, 1);
            tf.TimeToText(to, s->end, 1);
            st->StoiankaDuration(total, s);
            char text[160];
            snprintf(text, sizeof text, "Стояннка\nс  %s\nпо %s\nитого %s", from, to, total);
            m_tipText = text;
            return true;
        }
    }
    return false;
}

bool UnitProbe::PointTip(const POINT& at)
{
    for (int i = 0; i < m_list.Count(); ++i) {
        AdvMarshrut* t = m_list.Entry(i)->track;
        Stat* st = t->busy == 0 ? t->m_Stat : 0;
        for (DWORD k = 0; k < t->GetKolToch(); ++k) {
            const _MTochka* p = t->GetMTochka(k);
            POINT px;
            if (p->fix == 3 || !m_proj.GeoToWindow(&px, p->lat, p->lon) || !Near(px, at, 9, 10))
                continue;
            TimeFun tf;
            tf.zone = m_zone;
            char when[TIMETEXT_SIZE] = "";
            tf.TimeToText(when, p->time, 1);
            char line[128];
            snprintf(line, sizeof line, "%s\n\r%d км/ч", when, (int)p->speed);
            std::string text = line;
            OndrelDev* dev = t->GetOndrelDev();
            // Bits 0 to 11 of inputsOn are the inputs SeriesOfInput can map; without a device
            // record the tip keeps just time and speed.
            for (int in = 0; dev && in < 12; ++in) {
                if (!(dev->inputsOn & (1u << in)))
                    continue;
                int series = SeriesOfInput(in);
                const GrafSeries* g = st && k < st->m_WndDr.count ? &st->m_WndDr.Valu[series] : 0;
                // The series value is preferred; with no statistics, or fewer series values than
                // points, the value is taken from the point's own status bytes.
                double v = g && g->valu ? g->valu[k] : GetDatchValue(p->status1, p->status2, (BYTE)in);
                // Inputs of this setting show 100 minus the value: 30 becomes 70 and 130 becomes
                // -30.
                if (dev->set432[in] == 4)
                    v = v >= 100 ? -(v - 100) : 100 - v;
                char name[26];
                CopyText(name, sizeof name, dev->inputs[in]);
                snprintf(line, sizeof line, "\n%.0f - %s", v, name);
                text += line;
            }
            m_tipText = text;
            return true;
        }
    }
    return false;
}

void UnitProbe::OpenTip(const std::string& text, const PluginMouseRecord& m)
{
    CloseTip();
    POINT screen = {m.x, m.y};
    HWND map = (HWND)m.hwnd;
    if (map && IsWindow(map))
        ClientToScreen(map, &screen);
    HDC dc = GetDC(0);
    RECT size = {0, 0, 400, 0};
    HGDIOBJ old = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    // DT_CALCRECT draws nothing and sets the rectangle to the text's size; DT_NOPREFIX keeps an
    // ampersand in an input name from being taken as an underline mark.
    DrawTextA(dc, text.c_str(), -1, &size, DT_CALCRECT | DT_NOPREFIX);
    SelectObject(dc, old);
    ReleaseDC(0, dc);
    // The tip must not take the focus from the map, hence the no-activate style here and
    // SW_SHOWNOACTIVATE below.
    m_tip = CreateWindowExA(WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, PROBE_TIP_CLASS, text.c_str(),
                            WS_POPUP | WS_BORDER, screen.x + 12, screen.y + 12, size.right + 8, size.bottom + 6,
                            map && IsWindow(map) ? map : m_main, 0, m_self, 0);
    if (m_tip) {
        ShowWindow(m_tip, SW_SHOWNOACTIVATE);
        UpdateWindow(m_tip);
    }
    m_tipAt.x = m.x;
    m_tipAt.y = m.y;
    m_tipText = text;
}

void UnitProbe::CloseTip()
{
    // Windows destroys an owned popup together with its owner, so the handle may already be dead
    // when the map window has gone.
    if (m_tip && IsWindow(m_tip))
        DestroyWindow(m_tip);
    m_tip = 0;
}
