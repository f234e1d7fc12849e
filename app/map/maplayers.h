// One map set in memory: its header, layers, objects with their points, rectangles and info
// entries, the grid of object groups of each layer, the dictionary of names and the projection
// of the map area. Objects only point into a few large shared stores.
#pragma once

#include <windows.h>
#include <stdint.h>

#include "mapbase.h"
#include "matfunf.h"
#include "projection.h"
#include "slovary.h"

#pragma pack(push, 4)
struct MapInfo {
    char path[260];
    float width;   // grid units
    float height;
    float lat1;    // radians; the first corner is the south-west one
    float lon1;
    float lat2;
    float lon2;
    uint8_t flag;  // 1 when the file gives none
    char title[50];
    uint8_t spare;
};
#pragma pack(pop)
static_assert(sizeof(MapInfo) == 336, "MapInfo is saved with the window layout");

struct _MapObj {
    _SRECT* Re;
    SPOINT* Po;
    uint32_t Dat;       // the program's own objects carry a value here
    uint32_t KolPo;
    uint16_t* RasInfo;  // info entries, null when none
};

// Object types (`Type` of a layer).
enum {
    kTypeLine = 12,
    kTypeArea = 13,
    kTypeArea2 = 14,
    kTypePoint = 17,
    kTypePoint2 = 18,
    kTypeLine2 = 24,
    kTypeArea3 = 32,
};

struct _Lay {
    uint8_t MaxLevel;
    uint8_t MinLevel;  // also sizes the group grid
    uint8_t Type;
    uint8_t Reserved1;
    int32_t Kind;      // streets, buildings, districts...
    uint8_t Mode;      // 0 hidden, 1 drawn with its style, 2 drawn marked
    uint8_t Reserved2[3];
    _MapObj* MapObj;
    uint32_t KolMapObj;
    uint32_t resmem;
    uint16_t** Groop;  // KolGroop list pointers: uint16 n, then n object indices; null = empty
    uint16_t KolGroop; // cells of the group grid, a square number
    uint16_t Reserved3;
    uint8_t* DpIfo;    // style record: uint32 length L, then L bytes; null without style
};
#ifndef _WIN64
static_assert(sizeof(_Lay) == 36, "_Lay is also the record of the map set file");
static_assert(sizeof(_MapObj) == 20, "object record");
#endif

struct ObjRef {
    uint32_t unused;
    uint16_t lay;
    uint16_t obj;
    uint16_t flag;  // the rectangle search sets 0
    uint16_t unused2;
};
static_assert(sizeof(ObjRef) == 12, "object reference");

// Info entry codes in use.
enum {
    kInfoLabel = 1,
    kInfoName0 = 4096,  // name parts, joined 4098, 4097, 4096
    kInfoName1 = 4097,
    kInfoName2 = 4098,
    kInfoEnd = 0xFFFF,
};

// Results of LoadMapKmp.
enum {
    kKmpLoaded = 0,
    kKmpBadFile = 1,
    kKmpNoMemory = -666,
};

template <class T>
struct MapStore {
    T* data;
    uint32_t count;   // elements
    uint32_t resmem;  // capacity in elements
};

class KmpFile;

class MapLayers {
public:
    MapLayers();
    virtual ~MapLayers();
    MapLayers(const MapLayers&) = delete;
    MapLayers& operator=(const MapLayers&) = delete;

    void FreeMem();
    void GetMapInfo(MapInfo* out) const;
    void SetMapInfo(MapInfo info);
    void SetMapArea(float lat1, float lon1, float lat2, float lon2, float width, float height);

