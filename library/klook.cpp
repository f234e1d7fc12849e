/*
 * Draws a tiled scroll background, soft shadow strips beside a window and a button with two
 * arrows. A KWndShad keeps two KShade strips as separate windows next to it: it creates them in
 * OnCreate, moves them whenever it moves or changes size, shows and hides them with itself and
 * destroys them in OnDestroy. A strip answers a new size by building an alpha image in MakeImage
 * and handing it to Windows in OnSize. The arrow button records the pressed half in m_nPressed,
 * and DrawArrows reads it to shift that arrow.
 */
#include "klook.h"

#include "DebugLog.h"
#include "kownerpaint.h"
#include "ZorbHelpers.h"
#include "ZorbStyle.h"

#include <gdiplus.h>

#include <initializer_list>

// ---- KScroll ---------------------------------------------------------------------------------

HDC KScroll::DrawInMem(HBITMAP& bitmap)
{
    // On success the caller receives both the memory context and the bitmap selected into it. When
    // the result is null, so is the bitmap, and nothing is left to release.
    bitmap = nullptr;
    RECT rc;
    GetClientRect(m_hWnd, &rc);
    // A collapsed client area counts as 1 by 1, so the bitmap is not requested with a zero side.
    int cx = rc.right > 0 ? rc.right : 1, cy = rc.bottom > 0 ? rc.bottom : 1;
    HDC dc = DbgGetDC(m_hWnd, DBGPOS);
    if (!dc)
        return nullptr;
    HDC mem = DbgCreateCompatibleDC(dc, DBGPOS);
    HBITMAP bmp = mem ? DbgCreateCompatibleBitmap(dc, cx, cy, DBGPOS) : nullptr;
    DbgReleaseDC(m_hWnd, dc, DBGPOS);
    if (!bmp) {
        if (mem)
            DbgDeleteDC(mem, DBGPOS);
        return nullptr;
    }
    SelectObject(mem, bmp);
    bitmap = bmp;

    char path[MAX_PATH];
    GetSkinPath(path, "tlbarbk.bmp");
    HBITMAP skin = (HBITMAP)DbgLoadImage(m_hInst, path, IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE, DBGPOS);
    if (!skin)
        return mem;
    BITMAP info;
    GetObject(skin, sizeof info, &info);
    HDC src = DbgCreateCompatibleDC(mem, DBGPOS);
    if (src && info.bmHeight > 0) {
        HGDIOBJ old = SelectObject(src, skin);
        int width = info.bmWidth < cx ? info.bmWidth : cx;
        // Tiles run downwards only and the last one is cut: with cy 50 and a skin 20 high they
        // start at 0, 20 and 40, the last being 10 high. The bmHeight test above keeps the step
        // from being zero, which would loop forever.
        for (int y = 0; y < cy; y += info.bmHeight) {
            int height = cy - y < info.bmHeight ? cy - y : info.bmHeight;
            BitBlt(mem, 0, y, width, height, src, 0, 0, SRCCOPY);
        }
        SelectObject(src, old);
    }
    if (src)
        DbgDeleteDC(src, DBGPOS);
    DbgDeleteObject(skin, DBGPOS);
    return mem;
}

void KScroll::OnPaint()
{
    kpaint::PaintThroughMem(m_hWnd, [this](HBITMAP& bmp) { return DrawInMem(bmp); });
}

// ---- KShade ----------------------------------------------------------------------------------

// The strip being drawn: handing the image to the system may come back as a size change.
static KShade* s_sizing = nullptr;

KShade::KShade() : m_nSide(0) {}

