// The fleet over every tracking map: a dot at each device's current point, a line through its
// chain of last points and its flag, drawn by the flag library; a click on a flag opens or
// closes it. The table is read under its lock only while the screen points and the flags'
// records are taken; the drawing itself works on that snapshot.
#include <winsock2.h>
#include <windows.h>

#include <string.h>

#include <vector>

#include "DebugLog.h"
#include "HostCalls.h"
#include "MainWnd.h"
#include "lwmodule.h"
#include "mapdraw.h"
#include "plugin.h"
#include "fleetraster.h"
#include "projection.h"

namespace {

const int kMaxTail = 500;
const int kFlagGap = 25;

volatile LONG g_generation = 1;
CRITICAL_SECTION* g_drawnLock = 0;
struct Drawn {
    HDC dc;
    LONG generation;
};
Drawn g_drawn[16];

CRITICAL_SECTION* DrawnLock()
{
    static CRITICAL_SECTION cs;
    static LONG made = 0;
    if (InterlockedCompareExchange(&made, 1, 0) == 0) {
        InitializeCriticalSection(&cs);
        g_drawnLock = &cs;
        InterlockedExchange(&made, 2);
    }
    while (made != 2)
        Sleep(0);
    return &cs;
}

LONG g_lastFlagCount = 0;  // the flags of the last pass, as a guess for the next one

// The points of the flags drawn in this pass, by cells of the gap's size.
class FlagGrid {
public:
    FlagGrid(int width, int height)
        : m_cols(width / kFlagGap + 3), m_rows(height / kFlagGap + 3), m_cells((size_t)m_cols * m_rows)
    {
    }
    bool Near(int x, int y) const
    {
        int cx = Col(x), cy = Row(y);
        for (int j = cy - 1; j <= cy + 1; ++j)
            for (int i = cx - 1; i <= cx + 1; ++i) {
                if (i < 0 || j < 0 || i >= m_cols || j >= m_rows)
                    continue;
                for (const POINT& p : m_cells[(size_t)j * m_cols + i])
                    if (abs(p.x - x) < kFlagGap && abs(p.y - y) < kFlagGap)
                        return true;
            }
        return false;
    }
    void Add(int x, int y)
    {
        POINT p = {x, y};
        m_cells[(size_t)Row(y) * m_cols + Col(x)].push_back(p);
    }

private:
    int Col(int x) const
    {
        int c = x / kFlagGap + 1;
        return c < 0 ? 0 : c >= m_cols ? m_cols - 1 : c;
    }
    int Row(int y) const
    {
        int r = y / kFlagGap + 1;
        return r < 0 ? 0 : r >= m_rows ? m_rows - 1 : r;
    }
    int m_cols, m_rows;
    std::vector<std::vector<POINT>> m_cells;
};

}  // namespace

namespace lw {

void MarkPositionsChanged() { InterlockedIncrement(&g_generation); }

void NoteDrawn(HDC dc)
{
    CRITICAL_SECTION* cs = DrawnLock();
    EnterCriticalSection(cs);
    int free = -1;
    for (int i = 0; i < 16; ++i) {
        if (g_drawn[i].dc == dc) {
            g_drawn[i].generation = g_generation;
            LeaveCriticalSection(cs);
            return;
        }
        if (!g_drawn[i].dc && free < 0)
            free = i;
    }
    if (free < 0)
        free = (int)((UINT_PTR)dc % 16);
    g_drawn[free].dc = dc;
    g_drawn[free].generation = g_generation;
    LeaveCriticalSection(cs);
}

bool NeedsOverlay(HDC dc)
{
    CRITICAL_SECTION* cs = DrawnLock();
    EnterCriticalSection(cs);
    bool need = true;
    for (int i = 0; i < 16; ++i)
        if (g_drawn[i].dc == dc)
            need = g_drawn[i].generation != g_generation;
    LeaveCriticalSection(cs);
    return need;
}

}  // namespace lw

