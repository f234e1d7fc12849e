/*
 * Two bars that hold child bars in movable bands: KReBar does its own layout, painting and
 * dragging, while ReBarMain wraps the system rebar control and adjusts some of its messages.
 * KReBar's records hold no rectangles: a band's place is worked out from its child window, so
 * moving the child moves the band. A drag runs from OnLButtonDown through OnMouseMove to
 * MoveChild, which snaps to a row, pushes neighbours aside, fits the bar's height and saves the
 * positions. SetIniFile must come before Create to affect the restored position, and bands can be
 * added only after Create.
 */
#include "krebar.h"

#include "framecommon.h"

#include "DebugLog.h"
#include "kownerpaint.h"
#include "ZorbHelpers.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

// OnInsertBand copies the caller's REBARBANDINFOA into KReBarBandInfo as raw bytes, so the fields
// must lie at the same offsets. These checks stop the build if they drift apart.
static_assert(offsetof(KReBarBandInfo, hwndChild) == offsetof(REBARBANDINFOA, hwndChild),
              "kept band information follows the system layout");
static_assert(offsetof(KReBarBandInfo, lParam) == offsetof(REBARBANDINFOA, lParam),
              "kept band information follows the system layout");
static_assert(offsetof(KReBarBandInfo, cxHeader) == offsetof(REBARBANDINFOA, cxHeader),
              "kept band information follows the system layout");

static const char kSection[] = "ReBarMain";

// Fill of the band strips and their outline, and the grip lines of the handles.
static COLORREF BandColour() { return ShiftColor(GetStyleColor(15), 10); }
static const COLORREF kGripColour = RGB(0xA0, 0xA0, 0xA0);

// A band holding a dialog bar at the end of `rebar`, captioned with the dialog's text; with
// RBBIM_LPARAM in `extraMask` the band also keeps `data`.
static void InsertDialogBand(HWND rebar, HWND child, SIZE size, UINT extraMask, LPARAM data)
{
    // Room for 128 characters and the terminator; GetWindowTextA cuts a longer caption. Without a
    // child the band gets an empty caption.
    char text[129];
    text[0] = 0;
    if (child)
        GetWindowTextA(child, text, sizeof text);
    REBARBANDINFOA rb;
    memset(&rb, 0, sizeof rb);
    // The size of the structure up to cxHeader. The system control refuses sizes its version does
    // not know, and KReBar uses the value to bound its copy.
    rb.cbSize = REBARBANDINFOA_V6_SIZE;
    rb.fMask = RBBIM_STYLE | RBBIM_COLORS | RBBIM_TEXT | RBBIM_CHILD | RBBIM_CHILDSIZE |
               RBBIM_SIZE | RBBIM_BACKGROUND | extraMask;
    rb.fStyle = RBBS_CHILDEDGE | RBBS_FIXEDBMP;
    rb.clrFore = GetSysColor(COLOR_BTNTEXT);
    rb.clrBack = GetSysColor(COLOR_BTNFACE);
    rb.lpText = text;
    rb.cch = (UINT)strlen(text);
    rb.hwndChild = child;
    rb.cxMinChild = size.cx;
    rb.cyMinChild = size.cy;
    rb.cx = size.cx;
    rb.lParam = data;
    // An index of -1 appends the band. rb.lpText points to the local buffer, so the receiver has
    // to copy the text before SendMessageA returns.
    SendMessageA(rebar, RB_INSERTBANDA, (WPARAM)-1, (LPARAM)&rb);
}

KReBar::KReBar() : dragCursor(nullptr), dragging(0), dragBand(nullptr), grabOffset(0)
{
    m_szIniFile[0] = 0;
    bands.Init(sizeof(KReBarBand), 1, 1);
    // A shared system cursor: it is never destroyed.
    dragCursor = LoadCursor(nullptr, IDC_SIZEALL);
}

KReBar::~KReBar()
{
    bands.Free();
    dragCursor = nullptr;
}

void KReBar::SetIniFile(const char* path)
{
    // Cleared first, so a null path brings back the default file name.
    m_szIniFile[0] = 0;
    if (path) {
        strncpy(m_szIniFile, path, sizeof m_szIniFile - 1);
        // strncpy writes no terminator when the path fills the buffer.
        m_szIniFile[sizeof m_szIniFile - 1] = 0;
    }
}

// Gives the path set by SetIniFile, else one built from the string resource and m_hInst. The copy
// is not bounded, so `path` must have room for all of m_szIniFile; the callers here pass MAX_PATH
// characters.
void KReBar::GetNameFileIni(char* path)
{
    if (m_szIniFile[0]) {
        strcpy(path, m_szIniFile);
        return;
    }
    char name[64];
    ZorbLoadString(KREBAR_STR_INI, name, sizeof name);
    GetIniPath(path, m_hInst, name);
}

