/*
 * Keeps a progress strip as an off-screen image and copies it to the window. OnSize builds the
 * image and works out the cell size and count, so range and position set before that are stored
 * without being drawn. SetPos leads to Draw, which turns the position into a number of cells and
 * repaints when that number changes, while OnPaint restores the window from the image. m_nFilled
 * records what the image holds and has to stay in step with it.
 */
#include "progbar.h"

#include "DebugLog.h"

namespace {

const unsigned kClassNumber = 5122;
const DWORD kStyle = 0x50000008;  // visible child

}  // namespace

ProgBar::ProgBar()
    : m_hdcMem(0),
      m_hbmMem(0),
      m_nMin(0),
      m_nMax(0),
      m_nPos(0),
      m_nGap(1),
      m_fCells(0.0f),
      m_nCell(0),
      m_nFilled(0),
      m_nHead(10),
      m_crFrame(0xB67E48),
      m_crBack(0xFFFFFF),
      m_hbmOld(0)
{
}

ProgBar::~ProgBar()
{
    // The parent may already have destroyed its child window, hence the IsWindow test. The window
    // goes before the image, so messages sent during destruction still find the members intact.
    if (m_hWnd && IsWindow(m_hWnd))
        DestroyWindow(m_hWnd);
    FreeImage();
}

void ProgBar::FreeImage()
{
    if (m_hdcMem) {
        // GDI does not delete a bitmap that is still selected into a device context, so the old
        // one goes back in first.
        if (m_hbmOld)
            SelectObject(m_hdcMem, m_hbmOld);
        DbgDeleteDC(m_hdcMem, DBGPOS);
    }
    if (m_hbmMem)
        DbgDeleteObject(m_hbmMem, DBGPOS);
    m_hdcMem = 0;
    m_hbmMem = 0;
    m_hbmOld = 0;
}

int ProgBar::Create(HINSTANCE instance, HWND parent, RECT rect, int id)
{
    if (!KWnd::Create(instance, parent, kStyle, rect, kClassNumber, 0))
        return 0;
    SetWindowLongPtrA(m_hWnd, GWLP_ID, (LONG_PTR)id);
    return 1;
}

void ProgBar::SetRange(int minimum, int maximum)
{
    m_nMin = minimum;
    m_nMax = maximum;
    m_nPos = 0;
    DrawRamka();
}

void ProgBar::SetPos(int position)
{
    m_nPos = position;
    Draw();
}

void ProgBar::DrawRamka()
{
    m_nFilled = 0;
    if (!m_hdcMem || !m_hWnd)
        return;
    RECT rc;
    GetClientRect(m_hWnd, &rc);
    HPEN pen = DbgCreatePen(PS_SOLID, 0, m_crFrame, DBGPOS);
    HBRUSH brush = DbgCreateSolidBrush(m_crBack, DBGPOS);
    HGDIOBJ oldPen = pen ? SelectObject(m_hdcMem, pen) : 0;
    HGDIOBJ oldBrush = brush ? SelectObject(m_hdcMem, brush) : 0;
    POINT pts[5] = {{0, 0},
                    {rc.right - 1, 0},
                    {rc.right - 1, rc.bottom - 1},
                    {0, rc.bottom - 1},
                    {0, 0}};
    // One call outlines with the pen and fills with the brush, which also wipes the old cells.
    // Only the memory image changes here; Draw and OnPaint do the copying.
    Polygon(m_hdcMem, pts, 5);
    if (oldPen)
        SelectObject(m_hdcMem, oldPen);
    if (oldBrush)
        SelectObject(m_hdcMem, oldBrush);
    if (pen)
        DbgDeleteObject(pen, DBGPOS);
    if (brush)
        DbgDeleteObject(brush, DBGPOS);
}

