// The route map window: routes built as line objects in the view's additional layers, their stop
// labels, the vehicle icon moved to a time, the overlays drawn at every presentation (icons,
// plug-ins, start and end flags), the mouse and the saved picture.
#include <windows.h>
#include <commctrl.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "DebugLog.h"
#include "ReserveMemory.h"
#include "advmarshrut.h"
#include "drawmaplayers.h"
#include "flajok.h"
#include "functionmegamap.h"
#include "graphwnd.h"
#include "mapalloc.h"
#include "marshrut.h"
#include "packedtime.h"
#include "routemsgs.h"
#include "shellhelp.h"
#include "stat.h"
#include "vectorpicture.h"
#include "wndmap.h"

// Keeps one array of entries that ties routes and stops to objects in the map's additional layers
// (set 1) by layer index and object index. AddMarshrut and SetStoianki build the objects,
// SetCurTime finds a point by the times stored inside the line object, and OnDrawMainHdc draws
// icons and flags from the same entries. Deleting an object shifts the indices behind it, so
// deletion has to renumber the entries before one is dropped. Set 1 is regrouped with
// ReMakeGroopObj after objects are added or deleted. The drawing function bound here is shared by
// all windows; while it is null, DrawMegaFlag uses the window's own flag.
PFN_DrawFlag WndMap::s_DrawFlag = nullptr;

namespace {
// The longest MakeGraficObject waits for the map's Busy guard, in milliseconds; after that it
// gives up with 14 and the route is not added.
const DWORD kMapBusyWaitMs = 10000;
// The two colours reach the window's own flag only: the library's drawing function is not handed a
// colour.
const COLORREF kStartFlag = 0xECEC64;
const COLORREF kEndFlag = 0x96FF96;

// At most 24 characters and the end zero are written, whatever the buffer's size. Device "Car"
// with number 42 gives "Car_000042"; a device name longer than 17 characters pushes the last
// digits out.
void RouteName(const Marshrut* r, char* out, size_t size) {
    snprintf(out, size < 25 ? size : 25, "%s_%06lu", r->deviceName, (unsigned long)(unsigned)r->deviceNumber);
}

// Appends a data entry (code, 32-bit length in units, the data).
// The scratch arrays of a route on its way into the additional layers.
typedef std::vector<uint16_t, MapBlockAllocator<uint16_t>> Units;

// The length goes in low word first: 70000 units are stored as 0x1170, 0x0001. The count covers
// the data alone, not the three units of the head.
void PutEntry(Units& out, uint16_t code, const Units& data) {
    out.push_back(code);
    uint32_t L = (uint32_t)data.size();
    out.push_back((uint16_t)(L & 0xFFFF));
    out.push_back((uint16_t)(L >> 16));
    out.insert(out.end(), data.begin(), data.end());
}

// A data entry of a line object: its data and length in units, or null.
const uint16_t* DataEntry(MapLayers* set, const _MapObj* obj, uint16_t code, uint32_t* units) {
    // A missing entry reports 0 units, so a caller can test the length without looking at a stale
    // value.
    uint32_t L = 0;
    const uint16_t* d = set ? set->FindInfoEntry(obj, code, &L, 0) : nullptr;
    if (units) *units = d ? L : 0;
    return d;
}

// Touching edges do not count: spans 0 to 10 and 10 to 20 share no pixel, because right and bottom
// are exclusive. An empty rectangle meets nothing, which is how a flag that was not drawn is
// skipped in DrawFlagsIn.
bool Meets(const RECT& a, const RECT& b) {
    RECT r;
    return IntersectRect(&r, &a, &b) != 0;
}

// Reads back what MakeGraficObject stored, low word first; i counts points, so it must be below
// half the entry's length in units.
uint32_t TimeAt(const uint16_t* times, uint32_t i) {
    return (uint32_t)times[2 * i] | ((uint32_t)times[2 * i + 1] << 16);
}

void AnchorIfBound() {
    // Set before the attempt, so a missing library is looked for once and not again for each new
    // window.
    static bool tried = false;
    if (tried) return;
    tried = true;
    // The flags library lies beside the program; loaded by full path only.
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    // A result of MAX_PATH means the path was cut off, and a cut path would name the wrong folder.
    if (n == 0 || n >= MAX_PATH) return;
    char* slash = strrchr(path, '\\');
    if (!slash) return;
    *slash = 0;
    char full[MAX_PATH];
    int len = snprintf(full, sizeof(full), "%s\\pennant.dll", path);
    if (len <= 0 || len >= MAX_PATH || GetFileAttributesA(full) == INVALID_FILE_ATTRIBUTES) return;
    HMODULE m = LoadLibraryA(full);
    // The module is not released here, so the function's address stays valid for later windows. If
    // the function is not exported, the pointer stays null and the own flag is used.
    if (m) WndMap::s_DrawFlag = (PFN_DrawFlag)(void*)GetProcAddress(m, "DrawFlag");
}
}  // namespace

WndMap::WndMap()
    : m_nWndKind(kMapWndNone), m_drFlag(nullptr), m_Routes(nullptr), m_nRoutes(0), m_nRoutesCap(0),
      m_pSelected(nullptr) {
    m_ptRDown = POINT{0, 0};
    AnchorIfBound();
}

// The entries own their icons and nothing else: the routes and stop records they point to are left
// alone.
WndMap::~WndMap() {
    DEL_OBJ(m_drFlag);
    for (uint32_t i = 0; i < m_nRoutes; ++i) DEL_OBJ(m_Routes[i].drawing);
    MAP_DELETE_ARRAY(m_Routes);
}

bool WndMap::SendMapClick(UINT message, int keys, POINT p) {
    if (!m_hWnd) return false;
    // The record lives on the stack for the length of the call, so a plug-in must copy what it
    // wants to keep from it.
    MapMouseRec rec;
    rec.view = this;
    rec.message = (int32_t)message;
    rec.keys = keys;
    rec.x = p.x;
    rec.y = p.y;
    return SendMessageToParents(m_hWnd, WM_MAPCLICK, (WPARAM)&rec, 0) != 0;
}

