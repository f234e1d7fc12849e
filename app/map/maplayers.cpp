/*
 * Keeps a map as layers of objects whose points, rectangles, info entries, group lists and styles
 * sit in shared stores, and answers questions about it: which objects lie in a rectangle or at a
 * point, which line is nearest, what text an object carries. A layer's square grid holds lists of
 * object indices per cell; MakePodGroop rasterises the objects to build them, and the searches
 * read the lists of a few cells before testing real geometry. Under this lies the memory layer:
 * large blocks come straight from the system and stand in a locked, sorted registry, by which a
 * release recognises them.
 */
#include "maplayers.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <cstring>
#include <vector>

#include "mapalloc.h"
#include "matfunl.h"
#include "rasterline.h"

// Countdown to a forced failure: set to 3, two allocations pass and the third returns null, after
// which it rests at 0 and nothing more is refused. Scratch blocks do not count it down.
int g_MapFailAllocation = 0;

void* MapTrackNew(size_t bytes, const char* file, int line, const char* func, const char* var,
                  const char* type) {
    if (g_MapFailAllocation > 0 && --g_MapFailAllocation == 0) return nullptr;
    if (bytes > 0xFFFFFFF0u) return nullptr;  // the pool counts in 32 bits
    return TrackNewMas((unsigned long)(bytes ? bytes : 1), file, line, func, var, type);
}

#ifdef _WIN32
namespace {
// The live system blocks, sorted by address, so that a release finds out which kind it has.
struct OwnBlocks {
    // Guards live and bytes; count is also read without it.
    CRITICAL_SECTION cs;
    // Start address and requested size of each block; the size is what a release takes off bytes
    // again.
    std::vector<std::pair<const char*, size_t>> live;
    size_t bytes = 0;
    // Follows live.size() and changes only inside the lock, so that a release can skip the lock
    // altogether while no system block exists.
    volatile LONG count = 0;
    OwnBlocks() { InitializeCriticalSection(&cs); }
};
OwnBlocks& Own() {
    // Never destroyed: arrays that static objects release at exit must still be looked up.
    static OwnBlocks* o = new OwnBlocks;
    return *o;
}

// A committed system block of `bytes`, registered; null without memory.
void* OwnNew(size_t bytes) {
    void* p = VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (!p) return nullptr;
    OwnBlocks& o = Own();
    bool kept = true;
    EnterCriticalSection(&o.cs);
    // The insert may throw when the vector has to grow. Caught here, it cannot leave the lock
    // held, and the block is given back below, because an unregistered block would not be
    // recognised at its release.
    try {
        auto at = std::lower_bound(o.live.begin(), o.live.end(), std::make_pair((const char*)p, (size_t)0));
        o.live.insert(at, std::make_pair((const char*)p, bytes));
        o.bytes += bytes;
        InterlockedIncrement(&o.count);
    } catch (...) {
        kept = false;
    }
    LeaveCriticalSection(&o.cs);
    if (!kept) {
        VirtualFree(p, 0, MEM_RELEASE);
        return nullptr;
    }
    return p;
}

// Gives a registered block back to the system; false when p is not one.
bool OwnRelease(void* p) {
    OwnBlocks& o = Own();
    // Read without the lock: a system block was counted before OwnNew returned its address, so a
    // caller that holds one cannot see zero here.
    if (o.count <= 0) return false;
    bool own = false;
    EnterCriticalSection(&o.cs);
    // Size 0 sorts the key before a registered pair with the same address, so the search lands on
    // that pair itself. The address must still be compared: looking for 0x5000 among 0x4000 and
    // 0x8000 stops at 0x8000.
    auto at = std::lower_bound(o.live.begin(), o.live.end(), std::make_pair((const char*)p, (size_t)0));
    if (at != o.live.end() && at->first == (const char*)p) {
        o.bytes -= at->second;
        o.live.erase(at);
        InterlockedDecrement(&o.count);
        own = true;
    }
    LeaveCriticalSection(&o.cs);
    // The entry is erased before the pages go. In the other order another thread could receive the
    // same address from the system and register it while the old entry still stood.
    if (own) VirtualFree(p, 0, MEM_RELEASE);
    return own;
}
}  // namespace

// Small requests go to the tracked heap, those from kMapOwnBlockBytes up to OwnNew. The caller
// need not remember which it got, since MapTrackDelete looks the address up.
void* MapStoreNew(size_t bytes, const char* file, int line, const char* func, const char* var,
                  const char* type) {
    if (bytes < kMapOwnBlockBytes) return MapTrackNew(bytes, file, line, func, var, type);
    // Repeated here because this branch does not pass through MapTrackNew; either way a request
    // counts once.
    if (g_MapFailAllocation > 0 && --g_MapFailAllocation == 0) return nullptr;
    if (bytes > 0xFFFFFFF0u) return nullptr;
    void* p = OwnNew(bytes);
    // Counted and logged with the module's tracked memory all the same.
    if (p) TrackNewObj(p, file, line, func, var, type);
    return p;
}

