// The drawer of one map view: paints the layers of a layer set into a device context with the
// layer styles of the map set and the pattern brushes of the style file, and converts between
// map units and the view's pixels. Line labels are drawn along their lines at once; point and
// area labels are stacked and written after all layers (DrText).
//
// The drawing runs on the view's thread. One drawing of a layer set at a time: the layer set's
// busy byte and the drawer's drawing flag are taken by scoped guards, released on every path; a
// guard that cannot be had within its wait bound refuses the drawing instead of waiting for
// ever (a re-entry on the same thread could never be waited out).
#pragma once

#include <windows.h>
#include <stdint.h>

#include "bitandbru.h"
#include "drtext.h"
#include "maplayers.h"
#include "matfunf.h"
#include "matfunl.h"
#include "vectorpicture.h"

// Takes a busy byte for the life of the guard. Polls every 10 ms up to `waitMs`; `held` says
// whether it was had.
class BusyGuard {
public:
    BusyGuard(uint8_t* flag, DWORD waitMs);
    ~BusyGuard();
    BusyGuard(const BusyGuard&) = delete;
    BusyGuard& operator=(const BusyGuard&) = delete;
    bool held;

private:
    uint8_t* m_Flag;
};

class DrawMapLayers {
public:
    static const int kPointBuffer = 10000;
    typedef DWORD (*ClockFn)();

    DrawMapLayers();
    virtual ~DrawMapLayers();
    DrawMapLayers(const DrawMapLayers&) = delete;
    DrawMapLayers& operator=(const DrawMapLayers&) = delete;

    // The view stores Dc, Width/Height, the view rectangle, MapW/MapH and Cos/Sin first.
    void SetParam(MapLayers* layers, uint8_t level, int centreX, int centreY, float unitsX,
                  float unitsY);
    void SetViewRect();
    // False when nothing was drawn (no layer set, or the guards could not be had).
    bool DrawLayers();
    bool DrawSelectedOnly();
    int SetFileRes(const char* fileName);
    void SetParamGDI(const uint8_t* block);

    // Conversions with the view of the last set-up.
    POINT MapPointInPixel(uint32_t packed) const;
    POINT MapInPixel(float x, float y) const;
    POINT PackedInPixel(uint16_t x, uint16_t y) const;
    bool PixelInMap(int px, int py, float* x, float* y) const;
    bool PixelInPacked(int px, int py, uint16_t* x, uint16_t* y) const;
    void RotatePoints(POINT* points, int count) const;
    static void RotatePoint(POINT* p, int cx, int cy, float c, float s);
    static int RegionCode(uint32_t packed, float xmin, float ymin, float xmax, float ymax);

    // Per object.
    void DrawObject(uint8_t type, uint32_t layer, uint32_t index);
    void DrawPointObject(const _MapObj* obj);
    void DrawAreaObject(const _MapObj* obj);
    void DrawLineObject(const _MapObj* obj);
    void DrawShape(POINT* points, int count, const char* text, int kind);
    void DrawSelected();
    // The object's label as the map dictionary spells it; false when it has none.
    bool LabelText(const _MapObj* obj, char* buffer, int size, bool area) const;

    // Replaces the highlight pen and brush (the drawer owns them from now on).
    void SetHighlight(HPEN pen, HBRUSH brush);

    MatFunF Mf;
    DrText Txt;
    // View parameters.
    HDC Dc;
    int32_t Width, Height;
    float Xmin, Ymin, Xmax, Ymax;     // culling rectangle after SetViewRect
    float MapW, MapH;
    uint8_t Level;
    float Xmin0, Ymin0, Xmax0, Ymax0; // the view rectangle; every pixel conversion uses it
    float UnitsX, UnitsY;
    float Cos, Sin;
    int32_t CentreX, CentreY;
    float TinyX, TinyY;               // 7 pixels in map units
    float StepX, StepY;               // 2 pixels in map units
    BitAndBru* Bru;
    HPEN HighlightPen;
    HBRUSH HighlightBrush;
    DWORD TimeLimit;                  // ms, 10000
    uint8_t Drawing;
    MapLayers* Layers;
    uint8_t Marks[65536];
    POINT Pts[kPointBuffer];
    HPEN DashPen;
    int32_t PenKind, BrushKind, TextFlag;
    uint16_t PointKind;
    uint8_t SmallAsPoint;
    int32_t Pattern;
    HGDIOBJ DisplacedBrush;
    HBRUSH VertexBrush;
    uint32_t Shapes;
    HPEN CurrentPen;
    // What the interpreter made and selected; deleted when replaced and at the end.
    HPEN MadePen;
    HBRUSH MadeBrush;
    // The clock of the time limit (tests give a fake one).
    ClockFn Clock;
    // The last drawing ran out of time.
    uint8_t TimedOut;
    // How long the guards wait for a busy layer set or drawer.
    DWORD GuardWaitMs;
    VectorPicture Car;
    // 0: styles draw no labels (the benchmark's figure without them).
    uint8_t Labels;

private:
    bool Far(uint32_t a, uint32_t b, float sx, float sy, bool strictY) const;
    void SelectPen(HPEN pen);
    void SelectBrush(HBRUSH brush);
    void RestoreDisplaced();
    void DrawLayersGuarded();
    void DrawPointSymbols(POINT* points, int count, const char* text);
    MatFunL Ml;
};
