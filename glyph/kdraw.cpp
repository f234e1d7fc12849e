/*
 * Draws lines, anti-aliased lines and filled polygons into the picture of the base class, then
 * wraps the context in free functions modelled on GDI. Objects from the creation functions begin
 * with an int type code (1 font, 2 brush, 4 pen), which selection and deletion read to choose
 * their action. Selecting a brush or pen also copies its colour into the context, and drawing
 * reads that copy, not the object. Polygons, filled rectangles and ellipses end in FillPolygon,
 * which hands each run of pixels to Span for clipping and blending. Objects and edge tables are
 * made with NEW_MAS and go back through DEL_MAS.
 */
#include "kdraw.h"

#include "drawttf.h"
#include "ReserveMemory.h"

#include <cmath>
#include <cstdio>
#include <cstring>

KDraw::KDraw()
{
    m_BkMode = 0;
}

KDraw::~KDraw()
{
    DEL_MAS(m_IEDG);
    DEL_MAS(m_INOM);
    DEL_MAS(m_IYREB);
    DEL_MAS(m_RXREB);
    DEL_MAS(m_RPRIR);
    DEL_MAS(m_RYSL);
    DEL_MAS(m_RowX);
}

// The edge tables take 1.5 MB; they are made on the first fill, so that the many short-lived
// contexts that never fill a polygon do not pay for them.
bool KDraw::EnsureTables()
{
    // The tables are used from index 1, so the extra slot keeps index kMaxVertices in range.
    const int n = kMaxVertices + 1;
    // Each table is tested separately, so after a failed allocation the next fill asks only for
    // those still missing.
    if (!m_IEDG)
        NEW_MAS(m_IEDG, int, n);
    if (!m_INOM)
        NEW_MAS(m_INOM, int, n);
    if (!m_IYREB)
        NEW_MAS(m_IYREB, int, n);
    if (!m_RXREB)
        NEW_MAS(m_RXREB, float, n);
    if (!m_RPRIR)
        NEW_MAS(m_RPRIR, float, n);
    if (!m_RYSL)
        NEW_MAS(m_RYSL, float, n);
    if (!m_RowX)
        NEW_MAS(m_RowX, int, n);
    return m_IEDG && m_INOM && m_IYREB && m_RXREB && m_RPRIR && m_RYSL && m_RowX;
}

// Integer stepping along the longer axis, with d deciding when the shorter one moves. Both end
// pixels are written, and a zero-length line still writes one. From (0,0) to (4,2), d starts at 0
// and the pixels are (0,0), (1,0), (2,1), (3,1), (4,2).
void KDraw::LineWith(int x1, int y1, int x2, int y2, COLORREF c)
{
    int dx = x2 > x1 ? x2 - x1 : x1 - x2;
    int dy = y2 > y1 ? y2 - y1 : y1 - y2;
    int sx = x2 < x1 ? -1 : 1, sy = y2 < y1 ? -1 : 1;
    int x = x1, y = y1;
    if (dx < dy) {
        int d = 2 * dx - dy;
        for (int i = 0; i <= dy; ++i) {
            PutPixel(x, y, c);
            if (d > 0) {
                x += sx;
                d += 2 * dx - 2 * dy;
            } else {
                d += 2 * dx;
            }
            y += sy;
        }
    } else {
        int d = 2 * dy - dx;
        for (int i = 0; i <= dx; ++i) {
            PutPixel(x, y, c);
            if (d > 0) {
                y += sy;
                d += 2 * dy - 2 * dx;
            } else {
                d += 2 * dy;
            }
            x += sx;
        }
    }
}

void KDraw::Line(int x1, int y1, int x2, int y2)
{
    LineWith(x1, y1, x2, y2, m_PenColour);
}

void KDraw::LineText(int x1, int y1, int x2, int y2)
{
    LineWith(x1, y1, x2, y2, m_TextColour);
}