void ProgBar::Draw()
{
    if (!m_hdcMem || !m_hWnd || m_nMax == m_nMin)
        return;
    // With m_nMin 0, m_nMax 100 and 20 cells, position 50 gives 10 filled cells.
    double filled = (double)m_fCells / (double)(m_nMax - m_nMin) * (double)m_nPos;
    // Only the cells that fit can be filled, however far the position runs.
    if (filled > (double)m_fCells + 1)
        filled = (double)m_fCells + 1;
    if (filled < 0)
        filled = 0;
    int n = (int)filled;
    if (n == m_nFilled)
        return;
    DrawRamka();

    RECT rc;
    GetClientRect(m_hWnd, &rc);
    int W = rc.right, H = rc.bottom;
    int pitch = m_nGap + m_nCell;
    auto fill = [&](int i, COLORREF colour, bool clip) {
        RECT cell = {2 + i * pitch, 2, 2 + i * pitch + m_nCell, H - 2};
        if (clip && cell.right > W - 2)
            cell.right = W - 2;
        HBRUSH b = DbgCreateSolidBrush(colour, DBGPOS);
        if (b) {
            FillRect(m_hdcMem, &cell, b);
            DbgDeleteObject(b, DBGPOS);
        }
    };
    int k = m_nHead > 0 ? (int)(m_fCells / (float)m_nHead) : 0;
    for (int j = 0; j < k && j < n; ++j)
        fill(j, 0xFF0000, false);
    // The test also prevents a division by zero when the solid cells take up the whole width. With
    // 20 cells and m_nHead 10, k is 2 and step is 255 / 18, about 14.17; cell 11 gets red 127 and
    // blue 127.
    if (m_fCells > (float)k) {
        float step = 255.0f / (m_fCells - (float)k);
        for (int i = k; i < n && (float)i < m_fCells; ++i) {
            float m = (float)(i - k) * step;
            int red = (int)m, blue = (int)(255.0f - m);
            if (red > 255)
                red = 255;
            if (blue < 0)
                blue = 0;
            fill(i, RGB(red, 0, blue), true);
        }
    }

    HDC dc = DbgGetDC(m_hWnd, DBGPOS);
    if (dc) {
        BitBlt(dc, 0, 0, W, H, m_hdcMem, 0, 0, SRCCOPY);
        DbgReleaseDC(m_hWnd, dc, DBGPOS);
    }
    m_nFilled = n;
}

void ProgBar::OnSize(int, SIZE size)
{
    if (!m_hWnd)
        return;
    HDC dc = DbgGetDC(m_hWnd, DBGPOS);
    if (!dc)
        return;
    FreeImage();
    int W = size.cx > 0 ? size.cx : 1, H = size.cy > 0 ? size.cy : 1;
    m_hdcMem = DbgCreateCompatibleDC(dc, DBGPOS);
    // The bitmap is made from the window's context because a new memory context holds a monochrome
    // bitmap and would yield another one.
    m_hbmMem = DbgCreateCompatibleBitmap(dc, W, H, DBGPOS);
    if (m_hdcMem && m_hbmMem)
        m_hbmOld = (HBITMAP)SelectObject(m_hdcMem, m_hbmMem);
    DbgReleaseDC(m_hWnd, dc, DBGPOS);
    if (!m_hdcMem || !m_hbmMem) {
        FreeImage();
        return;
    }
    m_nCell = size.cy - 4;
    // A bar 4 pixels high or less has no room for a cell.
    m_fCells = m_nCell > 0 ? (float)size.cx / (float)(m_nGap + m_nCell) : 0.0f;
    DrawRamka();
    m_nFilled = -1;  // the new image holds no cells: draw them whatever their number
    Draw();
    // Draw returns early when the range is empty and leaves the -1 in place; the image then holds
    // just the frame, so the count is 0.
    if (m_nFilled < 0)
        m_nFilled = 0;
}

void ProgBar::OnPaint()
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(m_hWnd, &ps);
    if (dc && m_hdcMem)
        BitBlt(dc, ps.rcPaint.left, ps.rcPaint.top, ps.rcPaint.right - ps.rcPaint.left,
               ps.rcPaint.bottom - ps.rcPaint.top, m_hdcMem, ps.rcPaint.left, ps.rcPaint.top,
               SRCCOPY);
    // BeginPaint and EndPaint run even without an image, since an unvalidated window would keep
    // receiving WM_PAINT.
    EndPaint(m_hWnd, &ps);
}

LRESULT ProgBar::WndProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_USER + 1:
        // The message packs both limits into 16-bit halves, so each is 0 to 65535; a direct
        // SetRange call takes full ints.
        SetRange(LOWORD(lParam), HIWORD(lParam));
        return 0;
    case WM_USER + 2:
        SetPos((int)wParam);
        return 0;
    case WM_ERASEBKGND:
        // The image covers the whole client area.
        if (m_hdcMem)
            return 1;
        break;
    default:
        break;
    }
    return KWnd::WndProc(message, wParam, lParam);
}