    // 0 loaded, 1 the file cannot be opened, is short, breaks a limit or overruns one of its
    // stores, -666 out of memory. A progress bar, when given, gets the range 0..9 and the
    // positions 1..9. A failed load leaves the set empty.
    int32_t LoadMapKmp(const char* path, HWND progress);
    // The same reading over a whole map set already in memory; name stands for the path in the
    // set's information.
    int32_t LoadMapKmpMem(const uint8_t* data, size_t size, const char* name, HWND progress);
    // direction != 0 scrambles, 0 descrambles, with a fresh copy of the map key.
    static void ShifrBlock(void* buffer, int32_t length, uint8_t direction);
    // The map key is a setting; its default is the key the program has always had.
    static void SetMapKey(const unsigned char* key, int length);
    static void ResetMapKey();
    // Reads the key from an INI file (section "Maps", key "MapKey", hexadecimal), keeping the
    // default when it is missing or malformed.
    static void LoadMapKeySetting(const char* iniPath);
    static int GetMapKey(unsigned char* out, int capacity);

    _MapObj* GetObject(uint16_t layer, uint16_t object) const;
    uint16_t* FindInfoEntry(const _MapObj* object, uint16_t code, uint32_t* length, int32_t n) const;
    uint16_t* FindInfo(uint16_t layer, uint16_t object, uint16_t code, uint32_t* length,
                       int32_t n) const;
    bool GetObjectInfo(uint16_t layer, uint16_t object, uint16_t code, uint16_t* buffer,
                       uint32_t* length, int32_t n) const;
    bool GetObjectText(char* text, int32_t size, uint16_t layer, uint16_t object, uint16_t code,
                       int32_t n) const;
    bool WordsToText(char* buffer, uint32_t size, const uint16_t* indices, uint32_t count) const;

    bool AddVidelen(uint16_t layer, uint16_t object);
    void ClearVidelen() { KolVidelen = 0; }
    void ClearEditObject();

    uint32_t CellOfPoint(const _Lay* layer, uint32_t p) const;
    uint16_t FindObjectsInRect(uint32_t minPoint, uint32_t maxPoint, int32_t kind, ObjRef* hits,
                               uint16_t* count);
    _MapObj* FindObjectAt(uint32_t p, int32_t level, uint16_t* layer, uint16_t* object,
                          int32_t n, float tolerance);
    float NearestLine(uint32_t p, uint32_t* nearest, uint16_t* layer, uint16_t* object,
                      int32_t* segStart, int32_t* segEnd);
    // Builds the group lists of a layer over a grid of K cells of the W x H map area; each list
    // is its own allocation (uint16 n, then n object indices). Null when memory runs out.
    // Outlines of areas are turned clockwise and object rectangles recomputed on the way.
    static uint16_t** MakePodGroop(_Lay* layer, uint32_t K, float W, float H, HWND progress);
    static void FreePodGroop(uint16_t** table, uint32_t K);

    // --- Editing (the additional layers are built this way at run time) ----------------------
    // Index of the new layer (no objects, no group grid, the description's style copied), -1
    // for a null description or without memory.
    int32_t AddLayer(const _Lay* description);
    // Index of the new object in the layer (its rectangle, points and entries copied into the
    // stores), -1 for a bad layer or without memory; nothing of a failed object stays behind.
    // The object is in no group list until ReMakeGroopObj.
    int32_t AddObjectInLayer(uint32_t layer, const _MapObj* description);
    bool ChangeInfoLayer(uint32_t layer, const uint8_t* style);
    // 1 done, 0 for an index out of range. The group lists keep their old indices until the
    // layer's grid is rebuilt.
    int32_t DeleteObject(uint16_t layer, uint16_t object);
    // Rebuilds the layer's group grid (waiting for a drawing of the set to end); 1 rebuilt, 0
    // otherwise (the old grid kept). The layer's old lists give their room back to the store.
    int32_t ReMakeGroopObj(uint16_t layer, HWND progress);
    // Side of the group grid for a layer's smallest level.
    static uint32_t GroopSide(uint8_t minLevel);