int KReBar::Create(HINSTANCE instance, HWND parent)
{
    // Drag state and records of an earlier window are dropped, so the same object can be created
    // again.
    dragging = 0;
    dragBand = nullptr;
    grabOffset = 0;
    bands.DeleteAllStruct();

    // Needed before GetNameFileIni, which uses it to build the default path.
    m_hInst = instance;
    char path[MAX_PATH];
    GetNameFileIni(path);
    RECT rect;
    KReBarPos pos;
    // The read fails when the key is absent or its size or checksum does not match. An empty
    // stored rectangle is refused as well, and the default place is used instead.
    if (GetPrivateProfileStructA(kSection, "main", &pos, sizeof pos, path) &&
        pos.rect.right > pos.rect.left && pos.rect.bottom > pos.rect.top) {
        // Stored in screen coordinates; the window is a child, so its rectangle is the parent's.
        rect = pos.rect;
        // The rectangle is mapped as two points, its top left and bottom right corners.
        if (parent)
            MapWindowPoints(HWND_DESKTOP, parent, (POINT*)&rect, 2);
    } else {
        SetRect(&rect, 0, 0, 0, 0);
        if (parent)
            GetClientRect(parent, &rect);
        // The default is a strip across the top of the parent's client area, KREBAR_GROW high.
        rect.bottom = rect.top + KREBAR_GROW;
    }
    return KWnd::Create(instance, parent, WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, rect, 0, 0);
}

void KReBar::AddDlgBar(HWND child, SIZE size, LPARAM data)
{
    if (!m_hWnd)
        return;
    // The message comes back through WndProc to OnInsertBand, the same way a band sent by other
    // code would arrive.
    InsertDialogBand(m_hWnd, child, size, RBBIM_LPARAM, data);
}

KReBarBand* KReBar::FindBand(HWND child)
{
    // Bands without a child also hold a null handle; this test keeps a null argument from matching
    // one of them.
    if (!child)
        return nullptr;
    for (unsigned long i = 0; i < bands.GetCount(); i++) {
        KReBarBand* b = GetBand(i);
        if (b && b->info.hwndChild == child)
            return b;
    }
    return nullptr;
}

// The child's present rectangle in this bar's client coordinates. It is read from the window at
// each call, so results taken before a MoveWindow are out of date after it.
RECT KReBar::GetPosChild(KReBarBand* band)
{
    RECT r = {0, 0, 0, 0};
    if (!band || !band->info.hwndChild || !m_hWnd)
        return r;
    GetWindowRect(band->info.hwndChild, &r);
    MapWindowPoints(HWND_DESKTOP, m_hWnd, (POINT*)&r, 2);
    return r;
}

// The frame around the child: the handle at its left, KREBAR_RIGHT at its right and KREBAR_VPAD
// above and below. A band without a child gives the frame around an empty rectangle at 0,0, not an
// empty rectangle, so callers that need a real place test hwndChild first.
RECT KReBar::GetPosBand(KReBarBand* band)
{
    RECT c = GetPosChild(band);
    RECT r = {c.left - KREBAR_HANDLE, c.top - KREBAR_VPAD, c.right + KREBAR_RIGHT,
              c.bottom + KREBAR_VPAD};
    return r;
}

// The part of the band that can be grabbed: the strip left of the child, ending 24 below the
// child's top whatever the child's height.
RECT KReBar::GetPosRamMove(KReBarBand* band)
{
    RECT c = GetPosChild(band);
    RECT r = {c.left - KREBAR_HANDLE, c.top - KREBAR_VPAD, c.left, c.top + 24};
    return r;
}

