// MegaMap: one view of one map set. It owns the map's layer sets (the main layers read from the
// map file, possibly shared with another view of the same file, and the additional layers that
// routes and marks are built in), the memory pictures the map is drawn into, and the view: which
// rectangle of the map is shown, at which scale, in which window. It converts between degrees,
// map grid units (floats or packed 16-bit points) and window pixels.
//
// Units: x grows east and y north, from 0 to the grid width and height of the map's MapInfo.
// The view rectangle is kept as left/top/right/bottom; "top" is the smaller y (the southern
// edge), "bottom" the larger one. Scale is map units per pixel.
//
// Threads: everything runs on the user-interface thread, except that the shell's address
// lookup calls the conversions (GeoInMap, GeoInMapPoint, MapInGeo, MapPointInGeo, GeoInScreen,
// ScreenInGeo, ScreenInMapPoint, MapPointInScreen), GetMapLayers and GetLevel from plug-in
// threads without a lock. Those only read the view, the layer sets and the pixel parameters of
// the last drawing; they never touch the window, allocate or keep scratch, except ScreenInGeo's
// last converted point, which is stored atomically as one value.
#pragma once

#include <windows.h>
#include <stdint.h>

#include <atomic>

#include "drawmaplayers.h"
#include "mapbase.h"
#include "maplayers.h"

// Sent to the view's window while its picture is presented: wParam = the own memory DC, lParam =
// int32[4] {bitmap width, bitmap height, visible width, visible height}. The map view window
// draws its overlays onto the memory DC; the answer is ignored.
#ifndef WM_MAPDRAWMAINHDC
#define WM_MAPDRAWMAINHDC 1536
#endif

// One memory device context of a view.
struct _MemHDCMap {
    HDC hdc;
    HBITMAP hBitmap;
    float left, top, right, bottom;  // view rectangle at its last drawing
    int32_t width, height;           // bitmap, pixels
    int32_t visWidth, visHeight;     // visible part at its last drawing
};
#ifndef _WIN64
static_assert(sizeof(_MemHDCMap) == 40, "memory picture record of a view");
#endif

// One row of the layer-kind name table.
struct _NameLayer {
    int32_t kind;
    char name[32];  // code page 1251, zero-terminated
};
static_assert(sizeof(_NameLayer) == 36, "layer-kind name record");

// What the pixel conversions use: the view as it was at the last drawing. Before the first
// drawing `set` is 0 and the pixel conversions refuse.
struct MapPixelParam {
    int32_t set;
    int32_t width, height;      // view size in pixels (the visible part)
    float xmin0, ymin0;         // view rectangle's lower corner, map units
    float xmax0, ymax0;
    float unitsX, unitsY;       // map units per pixel
    float cosA, sinA;           // rotation of the view
    int32_t centreX, centreY;   // rotation centre, pixels
};

class MegaMap {
public:
    // The style file is looked for in the folder of the given module's file (0 = the program).
    explicit MegaMap(HINSTANCE module = 0);
    virtual ~MegaMap();
    MegaMap(const MegaMap&) = delete;
    MegaMap& operator=(const MegaMap&) = delete;

    // --- Binding -------------------------------------------------------------------------------
    // file null: unloads (-1). The file already loaded: 100, nothing changes. Otherwise 0 when
    // loaded, 14 when the layer set cannot be made, else the loader's code (1 bad or short
    // file, -666 out of memory); a failed load leaves the view without a map.
    // Why the last LoadMap refused its file (a fixed text in code page 1251), null otherwise.
    const char* LoadFault() const { return m_LoadFault; }
    int LoadMap(const char* file, HWND progress);
    // Binds the window; a non-null area replaces the window's client rectangle as the view's
    // area. Then rebuilds the memory pictures. False only when the area cannot be kept.
    bool SetWindow(HWND window, const RECT* area);
    // Rebuilds the memory pictures at the size of the view's area (nothing without main layers
    // or window; a zero-sized area leaves none) and fits the scale to it.
    void CahgeMapHdcMem();
    HWND GetWindow() const { return hWnd; }