// ---- The route list ---------------------------------------------------------------------------

WndMapRoute* WndMap::GetRoute(int index) {
    // The pointer leads into the entry array. Adding an entry may move the array and removing one
    // shifts it, so it must not be held across either.
    if (index < 0 || (uint32_t)index >= m_nRoutes) return nullptr;
    return &m_Routes[index];
}

WndMapRoute* WndMap::FindRoute(const Marshrut* route) {
    if (!route) return nullptr;
    // Stop entries keep a stop's address in the route field, so the kind is tested before the
    // addresses are compared.
    for (uint32_t i = 0; i < m_nRoutes; ++i)
        if (m_Routes[i].shown == 1 && m_Routes[i].route == route) return &m_Routes[i];
    return nullptr;
}

WndMapRoute* WndMap::FindStop(const Stoianka* stop) {
    if (!stop) return nullptr;
    // A stop is recognised by the address of its record, not by its contents: a copy of the same
    // stop is not found.
    for (uint32_t i = 0; i < m_nRoutes; ++i)
        if (m_Routes[i].shown == 2 && (const void*)m_Routes[i].route == (const void*)stop) return &m_Routes[i];
    return nullptr;
}

WndMapRoute* WndMap::FindByKey(int16_t key, uint16_t number) {
    // Finds routes and stops alike. Routes kept without a line all carry key -1 and number 0, so
    // the pair is meaningful only for a key of 0 or more.
    for (uint32_t i = 0; i < m_nRoutes; ++i)
        if (m_Routes[i].groupKey == key && m_Routes[i].number == number) return &m_Routes[i];
    return nullptr;
}

bool WndMap::AppendEntry(const WndMapRoute& e) {
    if (m_nRoutes >= m_nRoutesCap) {
        // The room grows 4, 8, 16 and so on. The new array is obtained before the old one is given
        // up, so a failure leaves the list as it was and the caller can take back the object it
        // built.
        uint32_t cap = m_nRoutesCap < 4 ? 4 : m_nRoutesCap * 2;
        WndMapRoute* grown = MAP_NEW_ARRAY(WndMapRoute, cap, "WndMapRoute[routes]");
        if (!grown) return false;
        // A plain byte copy hands the icons' ownership to the new array; the old array is then
        // freed without deleting them.
        if (m_nRoutes) memcpy(grown, m_Routes, sizeof(WndMapRoute) * m_nRoutes);
        MAP_DELETE_ARRAY(m_Routes);
        m_Routes = grown;
        m_nRoutesCap = cap;
    }
    m_Routes[m_nRoutes++] = e;
    return true;
}

void WndMap::RemoveEntry(uint32_t i) {
    if (i >= m_nRoutes) return;
    // The icon goes before the move, which overwrites the only pointer to it. For the last entry
    // the move covers zero bytes.
    DEL_OBJ(m_Routes[i].drawing);
    memmove(&m_Routes[i], &m_Routes[i + 1], sizeof(WndMapRoute) * (m_nRoutes - i - 1));
    --m_nRoutes;
}

// Follows the map's closing of the gap after a deletion: with objects 0, 1 and 2 in a layer,
// deleting 1 makes object 2 number 1, and its entry has to say so. The removed entry must still be
// intact, so this runs before RemoveEntry.
void WndMap::ReNumber(const WndMapRoute& removed) {
    if (removed.groupKey < 0) return;
    for (uint32_t i = 0; i < m_nRoutes; ++i) {
        WndMapRoute& e = m_Routes[i];
        if (&e != &removed && e.groupKey == removed.groupKey && e.number > removed.number) --e.number;
    }
}

_MapObj* WndMap::GetRouteObject(const WndMapRoute* e) const {
    // Key -1 marks a route without a line. It must be stopped here, since the cast to unsigned
    // would turn it into a huge layer index.
    if (!e || e->groupKey < 0 || !m_pMegaMap) return nullptr;
    return m_pMegaMap->GetObject((unsigned)e->groupKey, e->number, 1);
}

uint16_t WndMap::FreeLayer(int32_t kind) const {
    MapLayers* set = m_pMegaMap ? m_pMegaMap->GetMapLayers(1) : nullptr;
    if (!set) return 0xFFFF;
    // The loop stops short of 0xFFFF, which is the answer for "none".
    for (uint32_t li = 0; li < set->KolLayer && li < 0xFFFF; ++li) {
        if (set->Layer[li].Kind != kind || set->Layer[li].KolMapObj != 0) continue;
        bool used = false;
        // An empty layer may still be named by an entry whose object could not be deleted or is
        // not yet settled; reusing it would give two entries the same key and number.
        for (uint32_t i = 0; i < m_nRoutes && !used; ++i) used = m_Routes[i].groupKey == (int16_t)li;
        if (!used) return (uint16_t)li;
    }
    return 0xFFFF;
}

// ---- Layers -----------------------------------------------------------------------------------

uint16_t WndMap::AddPointLayer(int32_t kind, uint32_t head, int set) {
    if (!m_pMegaMap) return 0xFFFF;
    // The type is the third byte of the head: 0x1100FF gives 0x11, that is 17, and so a layer made
    // with 15 instead of 7.
    uint8_t type = (uint8_t)(head >> 16);
    _Lay* d = FunctionMegaMap::CreateLayer(type == 17 ? 15 : 7, 6, 0xFFFF, 200);
    if (!d) {
        m_pMegaMap->ResetLayerMarks(set);
        return 0xFFFF;
    }
    d->Kind = kind;
    // The head replaces the first four bytes of the description, so it has to follow the creation
    // that filled them.
    memcpy(d, &head, 4);
    d->Mode = 1;
    int32_t i = m_pMegaMap->AddLayer(d, set);
    // The description is freed whether or not the map took the layer; from here on the layer is
    // known by its index alone.
    FunctionMegaMap::DeleteLayer(d);
    return i < 0 || i >= 0xFFFF ? 0xFFFF : (uint16_t)i;
}