void KDraw::LineAA(int x1, int y1, int x2, int y2)
{
    SetPixelPen(x1, y1);
    int dx = x2 - x1, dy = y2 - y1;
    int adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
    // With equal end points the first branch below would divide by adx = 0.
    if (adx == 0 && ady == 0)
        return;
    // Weight 1 gives black and 0 gives white; 0.75 becomes (int)(0.25 * 255) = 63. The pen pixel
    // call takes its colour from m_PenColour, so the grey is stored there first.
    auto grey = [&](int x, int y, float w) {
        int v = (int)((1.0f - w) * 255.0f);
        m_PenColour = RGB(v, v, v);
        SetPixelPen(x, y);
    };
    if (adx >= ady) {
        float slope = (float)dy / (float)adx;
        int sx = dx < 0 ? -1 : 1;
        for (int i = 1; i <= adx; ++i) {
            float fy = y1 + slope * i;
            // floorf keeps frac between 0 and 1 left of or above the picture: -0.25 gives -1 and
            // 0.75, where a cast would give 0 and -0.25.
            int iy = (int)floorf(fy);
            float frac = fy - iy;
            grey(x1 + sx * i, iy, 1.0f - frac);
            grey(x1 + sx * i, iy + 1, frac);
        }
    } else {
        float slope = (float)dx / (float)ady;
        int sy = dy < 0 ? -1 : 1;
        for (int i = 1; i <= ady; ++i) {
            float fx = x1 + slope * i;
            int ix = (int)floorf(fx);
            float frac = fx - ix;
            grey(ix, y1 + sy * i, 1.0f - frac);
            grey(ix + 1, y1 + sy * i, frac);
        }
    }
}

// The line stays open unless the caller repeats the first point. The result is 0 after drawing,
// and n itself when there was nothing to draw.
int KDraw::Polyline(const POINT* pts, int n)
{
    if (!pts || n < 2)
        return n;
    for (int i = 0; i + 1 < n; ++i)
        Line(pts[i].x, pts[i].y, pts[i + 1].x, pts[i + 1].y);
    return 0;
}

// Column x2 is excluded. The result counts pixels after clipping, so a run wholly outside the
// picture gives 0.
int KDraw::Span(int y, int x1, int x2)
{
    if (x1 >= x2 || y < 0 || y >= GetHeight())
        return 0;
    if (x1 < 0)
        x1 = 0;
    if (x2 > GetWidth())
        x2 = GetWidth();
    int written = 0;
    for (int x = x1; x < x2; ++x) {
        if (m_Opacity >= 1.0f) {
            PutPixel(x, y, m_BrushColour);
        } else {
            COLORREF p = GetPixel(x, y);
            // Opacity below 0 counts as 0. At 0.5, brush value 200 over picture value 100 gives
            // 150.
            float a = m_Opacity < 0 ? 0 : m_Opacity;
            PutPixel(x, y,
                     RGB((int)(a * GetRValue(m_BrushColour) + (1 - a) * GetRValue(p)),
                         (int)(a * GetGValue(m_BrushColour) + (1 - a) * GetGValue(p)),
                         (int)(a * GetBValue(m_BrushColour) + (1 - a) * GetBValue(p))));
        }
        ++written;
    }
    return written;
}