void KReBar::OnInsertBand(REBARBANDINFOA* info)
{
    if (!info)
        return;
    KReBarBand rec;
    memset(&rec, 0, sizeof rec);
    // Callers may hand an older, shorter structure: copy no more than it holds.
    size_t n = info->cbSize < sizeof rec.info ? info->cbSize : sizeof rec.info;
    memcpy(&rec.info, info, n);
    // From here on cbSize is no longer a size: VerChilds uses it as a mark for bands being placed,
    // and it must be 0 at all other times.
    rec.info.cbSize = 0;
    // The text is taken only when the mask announces it and the copied part reaches past the start
    // of lpText.
    if ((rec.info.fMask & RBBIM_TEXT) && n > offsetof(KReBarBandInfo, lpText) && info->lpText) {
        strncpy(rec.name, info->lpText, sizeof rec.name - 1);
        rec.name[sizeof rec.name - 1] = 0;
    }
    rec.info.lpText = nullptr;  // the caller's buffer does not outlive the call

    int x = KREBAR_HANDLE, y = KREBAR_FIRST_TOP;
    if (bands.GetCount() > 0) {
        // Measured before the new record is added, while the last record is still the previous
        // band. The new band goes to the right of the last one in the list, which need not be the
        // rightmost on screen.
        RECT last = GetPosChild(GetBand(bands.GetCount() - 1));
        x = last.right + KREBAR_HANDLE;
    }
    if (!bands.AddStruct(&rec))
        return;
    // A band without a child stays in the list and is counted, but there is nothing to place or
    // draw.
    HWND child = rec.info.hwndChild;
    if (!child)
        return;
    SetWindowLongPtrA(child, GWL_STYLE, GetWindowLongPtrA(child, GWL_STYLE) | WS_CLIPCHILDREN);

    if (rec.name[0]) {
        char path[MAX_PATH];
        GetNameFileIni(path);
        KReBarPos pos;
        // A saved place replaces only the corner; the width still comes from cxMinChild and the
        // height from KREBAR_CHILD_H.
        if (GetPrivateProfileStructA(kSection, rec.name, &pos, sizeof pos, path)) {
            x = pos.rect.left;
            y = pos.rect.top;
        }
    }
    // MoveWindow takes coordinates of the child's parent, so the child must already have this bar
    // as its parent for the band geometry to hold.
    MoveWindow(child, x, y, (int)rec.info.cxMinChild, KREBAR_CHILD_H, TRUE);
    DrawBandFrame(FindBand(child));
    ShowWindow(child, SW_SHOWNORMAL);
}

// Takes one record out and closes the gap towards its new index. With A B C D, from 0 to 2 gives B
// C A D, and from 2 to 0 gives C A B D. Equal indexes change nothing and still return 1; an index
// past the end returns 0. The order matters to OnInsertBand, which places a new band after the
// last record.
LRESULT KReBar::MoveBandRecord(unsigned long from, unsigned long to)
{
    unsigned long n = bands.GetCount();
    if (from >= n || to >= n)
        return 0;
    // The records keep their places on screen; only the order of the list changes.
    KReBarBand moved = *GetBand(from);
    // Added to an unsigned index, -1 wraps round to the index before; the loop ends exactly at
    // `to`, so it never steps below 0.
    int step = to > from ? 1 : -1;
    for (unsigned long i = from; i != to; i += step)
        *GetBand(i) = *GetBand(i + step);
    *GetBand(to) = moved;
    return 1;
}

void KReBar::SavePos()
{
    if (!m_hWnd)
        return;
    char path[MAX_PATH];
    GetNameFileIni(path);
    KReBarPos pos;
    // The bar is stored in screen coordinates and the bands in the bar's client coordinates, as
    // Create and OnInsertBand expect when they read them back.
    GetWindowRect(m_hWnd, &pos.rect);
    pos.flags = (GetWindowLongPtrA(m_hWnd, GWL_STYLE) & WS_VISIBLE) ? 1 : 0;
    WritePrivateProfileStructA(kSection, "main", &pos, sizeof pos, path);
    for (unsigned long i = 0; i < bands.GetCount(); i++) {
        KReBarBand* b = GetBand(i);
        // A band without a name has no key to be kept under.
        if (!b || !b->name[0] || !b->info.hwndChild)
            continue;
        pos.rect = GetPosChild(b);
        pos.flags = (GetWindowLongPtrA(b->info.hwndChild, GWL_STYLE) & WS_VISIBLE) ? 1 : 0;
        // The caption is the key, so captions must differ from one another and from "main" for
        // each place to be kept.
        WritePrivateProfileStructA(kSection, b->name, &pos, sizeof pos, path);
    }
}

LRESULT KReBar::WndProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_COMMAND: {
        // Commands from the band children arrive here as their parent and are handed on to the
        // bar's own parent.
        HWND parent = GetParent(m_hWnd);
        return parent ? SendMessageA(parent, WM_COMMAND, wParam, lParam) : 0;
    }
    case RB_INSERTBANDA:
        OnInsertBand((REBARBANDINFOA*)lParam);
        return 1;
    case RB_GETBANDCOUNT:
        return (LRESULT)bands.GetCount();
    case RB_MOVEBAND:
        return MoveBandRecord((unsigned long)wParam, (unsigned long)lParam);
    case WM_ERASEBKGND:
        // Everything is painted from the memory picture.
        return 1;
    }
    return KWnd::WndProc(message, wParam, lParam);
}