uint16_t WndMap::AddRouteLayer(MegaMap* map, int32_t kind, uint32_t head, COLORREF b, int set,
                               uint16_t pointKind, int penStyle) {
    if (!map) return 0xFFFF;
    uint8_t type = (uint8_t)(head >> 16);
    // With the usual route head 0xC00FF the type is 12, so the layer is made from colour and pen
    // style and pointKind is not used. Type 17 takes the other way, where penStyle is not used.
    _Lay* d = type == 17 ? FunctionMegaMap::CreateLayer(15, pointKind, b, 200)
                         : FunctionMegaMap::CreateLayerMarsh(b, penStyle);
    if (!d) return 0xFFFF;
    d->Kind = kind;
    memcpy(d, &head, 4);
    d->Mode = 1;
    int32_t i = map->AddLayer(d, set);
    FunctionMegaMap::DeleteLayer(d);
    return i < 0 || i >= 0xFFFF ? 0xFFFF : (uint16_t)i;
}

// ---- Routes -----------------------------------------------------------------------------------

int WndMap::AddMarshrut(Marshrut* route) {
    if (!route || !m_pMegaMap) return 0;
    if (FindRoute(route)) return 1;
    WndMapRoute e;
    memset(&e, 0, sizeof(e));
    e.shown = 1;
    e.route = route;
    // Zero is a valid layer and a valid point index, so after the clearing both need -1 to mean
    // "no object" and "no icon".
    e.groupKey = -1;
    e.curIndex = -1;
    if (MakeGraficObject(&e) != 0) return 0;
    if (!AppendEntry(e)) {
        // Without an entry nothing would lead to the line object again, so it is taken out of the
        // map at once.
        if (e.groupKey >= 0) m_pMegaMap->DeleteObject((unsigned)e.groupKey, e.number, 1);
        return 0;
    }
    ReDraw();
    return 1;
}

int WndMap::MakeGraficObject(WndMapRoute* e) {
    if (!e || e->shown != 1 || !e->route || !m_pMegaMap) return 2;
    MegaMap* map = m_pMegaMap;
    Marshrut* r = e->route;
    DWORD n = r->GetKolToch();
    // The entry keeps key -1 in this case, and the drawing and deleting code passes over it by
    // that mark.
    if (!map->MapLayer) {
        // Nothing to draw on: the route is kept without a line.
        bool any = false;
        for (DWORD i = 0; i < n && !any; ++i) any = r->GetMTochka(i)->fix == 1;
        return any ? 0 : 1;
    }
    if (n == 0) return 1;
    // Released on every return below.
    BusyGuard busy(&map->Busy, kMapBusyWaitMs);
    if (!busy.held) return 14;

    _MTochka* first = r->GetMTochka(0);
    // Sized once for every point: no array is grown (and its old block left behind) on the way.
    std::vector<SPOINT, MapBlockAllocator<SPOINT>> pts;
    Units times, speeds, status;
    // A point takes two units for its time, one for its speed and four for its status words. The
    // arrays run in step with the points, and SetCurTime and the flags index them by the point's
    // number in the line.
    pts.reserve(n);
    times.reserve((size_t)n * 2);
    speeds.reserve(n);
    status.reserve((size_t)n * 4);
    for (DWORD i = 0; i < n; ++i) {
        const _MTochka* t = r->GetMTochka(i);
        SPOINT p;
        // Points with another fix value or outside the map are left out, so a point's index in the
        // line can differ from its index in the route.
        if (t->fix != 1 || map->GeoInMapPoint(&p, t->lat, t->lon) != 0) continue;
        size_t k = pts.size();
        // Thinning drops a point that lies within one map unit of the last kept one on both axes:
        // (101, 99) replaces (100, 100), while (102, 100) is added. The first two kept points are
        // not touched, as at least three must be held already. All four arrays shrink together, or
        // every later point would get its neighbour's time and speed.
        if (r->fixMode == 1 && k > 2 && k < (size_t)n - 1) {
            const SPOINT& q = pts.back();
            if (abs((int)p.x - (int)q.x) < 2 && abs((int)p.y - (int)q.y) < 2) {
                // The point replaces the last kept one, with its values.
                pts.back() = p;
                times.resize(times.size() - 2);
                speeds.pop_back();
                status.resize(status.size() - 4);
                pts.pop_back();
            }
        }
        pts.push_back(p);
        times.push_back((uint16_t)(t->time & 0xFFFF));
        times.push_back((uint16_t)(t->time >> 16));
        speeds.push_back(t->speed);
        status.push_back((uint16_t)(t->status1 & 0xFFFF));
        status.push_back((uint16_t)(t->status1 >> 16));
        status.push_back((uint16_t)(t->status2 & 0xFFFF));
        status.push_back((uint16_t)(t->status2 >> 16));
    }
    // No usable point means no object, and nothing has been changed in the map yet.
    if (pts.empty()) return 1;

    Units info;
    // The three entries with their heads, the end mark and room for the two name entries.
    info.reserve(times.size() + speeds.size() + status.size() + 10 + 2 * 64);
    PutEntry(info, kInfoTimes, times);
    PutEntry(info, kInfoSpeeds, speeds);
    PutEntry(info, kInfoStatus, status);
    info.push_back(kInfoEnd);

    int32_t kind = kDopKindRoute;
    uint32_t head = 0xC00FF;
    // A first point with fix 2 works as a heading: the loop above has left it out of the line, and
    // its spare fields choose the layer's kind and head. Zero fields are filled with defaults in
    // the route's own record, so later calls read the same values.
    if (first->fix == 2) {
        if (first->spare1 == 0) first->spare1 = kDopKindRouteFix2;
        if (first->spare2 == 0) first->spare2 = 0xC00FF;
        kind = (int32_t)first->spare1;
        head = first->spare2;
    }
    MapLayers* dop = map->EditSet(1, true);
    if (!dop) return 14;
    char name[32];
    RouteName(r, name, sizeof(name));
    // The name goes under the codes the first point names; a route that names none gets the
    // short-name code, so that the tooltip names it.
    uint16_t codes[2] = {(uint16_t)(first->ext1 ? first->ext1 : kInfoName1), (uint16_t)first->ext2};
    for (uint16_t code : codes) {
        // Codes from 0x8000 up are refused because the line's own data entries lie there (0x8100,
        // 0x8101, 0x8103).
        if (!name[0] || code == 0 || code >= 0x8000) continue;
        uint16_t* block = FunctionMegaMap::MakeRasInfoObjecta(code, name, &dop->Sl);
        if (!block) continue;
        // The length includes the block's own end mark, its last unit. That one is left behind, so
        // the finished info has a single end mark after all entries.
        uint32_t len = FunctionMegaMap::InfoLength(block, 1000);
        // The entry goes in before the end mark.
        if (len >= 2) info.insert(info.end() - 1, block, block + len - 1);
        MAP_DELETE_ARRAY(block);
    }

    uint16_t layer = FreeLayer(kind);
    bool fresh = layer == 0xFFFF;
    // A line headed by a fix 2 point gets pen style 0, an ordinary route 99. A layer that is
    // reused keeps the look it was made with.
    if (fresh) layer = first->fix == 2 ? AddRouteLayer(map, kind, head, 255, 1, 0, 0)
                                       : AddRouteLayer(map, kind, head, 255, 1, 0, 99);
    if (layer == 0xFFFF) return 14;
    // Starts inside out, so that the first point sets all four sides. Points (10, 40) and (30, 20)
    // give 10, 20, 30, 40.
    _SRECT rect = {0xFFFF, 0xFFFF, 0, 0};
    for (const SPOINT& p : pts) {
        if (p.x < rect.x0) rect.x0 = p.x;
        if (p.y < rect.y0) rect.y0 = p.y;
        if (p.x > rect.x1) rect.x1 = p.x;
        if (p.y > rect.y1) rect.y1 = p.y;
    }
    _MapObj d;
    d.Re = &rect;
    d.Po = pts.data();
    d.Dat = 0;
    d.KolPo = (uint32_t)pts.size();
    d.RasInfo = info.data();
    int32_t obj = map->AddObjectInLayer(layer, &d, 1);
    // A failed object leaves nothing behind, and a new layer it left empty is taken by the
    // next route of its kind: every other route keeps its drawing and its indices.
    if (obj < 0) return 14;
    if (!dop->ReMakeGroopObj(layer, nullptr)) {
        // An object that could not be grouped is removed again, so the caller's entry still has
        // key -1 and there is nothing for it to undo.
        map->DeleteObject(layer, (unsigned)obj, 1);
        return 14;
    }
    // Filled in last: an entry with a key of 0 or more stands for an object that is complete in
    // the map.
    e->groupKey = (int16_t)layer;
    e->number = (uint16_t)obj;
    return 0;
}