// Scanline fill with an active edge table. A polygon covers the picture rows from its smallest
// vertex y up to, not including, its largest, and on each row the columns from an entering
// edge up to, not including, the leaving one: adjacent polygons share no pixel, as in GDI.
int KDraw::FillPolygon(const POINT* pts, int n)
{
    if (!pts || n < 3)
        return 0;
    if (n > kMaxVertices || !EnsureTables())
        return -1;
    // The points stay the caller's; the pointer is cleared before returning.
    m_Vertices = pts;
    m_VertexCount = n;

    // Vertices sorted by y (tables indexed from 1).
    int minX = pts[0].x, maxY = pts[0].y;
    for (int i = 1; i <= n; ++i) {
        m_IEDG[i] = pts[i - 1].y;
        m_INOM[i] = i;
        if (pts[i - 1].x < minX)
            minX = pts[i - 1].x;
        if (pts[i - 1].y > maxY)
            maxY = pts[i - 1].y;
    }
    // The y value and the vertex number are swapped together, because m_INOM is what leads from a
    // sorted position back to the point.
    for (int i = 1; i < n; ++i) {
        int best = i;
        for (int j = i + 1; j <= n; ++j)
            if (m_IEDG[j] < m_IEDG[best])
                best = j;
        if (best != i) {
            int t = m_IEDG[i];
            m_IEDG[i] = m_IEDG[best];
            m_IEDG[best] = t;
            t = m_INOM[i];
            m_INOM[i] = m_INOM[best];
            m_INOM[best] = t;
        }
    }
    // Each fill that gets this far replaces the origin stored by SetBrushOrg with the polygon's
    // smallest x and largest y.
    m_BrushOrgX = minX;
    m_BrushOrgY = maxY;

    int written = 0;
    m_ActiveCount = 0;
    int next = 1;  // next vertex in sorted order
    int yTop = m_IEDG[1], yEnd = m_IEDG[n];
    int yFirst = yTop < 0 ? 0 : yTop;
    int yStop = yEnd < GetHeight() ? yEnd : GetHeight();
    for (int y = yFirst; y < yStop; ++y) {
        // Edges whose upper end has been reached (rows above the picture are entered at once).
        while (next <= n && m_IEDG[next] <= y) {
            int v = m_INOM[next] - 1;
            for (int side = 0; side < 2; ++side) {
                // Neighbours wrap round, so the polygon closes itself. A repeated first point does
                // no harm: the zero-length edge is dropped by the test below.
                int o = side == 0 ? (v + n - 1) % n : (v + 1) % n;
                if (pts[o].y <= pts[v].y)
                    continue;  // goes up or is horizontal: entered from its other end, or no area
                // An edge is entered only from its upper vertex, hence once, so the count cannot
                // pass n and the tables cannot overflow.
                int a = ++m_ActiveCount;
                m_IYREB[a] = pts[o].y;
                m_RPRIR[a] = (float)(pts[o].x - pts[v].x) / (float)(pts[o].y - pts[v].y);
                m_RXREB[a] = (float)pts[v].x;
                m_RYSL[a] = (float)(pts[o].y - pts[v].y);
            }
            ++next;
        }
        // Edges that ended at this row leave the table.
        int kept = 0;
        // This must follow the entering step: on row 0 an edge from y = -10 to -3 is entered and
        // dropped at once. Dropping edges at their lower end also makes a vertex between two
        // descending edges count as one crossing, which keeps the pairs below intact.
        for (int a = 1; a <= m_ActiveCount; ++a) {
            if (m_IYREB[a] <= y)
                continue;
            ++kept;
            m_IYREB[kept] = m_IYREB[a];
            m_RPRIR[kept] = m_RPRIR[a];
            m_RXREB[kept] = m_RXREB[a];
            m_RYSL[kept] = m_RYSL[a];
        }
        m_ActiveCount = kept;
        int count = 0;
        for (int a = 1; a <= m_ActiveCount; ++a) {
            // The x is worked out afresh from the upper end on each row, so rounding errors do not
            // add up down a long edge. For an edge from (0,0) to (3,2), row 1 gives 1.5, which
            // rounds to column 2.
            float upper = (float)m_IYREB[a] - m_RYSL[a];
            m_RowX[count++] = (int)floorf(m_RXREB[a] + (y - upper) * m_RPRIR[a] + 0.5f);
        }
        // Table order is the order of entry, not left to right, so the crossings need sorting
        // before they can be paired.
        for (int i = 0; i + 1 < count; ++i) {
            int best = i;
            for (int j = i + 1; j < count; ++j)
                if (m_RowX[j] < m_RowX[best])
                    best = j;
            int t = m_RowX[i];
            m_RowX[i] = m_RowX[best];
            m_RowX[best] = t;
        }
        // Even-odd rule: crossings 2, 5, 9, 12 fill columns 2 to 4 and 9 to 11, leaving the gap as
        // a hole.
        for (int i = 0; i + 1 < count; i += 2)
            if (m_RowX[i] < m_RowX[i + 1])
                written += Span(y, m_RowX[i], m_RowX[i + 1]);
    }
    m_Vertices = nullptr;
    m_VertexCount = 0;
    m_ActiveCount = 0;
    return written;
}

void KDraw::SetBrushOrg(int x, int y, int* oldX, int* oldY)
{
    if (oldX)
        *oldX = m_BrushOrgX;
    if (oldY)
        *oldY = m_BrushOrgY;
    m_BrushOrgX = x;
    m_BrushOrgY = y;
}

COLORREF KDraw::SetBkColor(COLORREF c)
{
    COLORREF old = m_BkColour;
    m_BkColour = c;
    return old;
}

int KDraw::SetBkMode(int mode)
{
    int old = m_BkMode;
    m_BkMode = mode;
    return old;
}

// ---------------------------------------------------------------------------------------------
// GDI emulation

MFont* MKCreateFontIndirect(const LOGFONTA* lf)
{
    if (!lf)
        return nullptr;
    MFont* mf;
    NEW_MAS(mf, MFont, 1);
    if (!mf)
        return nullptr;
    // lfOrientation is in tenths of a degree and 57.29578 is degrees per radian: 900 becomes 90
    // degrees, so cosA is about 0 and sinA about 1.
    double angle = lf->lfOrientation / 10.0 / 57.29578;
    mf->type = 1;
    mf->cosA = (float)cos(angle);
    mf->sinA = (float)sin(angle);
    mf->width = lf->lfWidth;
    mf->height = lf->lfHeight;
    char face[LF_FACESIZE];
    lstrcpynA(face, lf->lfFaceName, LF_FACESIZE);
    // The name is resolved once, here; with no text engine the font gets face 0.
    mf->face = g_DrawTTF ? g_DrawTTF->FindFace(face) : 0;
    return mf;
}