    // Store appends: pointers to the stored copies, null when memory runs out (the store and
    // every pointer into it then stay as they were).
    SPOINT* AddMasPo(const SPOINT* points, uint32_t n);
    _SRECT* AddMasRe(const _SRECT* rect);
    uint32_t AddKolPoint(uint32_t n);
    uint16_t* AddRasInfo(const uint16_t* entries, uint32_t units);
    uint16_t* AddGroop(const uint16_t* list);
    uint8_t* AddInfL(const uint8_t* style, MapStore<uint8_t>* store);
    void RemovePoints(uint16_t layer, uint16_t object);
    void RemoveKolPoint(uint16_t layer, uint16_t object);
    void RemoveObjectInfo(uint16_t layer, uint16_t object);
    void RemoveRect(uint16_t layer, uint16_t object);
    // Units of the group store held by lists no layer points to any more (given back at the next
    // compaction).
    uint32_t DeadGroopUnits() const { return GrDead; }

    // Does the layer's style fill shapes at this level (a solid brush in its first matching
    // scale range)?
    bool StyleFills(const _Lay* layer, int32_t level) const;
    // Bytes held by the model (stores, object arrays, group tables, dictionary).
    size_t MemoryUsed() const;

    _Lay* Layer;
    uint32_t KolLayer;
    ObjRef VidelenObj[100];
    uint32_t KolVidelen;
    ObjRef* Objedit;
    Slovary Sl;
    Projection Proj;
    uint8_t Busy;
    MatFunF Mf;
    MapStore<SPOINT> MasPo;
    MapStore<_SRECT> MasRe;
    MapStore<uint16_t> MasKo;
    MapStore<uint16_t> MasIn;
    MapStore<uint16_t> MasGr;
    MapStore<uint8_t> MasIl;
    MapInfo Info;
    // The object marks of the rectangle search are scratch space of the calling thread, so
    // that a worker thread's address lookup and a drawing can search one set at the same time.
    uint32_t reservemem;
    // Why the last LoadMapKmp refused the file (a fixed text in code page 1251), null after a
    // load that succeeded.
    const char* LoadFault;
    uint32_t GrDead;  // units of MasGr no layer's list uses

private:
    int32_t LoadKmpFrom(KmpFile& f, const char* path, HWND progress);
    // The parts of a map set file, read in this order; each answers null, or why the set is
    // refused (the memory and short-file texts, or what is wrong with its records).
    const char* ReadKmpHead(KmpFile& f);
    const char* ReadKmpLayers(KmpFile& f);
    const char* ReadKmpGroups(KmpFile& f);
    const char* ReadKmpStyles(KmpFile& f);
    const char* ReadKmpPoints(KmpFile& f);
    const char* ReadKmpRects(KmpFile& f);
    const char* ReadKmpPointCounts(KmpFile& f);
    const char* LinkKmpObjects(KmpFile& f);
    const char* ReadKmpWords(KmpFile& f);
    const char* ReadKmpOccurrences(KmpFile& f);
    const char* BuildKmpDictionary(KmpFile& f);
    const char* ReadKmpInfo(KmpFile& f);
    const char* ReadKmpInfoOwners(KmpFile& f);
    const char* HangKmpInfo(const uint16_t* owners, uint32_t pairs);
    // Grows a store so that `extra` more elements fit; false (store unchanged) without memory.
    template <class T>
    bool Reserve(MapStore<T>& store, uint32_t extra, uint32_t firstCapacity);
    void Rebase(const void* oldBase, size_t oldBytes, const void* newBase, int which);
    void RemoveRange(int which, size_t offset, size_t units);
    // A store that removals left three-quarters empty gives back memory: it moves into a
    // block twice its content (pointers rebased), so that adding and removing routes keeps the
    // set's memory near what it holds. Failure keeps the store as it is.
    template <class T>
    void ShrinkSparse(MapStore<T>& store, int which);
    bool CompactGroop(uint32_t extra, uint32_t skipLayer);
    bool LinkObjects();
    bool InfoInStore(const uint16_t* p, const uint16_t** end) const;
};

// Length of an entry sequence in 16-bit units, the final 0xFFFF included, when it lies wholly
// within [entries, limit); 0 otherwise.
uint32_t InfoSequenceLength(const uint16_t* entries, const uint16_t* limit);
