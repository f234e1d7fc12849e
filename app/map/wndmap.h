// The map view windows. KWndMap shows one MegaMap and lets the user move about in it: drag with
// the left button to pan, drag a rectangle with the right button to zoom in (downwards) or out
// (upwards), turn the wheel to zoom. It paints from the map's memory picture and draws the zoom
// rectangle over it while it is dragged. WndMap, the map window of the program (one inside every
// tracking and analysis map window), adds the routes shown on the map and lets the main window
// and its plug-ins in:
//
// * Before every presentation of its picture it sends WM_MAPPREDRAW up its chain of parents
//   (each parent in turn until one answers non-zero) with wParam = the WndMap object; the main
//   window then lets every plug-in draw onto the view's memory picture (GetMegaMap()->
//   GetMapHdcMem(0)).
// * Every mouse event (move, left down, left up, right down, right up, hover) is first offered
//   up the chain as WM_MAPCLICK with wParam = a MapMouseRec. A non-zero answer means a plug-in
//   took the event: the window then neither pans, zooms nor hit-tests.
//
// The window does not own its MegaMap (the collection of loaded maps does) and forgets it when
// the window is destroyed.
#pragma once

#include <windows.h>
#include <stdint.h>

#include "flaginfo.h"
#include "kwnd.h"
#include "megamap.h"

class Marshrut;
class WndMap;

// Up the parent chain before the picture is shown: wParam = WndMap*, lParam = 0.
#ifndef WM_MAPPREDRAW
#define WM_MAPPREDRAW 6524
#endif
// Up the parent chain for a mouse event: wParam = MapMouseRec*, lParam = 0; non-zero = taken.
#ifndef WM_MAPCLICK
#define WM_MAPCLICK 6528
#endif

// The mouse record of WM_MAPCLICK. message: 512 move, 513 left down, 514 left up, 516 right
// down, 517 right up, 673 hover; keys: the mouse message's key state; x, y: client pixels.
struct MapMouseRec {
    WndMap* view;
    int32_t message;
    int32_t keys;
    int32_t x;
    int32_t y;
};
#ifndef _WIN64
static_assert(sizeof(MapMouseRec) == 20, "five 32-bit words");
#endif

// Window kinds of the map windows, set by the main window.
enum {
    kMapWndNone = -1,
    kMapWndAnalysis = 1,  // ChildWndMap
    kMapWndTracking = 3,  // CWMapCur
};

class KWndMap : public KWnd {
public:
    KWndMap();
    ~KWndMap() override;

    // Binds the map (null forgets it). With a window: hides the point-of-interest layers, titles
    // the window with the map's title, binds the map to the window, shows the whole map and
    // redraws.
    void SetMegaMap(MegaMap* map);
    MegaMap* GetMegaMap() const { return m_pMegaMap; }

    virtual void ReDraw();
    // Presentation of the map (WM_MAPDRAWMAINHDC): draws the zoom rectangle while it is dragged.
    // sizes: bitmap width, bitmap height, visible width, visible height.
    virtual void OnDrawMainHdc(HDC memDC, int* sizes);
    // The highlight timer: 10 s, then the highlights are cleared.
    virtual void StartSelectTimer();

    // The object's short name (entries 4097 and 4098, else 1); empty without a map.
    void GetObjectText(int set, int layer, int object, char* out, unsigned room);

    LRESULT WndProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    int OnCreate(CREATESTRUCTA* cs) override;
    void OnDestroy() override;
    void OnLButtonDown(int keys, POINT point) override;
    void OnLButtonUp(int keys, POINT point) override;
    void OnMouseHover(int keys, POINT point) override;
    void OnMouseLeave() override;
    void OnMouseMove(int keys, POINT point) override;
    void OnMouseWheel(int keys, int delta, POINT point) override;
    void OnPaint() override;
    void OnRButtonDown(int keys, POINT point) override;
    void OnRButtonUp(int keys, POINT point) override;
    void OnShowWindow(int shown, unsigned long status) override;
    void OnSize(int type, SIZE size) override;
    void OnTimer(UINT_PTR id, void* procedure) override;

    // Mouse modes.
    enum { kModeIdle = 0, kModeZoomRect = 1, kModePan = 3 };

    TIME_ZONE_INFORMATION m_Tz;   // turns track times into text; zero until the owner sets it
    HWND m_hToolTip;
    POINT m_ptToolTip;            // where the last hover happened
    MegaMap* m_pMegaMap;          // not owned
    POINT m_ptDragStart;
    POINT m_ptDragEnd;
    POINT* m_EliPo;               // ring of radius 9: the zoom rectangle's centre mark
    int32_t m_nKolEliPo;          // 19
    int32_t m_nMouseMode;
    POINT m_ptLastMouse;

private:
    void TrackMouse(bool hover);
};

class VectorPicture;
class Flajok;
struct Stoianka;

// One route's line or one stop's label shown on the window.
struct WndMapRoute {
    uint8_t shown;           // 1 a route's line, 2 a stop's label
    Marshrut* route;         // kind 1: the route; kind 2: the stop record (Stoianka*)
    void* value;             // kind 2: the route whose stop it is; 0 for a route
    int16_t groupKey;        // layer of the built map object in the additional layers, -1 none
    uint16_t number;         // its object index
    VectorPicture* drawing;  // the vehicle icon, owned; null when none
    uint32_t curTime;        // time of the point where the icon stands
    uint32_t curTime2;       // the second word handed with it (the graph's sample index)
    int32_t curIndex;        // index of that point in the line object, -1 when none
    uint32_t curPoint;       // packed map point of that point
    RECT flagBox[2];         // where its start and end flags were last drawn; empty: not drawn
};