// Draws what surrounds the child: the handle's background, then the outline, then the grip lines
// on top. The child paints itself.
void KReBar::DrawOnePlaneChild(HDC dc, KReBarBand* band)
{
    if (!dc || !band || !band->info.hwndChild)
        return;
    RECT r = GetPosBand(band);
    RECT c = GetPosChild(band);
    COLORREF colour = BandColour();
    if (!FillBkGrFromFile(dc, r.left + 1, r.top + 1, r.left + KREBAR_HANDLE, r.bottom - 1,
                          "tlbarbk.bmp")) {
        HBRUSH brush = DbgCreateSolidBrush(colour, DBGPOS);
        RECT strip = {r.left + 1, r.top + 1, r.left + KREBAR_HANDLE, r.bottom - 1};
        FillRect(dc, &strip, brush);
        DbgDeleteObject(brush, DBGPOS);
    }
    HPEN pen = DbgCreatePen(PS_SOLID, 1, colour, DBGPOS);
    HGDIOBJ old = SelectObject(dc, pen);
    // Three corners are cut by one pixel; the top left one is square. The last point repeats the
    // first because Polyline does not close the figure.
    POINT outline[9] = {{r.left + 1, r.top + 1},    {r.right - 5, r.top + 1},
                        {r.right - 4, r.top + 2},   {r.right - 4, r.bottom - 3},
                        {r.right - 5, r.bottom - 2}, {r.left + 1, r.bottom - 2},
                        {r.left, r.bottom - 3},     {r.left, r.top + 1},
                        {r.left + 1, r.top + 1}};
    Polyline(dc, outline, 9);
    SelectObject(dc, old);
    DbgDeleteObject(pen, DBGPOS);

    HPEN grip = DbgCreatePen(PS_SOLID, 1, kGripColour, DBGPOS);
    old = SelectObject(dc, grip);
    // Nine short lines, from 2 to 18 below the child's top, inside the 24 high handle. LineTo
    // leaves out its end point, so each is 4 pixels long.
    for (int y = c.top + 2; y < c.top + 20; y += 2) {
        MoveToEx(dc, c.left - 8, y, nullptr);
        LineTo(dc, c.left - 4, y);
    }
    SelectObject(dc, old);
    DbgDeleteObject(grip, DBGPOS);
}

// Builds the picture of the whole client area: background first, then the frames in list order. On
// success the caller owns both the DC and the bitmap; the kpaint functions used below release
// them. On failure it returns null and *bitmap stays null.
HDC KReBar::DrawInMem(HBITMAP* bitmap)
{
    if (bitmap)
        *bitmap = nullptr;
    if (!m_hWnd || !bitmap)
        return nullptr;
    RECT cl;
    GetClientRect(m_hWnd, &cl);
    int w = cl.right > 0 ? cl.right : 1, h = cl.bottom > 0 ? cl.bottom : 1;
    HBITMAP bmp = nullptr;
    HDC mem = kpaint::MakeWindowMem(m_hWnd, w, h, bmp);
    if (!mem)
        return nullptr;
    if (!FillBkGrFromFileStretch(mem, 0, 0, w, h, "mmenubk.bmp")) {
        RECT all = {0, 0, w, h};
        FillRect(mem, &all, GetSysColorBrush(COLOR_BTNFACE));
    }
    for (unsigned long i = 0; i < bands.GetCount(); i++)
        DrawOnePlaneChild(mem, GetBand(i));
    *bitmap = bmp;
    return mem;
}

void KReBar::OnPaint()
{
    kpaint::PaintThroughMem(m_hWnd, [this](HBITMAP& bmp) { return DrawInMem(&bmp); });
}

// Paints the whole bar at once, with the frames where the children are at the moment of the call.
// The bar's WS_CLIPCHILDREN style keeps the copy off the children themselves.
void KReBar::EraceRamMove()
{
    if (!m_hWnd)
        return;
    kpaint::RedrawThroughMem(m_hWnd, [this](HBITMAP& bmp) { return DrawInMem(&bmp); });
}

void KReBar::DrawBandFrame(KReBarBand* band)
{
    if (!band || !m_hWnd)
        return;
    HDC dc = DbgGetDC(m_hWnd, DBGPOS);
    DrawOnePlaneChild(dc, band);
    DbgReleaseDC(m_hWnd, dc, DBGPOS);
}