MBrush* KCreateSolidBrush(COLORREF colour)
{
    MBrush* br;
    NEW_MAS(br, MBrush, 1);
    if (!br)
        return nullptr;
    // KDeleteObj tests the image pointer, so it must start out null and not as leftover memory.
    memset(br, 0, sizeof *br);
    br->type = 2;
    br->colour = colour;
    return br;
}

KPen* KCreatePen(int style, int width, COLORREF colour)
{
    KPen* pen;
    NEW_MAS(pen, KPen, 1);
    if (!pen)
        return nullptr;
    pen->type = 4;
    pen->style = style;
    pen->width = width;
    pen->colour = colour;
    return pen;
}

// Null counts as success, so the result of KSelectObject can be passed straight in even when
// nothing was selected before. An object must be selected out of its context first, since the
// context keeps only the pointer.
bool KDeleteObj(void* handle)
{
    if (!handle)
        return true;
    int type = *(int*)handle;
    switch (type) {
    case 1:
    case 3:
    case 4:
        DEL_MAS(handle);
        return true;
    case 2: {
        MBrush* del = (MBrush*)handle;
        // The brush owns its image, which has to go first because its pointer is stored in the
        // brush.
        if (del->image)
            DEL_MAS(del->image);
        DEL_MAS(del);
        return true;
    }
    default:
        return false;
    }
}

// Returns the object selected before, which the caller then has to delete or select again. Null
// means either that there was none or that the handle was refused.
void* KSelectObject(KDraw* dc, void* handle)
{
    if (!dc || !handle)
        return nullptr;
    void* old = nullptr;
    switch (*(int*)handle) {
    case 1:
        old = dc->m_Font;
        dc->m_Font = (MFont*)handle;
        break;
    case 2:
        old = dc->m_Brush;
        dc->m_Brush = (MBrush*)handle;
        // The colour is copied now; changing the brush object later has no effect until it is
        // selected again.
        dc->SetBrushColour(((MBrush*)handle)->colour);
        break;
    case 4:
        old = dc->m_Pen;
        dc->m_Pen = (KPen*)handle;
        dc->SetPenColour(((KPen*)handle)->colour);
        break;
    default:
        return nullptr;
    }
    return old;
}

COLORREF KSetTextColor(KDraw* dc, COLORREF c)
{
    if (!dc)
        return 0;
    COLORREF old = dc->GetTextColour();
    dc->SetTextColour(c);
    return old;
}

int KSetBkMode(KDraw* dc, int mode)
{
    return dc ? dc->SetBkMode(mode) : 0;
}

COLORREF KSetBkColor(KDraw* dc, COLORREF c)
{
    return dc ? dc->SetBkColor(c) : 0;
}

// The value is stored as given and stays until the next call; Span does the limiting. Returning
// the context allows chained calls.
KDraw* KSetAlpha(KDraw* dc, float opacity)
{
    if (!dc)
        return nullptr;
    dc->m_Opacity = opacity;
    return dc;
}

// The pixel is drawn with the pen, so c remains the pen colour for later lines.
COLORREF KSetPixel(KDraw* dc, int x, int y, COLORREF c)
{
    if (!dc)
        return c;
    dc->SetPenColour(c);
    dc->SetPixelPen(x, y);
    return c;
}

COLORREF KGetPixel(KDraw* dc, int x, int y)
{
    return dc ? dc->GetPixel(x, y) : 0;
}

bool KPolyline(KDraw* dc, const POINT* pts, int n)
{
    if (!dc || !pts)
        return false;
    dc->Polyline(pts, n);
    return true;
}

// Fewer than two points give false here, while KPolyline returns true for them.
bool KPolylineInTextColor(KDraw* dc, const POINT* pts, int n)
{
    if (!dc || !pts || n < 2)
        return false;
    for (int i = 0; i + 1 < n; ++i)
        dc->LineText(pts[i].x, pts[i].y, pts[i + 1].x, pts[i + 1].y);
    return true;
}

int KPolygon(KDraw* dc, const POINT* pts, int n)
{
    if (!dc || !pts)
        return 0;
    return dc->FillPolygon(pts, n);
}

bool KRectangle(KDraw* dc, int left, int top, int right, int bottom)
{
    if (!dc)
        return false;
    // The fifth point closes the outline. Right and bottom are drawn: (0,0,4,3) reaches column 4
    // and row 3, where KFillRect stops at column 3 and row 2.
    POINT p[5] = {{left, top}, {right, top}, {right, bottom}, {left, bottom}, {left, top}};
    dc->Polyline(p, 5);
    return true;
}