// Layer kinds of the additional layers built here.
enum {
    kDopKindRoute = 10000,
    kDopKindRouteFix2 = 10001,
    kDopKindStops = 10003,
    kDopKindStartOnly = 10008,
};
// Info entries of a route's line object: times (32 bits), speeds (16 bits), two status words.
enum { kInfoTimes = 0x8100, kInfoSpeeds = 0x8101, kInfoStatus = 0x8103 };

class WndMap : public KWndMap {
public:
    WndMap();
    ~WndMap() override;

    // Window kind: -1 after construction; 3 tracking, 1 analysis (set by the main window).
    int GetWndKind() const { return m_nWndKind; }
    void SetWndKind(int kind) { m_nWndKind = kind; }

    // 1 when the route is on the window (also when it already was); 0 without a map, for a
    // null route, when none of its valid points lies on the map, or when memory runs out.
    int AddMarshrut(Marshrut* route);
    // Builds the entry's line object: 0 built (or nothing to build without main layers), 1 no
    // point on this map, 2 not a route entry or no map, 14 no room (only this object is rolled
    // back; every other route keeps its drawing).
    int MakeGraficObject(WndMapRoute* entry);
    void DeleteMarshrut(Marshrut* route);
    // Highlights the route's line, shows its stops (once its statistics are made) and starts
    // the highlight timer.
    void SelectMarshrut(Marshrut* route);
    // With a stop: highlights its label and centres on it; a stop outside the map leaves the
    // view as it is. Without one: centres on the route's first valid point on the map.
    void CenterMarshrut(Marshrut* route, const Stoianka* stop = nullptr);
    // Stop labels of a route: 1 shown (or already shown), 0 nothing to show.
    int SetStoianki(const Stoianka* stops, int count, Marshrut* route);
    // Moves the route's icon to the last point not later than time1 (the first point for a
    // time before it); a time after the last point removes the icon. The view is centred on
    // the point only when the icon would leave it; otherwise only the pixels the icon covered
    // and covers are presented again, from the finished map picture. The second word is kept
    // with it.
    void SetCurTime(Marshrut* route, uint32_t time1, uint32_t time2);

    int GetRouteCount() const { return (int)m_nRoutes; }
    WndMapRoute* GetRoute(int index);
    WndMapRoute* FindRoute(const Marshrut* route);
    WndMapRoute* FindStop(const Stoianka* stop);
    WndMapRoute* FindByKey(int16_t key, uint16_t number);
    Marshrut* GetSelectedRoute() const { return m_pSelected; }
    // The line object of a route entry, or null.
    _MapObj* GetRouteObject(const WndMapRoute* entry) const;

    // Layer descriptions made, added to the set and freed: the index, 0xFFFF when refused.
    uint16_t AddPointLayer(int32_t kind, uint32_t head, int set);
    uint16_t AddRouteLayer(MegaMap* map, int32_t kind, uint32_t head, COLORREF brush, int set,
                           uint16_t pointKind, int penStyle);

    void OnDrawMainHdc(HDC memDC, int* sizes) override;
    void DrawFlags(HDC dc, int width, int height);
    // The flags whose last place meets the clip (all of them with all), each one's place kept.
    void DrawFlagsIn(HDC dc, int width, int height, const RECT& clip, bool all = false);
    // Draws one flag; the pixels it covers, empty when it was not drawn.
    RECT DrawMegaFlag(HDC dc, int width, int height, Marshrut* route, const _MapObj* object,
                      int end, COLORREF colour);
    // The map's own picture with its overlays as a BMP or PNG file (by extension); false when
    // it cannot be written.
    bool SavePicture(const char* path);
    void OnLButtonDown(int keys, POINT point) override;
    void OnLButtonUp(int keys, POINT point) override;
    void OnMouseHover(int keys, POINT point) override;
    void OnMouseMove(int keys, POINT point) override;
    void OnRButtonDown(int keys, POINT point) override;
    void OnRButtonUp(int keys, POINT point) override;
    void OnCommand(unsigned short notifyCode, unsigned short id, HWND control) override;

    enum { kCmdSavePicture = 182 };

    int32_t m_nWndKind;
    POINT m_ptRDown;         // where the right button last went down
    // The flags library's drawing function, bound once per process; null draws our own flag.
    static PFN_DrawFlag s_DrawFlag;
    // The own flag, made at its first use; null until then.
    Flajok* m_drFlag;

private:
    // Offers the event to the parents; true when one took it.
    bool SendMapClick(UINT message, int keys, POINT point);
    bool AppendEntry(const WndMapRoute& e);
    void RemoveEntry(uint32_t index);
    void ReNumber(const WndMapRoute& removed);
    // The pixels the entry's icon covers at its current point; empty without an icon.
    RECT IconBox(const WndMapRoute& e) const;
    // Presents the part again (the map's finished picture under the overlays); a full redraw
    // when that cannot be done.
    void PresentPart(const RECT& part);
    // An emptied layer of that kind that no entry uses, or 0xFFFF.
    uint16_t FreeLayer(int32_t kind) const;

    WndMapRoute* m_Routes;
    uint32_t m_nRoutes;
    uint32_t m_nRoutesCap;
    Marshrut* m_pSelected;
};
