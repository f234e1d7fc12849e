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

// One route (or, later, stop label) shown on the window.
struct WndMapRoute {
    uint8_t shown;           // 1 a route's line
    Marshrut* route;
    void* value;             // 0 for a route
    int16_t groupKey;        // layer of the built map object (-1: none built)
    uint16_t number;         // its object index
    void* drawing;           // the vehicle icon; null when none
    uint32_t curTime;        // current moment (packed time) of the route's cursor
    uint32_t curTime2;       // the second moment word handed with it
    int32_t curIndex;        // index of the point at the current moment, -1 when none
    uint32_t curPoint;       // packed map point of that point
};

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
    void DeleteMarshrut(Marshrut* route);
    // Makes the route the selected one and starts the highlight timer.
    void SelectMarshrut(Marshrut* route);
    // Centres the view on the route's first valid point that lies on the map, and redraws.
    void CenterMarshrut(Marshrut* route);
    // Moves the route's cursor to the moment: the point whose time is time1 becomes current and
    // the view is centred on it (none: no current point). The second word is kept with it.
    void SetCurTime(Marshrut* route, uint32_t time1, uint32_t time2);

    int GetRouteCount() const { return (int)m_nRoutes; }
    WndMapRoute* GetRoute(int index);
    WndMapRoute* FindRoute(const Marshrut* route);
    Marshrut* GetSelectedRoute() const { return m_pSelected; }

    void OnDrawMainHdc(HDC memDC, int* sizes) override;
    void OnLButtonDown(int keys, POINT point) override;
    void OnLButtonUp(int keys, POINT point) override;
    void OnMouseHover(int keys, POINT point) override;
    void OnMouseMove(int keys, POINT point) override;
    void OnRButtonDown(int keys, POINT point) override;
    void OnRButtonUp(int keys, POINT point) override;

    int32_t m_nWndKind;
    POINT m_ptRDown;         // where the right button last went down

private:
    // Offers the event to the parents; true when one took it.
    bool SendMapClick(UINT message, int keys, POINT point);

    WndMapRoute* m_Routes;
    uint32_t m_nRoutes;
    uint32_t m_nRoutesCap;
    Marshrut* m_pSelected;
};