void WndMap::DeleteMarshrut(Marshrut* route) {
    // Also without a map: the caller deletes the route next, and no entry may outlive it.
    if (m_pMegaMap) m_pMegaMap->ClearVidelenObject(1);
    std::vector<int16_t> touched;
    // The index stays put after a removal, because the next entry has moved into its place.
    for (uint32_t i = 0; i < m_nRoutes;) {
        WndMapRoute& e = m_Routes[i];
        // Takes the route's line and its stop labels in one pass; a stop entry names its route in
        // value.
        if (e.route == route || (e.shown == 2 && e.value == route)) {
            if (m_pMegaMap && e.groupKey >= 0 &&
                m_pMegaMap->DeleteObject((unsigned)e.groupKey, e.number, 1)) {
                touched.push_back(e.groupKey);
                // Has to come while the reference still shows the removed entry: after RemoveEntry
                // the same place holds the next one.
                ReNumber(e);
            }
            RemoveEntry(i);
        } else {
            ++i;
        }
    }
    // The grids give up the deleted objects (and an emptied layer its lists) at once.
    MapLayers* dop = m_pMegaMap ? m_pMegaMap->GetMapLayers(1) : nullptr;
    if (dop)
        for (int16_t l : touched) dop->ReMakeGroopObj((uint16_t)l, nullptr);
    // Cleared even when the route had no entry here, so the pointer cannot outlive the route.
    if (m_pSelected == route) m_pSelected = nullptr;
    if (!touched.empty()) ReDraw();
}

void WndMap::SelectMarshrut(Marshrut* route) {
    WndMapRoute* e = FindRoute(route);
    if (!e || !m_pMegaMap) return;
    // Highlights are cleared in the main layers and in the additional ones, so the chosen line is
    // the only one lit.
    m_pMegaMap->ClearVidelenObject(0);
    m_pMegaMap->ClearVidelenObject(1);
    if (e->groupKey >= 0) m_pMegaMap->SetVidelenObject((unsigned)e->groupKey, e->number, 1);
    m_pSelected = route;
    AdvMarshrut* adv = dynamic_cast<AdvMarshrut*>(route);
    // The statistics are read only once their worker has finished with them.
    if (adv && adv->m_Stat && adv->busy == 0 && adv->m_Stat->count)
        SetStoianki(adv->m_Stat->Stoi, (int)adv->m_Stat->count, route);
    StartSelectTimer();
}

void WndMap::CenterMarshrut(Marshrut* route, const Stoianka* stop) {
    if (!m_pMegaMap) return;
    if (stop) {
        WndMapRoute* e = FindStop(stop);
        if (!e) return;
        SPOINT p;
        // A stop outside the map leaves the view where it is.
        if (m_pMegaMap->GeoInMapPoint(&p, stop->lat, stop->lon) != 0) return;
        m_pMegaMap->ClearVidelenObject(0);
        m_pMegaMap->ClearVidelenObject(1);
        if (e->groupKey >= 0) m_pMegaMap->SetVidelenObject((unsigned)e->groupKey, e->number, 1);
        m_pMegaMap->SetCenter((float)p.x, (float)p.y);
        ReDraw();
        StartSelectTimer();
        return;
    }
    // A null route ends here too, since FindRoute answers null for it. Unlike the stop's branch,
    // this one leaves the highlights alone.
    if (!FindRoute(route)) return;
    for (DWORD i = 0, n = route->GetKolToch(); i < n; ++i) {
        const _MTochka* t = route->GetMTochka(i);
        SPOINT p;
        if (!t || t->fix != 1 || m_pMegaMap->GeoInMapPoint(&p, t->lat, t->lon) != 0) continue;
        m_pMegaMap->SetCenter((float)p.x, (float)p.y);
        ReDraw();
        StartSelectTimer();
        return;
    }
}