void MapTrackDelete(void* p, const char* file, int line, const char* func, const char* var) {
    if (!p) return;
    // The bookkeeping goes first: once released, the address may be handed out again.
    OwnBlocks& o = Own();
    bool own = false;
    if (o.count > 0) {
        EnterCriticalSection(&o.cs);
        // Compares addresses only, as the stored size is not known here. The default order of
        // pairs would hold 0 and the stored size to be different and miss the block.
        own = std::binary_search(o.live.begin(), o.live.end(), std::make_pair((const char*)p, (size_t)0),
                                 [](const std::pair<const char*, size_t>& a, const std::pair<const char*, size_t>& b) {
                                     return a.first < b.first;
                                 });
        LeaveCriticalSection(&o.cs);
    }
    if (!own) {
        TrackDelMas(p, file, line, func, var);
        return;
    }
    TrackDelObj(p, file, line, func, var);
    OwnRelease(p);
}

// Working memory outside the tracked log. It returns null when there is no memory instead of
// throwing, so the caller has to check.
void* MapScratchNew(size_t bytes) {
    if (bytes >= kMapOwnBlockBytes) return OwnNew(bytes);
    return ::operator new(bytes ? bytes : 1, std::nothrow);
}

// `bytes` must be the size the block was requested with: a large block passed with a small size
// would skip the registry and end in operator delete, which did not allocate it.
void MapScratchDelete(void* p, size_t bytes) {
    if (!p) return;
    if (bytes >= kMapOwnBlockBytes && OwnRelease(p)) return;
    ::operator delete(p);
}

// Sum of the requested sizes of the live system blocks, scratch ones included.
size_t MapOwnBlockBytes() {
    OwnBlocks& o = Own();
    EnterCriticalSection(&o.cs);
    size_t n = o.bytes;
    LeaveCriticalSection(&o.cs);
    return n;
}
#else
// Elsewhere (the native checks of the readers) every array is an ordinary tracked one.
void* MapStoreNew(size_t bytes, const char* file, int line, const char* func, const char* var,
                  const char* type) {
    return MapTrackNew(bytes, file, line, func, var, type);
}
void MapTrackDelete(void* p, const char* file, int line, const char* func, const char* var) {
    TrackDelMas(p, file, line, func, var);
}
size_t MapOwnBlockBytes() { return 0; }
void* MapScratchNew(size_t bytes) { return ::operator new(bytes ? bytes : 1, std::nothrow); }
void MapScratchDelete(void* p, size_t) { ::operator delete(p); }
#endif

namespace {
const double kRadToDeg = 57.295780181884766;

// One flag for each possible 16-bit object index. Being per thread, it is not shared by searches
// that run at the same time, and it is allocated once per thread. It keeps the marks of the last
// search, so the user clears the part it needs.
std::vector<uint8_t>& ThreadMarks() {
    thread_local std::vector<uint8_t> marks;
    if (marks.size() < 65536) marks.assign(65536, 0);
    return marks;
}
}  // namespace

// Every store starts without data and with zero counts, which lets FreeMem and Reserve work on a
// set that never loaded anything.
MapLayers::MapLayers()
    : Layer(nullptr), KolLayer(0), KolVidelen(0), Objedit(nullptr), Busy(0), reservemem(500), LoadFault(nullptr), GrDead(0) {
    memset(VidelenObj, 0, sizeof(VidelenObj));
    memset(&MasPo, 0, sizeof(MasPo));
    memset(&MasRe, 0, sizeof(MasRe));
    memset(&MasKo, 0, sizeof(MasKo));
    memset(&MasIn, 0, sizeof(MasIn));
    memset(&MasGr, 0, sizeof(MasGr));
    memset(&MasIl, 0, sizeof(MasIl));
    memset(&Info, 0, sizeof(Info));
}

MapLayers::~MapLayers() {
    FreeMem();
    Sl.FreeMem();
}

void MapLayers::FreeMem() {
    if (Layer) {
        // Object arrays and group tables are blocks of their own and can be reached only through
        // Layer, so they go before it. The points, lists and styles they refer to belong to the
        // stores and must not be released one by one.
        for (uint32_t i = 0; i < KolLayer; ++i) {
            MAP_DELETE_ARRAY(Layer[i].MapObj);
            MAP_DELETE_ARRAY(Layer[i].Groop);
        }
    }
    MAP_DELETE_ARRAY(Layer);
    KolLayer = 0;
    MAP_DELETE_ARRAY(MasPo.data);
    MAP_DELETE_ARRAY(MasRe.data);
    MAP_DELETE_ARRAY(MasKo.data);
    MAP_DELETE_ARRAY(MasIn.data);
    MAP_DELETE_ARRAY(MasGr.data);
    MAP_DELETE_ARRAY(MasIl.data);
    // The counts have to fall with the data: Reserve adds to count even when there is no block
    // yet, so a stale count would enlarge the next block and put new items behind a gap.
    MasPo.count = MasPo.resmem = MasRe.count = MasRe.resmem = MasKo.count = MasKo.resmem = 0;
    MasIn.count = MasIn.resmem = MasGr.count = MasGr.resmem = MasIl.count = MasIl.resmem = 0;
    KolVidelen = 0;
    GrDead = 0;
    ClearEditObject();
    // First capacity and slack for what grows from here on: a set that was emptied reserves in
    // steps of 5000, a newly constructed one in steps of 500.
    reservemem = 5000;
    memset(&Info, 0, sizeof(Info));
    Sl.FreeMem();
}

