/*
 * Paints the vehicle icon from a fixed table of eleven polygons. The constructor copies the table
 * into Parts and makes a brush for each polygon and one shared outline pen; the destructor deletes
 * them. SetColor, SetRotation and SetScale only change state that the next Draw reads, so the
 * caller has to repaint afterwards. Draw scales, turns and shifts each point, in that order, and
 * puts the device context's former brush and pen back.
 */
#include "vectorpicture.h"

#include <cstring>

#include "DebugLog.h"
#include "matfunf.h"

namespace {
struct PartDef {
    int32_t colour;
    int count;
    int xy[16];
};
// Table order is painting order: later polygons cover earlier ones, so the body must stay first,
// and SetColor relies on entry 0 being the body. Colours are COLORREF values with red in the low
// byte.
const PartDef kParts[11] = {
    {0x0000FF, 8, {-6, -20, 5, -20, 9, -16, 9, 17, 7, 19, -8, 19, -10, 17, -10, -16}},
    {0x000000, 4, {-12, -16, -10, -16, -10, -8, -12, -8}},
    {0x000000, 4, {9, -16, 11, -16, 11, -8, 9, -8}},
    {0x000000, 4, {9, 8, 11, 8, 11, 16, 9, 16}},
    {0x000000, 4, {-12, 8, -10, 8, -10, 16, -12, 16}},
    {0xC8C800, 6, {-8, -8, -7, -10, 6, -10, 7, -8, 5, -6, -6, -6}},
    {0xC8C800, 4, {-8, -7, -6, -5, -6, 2, -8, 2}},
    {0xC8C800, 4, {-6, 3, -6, 11, -8, 13, -8, 3}},
    {0xC8C800, 4, {-6, 12, 5, 12, 7, 14, -8, 14}},
    {0xC8C800, 4, {7, 13, 5, 11, 5, 3, 7, 3}},
    {0xC8C800, 4, {7, 2, 5, 2, 5, -5, 7, -7}},
};
}  // namespace

VectorPicture::VectorPicture()
    : Width(24), Height(40), Cos(1.0f), Sin(0.0f), Divisor(1.0f), KolParts(11), Pen(nullptr) {
    memset(Parts, 0, sizeof(Parts));
    for (int i = 0; i < 11; ++i) {
        Part& p = Parts[i];
        p.count = kParts[i].count;
        for (int k = 0; k < p.count; ++k) {
            p.pt[k].x = kParts[i].xy[2 * k];
            p.pt[k].y = kParts[i].xy[2 * k + 1];
        }
        p.colour = kParts[i].colour;
        p.filled = 1;
        p.brush = DbgCreateSolidBrush((COLORREF)p.colour, DBGPOS);
    }
    Pen = DbgCreatePen(PS_SOLID, 1, 0x323232, DBGPOS);
}

VectorPicture::~VectorPicture() {
    for (int i = 0; i < 11; ++i)
        if (Parts[i].brush) DbgDeleteObject(Parts[i].brush, DBGPOS);
    if (Pen) DbgDeleteObject(Pen, DBGPOS);
}

void VectorPicture::SetColor(COLORREF colour) {
    Part& body = Parts[0];
    // The new brush is made before the old one is deleted, so a failed creation leaves the body
    // its former brush and colour.
    HBRUSH b = DbgCreateSolidBrush(colour, DBGPOS);
    if (!b) return;
    if (body.brush) DbgDeleteObject(body.brush, DBGPOS);
    body.brush = b;
    body.colour = (int32_t)colour;
}

void VectorPicture::SetRotation(float cosine, float sine) {
    Cos = cosine;
    Sin = sine;
}

void VectorPicture::SetScale(float divisor) { Divisor = divisor; }

void VectorPicture::Draw(HDC dc, int x, int y) {
    if (!dc) return;
    // A divisor of 0 has no picture size; such a picture is not drawn rather than divided by 0.
    if (!(Divisor != 0.0f)) return;
    HGDIOBJ oldBrush = SelectObject(dc, Parts[0].brush ? (HGDIOBJ)Parts[0].brush
                                                       : GetStockObject(NULL_BRUSH));
    HGDIOBJ oldPen = SelectObject(dc, Pen ? (HGDIOBJ)Pen : GetStockObject(BLACK_PEN));
    MatFunF mf;
    POINT pts[20];
    for (int i = 0; i < KolParts && i < 11; ++i) {
        const Part& p = Parts[i];
        int n = p.count < 20 ? p.count : 20;
        for (int k = 0; k < n; ++k) {
            // The cast drops the fraction before the turn: with Divisor 2 the point (5, -20)
            // becomes (2, -10), is then turned about the centre and moved to (x, y).
            int32_t px = (int32_t)((float)p.pt[k].x / Divisor);
            int32_t py = (int32_t)((float)p.pt[k].y / Divisor);
            mf.RotatePoint(&px, &py, 0, 0, Cos, Sin);
            pts[k].x = px + x;
            pts[k].y = py + y;
        }
        if (p.brush) SelectObject(dc, p.brush);
        if (p.filled == 1 && n >= 3) Polygon(dc, pts, n);
    }
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
}