namespace {

RowTable& Memo()
{
    static RowTable memo;
    return memo;
}

}  // namespace

// The current point when it has a valid fix and both coordinates, else the last valid point.
static const _MTochka& DrawPoint(const LastTo& r, bool* atCurrent)
{
    bool cur = r.cur.fix == 1 && r.cur.lat != 0 && r.cur.lon != 0;
    if (atCurrent)
        *atCurrent = cur;
    return cur ? r.cur : r.valid;
}

void FillFlagInfo(FlagInfo* fi, const LastTo& r, bool atCurrent, const TIME_ZONE_INFORMATION& tz)
{
    memset(fi, 0, sizeof *fi);
    fi->size = FLAGINFO_SIZE;
    fi->name = r.name;
    fi->number = (UINT32)r.number;
    fi->user = r.objName;
    fi->valid = atCurrent ? 1 : 0;
    fi->mode = r.recFlags;
    fi->tz = tz;
    fi->time = r.cur.time;
    fi->speed = r.cur.speed;
    fi->state[0] = r.cur.status1;
    fi->state[1] = r.cur.status2;
    fi->detail = r.display;
    fi->inputMask = r.sensorMask & ~r.maskOut;
    memcpy(fi->inputNames, r.sensorNames, sizeof fi->inputNames);
    fi->inputCount = 12;
    fi->guard = r.state;
    fi->alarm = r.eventFlag;
    fi->extra1 = r.alarm;
    fi->extra2 = r.service;
}

// One flag: the record's FlagInfo (the address is the copy's own), the history plug-in's three
// values, and the flag library's drawing. An empty rectangle when nothing was drawn.
static RECT DrawDeviceFlag(HDC dc, int x, int y, LastTo& r, bool atCurrent, bool askHost)
{
    RECT none = {0, 0, 0, 0};
    PFN_DrawFlag draw = lw::DrawFlagFn();
    if (!draw)
        return none;
    FlagInfo fi;
    FillFlagInfo(&fi, r, atCurrent, lw::TimeZone());
    r.address[LASTTO_ADDRLEN - 1] = 0;
    fi.text = r.address;
    if (askHost) {
        static OndrelDev dev;  // the host's thread only
        memset(&dev, 0, sizeof dev);
        dev.size = ONDRELDEV_SIZE;
        PluginMsg m = MakePluginMsg(PM_GETONDRELDEV, (UINT_PTR)&dev, (UINT32)sizeof dev);
        lstrcpynA(m.name, r.name, PLUGINMSG_NAMELEN);
        m.number = (UINT32)r.number;
        m.flags = 1;
        SendPluginsMessage(m);
        if (dev.number)
            memcpy(fi.inputKinds, dev.set432, sizeof fi.inputKinds);
    }
    return draw(dc, x, y, &fi);
}

namespace {

double NowMs()
{
    LARGE_INTEGER f, c;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&c);
    return (double)c.QuadPart * 1000.0 / (double)f.QuadPart;
}

}  // namespace

