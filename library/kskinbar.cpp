/*
 * Draws a window's standard scroll bars from bitmaps and turns mouse points on them into scroll
 * actions and positions. Windows stays the owner of the bars' geometry and ranges: GetBar asks for
 * them afresh on each call, and painting, hit testing and drag calculation start from its answer,
 * so no bar state is kept here between calls. A drag runs in two steps: HitTest reports the thumb
 * and a grab offset, which the caller hands back to VerticalTarget or HorizontalTarget with each
 * new cursor position. Those only compute a target; setting the scroll position is left to the
 * caller. DrawFrame is independent of the bars and paints the window's border line.
 */
#include "kskinbar.h"

#include "DebugLog.h"
#include "ZorbHelpers.h"

#include <cmath>

namespace skinbar {

static RECT WindowOrigin(HWND hwnd)
{
    RECT w;
    GetWindowRect(hwnd, &w);
    return w;
}

// The bar is zeroed first, so after a false return it holds shown == false and empty rectangles
// rather than values from an earlier call. The thumb offsets count from the bar's outer end, so
// they include the arrow button; code that needs a track offset must subtract arrow.
bool GetBar(HWND hwnd, bool vertical, Bar& bar)
{
    bar = Bar();
    SCROLLBARINFO sbi;
    sbi.cbSize = sizeof sbi;
    if (!GetScrollBarInfo(hwnd, vertical ? OBJID_VSCROLL : OBJID_HSCROLL, &sbi))
        return false;
    // Element 0 of rgstate describes the scroll bar as a whole; the later elements describe its
    // buttons and track parts.
    if (sbi.rgstate[0] & (STATE_SYSTEM_INVISIBLE | STATE_SYSTEM_OFFSCREEN))
        return false;
    if (IsRectEmpty(&sbi.rcScrollBar))
        return false;
    RECT w = WindowOrigin(hwnd);
    bar.shown = true;
    bar.screen = sbi.rcScrollBar;
    bar.wnd = sbi.rcScrollBar;
    // Subtracting the window's top-left corner gives the coordinates a whole-window DC uses, which
    // is what Paint draws in.
    OffsetRect(&bar.wnd, -w.left, -w.top);
    bar.arrow = vertical ? GetSystemMetrics(SM_CYVSCROLL) : GetSystemMetrics(SM_CXHSCROLL);
    int len = vertical ? bar.wnd.bottom - bar.wnd.top : bar.wnd.right - bar.wnd.left;
    // A bar too short for two full buttons gives each of them half. With a length of 20 and a
    // system size of 17, arrow becomes 10, so the buttons meet without overlapping.
    if (bar.arrow * 2 > len)
        bar.arrow = len / 2;
    bar.thumbStart = sbi.xyThumbTop;
    bar.thumbEnd = sbi.xyThumbBottom;
    return true;
}

// Every skin bitmap has a plain colour to stand in for it when its file is missing: the
// custom-look grey of index 15 for buttons and corner, the darker one of index 6 for thumbs.
static void FillPlain(HDC dc, const RECT& r, COLORREF colour)
{
    HBRUSH brush = DbgCreateSolidBrush(colour, DBGPOS);
    if (brush) {
        FillRect(dc, &r, brush);
        DbgDeleteObject(brush, DBGPOS);
    }
}

static bool PtIn(const RECT& r, POINT p) { return PtInRect(&r, p) != 0; }

// Arrow buttons of a bar in window coordinates: first the up/left one, then the down/right one.
static void Buttons(const Bar& b, bool vertical, RECT& first, RECT& second)
{
    first = second = b.wnd;
    if (vertical) {
        first.bottom = b.wnd.top + b.arrow;
        second.top = b.wnd.bottom - b.arrow;
    } else {
        first.right = b.wnd.left + b.arrow;
        second.left = b.wnd.right - b.arrow;
    }
}

// Layers go on in order: track, arrow buttons, thumb, then the grip mark on the thumb. The cursor
// and mouse button are read at paint time, so a hover or press change shows only when the bar is
// painted again.
static void PaintBar(HWND hwnd, HDC mem, const Bar& b, bool vertical, int dragState)
{
    POINT cur;
    GetCursorPos(&cur);
    RECT w = WindowOrigin(hwnd);
    POINT curWnd = {cur.x - w.left, cur.y - w.top};
    bool hot = PtIn(b.screen, cur);
    // The high bit of GetAsyncKeyState tells that the button is down at this moment.
    bool pressed = (GetAsyncKeyState(VK_LBUTTON) & 0x8000) != 0;
    // Only the bar whose thumb is being dragged counts as dragging. Its arrows then stay lit even
    // when the cursor strays off the bar, and do not show as pressed.
    bool dragging = dragState == (vertical ? 2 : 1);
    const RECT& r = b.wnd;

    if (!FillBkGrFromFileStretch(mem, r.left, r.top, r.right, r.bottom,
                                 vertical ? "bkscrollv.bmp" : "bkscrollh.bmp"))
        FillPlain(mem, r, RGB(128, 128, 128));

    RECT first, second;
    Buttons(b, vertical, first, second);
    // The tables are indexed by [vertical][i]: row 0 is the horizontal bar, row 1 the vertical
    // one, and i follows the order in which Buttons returns the rectangles.
    static const char* const normal[2][2] = {{"btscrollhl.bmp", "btscrollhr.bmp"},
                                             {"btslvt.bmp", "btscrollvd.bmp"}};
    static const char* const down[2][2] = {{"btslhld.bmp", "btslhrd.bmp"},
                                           {"btslvtd.bmp", "btslvdd.bmp"}};
    static const char* const lit[2][2] = {{"btslhlf.bmp", "btslhrf.bmp"},
                                          {"btslvtf.bmp", "btslvdf.bmp"}};
    const RECT* buttons[2] = {&first, &second};
    for (int i = 0; i < 2; i++) {
        const RECT& br = *buttons[i];
        // The fallback below compares name with the table entry by pointer, which works because
        // name is always copied from one of these tables. It keeps a missing normal image from
        // being tried twice.
        const char* name = normal[vertical][i];
        if (hot || dragging)
            name = pressed && PtIn(br, curWnd) && !dragging ? down[vertical][i] : lit[vertical][i];
        // A missing state image shows the normal one; a missing normal one a plain button.
        if (!FillBkGrFromFileStretch(mem, br.left, br.top, br.right, br.bottom, name) &&
            (name == normal[vertical][i] ||
             !FillBkGrFromFileStretch(mem, br.left, br.top, br.right, br.bottom,
                                      normal[vertical][i])))
            FillPlain(mem, br, GetStyleColor(COLOR_BTNFACE));
    }

    SCROLLINFO si;
    si.cbSize = sizeof si;
    si.fMask = SIF_ALL;
    // Without a page size or a thumb extent the bar keeps just its track and arrows.
    if (!GetScrollInfo(hwnd, vertical ? SB_VERT : SB_HORZ, &si) || si.nPage == 0)
        return;
    if (b.thumbEnd <= b.thumbStart)
        return;
    int start = (vertical ? r.top : r.left) + b.thumbStart;
    int end = (vertical ? r.top : r.left) + b.thumbEnd;
    int centre = start + (end - start) / 2;
    // The grip is 8 pixels long on a thumb of 10 or more and 2 pixels on a shorter one. A thumb
    // from 40 to 70 has its centre at 55 and its grip from 51 to 59.
    int half = end - start >= 10 ? 4 : 1;
    if (vertical) {
        RECT t = {r.left, start, r.right, end};
        if (!FillBkGrFromFileHalfV(mem, r.left, start, r.right, end, "btscrollvp.bmp"))
            FillPlain(mem, t, GetStyleColor(6));
        BitBltFromFile(mem, r.left, centre - half, r.right, centre + half, "btscrollvb.bmp", 0);
    } else {
        RECT t = {start, r.top, end, r.bottom};
        if (!FillBkGrFromFileHalfH(mem, start, r.top, end, r.bottom, "btscrollhp.bmp"))
            FillPlain(mem, t, GetStyleColor(6));
        BitBltFromFile(mem, centre - half, r.top, centre + half, r.bottom, "btscrollhb.bmp", 0);
    }
}

bool Paint(HWND hwnd, HDC dc, int dragState)
{
    Bar v, h;
    bool hasV = GetBar(hwnd, true, v);
    bool hasH = GetBar(hwnd, false, h);
    if (!hasV && !hasH)
        return false;
    RECT w = WindowOrigin(hwnd);
    int cx = w.right - w.left, cy = w.bottom - w.top;
    if (cx <= 0 || cy <= 0)
        return false;
    HDC mem = DbgCreateCompatibleDC(dc, DBGPOS);
    if (!mem)
        return false;
    // The bitmap is made from dc because a new memory DC holds a monochrome bitmap, and one
    // compatible with that would lose the colours. It spans the whole window so that window
    // coordinates apply in it without shifting.
    HBITMAP bmp = DbgCreateCompatibleBitmap(dc, cx, cy, DBGPOS);
    if (!bmp) {
        DbgDeleteDC(mem, DBGPOS);
        return false;
    }
    HGDIOBJ old = SelectObject(mem, bmp);

    // The corner square between two bars sits right of and below the client area.
    RECT corner = {0, 0, 0, 0};
    if (hasV && hasH) {
        RECT c;
        GetClientRect(hwnd, &c);
        POINT br = {c.right, c.bottom};
        ClientToScreen(hwnd, &br);
        corner.left = br.x - w.left;
        corner.top = br.y - w.top;
        corner.right = corner.left + v.wnd.right - v.wnd.left;
        corner.bottom = corner.top + h.wnd.bottom - h.wnd.top;
    }
    // What a missing skin leaves must be what the window showed, so start from its pixels.
    const RECT* parts[3] = {hasV ? &v.wnd : nullptr, hasH ? &h.wnd : nullptr,
                            hasV && hasH ? &corner : nullptr};
    for (const RECT* p : parts)
        if (p)
            BitBlt(mem, p->left, p->top, p->right - p->left, p->bottom - p->top, dc, p->left,
                   p->top, SRCCOPY);

    if (hasV)
        PaintBar(hwnd, mem, v, true, dragState);
    if (hasH)
        PaintBar(hwnd, mem, h, false, dragState);
    if (hasV && hasH &&
        !FillBkGrFromFileHalfH(mem, corner.left, corner.top, corner.right, corner.bottom,
                               "dlgbkgnd.bmp"))
        FillPlain(mem, corner, GetStyleColor(COLOR_BTNFACE));

    // Only the bar and corner rectangles go back to the window; the rest of the bitmap was never
    // filled.
    for (const RECT* p : parts)
        if (p)
            BitBlt(dc, p->left, p->top, p->right - p->left, p->bottom - p->top, mem, p->left,
                   p->top, SRCCOPY);
    // GDI does not delete a bitmap that is still selected into a DC, so the old one goes back
    // first.
    SelectObject(mem, old);
    DbgDeleteObject(bmp, DBGPOS);
    DbgDeleteDC(mem, DBGPOS);
    return true;
}

// The arrows are tested before the thumb, and what remains is split into paging areas at the
// thumb's start. grab may be null and is written only on a thumb hit. With the bar's top at 100,
// thumbStart 37 and a click at y 145, grab is 8.
Part HitTest(HWND hwnd, POINT p, int* grab)
{
    Bar b;
    if (GetBar(hwnd, true, b) && PtIn(b.screen, p)) {
        const RECT& r = b.screen;
        if (p.y < r.top + b.arrow)
            return LineUp;
        if (p.y >= r.bottom - b.arrow)
            return LineDown;
        if (b.thumbEnd > b.thumbStart && p.y >= r.top + b.thumbStart && p.y < r.top + b.thumbEnd) {
            if (grab)
                *grab = p.y - b.thumbStart - r.top;
            return ThumbV;
        }
        return p.y < r.top + b.thumbStart ? PageUp : PageDown;
    }
    if (GetBar(hwnd, false, b) && PtIn(b.screen, p)) {
        const RECT& r = b.screen;
        if (p.x < r.left + b.arrow)
            return LineLeft;
        if (p.x >= r.right - b.arrow)
            return LineRight;
        if (b.thumbEnd > b.thumbStart && p.x >= r.left + b.thumbStart && p.x < r.left + b.thumbEnd) {
            if (grab)
                *grab = p.x - b.thumbStart - r.left;
            return ThumbH;
        }
        return p.x < r.left + b.thumbStart ? PageLeft : PageRight;
    }
    return None;
}

// Divides the offset by the pixels per unit. A free track of 200 over a range of 50 gives 4 pixels
// per unit, so offset 43 is 10.75: 11 with roundHalfUp, 10 without. An exact half, such as offset
// 42, stays at 10. Negative offsets give zero or negative results, which the callers limit to
// nMin.
int PositionFromOffset(int offset, int freeLen, long long range, bool roundHalfUp)
{
    // An empty range has nowhere to move the thumb to.
    if (range <= 0 || freeLen <= 0)
        return 0;
    double perUnit = (double)freeLen / (double)range;
    if (perUnit == 0)
        perUnit = 1;
    double exact = offset / perUnit;
    int pos = (int)exact;
    if (roundHalfUp && exact - pos > 0.5)
        pos++;
    return pos;
}

static int Limit(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

bool VerticalTarget(HWND hwnd, int cursorY, int grab, int* target, SCROLLINFO* si)
{
    Bar b;
    if (!GetBar(hwnd, true, b))
        return false;
    si->cbSize = sizeof *si;
    si->fMask = SIF_ALL;
    if (!GetScrollInfo(hwnd, SB_VERT, si))
        return false;
    int freeLen = (b.screen.bottom - b.screen.top) - 2 * b.arrow - (b.thumbEnd - b.thumbStart);
    // nPage is unsigned, so the arithmetic is done in 64 bits. A page larger than the range then
    // gives a negative value, which PositionFromOffset maps to 0, and the target becomes nMin.
    long long range = (long long)si->nMax - (long long)si->nPage - si->nMin;
    // Taking off the grab offset yields where the thumb's start should be, so the thumb does not
    // jump to the cursor. With top 100, arrow 17 and grab 8, a cursor at 165 gives offset 40.
    int offset = cursorY - grab - b.screen.top - b.arrow;
    *target = Limit(si->nMin + PositionFromOffset(offset, freeLen, range, true), si->nMin, si->nMax);
    return true;
}

bool HorizontalTarget(HWND hwnd, int cursorX, int grab, bool withoutThumb, int* target,
                      SCROLLINFO* si)
{
    Bar b;
    if (!GetBar(hwnd, false, b))
        return false;
    si->cbSize = sizeof *si;
    si->fMask = SIF_ALL;
    if (!GetScrollInfo(hwnd, SB_HORZ, si))
        return false;
    int freeLen = (b.screen.right - b.screen.left) - 2 * b.arrow;
    long long range = (long long)si->nMax - si->nMin;
    // Thumb length and page size must come off together to keep the scale consistent. A 200 pixel
    // track over 100 units is 2 pixels per unit; less a 40 pixel thumb and a page of 20 it is 160
    // over 80, again 2.
    if (withoutThumb) {
        freeLen -= b.thumbEnd - b.thumbStart;
        range -= si->nPage;
    }
    int offset = cursorX - grab - b.screen.left - b.arrow;
    *target = Limit(si->nMin + PositionFromOffset(offset, freeLen, range, false), si->nMin, si->nMax);
    return true;
}

// The request is used up once the leave message has been posted, so it has to be made again for
// the next visit of the mouse.
void TrackNcLeave(HWND hwnd)
{
    TRACKMOUSEEVENT tme;
    tme.cbSize = sizeof tme;
    tme.dwFlags = TME_LEAVE | TME_NONCLIENT;
    tme.hwndTrack = hwnd;
    tme.dwHoverTime = HOVER_DEFAULT;
    TrackMouseEvent(&tme);
}

void DrawFrame(HWND hwnd, HRGN region, bool dlgFrameToo)
{
    LONG style = (LONG)GetWindowLongPtrA(hwnd, GWL_STYLE);
    if (!(style & WS_BORDER) && !(dlgFrameToo && (style & WS_DLGFRAME)))
        return;
    HDC dc = GetWindowDC(hwnd);
    if (!dc)
        return;
    RECT w;
    GetWindowRect(hwnd, &w);
    // The non-client region comes in screen coordinates; 1 means the whole window.
    if (region && region != (HRGN)1) {
        // The region is copied because it must be shifted to window coordinates and the caller's
        // handle should stay unchanged. CombineRgn needs an existing destination region, hence the
        // empty one.
        HRGN clip = CreateRectRgn(0, 0, 0, 0);
        if (clip && CombineRgn(clip, region, nullptr, RGN_COPY) != ERROR) {
            OffsetRgn(clip, -w.left, -w.top);
            ExtSelectClipRgn(dc, clip, RGN_AND);
        }
        // The DC took its own copy of the clip region, so this handle can be deleted before
        // drawing.
        if (clip)
            DeleteObject(clip);
    }
    int cx = w.right - w.left, cy = w.bottom - w.top;
    int border = GetSystemMetrics(SM_CXBORDER);
    HPEN pen = DbgCreatePen(PS_SOLID, border > 0 ? border : 1,
                            ShiftColor(GetStyleColor(COLOR_BTNFACE), 10), DBGPOS);
    if (pen) {
        HGDIOBJ old = SelectObject(dc, pen);
        // LineTo leaves out its end pixel, but each line starts on the pixel the previous one
        // omitted, so all four corners are drawn. The far edges are at cx - 1 and cy - 1: a window
        // 200 wide has its last column at 199.
        MoveToEx(dc, 0, 0, nullptr);
        LineTo(dc, cx - 1, 0);
        LineTo(dc, cx - 1, cy - 1);
        LineTo(dc, 0, cy - 1);
        LineTo(dc, 0, 0);
        SelectObject(dc, old);
        DbgDeleteObject(pen, DBGPOS);
    }
    ReleaseDC(hwnd, dc);
}

}  // namespace skinbar