int KShade::Create(HINSTANCE instance, HWND parent, RECT owner, int side, long style)
{
    m_nSide = side;
    RECT strip;
    // Both strips start KSHADE_SIZE in from the owner's corner and end KSHADE_SIZE beyond it,
    // which makes the shadow fall down and to the right. They share the square at the lower right
    // corner.
    if (side == 1) {
        strip.left = owner.left + KSHADE_SIZE;
        strip.top = owner.bottom;
        strip.right = owner.right + KSHADE_SIZE;
        strip.bottom = owner.bottom + KSHADE_SIZE;
    } else {
        strip.left = owner.right;
        strip.top = owner.top + KSHADE_SIZE;
        strip.right = owner.right + KSHADE_SIZE;
        strip.bottom = owner.bottom + KSHADE_SIZE;
    }
    bool child = (style & WS_CHILD) != 0;
    // A child strip takes WS_CHILD alone and so starts hidden, while a top-level strip takes the
    // given style whole. WS_EX_TOOLWINDOW keeps the top-level one off the taskbar.
    unsigned long wndStyle = child ? WS_CHILD : (unsigned long)style;
    unsigned long exStyle = WS_EX_LAYERED | (child ? 0 : WS_EX_TOOLWINDOW);
    return CreateEx(instance, parent, wndStyle, exStyle, strip,
                    CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW, 0, 0);
}

int KShade::OnCreate(CREATESTRUCTA* cs)
{
    SIZE size = {cs->cx, cs->cy};
    // A layered window shows nothing until it has been given an image, so the first one is made
    // during creation.
    OnSize(SIZE_RESTORED, size);
    return 1;
}

HBITMAP KShade::MakeImage(int side, int cx, int cy, void** bits)
{
    if (bits)
        *bits = nullptr;
    int w = cx + 2, h = cy + 2;
    // The sizes passed in are tested, not w and h, because -1 would still leave those positive.
    // Zero is accepted and gives a side of 2.
    if (cx < 0 || cy < 0)
        return nullptr;
    ZorbStartServices();
    BITMAPINFO bi = TopDownDibInfo(w, h);
    void* pixels = nullptr;
    HBITMAP bmp = DbgCreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &pixels, nullptr, 0, DBGPOS);
    if (!bmp || !pixels)
        return bmp;
    {
        // GDI+ draws straight into the bitmap's own memory, and the block ends its objects before
        // the bitmap is used. The premultiplied format is the one UpdateLayeredWindow needs for
        // AC_SRC_ALPHA.
        Gdiplus::Bitmap image(w, h, w * 4, PixelFormat32bppPARGB, (BYTE*)pixels);
        Gdiplus::Graphics g(&image);
        g.SetCompositingMode(Gdiplus::CompositingModeSourceOver);
        g.Clear(Gdiplus::Color(0, 255, 255, 255));
        if (side != 1) {
            // Darkest next to the owner; the two ends fade where fewer lines overlap.
            for (int i = 0; i < w; i++) {
                // Overlapping lines add up. With w 8, column 0 uses alpha 32: one line crosses its
                // top row but eight cross its middle, giving about 168 there. Column 4 uses 16 and
                // column 7 uses 4.
                Gdiplus::Pen pen(Gdiplus::Color((BYTE)(32 - 32 * i / w), 0, 0, 0), 1);
                for (int j = 0; j < w; j++)
                    g.DrawLine(&pen, i, j, i, h - 1 - j);
            }
        } else {
            // Lines in a row share the right end w - h - 1, so only the left end fades and the
            // corner is left to the other strip. For cx 200 and cy 6 they stop at 193, just short
            // of the owner's right edge at 194.
            for (int i = 0; i < h; i++) {
                Gdiplus::Pen pen(Gdiplus::Color((BYTE)(32 - 32 * i / h), 0, 0, 0), 1);
                for (int j = 0; j < h; j++)
                    g.DrawLine(&pen, j, i, w - h - 1, i);
            }
        }
        g.Flush(Gdiplus::FlushIntentionSync);
    }
    GdiFlush();
    if (bits)
        *bits = pixels;
    return bmp;
}