    // --- View ----------------------------------------------------------------------------------
    float GetScale() const { return Scale; }
    // 0 is ignored; the scale stays within [minimum scale, whole map fits the picture].
    void SetScale(float scale);
    // Centres the view on (x, y) keeping its size, then moves it back inside the map.
    void SetCenter(float x, float y);
    // Moves the view inside the map; along a side where the view is the larger, the map stands
    // in its middle.
    void KeepInMap();
    void ShowAll();
    // Zooms to (dragged downwards) or out of (upwards) a window rectangle; drag start first.
    void ZoomRect(int x1, int y1, int x2, int y2);
    // (right - left) / picture width / grid width * 256000 / level divisor: 256 with the whole
    // map across 1000 pixels and divisor 1. 0 without main layers or picture.
    float GetLevel() const;
    // The shell sets the divisor from its map detail setting; values <= 0 are refused.
    void SetLevelDivisor(float divisor);
    float GetLevelDivisor() const { return LevelDivisor; }
    // The view rectangle corners in map units.
    void GetViewRect(float* left, float* top, float* right, float* bottom) const;
    // The corners (left, top) and (right, bottom) in degrees, latitude first: the first pair at
    // the bottom of the view, as the plug-ins draw them. A view wider than the map reaches past
    // its edges. Zeros and false without main layers.
    bool GetViewCornersInGeo(float out[4]) const;

    // 1 and 9 give those records of MapHdcMem (1: the clean picture kept while the zoom
    // rectangle is dragged; 9: the last full drawing, the background of timer frames); every
    // other index gives the view's own record (the picture shown in the window).
    _MemHDCMap* GetMapHdcMem(int index);
    // 1: the additional layers; anything else: the main layers. Either may be null.
    MapLayers* GetMapLayers(int set) const { return set == 1 ? DopLayer : MapLayer; }

    // --- Conversions ---------------------------------------------------------------------------
    // Degrees to grid units: out[0] = x, out[1] = y. False without main layers, with a null
    // buffer or outside the map's corners (bounds included).
    bool GeoInMap(float out[2], float latitude, float longitude) const;
    bool GeoInMap(float* x, float* y, float latitude, float longitude) const;
    // -1 without main layers; 1 outside the map (the point becomes 0xFFFF, 0xFFFF); 0 with the
    // point truncated to 16 bits.
    int GeoInMapPoint(SPOINT* out, float latitude, float longitude) const;
    int GeoInMapPoint(uint32_t* packed, float latitude, float longitude) const;
    // Grid units to degrees: out[0] = latitude, out[1] = longitude. False without main layers
    // or with a null buffer.
    bool MapInGeo(float out[2], float x, float y) const;
    bool MapInGeo(float x, float y, float* latitude, float* longitude) const;
    // The same for a packed point (x low, y high 16 bits).
    bool MapPointInGeo(float out[2], uint32_t packed) const;
    // Degrees to the window pixel of the last drawing; false outside the map or without layers.
    bool GeoInScreen(int out[2], float latitude, float longitude) const;
    bool GeoInScreen(POINT* out, float latitude, float longitude) const;
    // Window pixel to degrees: out[0] = latitude, out[1] = longitude; false when the pixel
    // cannot be converted (no layers, nothing drawn yet). Remembers the map point it converted.
    bool ScreenInGeo(float out[2], int px, int py);
    bool ScreenInGeo(float* latitude, float* longitude, int px, int py);
    // The map point of the last successful ScreenInGeo; false when there was none.
    bool GetLastMapPoint(float* x, float* y) const;
    // Pixel <-> packed map point through the last drawing's parameters; false before any.
    bool ScreenInMapPoint(SPOINT* out, int px, int py) const;
    bool MapPointInScreen(int out[2], const SPOINT* point) const;
    // Float map point <-> pixel (with the view's rotation).
    bool MapInPixel(float x, float y, int out[2]) const;
    bool PixelInMap(int px, int py, float out[2]) const;

    // --- Objects and layers (set 1 = additional layers, else main) -----------------------------
    // The object under a pixel, the additional layers searched first; refuses while busy.
    bool FindObjectInPoint(int px, int py, uint16_t* layer, uint16_t* object, int skip,
                           int* set);
    _Lay* GetLayer(unsigned index, int set) const;
    int GetLayerCount(int set) const;
    _MapObj* GetObject(unsigned layer, unsigned index, int set) const;
    _MapObj* GetDopObject(unsigned layer, unsigned index) const { return GetObject(layer, index, 1); }
    // Layers drawn marked (mode 2) go back to being drawn with their style (mode 1).
    void ResetLayerMarks(int set);
    bool SetVidelenObject(unsigned layer, unsigned index, int set);
    // Empties the highlight list of the set; the set, or null when absent.
    MapLayers* ClearVidelenObject(int set);
    void ClearEditObject(int set);
    // Editing of a layer set (set 1: the additional layers, made on first need). Results as
    // MapLayers' own: the index or -1; ReMakeGroopObj and DeleteObject 1 done, 0 not.
    int32_t AddLayer(const _Lay* description, int set);
    int32_t AddObjectInLayer(unsigned layer, const _MapObj* description, int set);
    int32_t ReMakeGroopObj(unsigned layer, int set);
    int32_t DeleteObject(unsigned layer, unsigned object, int set);
    MapLayers* EditSet(int set, bool make);
    // Deletes the additional layers with everything built in them.
    void DeleteDopMapLayer();