// Counts the other bands in the same row, those whose frame has the same top or the same bottom; 0
// means the band is alone.
int KReBar::VerOnlyInRiad(KReBarBand* band)
{
    if (!band)
        return 0;
    RECT r = GetPosBand(band);
    int n = 0;
    for (unsigned long i = 0; i < bands.GetCount(); i++) {
        KReBarBand* b = GetBand(i);
        if (!b || b == band)
            continue;
        RECT o = GetPosBand(b);
        if (o.top == r.top || o.bottom == r.bottom)
            n++;
    }
    return n;
}

// Makes room for `child` at x, y by pushing the band it would overlap to the right, which may push
// the next one in turn. Each call deals with one neighbour and moves it only after the nested call
// has succeeded, so the moves run from the far end back and a refusal moves nothing. Returns 0
// when a band would not fit or `child` is not in the list. `child` itself is left for the caller
// to move.
int KReBar::VerChilds(HWND child, int x, int y, int width, int height)
{
    KReBarBand* band = FindBand(child);
    if (!band)
        return 0;
    // Marks this band as being placed, so nested calls pass over it rather than push it again.
    // Each return below must clear the mark, or later searches would ignore the band.
    band->info.cbSize = 1;
    RECT cl;
    GetClientRect(m_hWnd, &cl);
    RECT area = {x - KREBAR_HANDLE, y - KREBAR_VPAD, x + width + KREBAR_RIGHT,
                 y + height + KREBAR_VPAD};
    for (unsigned long i = 0; i < bands.GetCount(); i++) {
        KReBarBand* b = GetBand(i);
        if (!b || b->info.cbSize || !b->info.hwndChild)
            continue;
        RECT r = GetPosBand(b);
        RECT inter;
        // Only a band whose child has exactly the same top, does not end left of x and overlaps
        // the new frame is in the way.
        if (r.top != y - KREBAR_VPAD || r.right < x || !IntersectRect(&inter, &r, &area))
            continue;
        RECT c = GetPosChild(b);
        int bw = c.right - c.left, bh = c.bottom - c.top;
        int nx = x + width + 14;
        // With x 20, width 100 and a neighbour 80 wide, the neighbour goes to 134 and is refused
        // if the bar is narrower than 212. The nested call then asks for room at that new place.
        if (bw + x + width + 12 > cl.right || !VerChilds(b->info.hwndChild, nx, c.top, bw, bh)) {
            band->info.cbSize = 0;
            return 0;
        }
        EraceRamMove();
        MoveWindow(b->info.hwndChild, nx, c.top, bw, bh, TRUE);
        DrawBandFrame(b);
        band->info.cbSize = 0;
        return 1;
    }
    band->info.cbSize = 0;
    return 1;
}

void KReBar::MoveChild(HWND child, int x, int y, int width, int height)
{
    KReBarBand* band = FindBand(child);
    if (!band)
        return;
    RECT cl;
    GetClientRect(m_hWnd, &cl);
    int top = KREBAR_FIRST_TOP;
    // Snaps to the lowest row that starts at or above y. The limit lies KREBAR_GROW past the
    // bottom, so a new row can be opened there; a y above the first row gives the first row.
    for (int t = KREBAR_FIRST_TOP; t < cl.bottom + KREBAR_GROW; t += KREBAR_ROW)
        if (t <= y)
            top = t;
    RECT target = {x - KREBAR_HANDLE, top, x + width + KREBAR_RIGHT, top + height};
    for (unsigned long i = 0; i < bands.GetCount(); i++) {
        KReBarBand* b = GetBand(i);
        if (!b || b == band || !b->info.hwndChild)
            continue;
        RECT r = GetPosBand(b);
        RECT inter;
        if (!IntersectRect(&inter, &r, &target))
            continue;
        // The overlap begins at the moved band's left edge, so that edge lies within b.
        if (inter.left == target.left && (inter.right == r.right || inter.right == target.right)) {
            // Dropped on the band: it takes that band's place only from over its handle.
            RECT handle = GetPosRamMove(b);
            RECT d = GetPosChild(b);
            POINT p = {x - KREBAR_HANDLE, top};
            // VerChilds stands last because it moves windows: neighbours are pushed only after the
            // point and both width tests have passed.
            if (PtInRect(&handle, p) && d.left + width <= cl.right &&
                d.right + width + 10 <= cl.right && VerChilds(child, d.left, d.top, width, height)) {
                EraceRamMove();
                MoveWindow(child, d.left, d.top, width, height, TRUE);
                // The child went to d.left and not to x, so the grab point shifts by the
                // difference. With x 110 and d.left 100 the offset grows by 10, and a mouse that
                // stays still asks for 100 next time.
                grabOffset += x - d.left;
                DrawBandFrame(FindBand(child));
                DrawBandFrame(b);
                SavePos();
            }
            return;
        }
        // The moved band runs into b from the left: b is pushed aside, or the whole move is given
        // up.
        if (inter.left == r.left && (inter.right == target.right || inter.right == r.right)) {
            if (!VerChilds(child, x, top, width, height))
                return;
        }
    }
    EraceRamMove();
    MoveWindow(child, x, top, width, height, TRUE);
    DrawBandFrame(FindBand(child));
    // Comes after the move, because the height is measured from the children, and before SavePos,
    // so that the bar's new size is the one stored.
    VerSizePreMoveChild();
    SavePos();
}