void KShade::OnSize(int, SIZE size)
{
    if (s_sizing == this || !m_hWnd)
        return;
    HBITMAP bmp = MakeImage(m_nSide, size.cx, size.cy, nullptr);
    if (!bmp)
        return;
    s_sizing = this;
    HDC screen = DbgGetDC(nullptr, DBGPOS);
    HDC mem = screen ? DbgCreateCompatibleDC(screen, DBGPOS) : nullptr;
    if (mem) {
        HGDIOBJ old = SelectObject(mem, bmp);
        // The window keeps the size its owner gives it; the image only needs to cover it.
        SIZE wndSize = size;
        POINT src = {0, 0};
        // The constant 127 halves the image's own alpha, so a pixel of 168 shows at about 84.
        BLENDFUNCTION blend = {AC_SRC_OVER, 0, 127, AC_SRC_ALPHA};
        UpdateLayeredWindow(m_hWnd, screen, nullptr, &wndSize, mem, &src, 0, &blend, ULW_ALPHA);
        // The bitmap must leave the context before it can be deleted. Windows keeps its own copy
        // of the layered image, so nothing here has to outlive the call.
        SelectObject(mem, old);
        DbgDeleteDC(mem, DBGPOS);
    }
    if (screen)
        DbgReleaseDC(nullptr, screen, DBGPOS);
    DbgDeleteObject(bmp, DBGPOS);
    s_sizing = nullptr;
}

// ---- KWndShad --------------------------------------------------------------------------------

KWndShad::KWndShad() : m_nRightOffset(0), m_nBottomOffset(0)
{
    m_Right.m_nSide = 0;
    m_Bottom.m_nSide = 1;
}

// The window's rectangle in the coordinates its shadows are placed in: the parent's client area
// for child windows, the screen otherwise.
static RECT ShadowFrame(HWND hwnd, bool child)
{
    RECT r;
    GetWindowRect(hwnd, &r);
    HWND parent = GetParent(hwnd);
    // The rectangle is mapped as two points, its top left and bottom right corners.
    if (child && parent)
        MapWindowPoints(nullptr, parent, (POINT*)&r, 2);
    return r;
}

int KWndShad::OnCreate(CREATESTRUCTA* cs)
{
    bool child = (cs->style & WS_CHILD) != 0;
    RECT r = ShadowFrame(m_hWnd, child);
    // The strips get this window's parent, not the window itself: they lie outside its rectangle,
    // where its children would be clipped away.
    m_Right.Create(m_hInst, m_hParent, r, 0, cs->style);
    m_Bottom.Create(m_hInst, m_hParent, r, 1, cs->style);
    return KWnd::OnCreate(cs);
}

void KWndShad::PlaceShadows()
{
    if (!m_hWnd)
        return;
    bool child = (GetWindowLongPtrA(m_hWnd, GWL_STYLE) & WS_CHILD) != 0;
    RECT r = ShadowFrame(m_hWnd, child);
    if (m_Right.m_hWnd) {
        // The offset moves the strip's start but not its end. With top 100, bottom 200 and offset
        // 10 the strip is 90 high, whatever KSHADE_SIZE is.
        int y = r.top + KSHADE_SIZE + m_nRightOffset;
        MoveWindow(m_Right.m_hWnd, r.right, y, KSHADE_SIZE, r.bottom + KSHADE_SIZE - y, TRUE);
    }
    if (m_Bottom.m_hWnd) {
        int x = r.left + KSHADE_SIZE + m_nBottomOffset;
        MoveWindow(m_Bottom.m_hWnd, x, r.bottom, r.right + KSHADE_SIZE - x, KSHADE_SIZE, TRUE);
    }
}

void KWndShad::OnMove(POINT) { PlaceShadows(); }

void KWndShad::OnSize(int, SIZE) { PlaceShadows(); }

LRESULT KWndShad::WndProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_SHOWWINDOW) {
        // The strips are windows of their own and do not follow this one's visibility by
        // themselves. SW_SHOWNA shows them without taking the activation.
        for (HWND shadow : {m_Right.m_hWnd, m_Bottom.m_hWnd})
            if (shadow)
                ShowWindow(shadow, wParam ? SW_SHOWNA : SW_HIDE);
    }
    return KWnd::WndProc(message, wParam, lParam);
}

void KWndShad::OnDestroy()
{
    if (m_Right.m_hWnd)
        DestroyWindow(m_Right.m_hWnd);
    if (m_Bottom.m_hWnd)
        DestroyWindow(m_Bottom.m_hWnd);
    KWnd::OnDestroy();
}

// ---- KButScrol -------------------------------------------------------------------------------

KButScrol::KButScrol() : m_nFlags(0), m_nPressed(-1) {}