    // --- Dictionary of the main layers ---------------------------------------------------------
    // Number of words found by the prefix search (0 without a map). The text may be rewritten
    // to the dictionary's spelling when exactly one word is found.
    uint16_t SerchNach(char* text);
    _Slov* GetFoundWord(unsigned n) const;
    _Slov* GetWord(unsigned number) const;
    _Slov* FindWord(const char* text) const;

    // --- Drawing -------------------------------------------------------------------------------
    // Full redraw into the own picture, copy to record 9, presentation. Refused (false) without
    // window, layers or picture, while the view is busy, or while any view is being redrawn
    // (a redraw asked for from inside another one's presentation).
    //
    // A redraw of this view asked for while another view is being redrawn is remembered and
    // done when that drawing ends (the call still answers false).
    bool ReDraw();
    // Replaces the drawer's style set from a style file; the number of patterns read.
    int SetFileRes(const char* fileName);
    // Draws the layers into the record's DC at the current view (null: the own record).
    bool DrawMapInMem(_MemHDCMap* record);
    // Lets the window draw its overlays onto the own picture (WM_MAPDRAWMAINHDC), then copies
    // the picture into the window.
    void DrawMemHDCInMainHDC();
    // Presents one part of the picture again without drawing the layers: the part is restored
    // from the finished map picture (record 9), the window draws its overlays clipped to it and
    // the part is copied into the window. False (nothing done) without a window, pictures or
    // the finished copy, while busy or while a view is being redrawn.
    bool PresentRect(const RECT& part);
    void CopyMemHdc(HDC target);
    bool PaintRect(HDC target, int left, int top, int right, int bottom);
    // One step of the main window's 40 ms timer: the highlighted objects pulse. Returns the
    // number of layer sets whose highlights were drawn (0 while busy).
    int Play(int unused);

    // --- Fields --------------------------------------------------------------------------------
    HINSTANCE hInst;
    DrawMapLayers* MapDraw;  // owned; null only when memory ran out
    int32_t KolNameLayer;    // 51
    _NameLayer* NameLayer;   // kind -> name
    MapLayers* MapLayer;     // main layers; null before a map is loaded
    float MinScale;          // 0.045 map units per pixel
    const char* m_LoadFault = nullptr;
    float LevelDivisor;      // 1 after construction; the map detail setting
    uint8_t Busy;            // an object search runs: redraw and timer step refuse
    int32_t VisWidth;        // pixels of the view: the whole picture (the map may be narrower)
    int32_t VisHeight;
    MapLayers* DopLayer;     // additional layers; null until first needed
    int32_t KolMapHdcMem;    // 10
    _MemHDCMap* MapHdcMem;   // only records 1 and 9 get a DC
    float Scale;
    float Left, Top, Right, Bottom;  // view rectangle, map units
    float RotCos, RotSin;            // 1 and 0; nothing changes them
    _MemHDCMap MemHdc;       // the own picture, shown in the window
    HWND hWnd;               // not owned; null until SetWindow
    RECT* m_recthWnd;        // owned; when set, the view's area instead of the client rectangle
    // The main layers are shared with another view of the same file (the collection decides
    // which view deletes them; LoadMap then forgets them instead of deleting them).
    uint8_t SharedLayer;
    MapPixelParam Pix;       // pixel conversions: the view at the last drawing
    char StyleFile[MAX_PATH];  // the style file the drawing will read

    // The layer-kind name table, row order.
    static const _NameLayer kNameLayers[51];

private:
    void FreeMemHdc();
    void SetPixelParam(const _MemHDCMap* record);
    // Paints the parts of the record's picture that lie beyond the map's edges.
    void FillBeyondMap(const _MemHDCMap* record);
    void SetUpDrawer(MapLayers* set, HDC dc, const _MemHDCMap* record, uint8_t level);
    bool ReDrawOne();

    // The last map point ScreenInGeo converted, two floats in one atomic word.
    std::atomic<uint64_t> m_LastPoint;
};

// Free helpers of the conversions, shared with the collection's address search.
// Degrees of a map's corners (radians in MapInfo) and the inside test, bounds included.
bool MapContainsGeo(const MapInfo& info, float latitude, float longitude);
// The value rounded to single precision (what a float variable holds in every build).
float RoundToFloat(float v);