int WndMap::SetStoianki(const Stoianka* stops, int count, Marshrut* route) {
    if (!stops || count <= 0 || !m_pMegaMap || !m_pMegaMap->MapLayer) return 0;
    // One label found is taken to mean that the whole set is shown, which keeps a second selection
    // of the route from adding the labels twice.
    for (int i = 0; i < count; ++i)
        if (FindStop(&stops[i])) return 1;
    uint16_t layer = FreeLayer(kDopKindStops);
    // The layer is made the first time and then found again by its kind once it is empty and no
    // entry names it.
    if (layer == 0xFFFF) layer = AddPointLayer(kDopKindStops, 0x1100FF, 1);
    if (layer == 0xFFFF) return 0;
    MapLayers* dop = m_pMegaMap->GetMapLayers(1);
    if (!dop) return 0;
    {
        FunctionMegaMap f;
        // The text colour is part of the layer's info block: the block is unpacked, changed,
        // packed into a new one and handed to the layer, after which the new one is freed here.
        PodInfo* pi = f.GetPodInfo(dop->Layer[layer].DpIfo, 0);
        if (pi && pi->Br1) {
            pi->Br1->colour = 0xFF0000;
            uint8_t* s = f.SetPodInfo(dop->Layer[layer].DpIfo, 0, pi);
            if (s) {
                dop->ChangeInfoLayer(layer, s);
                MAP_DELETE_ARRAY(s);
            }
        }
    }
    TimeFun tf;
    // The labels show times in the window's zone, so the owner has to set m_Tz before the first
    // stops are added; existing labels keep their text.
    tf.zone = m_Tz;
    AdvMarshrut* adv = dynamic_cast<AdvMarshrut*>(route);
    Stat* stat = adv ? adv->m_Stat : nullptr;
    char name[32];
    RouteName(route, name, sizeof(name));
    int added = 0;
    for (int i = 0; i < count; ++i) {
        const Stoianka& s = stops[i];
        SPOINT p;
        // Stops outside the map get neither object nor entry, so FindStop does not find them
        // later.
        if (m_pMegaMap->GeoInMapPoint(&p, s.lat, s.lon) != 0) continue;
        char t1[64] = "", t2[64] = "", dur[64] = "";
        tf.TimeToTextMon(t1, s.start, 1);
        tf.TimeToTextMon(t2, s.end, 1);
        if (stat) {
            stat->StoiankaDuration(dur, &s, sizeof(dur));
        } else if (tf.CompareTime(s.end, s.start) >= 0) {
            // As the statistics write it: whole days, then hours, minutes and seconds.
            DWORD total = tf.DiffSeconds(s.start, s.end);
            // 93784 seconds come out as "1 д 02:03:04": one day, then 26 hours modulo 24, 1563
            // minutes modulo 60 and the last 4 seconds. An end before the start leaves the
            // duration empty.
            int len = total >= 86400 ? snprintf(dur, sizeof(dur), "%d д ", (int)(total / 86400)) : 0;
            snprintf(dur + len, sizeof(dur) - (size_t)len, "%02d:%02d:%02d", (int)(total / 3600 % 24),
                     (int)(total / 60 % 60), (int)(total % 60));
        }
        char text[400];
        snprintf(text, sizeof(text), "%s\nСтоянка\nc %s по %s\nитого %s", name, t1, t2, dur);
        uint16_t* info = FunctionMegaMap::MakeRasInfoObjecta(kInfoName1, text, &dop->Sl);
        // A box of two map units around the point, held within 16 bits: x = 1 gives 0 to 3, and x
        // = 0xFFFE gives 0xFFFC to 0xFFFF instead of wrapping round to a small number.
        _SRECT rect = {(uint16_t)(p.x > 2 ? p.x - 2 : 0), (uint16_t)(p.y > 2 ? p.y - 2 : 0),
                       (uint16_t)(p.x < 0xFFFD ? p.x + 2 : 0xFFFF), (uint16_t)(p.y < 0xFFFD ? p.y + 2 : 0xFFFF)};
        _MapObj d;
        d.Re = &rect;
        d.Po = &p;
        d.Dat = 0;
        d.KolPo = 1;
        d.RasInfo = info;
        int32_t obj = m_pMegaMap->AddObjectInLayer(layer, &d, 1);
        MAP_DELETE_ARRAY(info);
        if (obj < 0) continue;
        WndMapRoute e;
        memset(&e, 0, sizeof(e));
        e.shown = 2;
        // The entry points at the caller's own record, so the array of stops must stay in place
        // until DeleteMarshrut has removed the route's labels.
        e.route = (Marshrut*)(void*)&s;
        e.value = route;
        e.groupKey = (int16_t)layer;
        e.number = (uint16_t)obj;
        e.curIndex = -1;
        if (!AppendEntry(e)) {
            m_pMegaMap->DeleteObject(layer, (unsigned)obj, 1);
            continue;
        }
        ++added;
    }
    // The grouping is done once, after the last label, rather than for each object.
    dop->ReMakeGroopObj(layer, nullptr);
    ReDraw();
    return added > 0 ? 1 : 0;
}

