// Editing a layer set: layers and objects added at run time (the routes and stop labels of the
// map windows live in a view's additional layers), styles replaced, objects deleted and group
// grids rebuilt. Objects and layers point into the shared stores, so every reallocation of a
// store moves the pointers into it, and every removal moves down those that lay after it.
//
// Growth is amortised: a store that must grow takes at least twice its capacity. The group
// store also gives back the lists a rebuild replaced: they are counted as dead and the store is
// compacted (live lists copied into a fresh block) when dead units outweigh live ones or when an
// append would otherwise have to grow it, so a window that adds and removes routes all day keeps
// its memory flat.
#include <cstring>
#include <type_traits>

#include "drawmaplayers.h"
#include "mapalloc.h"
#include "maplayers.h"
#include "megamap.h"

namespace {
enum { kStorePo, kStoreRe, kStoreIn, kStoreGr, kStoreIl };

uint32_t StyleLength(const uint8_t* style) {
    if (!style) return 0;
    uint32_t L;
    memcpy(&L, style, 4);
    return 4 + L;
}

// Length of an object's entries, the final 0xFFFF included; 0 without any.
uint32_t EntryUnits(const uint16_t* entries) {
    if (!entries) return 0;
    return InfoSequenceLength(entries, entries + 0x3FFFFFFF);
}

// Units of one group list: its count and the indices.
uint32_t ListUnits(const uint16_t* list) { return list ? (uint32_t)list[0] + 1 : 0; }

const DWORD kGroopWaitMs = 10000;
}  // namespace

template <class T>
bool MapLayers::Reserve(MapStore<T>& s, uint32_t extra, uint32_t firstCapacity) {
    uint64_t need = (uint64_t)s.count + extra;
    if (need > 0x7FFFFFFF / sizeof(T)) return false;
    if (s.data && need <= s.resmem) return true;
    uint64_t cap = s.data ? (uint64_t)s.resmem * 2 : firstCapacity;
    if (cap < need + reservemem) cap = need + reservemem;
    if (cap > 0x7FFFFFFF / sizeof(T)) cap = need;
    T* grown = MAP_NEW_STORE(T, cap, "MapStore.resmem");
    if (!grown) return false;
    T* old = s.data;
    if (old && s.count) memcpy(grown, old, sizeof(T) * s.count);
    s.data = grown;
    s.resmem = (uint32_t)cap;
    if (old) {
        int which = (void*)&s == (void*)&MasPo   ? kStorePo
                    : (void*)&s == (void*)&MasRe ? kStoreRe
                    : (void*)&s == (void*)&MasIn ? kStoreIn
                    : (void*)&s == (void*)&MasGr ? kStoreGr
                    : (void*)&s == (void*)&MasIl ? kStoreIl
                                                 : -1;
        if (which >= 0) Rebase(old, sizeof(T) * s.count, grown, which);
        MAP_DELETE_ARRAY(old);
    }
    return true;
}

template <class T>
void MapLayers::ShrinkSparse(MapStore<T>& s, int which) {
    // Below four times the first capacity a store stays: small sets do not churn.
    uint64_t floor = (uint64_t)reservemem * 4;
    if (!s.data || s.resmem <= floor || (uint64_t)s.count * 4 >= s.resmem) return;
    uint64_t cap = (uint64_t)s.count * 2 + reservemem;
    if (cap >= s.resmem) return;
    T* fresh = MAP_NEW_STORE(T, cap, "MapStore.resmem");
    if (!fresh) return;
    T* old = s.data;
    if (s.count) memcpy(fresh, old, sizeof(T) * s.count);
    s.data = fresh;
    s.resmem = (uint32_t)cap;
    if (which >= 0) Rebase(old, sizeof(T) * s.count, fresh, which);
    MAP_DELETE_ARRAY(old);
}

void MapLayers::Rebase(const void* oldBase, size_t oldBytes, const void* newBase, int which) {
    const char* lo = (const char*)oldBase;
    const char* hi = lo + oldBytes;
    auto move = [&](auto*& p) {
        const char* c = (const char*)p;
        if (c && c >= lo && c < hi) p = (std::remove_reference_t<decltype(p)>)((char*)newBase + (c - lo));
    };
    for (uint32_t li = 0; li < KolLayer; ++li) {
        _Lay& L = Layer[li];
        if (which == kStoreIl) move(L.DpIfo);
        if (which == kStoreGr && L.Groop)
            for (uint32_t c = 0; c < L.KolGroop; ++c) move(L.Groop[c]);
        if (which != kStorePo && which != kStoreRe && which != kStoreIn) continue;
        if (!L.MapObj) continue;
        for (uint32_t o = 0; o < L.KolMapObj; ++o) {
            _MapObj& m = L.MapObj[o];
            if (which == kStorePo) move(m.Po);
            if (which == kStoreRe) move(m.Re);
            if (which == kStoreIn) move(m.RasInfo);
        }
    }
}