namespace {

// What one drawing takes from the table under its lock.
struct FleetPass {
    std::vector<FleetMark> items;
    std::vector<POINT> tails;
    std::vector<FleetFlag> flags;
};

// The device's mark: its current point and its tail, as they fall on the picture.
void AddMark(RowTable& memo, const MapView& view, const LastTo& r, int colour, FleetPass& pass)
{
    FleetMark it = {{0, 0}, false, colour, pass.tails.size(), 0};
    it.curVisible = memo.Project(view, r.cur.lat, r.cur.lon, &it.cur);
    for (unsigned k = 0; r.chain && k < r.chainCount; ++k) {
        const _MTochka& p = r.chain[k];
        POINT s;
        if (p.fix != 1 || !memo.Project(view, p.lat, p.lon, &s))
            continue;
        if (it.tailCount) {
            const POINT& last = pass.tails.back();
            if (abs(s.x - last.x) <= 1 && abs(s.y - last.y) <= 1)
                continue;
        }
        if (it.tailCount >= (size_t)kMaxTail) {
            pass.tails.back() = s;
            continue;
        }
        pass.tails.push_back(s);
        ++it.tailCount;
    }
    pass.items.push_back(it);
}

// The flag: a device near a flag already drawn gets none, except the last one.
void AddFlag(RowTable& memo, const MapView& view, LastTo* r, bool last, FlagGrid& grid, FleetPass& pass)
{
    bool atCurrent = false;
    const _MTochka& dp = DrawPoint(*r, &atCurrent);
    POINT fp;
    if (!memo.Project(view, dp.lat, dp.lon, &fp)) {
        memset(r->flagRect, 0, sizeof r->flagRect);
        return;
    }
    if (!last && grid.Near(fp.x, fp.y))
        return;
    grid.Add(fp.x, fp.y);
    pass.flags.emplace_back();
    FleetFlag& f = pass.flags.back();
    memcpy(&f.record, r, sizeof f.record);
    f.record.chain = 0;
    f.record.chainCount = 0;
    f.at = fp;
    f.atCurrent = atCurrent;
}

void TakeFleet(DeviceOndrel* t, const MapView& view, bool withMarks, FleetPass& pass)
{
    FlagGrid grid(view.Width(), view.Height());
    RowTable& memo = Memo();
    t->Lock();
    memo.Enter(view);
    unsigned long n = t->Count();
    if (withMarks) {
        pass.items.reserve(n);
        pass.tails.reserve((size_t)n * 10);
    }
    // Room for as many flags as the last pass had, and some: the copies are large records, and
    // a store that grows by doubling copies them again and again into memory new to it.
    pass.flags.reserve(std::min<size_t>(n, (size_t)g_lastFlagCount + 64));
    int colour = 0;
    for (unsigned long i = 0; i < n; ++i) {
        LastTo* r = t->GetRecord(i);
        if (!r || (r->display & 0x80))
            continue;
        if (withMarks)
            AddMark(memo, view, *r, colour, pass);
        colour = (colour + 1) % 3;
        AddFlag(memo, view, r, i + 1 >= n, grid, pass);
    }
    memo.Leave();
    t->Unlock();
}

void PaintFleet(DeviceOndrel* t, HDC dc, bool askHost, FleetPass& pass, DrawTimes* times, double t0, double t1)
{
    bool direct = false;
    DrawFleetMarks(dc, pass.items.data(), pass.items.size(), pass.tails.data(), &direct);
    double t2 = times ? NowMs() : 0;
    HGDIOBJ oldPen = SelectObject(dc, GetStockObject(BLACK_PEN));
    HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(WHITE_BRUSH));
    for (FleetFlag& f : pass.flags)
        f.rect = DrawDeviceFlag(dc, f.at.x, f.at.y, f.record, f.atCurrent, askHost);
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBrush);
    double t3 = times ? NowMs() : 0;
    // The rectangles go back into the table for the clicks.
    t->Lock();
    for (const FleetFlag& f : pass.flags)
        if (LastTo* r = t->FindDevice(f.record.name, f.record.number))
            memcpy(r->flagRect, &f.rect, sizeof r->flagRect);
    t->Unlock();
    if (times) {
        times->snapshot = t1 - t0;
        times->marks = t2 - t1;
        times->flags = t3 - t2;
        times->rects = NowMs() - t3;
        times->direct = direct;
    }
}

}  // namespace

int DrawFleet(TCPClient* client, const MapView& view, HDC dc, bool askHost, std::vector<FleetFlag>* flagsOut,
              DrawTimes* times, bool withMarks)
{
    double t0 = times ? NowMs() : 0;
    if (!client)
        return 0;
    DeviceOndrel* t = client->GetDevices();
    FleetPass pass;
    TakeFleet(t, view, withMarks, pass);
    double t1 = times ? NowMs() : 0;
    if (dc)
        PaintFleet(t, dc, askHost, pass, times, t0, t1);
    int drawn = (int)pass.flags.size();
    InterlockedExchange(&g_lastFlagCount, drawn);
    if (flagsOut)
        flagsOut->swap(pass.flags);
    return drawn;
}