void WndMap::SetCurTime(Marshrut* route, uint32_t time1, uint32_t time2) {
    WndMapRoute* e = FindRoute(route);
    if (!e || !m_pMegaMap) return;
    MapLayers* dop = m_pMegaMap->GetMapLayers(1);
    const _MapObj* obj = GetRouteObject(e);
    uint32_t units = 0;
    const uint16_t* times = obj ? DataEntry(dop, obj, kInfoTimes, &units) : nullptr;
    // A time takes two units, so the entry must hold at least twice as many units as the line has
    // points; this is what keeps TimeAt within the data below.
    if (!obj || !times || !obj->Po || units / 2 < obj->KolPo || obj->KolPo == 0) return;
    uint32_t K = obj->KolPo;
    TimeFun tf;
    e->curTime2 = time2;
    int32_t at = e->curIndex;
    // The search goes on from the present point, so small steps in time cost few comparisons. With
    // points at 10:00, 10:10 and 10:20, the time 10:15 gives index 1, 09:50 gives index 0, and
    // 10:21 removes the icon.
    if (at >= 0 && (uint32_t)at < K) {
        signed char c = tf.CompareTime(e->curTime, time1);
        if (c == 0) return;
        if (c > 0) {
            // Backwards to the first point not later than the time; none: the first point.
            while (at > 0 && tf.CompareTime(TimeAt(times, (uint32_t)at), time1) > 0) --at;
        } else {
            while ((uint32_t)at + 1 < K && tf.CompareTime(TimeAt(times, (uint32_t)at + 1), time1) <= 0) ++at;
        }
    } else {
        at = 0;
        while ((uint32_t)at + 1 < K && tf.CompareTime(TimeAt(times, (uint32_t)at + 1), time1) <= 0) ++at;
    }
    // Past the route's last point the vehicle has left: no icon.
    if ((uint32_t)at + 1 == K && tf.CompareTime(TimeAt(times, (uint32_t)at), time1) < 0) {
        // The covered place is worked out before the icon is deleted; afterwards IconBox would be
        // empty and the old icon would stay on the screen.
        RECT was = IconBox(*e);
        DEL_OBJ(e->drawing);
        e->curIndex = -1;
        e->curTime = time1;
        PresentPart(was);
        return;
    }
    RECT before = IconBox(*e);
    if (!e->drawing) {
        NEW_OBJ(e->drawing, VectorPicture);
        if (e->drawing) e->drawing->SetScale(2);
    }
    // The point's own time is kept, not the one asked for, so the next comparison starts from a
    // time that is really in the line.
    e->curTime = TimeAt(times, (uint32_t)at);
    e->curIndex = at;
    e->curPoint = PackPoint(obj->Po[at]);
    // The icon is turned towards the next point. At the last point, or when no direction results,
    // it keeps the one it had.
    if ((uint32_t)at + 1 < K && e->drawing) {
        float ux = 0, uy = 0;
        MatFunF mf;
        if (mf.UnitVector(PackPoint(obj->Po[at]), PackPoint(obj->Po[at + 1]), &ux, &uy) > 0)
            e->drawing->SetRotation(uy, ux);
    }
    // The view follows the vehicle when it would leave it; inside it, the map picture stays and
    // only the icon's old and new places are presented again.
    RECT after = IconBox(*e);
    const MapPixelParam& pix = m_pMegaMap->Pix;
    // Right and bottom are exclusive, so they may equal the picture's size. An icon that could not
    // be made has an empty box and leads to a centred full redraw.
    bool inside = pix.set && !IsRectEmpty(&after) && after.left >= 0 && after.top >= 0 &&
                  after.right <= pix.width && after.bottom <= pix.height;
    if (!inside) {
        m_pMegaMap->SetCenter((float)obj->Po[at].x, (float)obj->Po[at].y);
        ReDraw();
        return;
    }
    RECT both;
    // Overlapping places are presented as one part to avoid drawing the shared pixels twice.
    // Places far apart go separately, as their union could span most of the view.
    if (IsRectEmpty(&before) || Meets(before, after)) {
        UnionRect(&both, &before, &after);
        PresentPart(both);
    } else {
        PresentPart(before);
        PresentPart(after);
    }
}

// ---- Overlays ---------------------------------------------------------------------------------

RECT WndMap::IconBox(const WndMapRoute& e) const {
    RECT none = {0, 0, 0, 0};
    if (!m_pMegaMap || e.shown != 1 || !e.drawing || e.curIndex < 0) return none;
    SPOINT p = MakeSPoint(PointX(e.curPoint), PointY(e.curPoint));
    int px[2];
    if (!m_pMegaMap->MapPointInScreen(px, &p)) return none;
    // The picture's farthest point (12, 20) turned any way, at its scale, with the outline.
    float d = e.drawing->Divisor > 0.01f ? e.drawing->Divisor : 0.01f;
    // A divisor of 2 gives 11 + 3 = 14 pixels each way, a square of 29 pixels with the anchor in
    // the middle.
    int reach = (int)(23.4f / d) + 3;
    RECT r = {px[0] - reach, px[1] - reach, px[0] + reach + 1, px[1] + reach + 1};
    return r;
}

void WndMap::PresentPart(const RECT& part) {
    // An empty part asks for nothing, not even the full redraw; that is the usual case when there
    // was no icon to remove.
    if (IsRectEmpty(&part)) return;
    if (!m_pMegaMap || !m_pMegaMap->PresentRect(part)) ReDraw();
}

void WndMap::OnDrawMainHdc(HDC memDC, int* sizes) {
    // A part presented again clips the picture: what lies wholly outside it is already there.
    RECT clip = {0, 0, sizes ? sizes[0] : 0, sizes ? sizes[1] : 0};
    // Only a plain rectangle smaller than the picture counts as a part. A clip of several
    // rectangles, an empty one or a failed query leads to the full drawing.
    bool part = memDC && sizes && GetClipBox(memDC, &clip) == SIMPLEREGION &&
                (clip.left > 0 || clip.top > 0 || clip.right < sizes[0] || clip.bottom < sizes[1]);
    if (m_pMegaMap && memDC) {
        for (uint32_t i = 0; i < m_nRoutes; ++i) {
            WndMapRoute& e = m_Routes[i];
            if (e.shown != 1 || !e.drawing || e.curIndex < 0) continue;
            RECT box = IconBox(e);
            if (IsRectEmpty(&box) || (part && !Meets(box, clip))) continue;
            SPOINT p = MakeSPoint(PointX(e.curPoint), PointY(e.curPoint));
            int px[2];
            if (m_pMegaMap->MapPointInScreen(px, &p)) e.drawing->Draw(memDC, px[0], px[1]);
        }
    }
    // The plug-ins draw their objects onto the picture before it is shown.
    if (m_hWnd) SendMessageToParents(m_hWnd, WM_MAPPREDRAW, (WPARAM)this, 0);
    if (sizes) {
        if (part)
            DrawFlagsIn(memDC, sizes[0], sizes[1], clip);
        else
            DrawFlags(memDC, sizes[0], sizes[1]);
    }
    KWndMap::OnDrawMainHdc(memDC, sizes);
}