void MapLayers::GetMapInfo(MapInfo* out) const {
    if (out) memcpy(out, &Info, sizeof(Info));
}

// The copy brings over whatever SetMapArea does not set; the call is still needed because it
// rebuilds Proj, which would otherwise keep the old area.
void MapLayers::SetMapInfo(MapInfo info) {
    Info = info;
    SetMapArea(info.lat1, info.lon1, info.lat2, info.lon2, info.width, info.height);
}

void MapLayers::SetMapArea(float lat1, float lon1, float lat2, float lon2, float width,
                           float height) {
    Info.lat1 = lat1;
    Info.lon1 = lon1;
    Info.lat2 = lat2;
    Info.lon2 = lon2;
    Info.width = width;
    Info.height = height;
    // The corners are held in radians and handed over in degrees, so a lat1 of 0.5 arrives as
    // about 28.65. Mind the order: both latitudes, both longitudes, then height before width.
    Proj.Init(lat1 * kRadToDeg, lat2 * kRadToDeg, lon1 * kRadToDeg, lon2 * kRadToDeg, height,
              width, 0);
}

// Null for an index out of range. The pointer holds only until the layer's object array changes:
// AddObjectInLayer may move the array, and DeleteObject shifts the later objects down by one.
_MapObj* MapLayers::GetObject(uint16_t layer, uint16_t object) const {
    if (!Layer || layer >= KolLayer) return nullptr;
    const _Lay& l = Layer[layer];
    if (!l.MapObj || object >= l.KolMapObj) return nullptr;
    return &l.MapObj[object];
}

// Length in units up to and including the final 0xFFFF, or 0 when the sequence does not end
// properly before limit. A 0 is padding, a code below 0x8000 is followed by values up to their own
// 0xFFFF, and a higher code carries a length. So 5, 7, 9, 0xFFFF, 0, 0xFFFF gives 6: the first
// 0xFFFF closes only the values of code 5.
uint32_t InfoSequenceLength(const uint16_t* e, const uint16_t* limit) {
    if (!e || !limit || e >= limit) return 0;
    const uint16_t* p = e;
    while (p < limit) {
        uint16_t code = *p;
        if (code == 0xFFFF) return (uint32_t)(p - e + 1);
        if (code == 0) {
            ++p;
        } else if (code < 0x8000) {
            ++p;
            while (p < limit && *p != 0xFFFF) ++p;
            if (p >= limit) return 0;
            ++p;
        } else {
            if (limit - p < 3) return 0;
            // The length has its low word first: 0x8001, 3, 0 announces three data units, and the
            // next code stands six units further on.
            uint32_t L = (uint32_t)p[1] | ((uint32_t)p[2] << 16);
            // Compared with the units left rather than by moving p first, since a damaged length
            // could carry the pointer far outside the store.
            if ((uint64_t)(limit - p - 3) < L) return 0;
            p += 3 + L;
        }
    }
    return 0;
}

// *end is written only on success, so for entries outside the store the caller has to bring its
// own limit.
bool MapLayers::InfoInStore(const uint16_t* p, const uint16_t** end) const {
    if (MasIn.data && p >= MasIn.data && p < MasIn.data + MasIn.count) {
        *end = MasIn.data + MasIn.count;
        return true;
    }
    return false;
}

// Finds the entry number n, counted from 0, among those with this code, and returns a pointer to
// its values inside the object's own entries, not a copy. *length goes in as a capacity and comes
// back as the length. A malformed entry ends the search with null, even if a match might follow
// it.
uint16_t* MapLayers::FindInfoEntry(const _MapObj* object, uint16_t code, uint32_t* length,
                                   int32_t n) const {
    if (!object || !object->RasInfo) return nullptr;
    uint16_t* p = object->RasInfo;
    // Entries read from the file were checked to end inside the info store; entries that the
    // program attached itself are trusted up to their own end mark.
    const uint16_t* limit = nullptr;
    if (!InfoInStore(p, &limit)) limit = p + 0x7FFFFFFF / 2;
    while (p < limit) {
        uint16_t c = *p;
        if (c == 0xFFFF) return nullptr;
        if (c == 0) {
            ++p;
            continue;
        }
        if (c < 0x8000) {
            uint16_t* values = p + 1;
            uint16_t* q = values;
            while (q < limit && *q != 0xFFFF) ++q;
            if (q >= limit) return nullptr;
            if (c == code) {
                if (n == 0) {
                    uint32_t count = (uint32_t)(q - values);
                    uint32_t cap = length ? *length : 0;
                    // The count reported depends on the capacity given: seven values report 7 for
                    // a capacity of 10 but 3 for a capacity of 4. For a capacity of 0 the answer
                    // is 65535, which only says that there are values and must not be used as a
                    // loop bound.
                    uint32_t rep;
                    if (count == 0)
                        rep = 0;
                    else if (cap == 0)
                        rep = 65535;
                    else if (count > cap)
                        rep = cap - 1;
                    else
                        rep = count;
                    if (length) *length = rep;
                    return values;
                }
                --n;
            }
            p = q + 1;
        } else {
            if (limit - p < 3) return nullptr;
            uint32_t L = (uint32_t)p[1] | ((uint32_t)p[2] << 16);
            if ((uint64_t)(limit - p - 3) < L) return nullptr;
            if (c == code) {
                if (n == 0) {
                    if (length) *length = L;
                    return p + 3;
                }
                --n;
            }
            p += 3 + L;
        }
    }
    return nullptr;
}