// ---- Exports -------------------------------------------------------------------------------------

TOLVA_PLUGIN_EXPORT void TOLVA_CALL PPreDrawMap(int kind, HDC hdc, int width, int height, float lat1, float lon1,
                                                float lat2, float lon2)
{
    try {
        TCPClient* c = lw::Client();
        if (kind != 3 || !c)
            return;
        lw::NoteDrawn(hdc);
        MapView view(width, height, lat1, lon1, lat2, lon2);
        DrawFleet(c, view, hdc, true, 0);
    } catch (...) {
    }
}

namespace {

// The flags as the drawing lays them out, measured on a scratch picture.
std::vector<FleetFlag> MeasuredFlags(TCPClient* c, const MapView& view, HDC like)
{
    HDC measure = CreateCompatibleDC(like);
    HBITMAP bmp = measure ? CreateCompatibleBitmap(like, 1, 1) : 0;
    HGDIOBJ oldBmp = bmp ? SelectObject(measure, bmp) : 0;
    std::vector<FleetFlag> flags;
    DrawFleet(c, view, measure, false, &flags, 0, false);
    if (oldBmp)
        SelectObject(measure, oldBmp);
    if (bmp)
        DeleteObject(bmp);
    if (measure)
        DeleteDC(measure);
    return flags;
}

// A click on a flag opens its detailed form, a second one closes it.
void ToggleFlag(TCPClient* c, const FleetFlag& f)
{
    MessageBeep(MB_OK);
    DeviceOndrel* t = c->GetDevices();
    t->Lock();
    LastTo* r = t->FindDevice(f.record.name, f.record.number);
    bool open = r && (r->display & 1);
    if (r)
        r->display |= 2;
    if (open)
        r->display &= (BYTE)~3;
    t->Unlock();
    if (open)
        return;
    static OndrelDev dev;  // the host's thread only
    memset(&dev, 0, sizeof dev);
    dev.size = ONDRELDEV_SIZE;
    dev.number = (UINT32)f.record.number;
    lstrcpynA(dev.name, f.record.name, sizeof dev.name);
    HWND main = lw::Window() ? lw::Window()->m_hParent : 0;
    LRESULT answer = main ? SendMessageA(main, 9024, (WPARAM)&dev, 0) : 0;
    t->Lock();
    if ((r = t->FindDevice(f.record.name, f.record.number)) != 0) {
        if (answer)
            memcpy(r->sensorNames, dev.inputs, sizeof r->sensorNames);
        // Without the history's extra data the flag opens with what the table has.
        r->display |= 1;
        t->MoveToEnd(r);
    }
    t->Unlock();
}

}  // namespace

TOLVA_PLUGIN_EXPORT int TOLVA_CALL PPSetClickMap(int, int mouseMsg, int, float lat, float lon,
                                                 const PluginMouseRecord* rec)
{
    try {
        TCPClient* c = lw::Client();
        if (mouseMsg != WM_LBUTTONUP || !rec || !c)
            return 0;
        MapView view(rec->width, rec->height, rec->view[0], rec->view[1], rec->view[2], rec->view[3]);
        POINT click;
        if (!view.GeoToScreen(lat, lon, &click))
            return 0;
        std::vector<FleetFlag> flags = MeasuredFlags(c, view, (HDC)rec->hdc);
        for (size_t k = flags.size(); k-- > 0;) {
            if (!PtInRect(&flags[k].rect, click))
                continue;
            ToggleFlag(c, flags[k]);
            lw::MarkPositionsChanged();
            return 1;
        }
        return 0;
    } catch (...) {
        return 0;
    }
}

int LwClickMap(const PluginMouseRecord* rec)
{
    if (!rec)
        return 0;
    return PPSetClickMap(rec->kind, rec->mouseMsg, rec->mouseFlags, rec->lat, rec->lon, rec);
}