int KFillRect(KDraw* dc, const RECT* r, MBrush* brush)
{
    if (!dc || !r || !brush)
        return 0;
    // Selecting is what brings the brush colour to Span; selecting the old brush afterwards sets
    // the colour from that one again.
    void* old = KSelectObject(dc, brush);
    POINT p[4] = {{r->left, r->top}, {r->right, r->top}, {r->right, r->bottom}, {r->left, r->bottom}};
    dc->FillPolygon(p, 4);
    if (old)
        KSelectObject(dc, old);
    return 0;
}

bool KEllipse(KDraw* dc, int left, int top, int right, int bottom)
{
    if (!dc)
        return false;
    int cx = left + (right - left) / 2;
    int cy = top + (bottom - top) / 2 - 1;
    // The shape filled is a diamond with four corners: (0,0,10,10) gives (5,-1), (10,4), (5,9) and
    // (0,4).
    POINT p[4] = {{cx, top - 1}, {right, cy}, {cx, bottom - 1}, {left, cy}};
    dc->FillPolygon(p, 4);
    return true;
}

void KBitBlt(KDraw* dst, int x, int y, int width, int height, KDraw* src, int sx, int sy)
{
    if (!dst || !src || !dst->GetImage() || !src->GetImage())
        return;
    // Rows are counted in buffer order in both pictures.
    for (int r = 0; r < height; ++r) {
        int dy = y + r, syy = sy + r;
        if (dy < 0 || syy < 0 || dy >= dst->GetHeight() || syy >= src->GetHeight())
            continue;
        for (int c = 0; c < width; ++c) {
            int dx = x + c, sxx = sx + c;
            if (dx < 0 || sxx < 0 || dx >= dst->GetWidth() || sxx >= src->GetWidth())
                continue;
            // Offsets are formed only after the range checks, so a negative coordinate never
            // reaches the unsigned arithmetic. Each picture uses its own row size, as the two may
            // differ.
            unsigned long so = (unsigned long)syy * src->GetRowSize() + 3UL * sxx;
            unsigned long doff = (unsigned long)dy * dst->GetRowSize() + 3UL * dx;
            if (so + 3 > src->GetLength() || doff + 3 > dst->GetLength())
                continue;
            memcpy(dst->GetImage() + doff, src->GetImage() + so, 3);
        }
    }
}

bool KExtTextOut(KDraw* dc, int x, int y, unsigned, RECT*, const char* text, unsigned, int*)
{
    // No length is passed on, so the text must carry its own terminator.
    if (g_DrawTTF)
        g_DrawTTF->DrawText(dc, x, y, (char*)text);
    return true;
}

bool KGetTextExtentExPoint(KDraw* dc, const char* text, int length, int, int*, int*, MSIZE* size)
{
    if (size) {
        // Without a text engine the size is reported as 0 by 0.
        MSIZE s = {0, 0};
        if (g_DrawTTF)
            s = g_DrawTTF->GetSizeText(dc, text, length);
        *size = s;
    }
    return true;
}

bool KGetTextExtentPoint32(KDraw* dc, const char* text, int length, MSIZE* size)
{
    return KGetTextExtentExPoint(dc, text, length, 0, nullptr, nullptr, size);
}

unsigned long KShiftColor(COLORREF colour, int amount)
{
    auto clamp = [](int v) { return v < 0 ? 0 : v > 255 ? 255 : v; };
    int r = clamp(GetRValue(colour) + amount), g = clamp(GetGValue(colour) + amount),
        b = clamp(GetBValue(colour) + amount);
    // Red goes to the high byte and blue to the low one, the reverse of COLORREF. RGB(250,10,100)
    // shifted by 20 gives 255, 30, 120 and so 0xFF1E78.
    return (unsigned long)b | ((unsigned long)g << 8) | ((unsigned long)r << 16);
}

bool KSizeToRect(const int* size, RECT* r)
{
    if (size && r) {
        r->left = 0;
        r->top = 0;
        // Right and bottom are the last pixels inside: 300 by 120 gives 299 and 119.
        r->right = size[0] - 1;
        r->bottom = size[1] - 1;
    }
    return false;
}

int KAbs(int v)
{
    return v < 0 ? -v : v;
}

void* KThirdField(void* record)
{
    // The result is the address of the third int, 8 bytes in, not its value.
    return record ? (void*)((int*)record + 2) : nullptr;
}