uint16_t* MapLayers::FindInfo(uint16_t layer, uint16_t object, uint16_t code, uint32_t* length,
                              int32_t n) const {
    return FindInfoEntry(GetObject(layer, object), code, length, n);
}

bool MapLayers::GetObjectInfo(uint16_t layer, uint16_t object, uint16_t code, uint16_t* buffer,
                              uint32_t* length, int32_t n) const {
    if (!buffer || !length) return false;
    // With a capacity of 0 nothing is copied, yet the result is true if the entry exists, so this
    // also serves to test for presence.
    uint32_t cap = *length;
    uint32_t len = cap;
    uint16_t* e = FindInfo(layer, object, code, &len, n);
    if (!e) return false;
    // A data entry reports its stored length whatever the capacity: never copy past the buffer.
    if (len > cap) len = cap;
    memcpy(buffer, e, len * sizeof(uint16_t));
    *length = len;
    return true;
}

bool MapLayers::GetObjectText(char* text, int32_t size, uint16_t layer, uint16_t object,
                              uint16_t code, int32_t n) const {
    if (!text || size <= 0) return false;
    *text = 0;
    // Nothing is copied at this step, so this is only a cap on the count: a longer value list
    // comes back as 65535 words.
    uint32_t len = 0x10000;
    uint16_t* e = FindInfo(layer, object, code, &len, n);
    if (!e || len == 0) return false;
    return WordsToText(text, (uint32_t)size, e, len);
}

// Joins dictionary words with blanks. If the first index is unknown or no word fits, the buffer is
// not written at all and the result is still true; GetObjectText sets its terminator beforehand
// for that case.
bool MapLayers::WordsToText(char* buffer, uint32_t size, const uint16_t* indices,
                            uint32_t count) const {
    if (!buffer || !size || !indices || !count) return false;
    uint32_t p = 0;
    for (uint32_t i = 0; i < count; ++i) {
        uint16_t w = indices[i];
        if (w >= Sl.KolSlov) {
            // 0xFFFF ends the list quietly, while another index outside the dictionary is
            // signalled; both stop the text here.
            if (w != 0xFFFF) MessageBeep(MB_ICONEXCLAMATION);
            break;
        }
        const char* word = Sl.Slov[w].text;
        uint32_t l = (uint32_t)strlen(word);
        // Leaves room for the blank and one spare byte. With size 8, a word of four letters fits
        // and moves p to 5; one of two letters then needs 8, which is not below 8, and is left
        // out, though a shorter one after it may still fit.
        if (l + p + 1 < size) {
            memcpy(buffer + p, word, l);
            buffer[p + l] = ' ';
            p += l + 1;
        }
    }
    // The blank after the last word becomes the terminator.
    if (p > 0) buffer[p - 1] = 0;
    return true;
}

bool MapLayers::AddVidelen(uint16_t layer, uint16_t object) {
    if (!GetObject(layer, object)) return false;
    ObjRef& r = VidelenObj[KolVidelen];
    memset(&r, 0, sizeof(r));
    r.lay = layer;
    r.obj = object;
    if (KolVidelen < 99) ++KolVidelen;
    return true;
}

void MapLayers::ClearEditObject() {
    MAP_DELETE_ARRAY(Objedit);
}

// Cells are numbered row by row in a grid whose side is the root of KolGroop. For width and height
// 999 and 100 cells a cell measures 100, so the point 250, 730 is in column 2, row 7, cell 72. The
// added 1 keeps a point on the far edge in the last cell. Without a grid the result is 0, so
// callers still compare it with KolGroop.
uint32_t MapLayers::CellOfPoint(const _Lay* layer, uint32_t p) const {
    if (!layer || layer->KolGroop == 0) return 0;
    float k = sqrtf((float)layer->KolGroop);
    float cw = (Info.width + 1) / k;
    float ch = (Info.height + 1) / k;
    uint32_t col = (uint32_t)((float)PointX(p) / cw);
    uint32_t row = (uint32_t)((float)PointY(p) / ch);
    uint32_t index = (uint32_t)(k * (float)row) + col;
    if (index >= layer->KolGroop) index = layer->KolGroop - 1;
    return index;
}