SPOINT* MapLayers::AddMasPo(const SPOINT* points, uint32_t n) {
    if (!points || !n) return nullptr;
    if (!Reserve(MasPo, n, reservemem + n)) return nullptr;
    SPOINT* at = MasPo.data + MasPo.count;
    memcpy(at, points, sizeof(SPOINT) * n);
    MasPo.count += n;
    return at;
}

_SRECT* MapLayers::AddMasRe(const _SRECT* rect) {
    if (!rect) return nullptr;
    if (!Reserve(MasRe, 1, reservemem)) return nullptr;
    _SRECT* at = MasRe.data + MasRe.count;
    *at = *rect;
    MasRe.count += 1;
    return at;
}

uint32_t MapLayers::AddKolPoint(uint32_t n) {
    if (!n) return 0;
    if (!Reserve(MasKo, 1, reservemem)) return 0;
    MasKo.data[MasKo.count++] = (uint16_t)(n > 0xFFFF ? 0xFFFF : n);
    return n;
}

uint16_t* MapLayers::AddRasInfo(const uint16_t* entries, uint32_t units) {
    if (!entries || !units) return nullptr;
    if (!Reserve(MasIn, units, reservemem + units)) return nullptr;
    uint16_t* at = MasIn.data + MasIn.count;
    memcpy(at, entries, sizeof(uint16_t) * units);
    MasIn.count += units;
    return at;
}

uint16_t* MapLayers::AddGroop(const uint16_t* list) {
    uint32_t n = list ? ListUnits(list) : 1;
    if (MasGr.data && MasGr.count + n > MasGr.resmem && GrDead > 0 && !CompactGroop(n, 0xFFFFFFFF))
        return nullptr;
    if (!Reserve(MasGr, n, reservemem + n)) return nullptr;
    uint16_t* at = MasGr.data + MasGr.count;
    if (list)
        memcpy(at, list, sizeof(uint16_t) * n);
    else
        *at = 0;
    MasGr.count += n;
    if (!list) {
        // The lone 0 belongs to no list.
        GrDead += 1;
        return nullptr;
    }
    return at;
}

uint8_t* MapLayers::AddInfL(const uint8_t* style, MapStore<uint8_t>* store) {
    if (!style || !store) return nullptr;
    uint32_t n = StyleLength(style);
    if (!Reserve(*store, n, reservemem + n)) return nullptr;
    uint8_t* at = store->data + store->count;
    memcpy(at, style, n);
    store->count += n;
    return at;
}

// Copies every live list (all layers' but skipLayer's) into a fresh block with room for `extra`
// more units; the skipped layer's lists are dropped (its table is cleared).
bool MapLayers::CompactGroop(uint32_t extra, uint32_t skipLayer) {
    uint64_t live = 0;
    for (uint32_t li = 0; li < KolLayer; ++li) {
        if (li == skipLayer || !Layer[li].Groop) continue;
        for (uint32_t c = 0; c < Layer[li].KolGroop; ++c) live += ListUnits(Layer[li].Groop[c]);
    }
    uint64_t cap = (live + extra) * 2 + reservemem;
    if (cap > 0x3FFFFFFF) return false;
    uint16_t* fresh = MAP_NEW_STORE(uint16_t, cap, "MasGr.resmem");
    if (!fresh) return false;
    uint32_t at = 0;
    for (uint32_t li = 0; li < KolLayer; ++li) {
        _Lay& L = Layer[li];
        if (!L.Groop) continue;
        for (uint32_t c = 0; c < L.KolGroop; ++c) {
            uint16_t* list = L.Groop[c];
            if (!list) continue;
            if (li == skipLayer) {
                L.Groop[c] = nullptr;
                continue;
            }
            uint32_t n = ListUnits(list);
            memcpy(fresh + at, list, sizeof(uint16_t) * n);
            L.Groop[c] = fresh + at;
            at += n;
        }
    }
    MAP_DELETE_ARRAY(MasGr.data);
    MasGr.data = fresh;
    MasGr.count = at;
    MasGr.resmem = (uint32_t)cap;
    GrDead = 0;
    return true;
}