void WndMap::DrawFlags(HDC dc, int width, int height) {
    // With all set the clip is not compared, so each route's flags are drawn and their boxes
    // measured afresh.
    RECT all = {INT_MIN / 2, INT_MIN / 2, INT_MAX / 2, INT_MAX / 2};
    DrawFlagsIn(dc, width, height, all, true);
}

void WndMap::DrawFlagsIn(HDC dc, int width, int height, const RECT& clip, bool all) {
    MapLayers* dop = m_pMegaMap ? m_pMegaMap->GetMapLayers(1) : nullptr;
    if (!dop || !dc) return;
    for (uint32_t i = 0; i < m_nRoutes; ++i) {
        WndMapRoute& e = m_Routes[i];
        if (e.shown != 1) continue;
        const _MapObj* obj = GetRouteObject(&e);
        if (!obj || !obj->Po || !obj->KolPo) continue;
        // Indexing with the key is sound here because GetRouteObject has already turned away
        // negative ones.
        int32_t kind = dop->Layer[e.groupKey].Kind;
        // The number of ends to mark: the start alone, start and end, or none for the other kinds,
        // such as a line headed by a fix 2 point.
        int flags = kind == kDopKindStartOnly ? 1 : kind == kDopKindRoute ? 2 : 0;
        for (int end = 0; end < flags; ++end) {
            // A part of the picture: the flags stand where they were drawn last time.
            if (!all && !Meets(e.flagBox[end], clip)) continue;
            // The box is stored even when empty, so a flag that has left the picture stays out of
            // partial drawing until the next full one finds it again.
            e.flagBox[end] = DrawMegaFlag(dc, width, height, e.route, obj, end, end ? kEndFlag : kStartFlag);
        }
    }
}

RECT WndMap::DrawMegaFlag(HDC dc, int width, int height, Marshrut* route, const _MapObj* obj,
                          int end, COLORREF colour) {
    RECT none = {0, 0, 0, 0};
    MapLayers* dop = m_pMegaMap ? m_pMegaMap->GetMapLayers(1) : nullptr;
    if (!dc || !obj || !obj->Po || !obj->KolPo || !dop || !route) return none;
    uint32_t k = end ? obj->KolPo - 1 : 0;
    int px[2];
    if (!m_pMegaMap->MapPointInScreen(px, &obj->Po[k])) return none;
    // The anchor decides: a flag whose point is outside is dropped whole, even if part of its box
    // would reach into the picture.
    if (px[0] < 0 || px[0] > width || px[1] < 0 || px[1] > height) return none;
    int x = px[0], y = px[1];
    // The stem on either side of the anchor and the box's rim, besides the box itself.
    RECT stem = {x - 28, y - 20, x + 28, y + 3}, covered;
    AdvMarshrut* adv = dynamic_cast<AdvMarshrut*>(route);
    const OndrelDev* dev = adv ? adv->GetOndrelDev() : nullptr;
    if (s_DrawFlag) {
        // The library's flag tells the route's own point, with the device's sensors.
        DWORD n = route->GetKolToch();
        // The flag is placed by the line's end point but described by the route's first or last
        // record, which may have been left out of the line; valid tells whether that record has a
        // fix.
        const _MTochka* t = n ? route->GetMTochka(end ? n - 1 : 0) : nullptr;
        FlagInfo info;
        memset(&info, 0, sizeof(info));
        info.size = FLAGINFO_SIZE;
        info.kind = end ? FLAGINFO_ROUTE_END : FLAGINFO_ROUTE_START;
        info.name = route->deviceName;
        info.number = (UINT32)route->deviceNumber;
        info.tz = m_Tz;
        if (t) {
            info.valid = t->fix == 1 ? 1 : 0;
            info.time = t->time;
            info.speed = t->speed;
            info.state[0] = t->status1;
            info.state[1] = t->status2;
        }
        if (dev) {
            info.user = dev->username;
            info.inputMask = dev->inputsOn;
            static_assert(sizeof(info.inputNames) == sizeof(dev->inputs), "sensor names");
            memcpy(info.inputNames, dev->inputs, sizeof(info.inputNames));
            info.inputCount = FLAGINFO_INPUTS;
        }
        RECT box = s_DrawFlag(dc, x, y, &info);
        InflateRect(&box, 2, 2);
        UnionRect(&covered, &box, &stem);
        return covered;
    }
    // The own flag: the route's (or its device's) name, the time and the speed of the point.
    char text[200];
    if (dev && dev->username[0]) {
        // The length is bounded by the field's size, as a name may fill it without an end zero.
        size_t len = strnlen(dev->username, sizeof(dev->username));
        memcpy(text, dev->username, len);
        text[len] = 0;
    } else {
        RouteName(route, text, 25);
    }
    uint32_t units = 0;
    const uint16_t* times = DataEntry(dop, obj, kInfoTimes, &units);
    char line[80];
    // The time is left out when the entry is too short for this point, so the flag then shows the
    // name and speed alone.
    if (times && units / 2 > k) {
        TimeFun tf;
        tf.zone = m_Tz;
        char t[64] = "";
        tf.TimeToTextMon(t, TimeAt(times, k), 1);
        // Runs of blanks shrink by one per pass until single ones remain. The count moved,
        // strlen(dbl), includes the end zero.
        char* dbl;
        while ((dbl = strstr(t, "  ")) != nullptr) memmove(dbl, dbl + 1, strlen(dbl));
        snprintf(line, sizeof(line), "%s%s", text[0] ? "\n" : "", t);
        strncat(text, line, sizeof(text) - strlen(text) - 1);
    }
    const uint16_t* speeds = DataEntry(dop, obj, kInfoSpeeds, &units);
    if (speeds && units > k) {
        snprintf(line, sizeof(line), "%s%d %s", text[0] ? "\n" : "", (int)speeds[k], "км\\ч");
        strncat(text, line, sizeof(text) - strlen(text) - 1);
    }
    // One flag object serves all flags of the window, so pen, colour, text and mirroring are set
    // anew for each; a value left over would carry into the next flag.
    if (!m_drFlag) NEW_OBJ(m_drFlag, Flajok);
    if (!m_drFlag) return none;
    m_drFlag->SetNewPen(0, 1);
    m_drFlag->SetNewBkColor(colour);
    m_drFlag->SetText(dc, text, 1);
    // The flag stands to the right of its point, and to its left where on the right it would
    // leave the picture.
    m_drFlag->m_mirror = 0;
    RECT view = {0, 0, width, height};
    m_drFlag->KeepInView(view, x, y, 0);
    RECT box;
    m_drFlag->Draw(&box, dc, x, y, 0);
    InflateRect(&box, 2, 2);
    UnionRect(&covered, &box, &stem);
    return covered;
}