// *count is the capacity on entry and the number of hits on return; a kind of -1 takes layers of
// every kind. Corner a must have the smaller coordinates and b the larger, as they are not sorted
// here. Candidates from the cells pass the rectangle test first and the costlier geometry after
// it.
uint16_t MapLayers::FindObjectsInRect(uint32_t a, uint32_t b, int32_t kind, ObjRef* hits,
                                      uint16_t* count) {
    if (!Layer || KolLayer == 0 || !count) {
        if (count) *count = 0;
        return 0;
    }
    uint16_t cap = *count;
    *count = 0;
    if (!hits || cap == 0) return 0;
    std::vector<uint8_t>& marks = ThreadMarks();
    uint16_t found = 0;
    unsigned ax = PointX(a), ay = PointY(a), bx = PointX(b), by = PointY(b);
    const uint32_t corners[4] = {a, PackPoint(bx, ay), b, PackPoint(ax, by)};
    for (uint32_t li = 0; li < KolLayer; ++li) {
        _Lay& L = Layer[li];
        if (kind != -1 && L.Kind != kind) continue;
        if (!L.Groop || L.KolGroop == 0 || !L.MapObj) continue;
        float k = sqrtf((float)L.KolGroop);
        int ki = (int)k;
        if (ki <= 0) continue;
        float w = (Info.width + 1) / k, h = (Info.height + 1) / k;
        // One cell of margin on every side: the group lists are rasterised at a finer step
        // than the cells, and a point on a cell edge may have been filed in either cell.
        auto clampCell = [ki](int v) { return v < 0 ? 0 : (v > ki - 1 ? ki - 1 : v); };
        // With cells 100 wide, x from 250 to 320 covers columns 2 and 3, and the margin makes that
        // 1 to 4.
        int c0 = clampCell((int)((float)ax / w) - 1), c1 = clampCell((int)((float)bx / w) + 1);
        int r0 = clampCell((int)((float)ay / h) - 1), r1 = clampCell((int)((float)by / h) + 1);
        // Clearing only as many flags as the layer has objects keeps small layers cheap.
        uint32_t nobj = L.KolMapObj < 65536 ? L.KolMapObj : 65536;
        memset(marks.data(), 0, nobj);
        bool areas = L.Type == kTypeArea || L.Type == kTypeArea2;
        for (int r = r0; r <= r1; ++r) {
            for (int c = c0; c <= c1; ++c) {
                uint32_t idx = (uint32_t)(r * ki + c);
                if (idx >= L.KolGroop) continue;
                const uint16_t* list = L.Groop[idx];
                if (!list) continue;
                uint16_t n = list[0];
                for (uint16_t t = 1; t <= n; ++t) {
                    uint16_t o = list[t];
                    // The lists can be older than the object array, because DeleteObject does not
                    // rebuild the grid. An index past the end stops the whole search with the hits
                    // so far.
                    if (o >= L.KolMapObj) {
                        *count = found;
                        return found;
                    }
                    // An object is listed in each cell it touches; the mark has it tested once per
                    // layer, whether it was a hit or not.
                    if (marks[o]) continue;
                    marks[o] = 1;
                    const _MapObj& obj = L.MapObj[o];
                    if (!obj.Re) continue;
                    // Closed rectangles: a straight street or a single point has a rectangle
                    // of zero width or height and must still be found.
                    if (obj.Re->x0 > bx || ax > obj.Re->x1 || obj.Re->y0 > by || ay > obj.Re->y1)
                        continue;
                    bool hit = Mf.AnyPointInRect(obj.Po, (int)obj.KolPo, a, b);
                    // An area may surround the whole query rectangle without having a point in it;
                    // then the corners of the rectangle lie inside the polygon.
                    if (!hit && areas)
                        for (int q = 0; q < 4 && !hit; ++q)
                            hit = Mf.PointInPolygon(corners[q], obj.Po, (int)obj.KolPo);
                    if (!hit) continue;
                    ObjRef& ref = hits[found];
                    memset(&ref, 0, sizeof(ref));
                    ref.lay = (uint16_t)li;
                    ref.obj = o;
                    ref.flag = 0;
                    ++found;
                    // A result equal to the capacity can therefore mean that more objects were
                    // there.
                    if (found >= cap) {
                        *count = found;
                        return found;
                    }
                }
            }
        }
    }
    *count = found;
    return found;
}