int32_t MapLayers::AddLayer(const _Lay* d) {
    if (!d || KolLayer >= 0xFFFE) return -1;
    uint8_t* style = nullptr;
    if (d->DpIfo) {
        // Appended first: a failed layer array then leaves only unreferenced bytes, which the
        // next ChangeInfoLayer compacts away; a failed style leaves nothing.
        style = AddInfL(d->DpIfo, &MasIl);
        if (!style) return -1;
    }
    _Lay* grown = MAP_NEW_ARRAY(_Lay, KolLayer + 1, "_Lay[KolLayer]");
    if (!grown) {
        if (style) MasIl.count -= StyleLength(d->DpIfo);
        return -1;
    }
    if (KolLayer) memcpy(grown, Layer, sizeof(_Lay) * KolLayer);
    _Lay& L = grown[KolLayer];
    L = *d;
    L.MapObj = nullptr;
    L.Groop = nullptr;
    L.DpIfo = style;
    L.resmem = 0;
    L.KolMapObj = 0;
    MAP_DELETE_ARRAY(Layer);
    Layer = grown;
    return (int32_t)KolLayer++;
}

int32_t MapLayers::AddObjectInLayer(uint32_t layer, const _MapObj* d) {
    if (!d || !Layer || layer >= KolLayer) return -1;
    _Lay& L = Layer[layer];
    if (!L.MapObj || L.resmem <= L.KolMapObj) {
        uint32_t cap = L.MapObj && L.resmem ? L.resmem + (uint32_t)(L.resmem * 1.5) : reservemem;
        if (cap <= L.KolMapObj) cap = L.KolMapObj + reservemem;
        _MapObj* grown = MAP_NEW_STORE(_MapObj, cap, "_MapObj[resmem]");
        if (!grown) return -1;
        if (L.MapObj && L.KolMapObj) memcpy(grown, L.MapObj, sizeof(_MapObj) * L.KolMapObj);
        MAP_DELETE_ARRAY(L.MapObj);
        L.MapObj = grown;
        L.resmem = cap;
    }
    // Every store gets its room first, so that no append below can fail half-way through.
    uint32_t units = EntryUnits(d->RasInfo);
    uint32_t points = d->Po ? d->KolPo : 0;
    if ((units && !Reserve(MasIn, units, reservemem + units)) ||
        (points && !Reserve(MasPo, points, reservemem + points)) ||
        !Reserve(MasRe, 1, reservemem) || (points && !Reserve(MasKo, 1, reservemem)))
        return -1;
    // A description pointing into the stores themselves stays valid: nothing reallocates now.
    _MapObj m;
    m.Dat = d->Dat;
    m.RasInfo = AddRasInfo(d->RasInfo, units);
    m.Po = AddMasPo(d->Po, points);
    _SRECT empty = {0, 0, 0, 0};
    m.Re = AddMasRe(d->Re ? d->Re : &empty);
    m.KolPo = AddKolPoint(points);
    L.MapObj[L.KolMapObj] = m;
    return (int32_t)L.KolMapObj++;
}

bool MapLayers::ChangeInfoLayer(uint32_t n, const uint8_t* s) {
    if (!s || !Layer || n >= KolLayer) return false;
    uint64_t cap = 1000;
    for (uint32_t li = 0; li < KolLayer; ++li) cap += StyleLength(li == n ? s : Layer[li].DpIfo);
    if (cap > 0x7FFFFFFF) return false;
    MapStore<uint8_t> fresh = {nullptr, 0, 0};
    fresh.data = MAP_NEW_STORE(uint8_t, cap, "MasIl.resmem");
    if (!fresh.data) return false;
    fresh.resmem = (uint32_t)cap;
    // Copied in layer order; the store has room for all of them, so no append grows it.
    for (uint32_t li = 0; li < KolLayer; ++li) {
        const uint8_t* from = li == n ? s : Layer[li].DpIfo;
        uint8_t* at = from ? fresh.data + fresh.count : nullptr;
        if (from) {
            uint32_t len = StyleLength(from);
            memcpy(at, from, len);
            fresh.count += len;
        }
        Layer[li].DpIfo = at;
    }
    MAP_DELETE_ARRAY(MasIl.data);
    MasIl = fresh;
    return true;
}