void KButScrol::OnLButtonDown(int, POINT point)
{
    RECT rc;
    GetClientRect(m_hWnd, &rc);
    // -1 means no half is pressed, 0 the left and 1 the right. In a client area 100 wide, x 50
    // still counts as left and 51 as right.
    m_nPressed = point.x > (rc.right - rc.left) / 2 ? 1 : 0;
}

LRESULT KButScrol::WndProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_SIZE:
        KeepTabHeight(HIWORD(lParam));
        break;
    case WM_LBUTTONDOWN: {
        TRACKMOUSEEVENT tme;
        // A leave request is used up once it fires, so it is made again on each press. Without it,
        // a button released outside would leave the arrow looking pressed.
        tme.cbSize = sizeof tme;
        tme.dwFlags = TME_LEAVE;
        tme.hwndTrack = m_hWnd;
        tme.dwHoverTime = HOVER_DEFAULT;
        TrackMouseEvent(&tme);
        break;
    }
    case WM_LBUTTONUP:
    case WM_MOUSELEAVE:
        m_nPressed = -1;
        break;
    }
    return KWndCtrl::WndProc(message, wParam, lParam);
}

// WM_SIZE: the arrows keep the height of the strip's tabs.
void KButScrol::KeepTabHeight(int height)
{
    HWND parent = GetParent(m_hWnd);
    RECT item;
    // MoveWindow can bring WM_SIZE straight back here; once the height matches the tab's, nothing
    // more is moved.
    if (parent && SendMessageA(parent, TCM_GETITEMRECT, 0, (LPARAM)&item) &&
        height != item.bottom - item.top) {
        RECT r;
        GetWindowRect(m_hWnd, &r);
        MapWindowPoints(nullptr, parent, (POINT*)&r, 2);
        MoveWindow(m_hWnd, r.left, 0, r.right - r.left, item.bottom - item.top, TRUE);
    }
}

void KButScrol::DrawArrows(HDC dc, const RECT& rc)
{
    HBRUSH light = DbgCreateSolidBrush(ShiftColor(GetStyleColor(COLOR_BTNFACE), 20), DBGPOS);
    bool filled = IsStyleCtrl(ZSTYLE_CUSTOM) &&
                  FillBkGrFromFile(dc, rc.left, rc.top, rc.right, rc.bottom, "tlbarbk.bmp");
    if (!filled && !IsStyleCtrl(ZSTYLE_CUSTOM) && light)
        FillRect(dc, &rc, light);
    HBRUSH black = (m_nFlags & 3) ? DbgCreateSolidBrush(RGB(0, 0, 0), DBGPOS) : nullptr;

    // For a rectangle 40 by 20 at the origin, m is 10 and c is 40. The left arrow has its tip at x
    // 9 and its base at 13, and the mirrored right one has them at 31 and 27.
    int m = (rc.bottom - rc.top) / 2 + rc.top;
    int c = ((rc.right - rc.left) & ~1) + rc.left;
    HGDIOBJ oldPen = SelectObject(dc, GetStockObject(BLACK_PEN));
    HGDIOBJ oldBrush = GetCurrentObject(dc, OBJ_BRUSH);
    for (int half = 0; half < 2; half++) {
        int shift = m_nPressed == half ? 1 : 0;
        POINT pts[3] = {{rc.left + 9, m}, {rc.left + 13, m - 4}, {rc.left + 13, m + 4}};
        for (POINT& p : pts) {
            if (half == 1)
                p.x = c - (p.x - rc.left);
            p.x += shift;
            p.y += shift;
        }
        // Bit 0 of m_nFlags blackens the left arrow and bit 1 the right. An arrow without its bit
        // gets the light brush and shows mainly as an outline.
        HBRUSH brush = (m_nFlags & (1 << half)) ? black : light;
        if (brush)
            SelectObject(dc, brush);
        Polygon(dc, pts, 3);
    }
    // Both brushes must be out of the context before they are deleted below.
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    if (black)
        DbgDeleteObject(black, DBGPOS);
    if (light)
        DbgDeleteObject(light, DBGPOS);
}

LRESULT KButScrol::OnPaint()
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(m_hWnd, &ps);
    RECT rc;
    GetClientRect(m_hWnd, &rc);
    DrawArrows(dc, rc);
    EndPaint(m_hWnd, &ps);
    return 1;
}