// Tells whether the style has an item of code 1 at this level. The block is a 4-byte length
// followed by ranges, each with a 2-byte length, its highest and lowest level and its items. The
// first range that covers the level decides, and a range running past the block gives false.
bool MapLayers::StyleFills(const _Lay* layer, int32_t level) const {
    if (!layer || !layer->DpIfo) return false;
    const uint8_t* block = layer->DpIfo;
    uint32_t N;
    memcpy(&N, block, 4);
    const uint8_t* p = block + 4;
    const uint8_t* end = p + N;
    while (end - p >= 4) {
        uint16_t L;
        memcpy(&L, p, 2);
        // The length counts the two level bytes, hence the minimum of 2: with L = 10 the items
        // take 8 bytes and the next range starts at p + 12.
        const uint8_t* rangeEnd = p + 2 + L;
        if (L < 2 || rangeEnd > end) return false;
        int maxLevel = p[2], minLevel = p[3];
        if (maxLevel >= level && level >= minLevel) {
            const uint8_t* it = p + 4;
            while (rangeEnd - it >= 2) {
                uint16_t code;
                memcpy(&code, it, 2);
                if (code == 1) return true;
                int size = code == 2 ? 14 : code == 3 ? 74 : code == 4 ? 4 : code == 5 ? 6 : 2;
                if (code == 1) size = 6;
                it += size;
            }
            return false;
        }
        p = rangeEnd;
    }
    return false;
}

// Goes through the layers from last to first, so a hit in a later layer comes before one in an
// earlier layer, and n skips that many hits. A negative level switches off the layers' level
// limits. The outputs are written at each hit, so they may hold a skipped one when the result is
// null.
_MapObj* MapLayers::FindObjectAt(uint32_t p, int32_t level, uint16_t* layer, uint16_t* object,
                                 int32_t n, float m) {
    if (!Layer) return nullptr;
    float px = (float)PointX(p), py = (float)PointY(p);
    for (int32_t li = (int32_t)KolLayer - 1; li >= 0; --li) {
        const _Lay& L = Layer[li];
        if (level >= 0 && (L.MinLevel > level || L.MaxLevel < level)) continue;
        if (L.Mode == 0) continue;
        if (!L.Groop || !L.MapObj) continue;
        uint32_t cell = CellOfPoint(&L, p);
        if (cell >= L.KolGroop) continue;
        // Without a fill at this level an area can be hit only along its outline, so the layer is
        // tested as a line. A negative level matches no style range and has the same effect.
        int type = StyleFills(&L, level) ? L.Type : kTypeLine;
        const uint16_t* list = L.Groop[cell];
        if (!list) continue;
        for (uint16_t t = 1; t <= list[0]; ++t) {
            uint16_t u = list[t];
            if (u >= L.KolMapObj) continue;
            _MapObj& obj = L.MapObj[u];
            if (!obj.Re || !obj.Po) continue;
            bool hit = false;
            bool asPoint = type == kTypePoint;
            if (type == kTypeLine || type == kTypeLine2) {
                // The rectangle widened by m is a cheap test that spares most distant objects the
                // walk along their segments.
                if ((float)obj.Re->x0 - m < px && (float)obj.Re->y0 - m < py &&
                    px < (float)obj.Re->x1 + m && py < (float)obj.Re->y1 + m &&
                    Mf.NearPolyline(p, obj.Po, (int)obj.KolPo, m))
                    hit = true;
                // An object with a single point has no segment to be near, so it is tested as a
                // point even in a line layer.
                if (!hit && obj.KolPo <= 1) asPoint = true;
            }
            if (!hit && asPoint) {
                // Points get a wider, square reach: with m = 2 a click counts when it is less than
                // 10 away in both x and y.
                for (uint32_t q = 0; q < obj.KolPo && !hit; ++q)
                    hit = fabsf(px - (float)obj.Po[q].x) < 5 * m &&
                          fabsf(py - (float)obj.Po[q].y) < 5 * m;
            }
            if (type == kTypeArea || type == kTypeArea2 || type == kTypeArea3) {
                hit = obj.Re->x0 < PointX(p) && obj.Re->y0 < PointY(p) && PointX(p) < obj.Re->x1 &&
                      PointY(p) < obj.Re->y1 && Mf.PointInPolygon(p, obj.Po, (int)obj.KolPo);
            }
            if (!hit) continue;
            if (layer) *layer = (uint16_t)li;
            if (object) *object = u;
            if (n == 0) return &obj;
            --n;
        }
    }
    return nullptr;
}