void MapLayers::RemoveRange(int which, size_t offset, size_t units) {
    if (!units) return;
    char* base;
    size_t elem, count;
    switch (which) {
    case kStorePo: base = (char*)MasPo.data; elem = sizeof(SPOINT); count = MasPo.count; break;
    case kStoreRe: base = (char*)MasRe.data; elem = sizeof(_SRECT); count = MasRe.count; break;
    default: base = (char*)MasIn.data; elem = sizeof(uint16_t); count = MasIn.count; break;
    }
    if (!base || offset + units > count) return;
    char* gone = base + offset * elem;
    char* after = gone + units * elem;
    char* end = base + count * elem;
    memmove(gone, after, (size_t)(end - after));
    size_t shift = units * elem;
    auto back = [&](auto*& p) {
        char* c = (char*)p;
        if (c && c >= after && c < end) p = (std::remove_reference_t<decltype(p)>)(c - shift);
    };
    for (uint32_t li = 0; li < KolLayer; ++li) {
        _Lay& L = Layer[li];
        if (!L.MapObj) continue;
        for (uint32_t o = 0; o < L.KolMapObj; ++o) {
            if (which == kStorePo) back(L.MapObj[o].Po);
            if (which == kStoreRe) back(L.MapObj[o].Re);
            if (which == kStoreIn) back(L.MapObj[o].RasInfo);
        }
    }
    if (which == kStorePo) MasPo.count -= (uint32_t)units;
    if (which == kStoreRe) MasRe.count -= (uint32_t)units;
    if (which == kStoreIn) MasIn.count -= (uint32_t)units;
    if (which == kStorePo) ShrinkSparse(MasPo, kStorePo);
    if (which == kStoreRe) ShrinkSparse(MasRe, kStoreRe);
    if (which == kStoreIn) ShrinkSparse(MasIn, kStoreIn);
}

void MapLayers::RemovePoints(uint16_t layer, uint16_t object) {
    _MapObj* m = GetObject(layer, object);
    if (!m || !m->Po || !m->KolPo || !MasPo.data) return;
    if (m->Po < MasPo.data || m->Po + m->KolPo > MasPo.data + MasPo.count) return;
    size_t off = (size_t)(m->Po - MasPo.data);
    uint32_t n = m->KolPo;
    m->Po = nullptr;
    RemoveRange(kStorePo, off, n);
}

void MapLayers::RemoveKolPoint(uint16_t layer, uint16_t object) {
    if (!MasKo.count) return;
    uint64_t at = object;
    for (uint32_t li = 0; li < layer && li < KolLayer; ++li) at += Layer[li].KolMapObj;
    if (at >= MasKo.count) at = MasKo.count - 1;
    memmove(MasKo.data + at, MasKo.data + at + 1, sizeof(uint16_t) * (MasKo.count - at - 1));
    --MasKo.count;
    ShrinkSparse(MasKo, -1);  // nothing points into the counts
}

void MapLayers::RemoveObjectInfo(uint16_t layer, uint16_t object) {
    _MapObj* m = GetObject(layer, object);
    if (!m || !m->RasInfo) return;
    const uint16_t* limit = nullptr;
    if (InfoInStore(m->RasInfo, &limit)) {
        size_t off = (size_t)(m->RasInfo - MasIn.data);
        uint32_t n = InfoSequenceLength(m->RasInfo, limit);
        m->RasInfo = nullptr;
        RemoveRange(kStoreIn, off, n);
    }
    m->RasInfo = nullptr;
}

void MapLayers::RemoveRect(uint16_t layer, uint16_t object) {
    _MapObj* m = GetObject(layer, object);
    if (!m || !m->Re || !MasRe.data) return;
    if (m->Re < MasRe.data || m->Re >= MasRe.data + MasRe.count) return;
    size_t off = (size_t)(m->Re - MasRe.data);
    m->Re = nullptr;
    RemoveRange(kStoreRe, off, 1);
}

int32_t MapLayers::DeleteObject(uint16_t layer, uint16_t object) {
    if (!Layer || layer >= KolLayer) return 0;
    _Lay& L = Layer[layer];
    if (!L.MapObj || object >= L.KolMapObj) return 0;
    Sl.RemoveOccurrences((int16_t)layer, (int16_t)object);
    Sl.ShiftOccurrences((int16_t)layer, (int16_t)object);
    bool counted = L.MapObj[object].KolPo != 0;
    RemovePoints(layer, object);
    if (counted) RemoveKolPoint(layer, object);
    RemoveObjectInfo(layer, object);
    RemoveRect(layer, object);
    memmove(L.MapObj + object, L.MapObj + object + 1, sizeof(_MapObj) * (L.KolMapObj - object - 1));
    --L.KolMapObj;
    return 1;
}

uint32_t MapLayers::GroopSide(uint8_t v) {
    if (v < 60) return (uint32_t)((float)(60 - v) * 1.2f) + 18;
    return 4;
}

