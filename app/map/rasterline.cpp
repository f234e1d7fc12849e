/*
 * Draws lines and filled polygons into a byte grid of W columns and R rows, stored row by row.
 * Lines and edges go through Segment, which walks with integer arithmetic and writes 1, plus 2
 * beside an edge when asked; FillPolygon draws the outline first and then writes 3 over the
 * interior. Cells are tested by InGrid or clamped before the write, so no write leaves the W * R
 * bytes.
 */
#include "rasterline.h"

namespace {

inline bool InGrid(int W, int R, int x, int y, long long* index)
{
    long long i = (long long)y * W + x;
    *index = i;
    return i >= 0 && i < (long long)W * R;
}

inline void Mark(unsigned char* grid, int W, int R, int x, int y, unsigned char v)
{
    long long i;
    if (InGrid(W, R, x, y, &i))
        grid[i] = v;
}

// The cells of one segment; steepAtEqual counts 45-degree segments as steep (one cell a row),
// crossing puts the mark 2 beside each cell of a steep segment, on the side the segment runs.
void Segment(unsigned char* grid, int W, int R, int x0, int y0, int x1, int y1, bool steepAtEqual,
             bool crossing)
{
    if (x0 == x1 && y0 == y1) {
        Mark(grid, W, R, x0, y0, 1);
        return;
    }
    // Taken before the ends are swapped, because the swap makes y grow in every case and the
    // original direction would be lost.
    int side = y1 > y0 ? 1 : -1;
    if (y1 < y0) {
        int t = x0; x0 = x1; x1 = t;
        t = y0; y0 = y1; y1 = t;
    }
    long long dx = (long long)x1 - x0, dy = (long long)y1 - y0;
    long long adx = dx < 0 ? -dx : dx;
    int s = dx >= 0 ? 1 : -1;
    bool steep = steepAtEqual ? adx <= dy : adx < dy;
    if (steep) {
        long long e = 0;
        int x = x0;
        for (int y = y0;; ++y) {
            Mark(grid, W, R, x, y, 1);
            if (crossing) {
                long long i;
                if (InGrid(W, R, x + side, y, &i) && grid[i] == 0)
                    grid[i] = 2;
            }
            if (y == y1)
                break;
            // e collects dy - adx per row and x stays only when it reaches dy, so exactly adx side
            // steps are taken and the walk ends on x1. From (0,0) to (1,3) e goes 2, then 4 less
            // 3, then 3 less 3, and the cells are (0,0), (1,1), (1,2), (1,3).
            e += dy - adx;
            if (e < dy)
                x += s;
            else
                e -= dy;
        }
    } else {
        long long e = 0;
        int y = y0;
        for (int x = x0;; x += s) {
            Mark(grid, W, R, x, y, 1);
            if (x == x1)
                break;
            e += adx - dy;
            if (e < adx)
                y += 1;
            else
                e -= adx;
        }
    }
}

inline long long FloorDiv(long long a, long long b)  // b > 0
{
    // Integer division rounds toward zero, but an edge leaning left needs the cell below: -3 / 2
    // gives -1 and has to become -2.
    long long q = a / b;
    if ((a % b) != 0 && a < 0)
        --q;
    return q;
}

}  // namespace

void SetCell(unsigned char* grid, int W, int R, int x, int y)
{
    Mark(grid, W, R, x, y, 1);
}

void GrafFun::DrawLine(unsigned char* grid, int W, int R, int x0, int y0, int x1, int y1)
{
    Segment(grid, W, R, x0, y0, x1, y1, false, false);
}

void GrafFun::DrawPolyline(unsigned char* grid, int W, int R, const POINT* points, int n)
{
    if (!points)
        return;
    // The last point is not joined to the first, and fewer than two points draw nothing.
    for (int i = 0; i + 1 < n; ++i)
        DrawLine(grid, W, R, points[i].x, points[i].y, points[i + 1].x, points[i + 1].y);
}

void GrafFun::DrawEdge(unsigned char* grid, int W, int R, int x0, int y0, int x1, int y1)
{
    Segment(grid, W, R, x0, y0, x1, y1, true, true);
}

// The outline as edges, then each row filled between the crossings of the edges with the row's
// middle line, taken in order without any buffer: the next crossing is the smallest one past the
// previous, and two crossings in one cell leave the parity as it was.
void GrafFun::FillPolygon(unsigned char* grid, int W, int R, const POINT* points, int n)
{
    if (!points || n <= 0 || W <= 0 || R <= 0)
        return;
    long minY = points[0].y, maxY = points[0].y;
    for (int i = 0; i < n; ++i) {
        const POINT& a = points[i];
        const POINT& b = points[(i + 1) % n];
        Segment(grid, W, R, a.x, a.y, b.x, b.y, true, false);
        if (a.y < minY) minY = a.y;
        if (a.y > maxY) maxY = a.y;
    }
    if (minY < 0) minY = 0;
    if (maxY > R - 1) maxY = R - 1;

    const long long kNone = 0x7FFFFFFFFFFFFFFFLL;
    for (long y = minY; y <= maxY; ++y) {
        bool inside = false;
        long long start = 0;
        long long prev = -kNone;
        for (;;) {
            long long m = kNone;
            int count = 0;
            for (int i = 0; i < n; ++i) {
                const POINT* a = &points[i];
                const POINT* b = &points[(i + 1) % n];
                if (a->y == b->y)
                    continue;
                if (a->y > b->y) {
                    const POINT* t = a; a = b; b = t;
                }
                // An edge owns its first row but not its last, so a corner between two edges that
                // both run downward counts once.
                if (y < a->y || y >= b->y)
                    continue;
                long long den = 2LL * (b->y - a->y);
                // For an edge from (0,0) to (4,2), row 1 has den 4 and num 4 * 3 = 12, so xc is 3,
                // the edge's x at height 1.5.
                long long num = ((long long)b->x - a->x) * (2LL * (y - a->y) + 1);
                long long xc = a->x + FloorDiv(num, den);
                if (xc <= prev)
                    continue;
                if (xc < m) {
                    m = xc;
                    count = 1;
                } else if (xc == m) {
                    ++count;
                }
            }
            if (m == kNone)
                break;
            // Starts as an empty span, and the clamping below keeps it empty: from becomes 0 while
            // to stays at -2.
            long long from = -1, to = -2;
            if (!inside) {
                if (count & 1) {
                    inside = true;
                    start = m;
                } else {
                    from = m; to = m + 1;
                }
            } else if (count & 1) {
                // With crossings at 2 and 6, the first opens the span and the second fills cells 2
                // to 7.
                inside = false;
                from = start; to = m + 1;
            }
            if (from < 0) from = 0;
            if (to > W - 1) to = W - 1;
            for (long long x = from; x <= to; ++x)
                grid[(long long)y * W + x] = 3;
            prev = m;
        }
    }
}