bool WndMap::SavePicture(const char* path) {
    // Works on the picture held in memory, so whatever covers the window on the screen does not
    // get into the file.
    _MemHDCMap* rec = m_pMegaMap ? m_pMegaMap->GetMapHdcMem(0) : nullptr;
    if (!path || !rec || !rec->hdc || rec->width <= 0 || rec->height <= 0) return false;
    // The picture as it was last shown: the map with its routes, icons and flags.
    return SavePictureFile(rec->hdc, rec->width, rec->height, path);
}

// ---- Mouse ------------------------------------------------------------------------------------

void WndMap::OnMouseMove(int keys, POINT p) {
    if (SendMapClick(WM_MOUSEMOVE, keys, p)) return;
    KWndMap::OnMouseMove(keys, p);
}

void WndMap::OnMouseHover(int keys, POINT p) {
    if (SendMapClick(WM_MOUSEHOVER, keys, p)) return;
    KWndMap::OnMouseHover(keys, p);
}

void WndMap::OnLButtonDown(int keys, POINT p) {
    if (SendMapClick(WM_LBUTTONDOWN, keys, p)) return;
    KWndMap::OnLButtonDown(keys, p);
}

void WndMap::OnLButtonUp(int keys, POINT p) {
    if (SendMapClick(WM_LBUTTONUP, keys, p)) return;
    // Hit-testing is for a plain click; a button released at the end of a drag goes straight to
    // the reset below.
    if (m_nMouseMode == kModeIdle && m_pMegaMap) {
        uint16_t layer, object;
        int set = 0;
        if (m_pMegaMap->FindObjectInPoint(p.x, p.y, &layer, &object, 0, &set)) {
            StartSelectTimer();
            // Only the additional layers hold entries. An object of the main layers restarts the
            // highlight timer but sends nothing.
            WndMapRoute* e = set == 1 ? FindByKey((int16_t)layer, object) : nullptr;
            if (e && e->route && m_hWnd) {
                UINT msg = e->shown == 1 ? WM_SELECTMARSHRUT : WM_CENTERMARSHRUT;
                // The values are taken out of the entry before the message is sent, because the
                // receiver may change the list. A route sends itself and 0; a stop sends its route
                // and then its own record.
                WPARAM w = e->shown == 2 ? (WPARAM)e->value : (WPARAM)e->route;
                LPARAM l = e->shown == 2 ? (LPARAM)e->route : 0;
                SendMessageToParents(m_hWnd, msg, w, l);
            }
        }
    }
    m_nMouseMode = kModeIdle;
    KWnd::OnLButtonUp(keys, p);
}

void WndMap::OnRButtonDown(int keys, POINT p) {
    if (SendMapClick(WM_RBUTTONDOWN, keys, p)) return;
    // Kept apart from the base class's drag start, for the test between click and drag when the
    // button comes up.
    m_ptRDown = p;
    KWndMap::OnRButtonDown(keys, p);
}

void WndMap::OnRButtonUp(int keys, POINT p) {
    if (SendMapClick(WM_RBUTTONUP, keys, p)) return;
    // Movement of up to 2 pixels on both axes is a click and opens the menu; 3 pixels on either
    // axis go to the zoom.
    if (abs(p.x - m_ptRDown.x) < 3 && abs(p.y - m_ptRDown.y) < 3 && m_hWnd) {
        // The mode and the capture are given up before the menu opens, since the menu runs its own
        // message loop and takes the mouse.
        m_nMouseMode = kModeIdle;
        ReleaseCapture();
        HMENU menu = CreatePopupMenu();
        if (!menu) return;
        AppendMenuA(menu, MF_STRING, kCmdSavePicture, "Сохранить рисунок");
        POINT s = p;
        ClientToScreen(m_hWnd, &s);
        // The choice is not returned here: it arrives as a command at this window and is handled
        // in OnCommand.
        TrackPopupMenu(menu, TPM_LEFTALIGN | TPM_RIGHTBUTTON, s.x, s.y, 0, m_hWnd, nullptr);
        DestroyMenu(menu);
        return;
    }
    KWndMap::OnRButtonUp(keys, p);
}

void WndMap::OnCommand(unsigned short notifyCode, unsigned short id, HWND control) {
    if (id != kCmdSavePicture) {
        KWnd::OnCommand(notifyCode, id, control);
        return;
    }
    char file[MAX_PATH] = "";
    OPENFILENAMEA of;
    memset(&of, 0, sizeof(of));
    of.lStructSize = sizeof(of);
    of.hwndOwner = m_hWnd;
    // The formats the program writes itself (libpng and the plain bitmap file).
    of.lpstrFilter = "FilePNG (*.png)\0*.png\0FileBMP (*.bmp)\0*.bmp\0";
    of.lpstrFile = file;
    of.nMaxFile = sizeof(file);
    // Added when the user types no extension, and the extension decides the format in which the
    // file is written.
    of.lpstrDefExt = "png";
    of.Flags = OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST;
    // False also means that the user cancelled, and then nothing is written.
    if (GetSaveFileNameA(&of)) SavePicture(file);
}