int32_t MapLayers::ReMakeGroopObj(uint16_t layer, HWND progress) {
    // Released on every return below.
    BusyGuard busy(&Busy, kGroopWaitMs);
    if (!busy.held || !Layer || layer >= KolLayer) return 0;
    _Lay& L = Layer[layer];
    if (L.KolMapObj == 0 && L.MapObj) {
        // An emptied layer (its routes removed) keeps neither a grid nor an object array: a
        // window that shows routes for a while and removes them gives the memory back. The
        // layer itself stays and grows again with its next object.
        uint32_t old = 0;
        if (L.Groop)
            for (uint32_t c = 0; c < L.KolGroop; ++c) old += ListUnits(L.Groop[c]);
        MAP_DELETE_ARRAY(L.Groop);
        L.KolGroop = 0;
        MAP_DELETE_ARRAY(L.MapObj);
        L.resmem = 0;
        GrDead += old;
        if (GrDead > 0 && (uint64_t)GrDead * 2 > MasGr.count) CompactGroop(0, 0xFFFFFFFF);
        return 1;
    }
    uint32_t k = GroopSide(L.MinLevel);
    uint32_t K = k * k;
    uint16_t** lists = MakePodGroop(&L, K, Info.width, Info.height, progress);
    if (!lists) return 0;
    uint64_t need = 0;
    for (uint32_t i = 0; i < K; ++i)
        if (lists[i] && lists[i][0]) need += ListUnits(lists[i]);
    uint16_t** table = MAP_NEW_STORE(uint16_t*, K, "Groop[KolGroop]");
    if (!table) {
        FreePodGroop(lists, K);
        return 0;
    }
    // The old lists go dead; when they and the other dead ones outweigh what lives, or the new
    // lists would not fit, the store is compacted without them before the new ones go in.
    uint32_t old = 0;
    if (L.Groop)
        for (uint32_t c = 0; c < L.KolGroop; ++c) old += ListUnits(L.Groop[c]);
    uint64_t live = (uint64_t)MasGr.count - GrDead - old;
    bool compact = MasGr.data && (GrDead + old > live || MasGr.count + need > MasGr.resmem);
    if (compact && !CompactGroop((uint32_t)need, layer)) {
        MAP_DELETE_ARRAY(table);
        FreePodGroop(lists, K);
        return 0;
    }
    if (!compact) {
        if (!Reserve(MasGr, (uint32_t)need, reservemem + (uint32_t)need)) {
            MAP_DELETE_ARRAY(table);
            FreePodGroop(lists, K);
            return 0;
        }
        GrDead += old;
    }
    MAP_DELETE_ARRAY(L.Groop);
    L.Groop = table;
    L.KolGroop = (uint16_t)K;
    if (progress) SendMessageA(progress, 0x401, 0, (LPARAM)(K << 16));
    for (uint32_t i = 0; i < K; ++i) {
        uint16_t* list = lists[i];
        // Room was made above, so these appends neither grow nor compact the store.
        table[i] = list && list[0] ? AddGroop(list) : nullptr;
        if (progress) SendMessageA(progress, 0x402, i, 0);
    }
    FreePodGroop(lists, K);
    return 1;
}

// ---------------------------------------------------------------------------------------------
// The view's forwarding operations; set 1 is the additional layers, made on first need with the
// main layers' area (their grids cover the same map).

MapLayers* MegaMap::EditSet(int set, bool make) {
    if (set != 1) return MapLayer;
    if (!DopLayer && make && MapLayer) {
        NEW_OBJ(DopLayer, MapLayers);
        if (DopLayer) {
            DopLayer->Info = MapLayer->Info;
            DopLayer->Proj = MapLayer->Proj;
        }
    }
    return DopLayer;
}

int32_t MegaMap::AddLayer(const _Lay* description, int set) {
    MapLayers* s = EditSet(set, true);
    return s ? s->AddLayer(description) : -1;
}

int32_t MegaMap::AddObjectInLayer(unsigned layer, const _MapObj* description, int set) {
    MapLayers* s = EditSet(set, false);
    return s ? s->AddObjectInLayer(layer, description) : -1;
}

int32_t MegaMap::ReMakeGroopObj(unsigned layer, int set) {
    MapLayers* s = EditSet(set, false);
    return s && layer < 0xFFFF ? s->ReMakeGroopObj((uint16_t)layer, nullptr) : 0;
}

int32_t MegaMap::DeleteObject(unsigned layer, unsigned object, int set) {
    MapLayers* s = EditSet(set, false);
    if (!s || layer > 0xFFFF || object > 0xFFFF) return 0;
    return s->DeleteObject((uint16_t)layer, (uint16_t)object);
}