// Sets the bar's height to the lowest frame bottom, so emptied rows at the end vanish. The parent
// is told only when the height really changes.
void KReBar::VerSizePreMoveChild()
{
    if (!m_hWnd)
        return;
    int bottom = 0;
    for (unsigned long i = 0; i < bands.GetCount(); i++) {
        KReBarBand* b = GetBand(i);
        if (!b || !b->info.hwndChild)
            continue;
        RECT r = GetPosBand(b);
        if (r.bottom > bottom)
            bottom = r.bottom;
    }
    RECT w;
    GetWindowRect(m_hWnd, &w);
    if (bottom == w.bottom - w.top)
        return;
    SetWindowPos(m_hWnd, nullptr, 0, 0, w.right - w.left, bottom,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    ReSizeMainWnd();
}

void KReBar::ReSizeMainWnd()
{
    HWND parent = m_hWnd ? GetParent(m_hWnd) : nullptr;
    if (!parent)
        return;
    RECT cl;
    GetClientRect(parent, &cl);
    // The parent's size has not changed; the message makes it lay out its children again, and
    // KREBAR_SIZE_NOTICE in wParam lets it tell this from a real resize.
    SendMessageA(parent, WM_SIZE, KREBAR_SIZE_NOTICE, MAKELPARAM(cl.right, cl.bottom));
}

// Zero captures the mouse for this bar; any other value releases it, but only if this bar holds
// the capture.
void KReBar::EnableAnotheChildMainWnd(int release)
{
    if (!release)
        SetCapture(m_hWnd);
    else if (GetCapture() == m_hWnd)
        ReleaseCapture();
}

// Windows drops a leave request once it has sent WM_MOUSELEAVE, so this is called again on each
// mouse move that does not end a drag.
void KReBar::TrackLeave()
{
    TRACKMOUSEEVENT tme;
    memset(&tme, 0, sizeof tme);
    tme.cbSize = sizeof tme;
    tme.dwFlags = TME_LEAVE;
    tme.hwndTrack = m_hWnd;
    TrackMouseEvent(&tme);
}

void KReBar::EndDrag()
{
    // Bit 0 means a drag is running. dragBand keeps its old value, which is looked at only while
    // the bit is set.
    dragging &= ~1;
    SetCursor(LoadCursor(nullptr, IDC_ARROW));
    EnableAnotheChildMainWnd(1);
}

void KReBar::OnLButtonDown(int, POINT point)
{
    for (unsigned long i = 0; i < bands.GetCount(); i++) {
        KReBarBand* b = GetBand(i);
        if (!b || !b->info.hwndChild)
            continue;
        RECT handle = GetPosRamMove(b);
        if (!PtInRect(&handle, point))
            continue;
        SetCursor(dragCursor);
        dragging |= 1;
        // The window is kept, not the record: RB_MOVEBAND can shift records in the list, so each
        // mouse move looks the band up again.
        dragBand = b->info.hwndChild;
        TrackLeave();
        grabOffset = point.x - handle.left;
        EnableAnotheChildMainWnd(0);
        return;
    }
}

void KReBar::OnMouseMove(int keys, POINT point)
{
    // The button came up elsewhere, or Shift, Ctrl or another button is down too: the test wants
    // the left button alone.
    if ((dragging & 1) && keys != MK_LBUTTON) {
        EndDrag();
        return;
    }
    TrackLeave();
    if (!(dragging & 1)) {
        for (unsigned long i = 0; i < bands.GetCount(); i++) {
            RECT handle = GetPosRamMove(GetBand(i));
            if (PtInRect(&handle, point)) {
                SetCursor(dragCursor);
                break;
            }
        }
        return;
    }
    KReBarBand* band = FindBand(dragBand);
    if (!band) {
        EndDrag();
        return;
    }
    RECT c = GetPosChild(band);
    RECT r = GetPosBand(band);
    int y = point.y;
    // Near the child's top the band keeps its row. Below the child it goes to the next row, unless
    // it is alone in its own; above, it goes one row up, not past the first. For a child at 30, y
    // from 31 to 55 counts as 30. Other values go as they are to MoveChild, which snaps them.
    if (y > c.top && y < c.top + 26)
        y = c.top;
    else if (y > c.bottom + 2)
        y = VerOnlyInRiad(band) > 0 ? r.bottom + 3 : c.top;
    else if (y < c.top - 2) {
        y = r.top - KREBAR_ROW;
        if (y < KREBAR_FIRST_TOP)
            y = KREBAR_FIRST_TOP;
    }
    // Keeps the handle under the mouse as it was grabbed: pressed 4 into the handle and now at
    // 204, the handle starts at 200 and the child KREBAR_HANDLE further right.
    int x = point.x - grabOffset + KREBAR_HANDLE;
    if (x < KREBAR_HANDLE)
        x = KREBAR_HANDLE;
    SetCursor(dragCursor);
    MoveChild(dragBand, x, y, c.right - c.left, c.bottom - c.top);
}

void KReBar::OnLButtonUp(int, POINT point)
{
    // Nothing is stored here, since MoveChild has already saved each completed step.
    dragging &= ~1;
    EnableAnotheChildMainWnd(1);
    for (unsigned long i = 0; i < bands.GetCount(); i++) {
        RECT handle = GetPosRamMove(GetBand(i));
        if (PtInRect(&handle, point)) {
            SetCursor(dragCursor);
            break;
        }
    }
}

void KReBar::OnMouseLeave()
{
    if (!(dragging & 1)) {
        EnableAnotheChildMainWnd(1);
        return;
    }
    POINT p;
    GetCursorPos(&p);
    RECT w;
    GetWindowRect(m_hWnd, &w);
    KReBarBand* band = FindBand(dragBand);
    if (band && p.y >= w.bottom) {
        // Out through the bottom: one row more, but only for a band that has company in its
        // row (a band alone in its row would leave an empty row behind).
        if (VerOnlyInRiad(band) > 0) {
            // The drag goes on after this, so the next mouse move can drop the band into the added
            // space; MoveChild then fits the height to the bands again.
            SetWindowPos(m_hWnd, nullptr, 0, 0, w.right - w.left, w.bottom - w.top + KREBAR_GROW,
                         SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
            ReSizeMainWnd();
        }
        return;
    }
    // Leaving by another side, or with the band gone from the list, ends the drag.
    EndDrag();
}

// ---------------------------------------------------------------------------------------------
// ReBarMain

// A left press not yet followed by a mouse move: shared by every ReBarMain of the process.
static int s_leftPressed = 0;

ReBarMain::ReBarMain() {}

ReBarMain::~ReBarMain() {}

int ReBarMain::Create(HINSTANCE instance, HWND parent)
{
    // Registers the rebar and toolbar classes; without it creating the control below could fail.
    INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_COOL_CLASSES | ICC_BAR_CLASSES};
    InitCommonControlsEx(&icc);
    RECT rect = {0, 0, 400, 275};
    KWndCtrl::Create(instance, parent,
                     WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | RBS_AUTOSIZE |
                         CCS_NODIVIDER,
                     rect, REBARCLASSNAMEA);
    if (!m_hWnd)
        return 0;
    REBARINFO info;
    memset(&info, 0, sizeof info);
    info.cbSize = sizeof info;
    return SendMessageA(m_hWnd, RB_SETBARINFO, 0, (LPARAM)&info) ? 1 : 0;
}

void ReBarMain::AddToolBar(HWND toolbar)
{
    if (!m_hWnd)
        return;
    REBARBANDINFOA rb;
    memset(&rb, 0, sizeof rb);
    rb.cbSize = REBARBANDINFOA_V6_SIZE;
    rb.fMask = RBBIM_STYLE | RBBIM_COLORS | RBBIM_CHILD | RBBIM_CHILDSIZE | RBBIM_SIZE |
               RBBIM_BACKGROUND;
    rb.fStyle = RBBS_CHILDEDGE;
    rb.clrFore = GetSysColor(COLOR_BTNTEXT);
    rb.clrBack = GetSysColor(COLOR_BTNFACE);
    rb.hwndChild = toolbar;
    SIZE max = {0, 0};
    // The toolbar is measured now, so its buttons should be in place before it is added.
    SendMessageA(toolbar, TB_GETMAXSIZE, 0, (LPARAM)&max);
    rb.cxMinChild = max.cx;
    rb.cyMinChild = HIWORD(SendMessageA(toolbar, TB_GETBUTTONSIZE, 0, 0));
    rb.cx = 0;
    SendMessageA(m_hWnd, RB_INSERTBANDA, (WPARAM)-1, (LPARAM)&rb);
}

void ReBarMain::AddDlgBar(HWND dialog, SIZE size)
{
    if (!m_hWnd)
        return;
    InsertDialogBand(m_hWnd, dialog, size, 0, 0);
}

// Writes the band count, the client rectangle and one rectangle per band under its index, "0", "1"
// and so on. Without a window it stores a count of 0 and an empty rectangle.
void ReBarMain::SavePosition(char* iniFile)
{
    if (!iniFile)
        return;
    unsigned long count = m_hWnd ? (unsigned long)SendMessageA(m_hWnd, RB_GETBANDCOUNT, 0, 0) : 0;
    WritePrivateProfileStructA(kSection, "count", &count, sizeof count, iniFile);
    RECT r = {0, 0, 0, 0};
    if (m_hWnd)
        GetClientRect(m_hWnd, &r);
    WritePrivateProfileStructA(kSection, "mainrect", &r, sizeof r, iniFile);
    for (unsigned long i = 0; i < count; i++) {
        char key[16];
        snprintf(key, sizeof key, "%lu", i);
        SetRect(&r, 0, 0, 0, 0);
        SendMessageA(m_hWnd, RB_GETRECT, i, (LPARAM)&r);
        WritePrivateProfileStructA(kSection, key, &r, sizeof r, iniFile);
    }
}

void ReBarMain::LoadPosition(char*) {}

LRESULT ReBarMain::OnNotify(int, NMHDR* header)
{
    if (!header || header->code != (UINT)NM_CUSTOMDRAW ||
        !IsClassName(header->hwndFrom, "ToolbarWindow32"))
        return 0;
    NMTBCUSTOMDRAW* cd = (NMTBCUSTOMDRAW*)header;
    switch (cd->nmcd.dwDrawStage) {
    case CDDS_PREPAINT:
        // The toolbar draws itself first and reports again when done, so the separators go on top
        // of its own picture.
        return CDRF_NOTIFYPOSTPAINT;
    case CDDS_POSTPAINT:
        DrawSeparators(header->hwndFrom, cd->nmcd.hdc);
        return 0;
    default:
        return CDRF_SKIPDEFAULT;
    }
}

// After a toolbar in the rebar has painted: each separator a grey line down its middle.
void ReBarMain::DrawSeparators(HWND tb, HDC dc)
{
    int n = (int)SendMessageA(tb, TB_BUTTONCOUNT, 0, 0);
    HPEN pen = DbgCreatePen(PS_SOLID, 1, RGB(0xAA, 0xAA, 0xAA), DBGPOS);
    HGDIOBJ old = SelectObject(dc, pen);
    for (int i = 0; i < n; i++) {
        TBBUTTON b;
        memset(&b, 0, sizeof b);
        if (!SendMessageA(tb, TB_GETBUTTON, i, (LPARAM)&b) || !(b.fsStyle & BTNS_SEP))
            continue;
        RECT r;
        if (!SendMessageA(tb, TB_GETITEMRECT, i, (LPARAM)&r))
            continue;
        // Covers whatever the toolbar drew for the separator before the line is put on it. For a
        // rectangle from 40 to 48 the line stands at 44.
        FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
        int mid = (r.left + r.right) / 2;
        MoveToEx(dc, mid, r.top + 2, nullptr);
        LineTo(dc, mid, r.bottom - 2);
    }
    SelectObject(dc, old);
    DbgDeleteObject(pen, DBGPOS);
}

LRESULT ReBarMain::WndProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_NOTIFY: {
        LRESULT r = OnNotify((int)wParam, (NMHDR*)lParam);
        // A zero result means the notification was not answered here, so it goes on to the base
        // class.
        if (r)
            return r;
        break;
    }
    case WM_LBUTTONDOWN:
        // Only noted; the press still reaches the control, which needs it to start moving a band.
        s_leftPressed = 1;
        break;
    case WM_MOUSEMOVE:
        s_leftPressed = 0;
        break;
    case WM_LBUTTONUP:
        // A click without movement would let the system rebar act on it (minimise or maximise
        // a band); it gets a right-button release instead.
        if (s_leftPressed) {
            s_leftPressed = 0;
            return KWndCtrl::WndProc(WM_RBUTTONUP, wParam, lParam);
        }
        break;
    case WM_LBUTTONDBLCLK:
        // Swallowed, so the control does not resize the band on a double click.
        return 1;
    }
    return KWndCtrl::WndProc(message, wParam, lParam);
}