// Distance from p to the nearest line among those listed in its own cell, or -1 without one; a
// line listed only in other cells is not considered. The outputs are written only when a line is
// found.
float MapLayers::NearestLine(uint32_t p, uint32_t* nearest, uint16_t* layer, uint16_t* object,
                             int32_t* segStart, int32_t* segEnd) {
    float best = 999999.0f;
    if (!Layer) return -1;
    MatFunL ml;
    for (int32_t li = (int32_t)KolLayer - 1; li >= 0; --li) {
        const _Lay& L = Layer[li];
        if (L.Kind != 300 && L.Kind != 400 && L.Kind != 450 && L.Kind != 900) continue;
        if (L.Type != kTypeLine && L.Type != kTypeLine2) continue;
        if (!L.Groop || !L.MapObj || L.KolGroop == 0) continue;
        uint32_t cell = CellOfPoint(&L, p);
        const uint16_t* list = cell < L.KolGroop ? L.Groop[cell] : nullptr;
        if (!list) continue;
        for (uint16_t t = 1; t <= list[0]; ++t) {
            uint16_t u = list[t];
            if (u >= L.KolMapObj) continue;
            const _MapObj& obj = L.MapObj[u];
            if (!obj.Po) continue;
            uint32_t np = 0;
            int i = 0, j = 0;
            // Each SPOINT is read as one packed point, so its layout must match what PointX and
            // PointY take apart.
            float d = ml.NearestOnPolyline(reinterpret_cast<const uint32_t*>(obj.Po),
                                           (int)obj.KolPo, p, &np, &i, &j);
            if (d < best) {
                best = d;
                if (layer) *layer = (uint16_t)li;
                if (object) *object = u;
                if (nearest) *nearest = np;
                if (segStart) *segStart = i;
                if (segEnd) *segEnd = j;
            }
        }
    }
    return best == 999999.0f ? -1.0f : best;
}

// Draws each object on a raster five times finer than the grid and files its index in the cells
// its pixels fall in. K must be a square number. The result has K entries, null for an empty cell,
// otherwise an array with its count in front; ReMakeGroopObj copies them into the store and
// releases them with FreePodGroop. On the way, outlines may be reversed and the objects'
// rectangles are recalculated.
uint16_t** MapLayers::MakePodGroop(_Lay* layer, uint32_t K, float W, float H, HWND progress) {
    if (!layer) return nullptr;
    uint16_t** table = MAP_NEW_ARRAY(uint16_t*, K, "Groop[KolGroop]");
    if (!table) return nullptr;
    // Nulled at once, because FreePodGroop goes through all K entries even when the build stops
    // half-way.
    for (uint32_t i = 0; i < K; ++i) table[i] = nullptr;
    float k = sqrtf((float)K);
    // For K = 100 the grid side is 10 and the raster is 50 by 50.
    int s = (int)(5 * k);
    if (progress) SendMessageA(progress, 0x401, 0, (LPARAM)((uint32_t)layer->KolMapObj << 16));
    if (s <= 0 || !layer->MapObj) return table;
    float cw = (W + 1) / (float)s, ch = (H + 1) / (float)s;
    // The grid's scratch arrays are large for a fine grid: system blocks (see MapStoreNew).
    std::vector<uint8_t, MapBlockAllocator<uint8_t>> raster((size_t)s * s, 0);
    std::vector<std::vector<uint16_t>, MapBlockAllocator<std::vector<uint16_t>>> cells(K);
    std::vector<POINT> pts;
    GrafFun gf;
    MatFunL ml;
    MatFunF mf;
    int type = layer->Type;
    // The lists hold 16-bit indices, so objects from 65536 on cannot be filed.
    uint32_t nobj = layer->KolMapObj < 65536 ? layer->KolMapObj : 65536;
    for (uint32_t i = 0; i < nobj; ++i) {
        _MapObj& obj = layer->MapObj[i];
        if (obj.KolPo == 0 || !obj.Po) continue;
        if (obj.KolPo > 2 && type != kTypeLine && type != kTypePoint && type != kTypePoint2 &&
            type != kTypeLine2) {
            // The points are reversed in place in the store, so later readers see the new order
            // too.
            if (!ml.IsClockwise(reinterpret_cast<const uint32_t*>(obj.Po), (int)obj.KolPo))
                mf.ReversePoints(obj.Po, (int)obj.KolPo);
        }
        if (obj.Re) {
            // AddObjectInLayer gives an object without a rectangle an all-zero one. The real one
            // is made here, so new objects need this rebuild before the searches can find them.
            _SRECT r = {obj.Po[0].x, obj.Po[0].y, obj.Po[0].x, obj.Po[0].y};
            for (uint32_t q = 1; q < obj.KolPo; ++q) {
                if (obj.Po[q].x < r.x0) r.x0 = obj.Po[q].x;
                if (obj.Po[q].y < r.y0) r.y0 = obj.Po[q].y;
                if (obj.Po[q].x > r.x1) r.x1 = obj.Po[q].x;
                if (obj.Po[q].y > r.y1) r.y1 = obj.Po[q].y;
            }
            *obj.Re = r;
        }
        pts.clear();
        int rmin = s, rmax = -1;
        for (uint32_t q = 0; q < obj.KolPo; ++q) {
            POINT c = {(LONG)((float)obj.Po[q].x / cw), (LONG)((float)obj.Po[q].y / ch)};
            // Neighbouring points that fall in the same pixel are merged, so a tiny object may
            // shrink to one point; that is marked directly below, whatever the layer's type.
            if (!pts.empty() && pts.back().x == c.x && pts.back().y == c.y) continue;
            pts.push_back(c);
            if (c.y < rmin) rmin = c.y;
            if (c.y > rmax) rmax = c.y;
        }
        if (pts.size() == 1) {
            SetCell(raster.data(), s, s, pts[0].x, pts[0].y);
        } else if (type == kTypeLine || type == kTypeLine2) {
            gf.DrawPolyline(raster.data(), s, s, pts.data(), (int)pts.size());
        } else if (type == kTypeArea || type == kTypeArea2 || type == kTypeArea3) {
            gf.FillPolygon(raster.data(), s, s, pts.data(), (int)pts.size());
        } else if (type == kTypePoint || type == kTypePoint2) {
            for (const POINT& c : pts) SetCell(raster.data(), s, s, c.x, c.y);
        }
        // Only the rows the object can have touched (one more each way for the crossing
        // marks of the fill) are scanned and cleared.
        int q0 = rmin - 1 < 0 ? 0 : rmin - 1;
        int q1 = rmax + 1 > s - 1 ? s - 1 : rmax + 1;
        // An object wholly above or below the map area leaves no rows to scan.
        if (q0 > q1) continue;
        for (size_t q = (size_t)q0 * s; q < (size_t)(q1 + 1) * s; ++q) {
            if (!raster[q]) continue;
            // Cleared while it is read, so the next object starts on a blank raster.
            raster[q] = 0;
            int row = (int)(q / s), col = (int)(q % s);
            // Five pixels make a cell each way: in a grid of side 10, pixel row 37, column 12 is
            // cell row 7, column 2, index 72.
            uint32_t g = (uint32_t)(k * (float)(row / 5) + (float)(col / 5));
            if (g >= K) continue;
            std::vector<uint16_t>& list = cells[g];
            // Objects come in ascending order, so an index already filed for this object can only
            // be the last one. Comparing with it alone keeps the lists sorted and free of
            // duplicates.
            if (list.empty() || list.back() != (uint16_t)i) list.push_back((uint16_t)i);
        }
        if (progress) SendMessageA(progress, 0x402, i, 0);
    }
    for (uint32_t g = 0; g < K; ++g) {
        if (cells[g].empty()) continue;
        size_t n = cells[g].size();
        uint16_t* list = MAP_NEW_ARRAY(uint16_t, n + 1, "groop[n]");
        if (!list) {
            FreePodGroop(table, K);
            return nullptr;
        }
        list[0] = (uint16_t)n;
        memcpy(list + 1, cells[g].data(), n * sizeof(uint16_t));
        table[g] = list;
    }
    return table;
}

