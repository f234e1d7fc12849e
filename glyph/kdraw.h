// A drawing context in software over the 24-bit image buffer, shaped after a GDI device
// context: its own fonts, pens and brushes, pixels, lines, polylines and filled polygons.
#pragma once

#include "filebmp.h"

struct MSIZE {
    int cx;
    int cy;
};

// Adds drawing state and polygon filling to the picture of its base class. The selected font,
// brush and pen are referred to by pointer only, and ~KDraw releases just the edge tables, so
// whoever created those objects deletes them.
class KDraw : public FileBmp {
public:
    KDraw();
    ~KDraw();

    void PixelPen(int x, int y) { SetPixelPen(x, y); }
    void PixelBrush(int x, int y) { SetPixelBrush(x, y); }
    void PixelText(int x, int y) { SetPixelText(x, y); }
    void Line(int x1, int y1, int x2, int y2);
    void LineText(int x1, int y1, int x2, int y2);
    void LineAA(int x1, int y1, int x2, int y2);
    int Polyline(const POINT* pts, int n);
    // Fills columns x1 up to, not including, x2 with the brush colour and returns the number of
    // pixels written.
    int Span(int y, int x1, int x2);
    // Pixels written, or -1 when the fill cannot run (too many vertices, no memory).
    int FillPolygon(const POINT* pts, int n);

    void SetBrushOrg(int x, int y, int* oldX, int* oldY);
    COLORREF SetBkColor(COLORREF c);
    int SetBkMode(int mode);
    void SetPenColour(COLORREF c) { m_PenColour = c; }
    void SetBrushColour(COLORREF c) { m_BrushColour = c; }
    void SetTextColour(COLORREF c) { m_TextColour = c; }

    int GetWidthDc() const { return GetWidth(); }
    int GetHeightDc() const { return GetHeight(); }
    COLORREF GetBkColor() const { return m_BkColour; }
    int GetBkMode() const { return m_BkMode; }
    COLORREF GetPenColour() const { return m_PenColour; }
    COLORREF GetTextColour() const { return m_TextColour; }
    COLORREF GetBrushColour() const { return m_BrushColour; }
    MFont* GetFont() const { return m_Font; }

    // Largest n that FillPolygon accepts; it also sets the size of the edge tables.
    static const int kMaxVertices = 65535;

private:
    bool EnsureTables();
    void LineWith(int x1, int y1, int x2, int y2, COLORREF c);

    COLORREF m_BkColour = 0;
    int m_BkMode = 0;
    // Borrowed from the caller, and set only while FillPolygon runs.
    const POINT* m_Vertices = nullptr;
    int m_VertexCount = 0;
    // Vertex y values in ascending order, from index 1.
    int* m_IEDG = nullptr;
    // For each sorted position, the vertex's number in the caller's array, counted from 1.
    int* m_INOM = nullptr;
    // For each active edge, the y of its lower end, the first row it no longer covers.
    int* m_IYREB = nullptr;
    // The x at the edge's upper end; it stays fixed while the edge is active.
    float* m_RXREB = nullptr;
    // Change in x per row.
    float* m_RPRIR = nullptr;
    // Height of the edge in rows; m_IYREB minus this gives back the upper y.
    float* m_RYSL = nullptr;
    // Entries 1 to m_ActiveCount of the four edge tables above are in use.
    int m_ActiveCount = 0;
    // Crossing columns of the current row, indexed from 0 unlike the other tables.
    int* m_RowX = nullptr;
};

// The renderer's GDI emulation.
MFont* MKCreateFontIndirect(const LOGFONTA* lf);
// Objects from the creation functions are released with KDeleteObj.
MBrush* KCreateSolidBrush(COLORREF colour);
KPen* KCreatePen(int style, int width, COLORREF colour);
bool KDeleteObj(void* handle);
void* KSelectObject(KDraw* dc, void* handle);
COLORREF KSetTextColor(KDraw* dc, COLORREF c);
int KSetBkMode(KDraw* dc, int mode);
COLORREF KSetBkColor(KDraw* dc, COLORREF c);
KDraw* KSetAlpha(KDraw* dc, float opacity);
COLORREF KSetPixel(KDraw* dc, int x, int y, COLORREF c);
COLORREF KGetPixel(KDraw* dc, int x, int y);
bool KPolyline(KDraw* dc, const POINT* pts, int n);
bool KPolylineInTextColor(KDraw* dc, const POINT* pts, int n);
int KPolygon(KDraw* dc, const POINT* pts, int n);
bool KRectangle(KDraw* dc, int left, int top, int right, int bottom);
int KFillRect(KDraw* dc, const RECT* r, MBrush* brush);
bool KEllipse(KDraw* dc, int left, int top, int right, int bottom);
void KBitBlt(KDraw* dst, int x, int y, int width, int height, KDraw* src, int sx, int sy);
bool KExtTextOut(KDraw* dc, int x, int y, unsigned options, RECT* clip, const char* text, unsigned length,
                 int* spacing);
bool KGetTextExtentExPoint(KDraw* dc, const char* text, int length, int maximum, int* fit, int* widths,
                           MSIZE* size);
bool KGetTextExtentPoint32(KDraw* dc, const char* text, int length, MSIZE* size);
unsigned long KShiftColor(COLORREF colour, int amount);
bool KSizeToRect(const int* size, RECT* r);
int KAbs(int v);
void* KThirdField(void* record);