void MapLayers::FreePodGroop(uint16_t** table, uint32_t K) {
    if (!table) return;
    for (uint32_t g = 0; g < K; ++g) MAP_DELETE_ARRAY(table[g]);
    MAP_DELETE_ARRAY(table);
}

// Gives every object its rectangle, count and points from the stores, which must hold them in
// layer order, one object after another. Point counts of 3, 0 and 4 put the objects at offset 0,
// at null and at offset 3. On false, objects after the failing one are not linked, so the set must
// not be searched.
bool MapLayers::LinkObjects() {
    uint64_t total = 0;
    for (uint32_t li = 0; li < KolLayer; ++li) total += Layer[li].KolMapObj;
    // Checked before the loop, so the running index stays inside both stores.
    if (total > MasRe.count || total > MasKo.count) return false;
    uint32_t i = 0;
    uint64_t offset = 0;
    for (uint32_t li = 0; li < KolLayer; ++li) {
        _Lay& L = Layer[li];
        for (uint32_t o = 0; o < L.KolMapObj; ++o, ++i) {
            _MapObj& obj = L.MapObj[o];
            obj.Re = &MasRe.data[i];
            obj.KolPo = MasKo.data[i];
            if (offset + obj.KolPo > MasPo.count) return false;
            obj.Po = obj.KolPo ? &MasPo.data[offset] : nullptr;
            offset += obj.KolPo;
            obj.Dat = 0;
            // Info entries have to be attached after this call, as it drops earlier ones.
            obj.RasInfo = nullptr;
        }
    }
    return true;
}

// Counts what is reserved, not what is filled, so deleting objects lowers the figure only once a
// store shrinks.
size_t MapLayers::MemoryUsed() const {
    size_t m = sizeof(*this);
    m += (size_t)MasPo.resmem * sizeof(SPOINT) + (size_t)MasRe.resmem * sizeof(_SRECT);
    m += ((size_t)MasKo.resmem + MasIn.resmem + MasGr.resmem) * sizeof(uint16_t) + MasIl.resmem;
    m += (size_t)KolLayer * sizeof(_Lay);
    for (uint32_t i = 0; i < KolLayer; ++i)
        m += (size_t)Layer[i].resmem * sizeof(_MapObj) + (size_t)Layer[i].KolGroop * sizeof(void*);
    m += Sl.Slova[0].resmem + Sl.Slova[1].resmem;
    m += (size_t)Sl.MasAll.resmem1 * 4 + (size_t)Sl.MasAll.resmem2 * 2;
    m += ((size_t)Sl.KolSlov + 2) * sizeof(_Slov);
    return m;
}
