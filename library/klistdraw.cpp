// How the report list draws: rows composed in a kept memory bitmap, ellipsis texts, the check
// box, the white areas no row covers, the cached full repaint, the scroll follow; and the
// painted header that keeps every column at least 20 pixels wide.
#include "klistview.h"

#include "DebugLog.h"
#include "ZorbHelpers.h"
#include "ZorbStyle.h"

#include <string.h>

namespace {

// One text buffer per class for the shortened texts (process-wide, unguarded: drawing runs on
// the windows' own thread).
char s_listShort[1024 + 8];
// Each buffer holds one result: the next shortening through the same class overwrites it, so a
// text is drawn before another is shortened.
char s_headerShort[256 + 8];

// Returns the caller's own pointer when the text fits, otherwise buffer with a shorter text and
// three dots. Bytes are dropped from the end until margin, dots and text together measure under
// width: with width 50, margin 2 and dots 9 the text must come to 38 or less. The caller's text is
// never written to.
char* ShortenInto(char* buffer, unsigned size, HDC dc, char* text, int width, int margin)
{
    if (!text || !*text)
        return text;
    int len = (int)strlen(text);
    SIZE ext;
    GetTextExtentPoint32A(dc, text, len, &ext);
    if (margin + ext.cx < width)
        return text;
    // Four bytes are kept for the dots and the terminator: in a buffer of 1032 at most 1028 bytes
    // of text.
    if ((unsigned)len > size - 4)
        len = (int)size - 4;
    memcpy(buffer, text, len);
    buffer[len] = 0;
    SIZE dots;
    GetTextExtentPoint32A(dc, "...", 3, &dots);
    // One byte is left at least, so a very narrow column still shows a character and the dots,
    // fitting or not.
    while (len > 1) {
        GetTextExtentPoint32A(dc, buffer, len, &ext);
        if (margin + dots.cx + ext.cx < width)
            break;
        len--;
    }
    memcpy(buffer + len, "...", 4);
    return buffer;
}

void FillWhite(HDC dc, int left, int top, int right, int bottom)
{
    if (right <= left || bottom <= top)
        return;
    RECT rc = {left, top, right, bottom};
    HBRUSH white = DbgCreateSolidBrush(0xFFFFFF, DBGPOS);
    FillRect(dc, &rc, white);
    DbgDeleteObject(white, DBGPOS);
}

void Line(HDC dc, int x1, int y1, int x2, int y2)
{
    MoveToEx(dc, x1, y1, nullptr);
    LineTo(dc, x2, y2);
}

}  // namespace

// ---- list rows --------------------------------------------------------------------------

char* KListView::MakeShortString(HDC dc, char* text, int width, int margin)
{
    return ShortenInto(s_listShort, sizeof s_listShort, dc, text, width, margin);
}

// Draws one row at its own client coordinates into the kept row bitmap, then copies it to the
// target and, when that is another DC, to the repaint cache. Does nothing while m_bRedrawOff or
// m_bPaintLock is set, which is why RedrawList and PostScrollMove clear both around their calls.
void KListView::OnDrawItem(DRAWITEMSTRUCT* dis)
{
    if (!dis || m_bRedrawOff || m_bPaintLock || !m_hWnd)
        return;
    RECT row = dis->rcItem;
    // The row keeps its place in the bitmap, so the bitmap has to reach the row's bottom edge, not
    // just its height: a row from 380 to 400 needs 400 lines.
    if (row.right > m_nRowW || row.bottom > m_nRowH || !m_hRowDC) {
        if (m_hRowDC)
            DbgDeleteDC(m_hRowDC, DBGPOS);
        if (m_hRowBmp)
            DbgDeleteObject(m_hRowBmp, DBGPOS);
        HDC wdc = DbgGetDC(m_hWnd, DBGPOS);
        m_hRowDC = DbgCreateCompatibleDC(wdc, DBGPOS);
        m_nRowW = row.right > 1 ? row.right : 1;
        m_nRowH = row.bottom > 1 ? row.bottom : 1;
        m_hRowBmp = DbgCreateCompatibleBitmap(wdc, m_nRowW, m_nRowH, DBGPOS);
        DbgReleaseDC(m_hWnd, wdc, DBGPOS);
        if (!m_hRowDC || !m_hRowBmp)
            return;
        SelectObject(m_hRowDC, m_hRowBmp);
    }
    HDC dc = m_hRowDC;
    SetBkMode(dc, TRANSPARENT);
    HFONT font = m_hFont ? m_hFont : (HFONT)SendMessageA(m_hWnd, WM_GETFONT, 0, 0);
    if (font)
        SelectObject(dc, font);

    bool selected = (dis->itemState & ODS_SELECTED) != 0;
    COLORREF face = selected ? GetSysColor(COLOR_HIGHLIGHT) : m_crBkgr;
    // Selected text takes the inverse of the text colour: 0x000000 becomes 0xFFFFFF. The mask
    // clears the top byte, which has to be 0 in an RGB COLORREF.
    SetTextColor(dc, selected ? (~m_crText & 0xFFFFFF) : m_crText);
    HBRUSH brush = DbgCreateSolidBrush(face, DBGPOS);
    FillRect(dc, &row, brush);
    DbgDeleteObject(brush, DBGPOS);

    int index = (int)dis->itemID;
    bool owner = IsOwnerData();
    char text[1024];
    LVITEMA item;
    memset(&item, 0, sizeof item);
    // An owner-data list's cells come through ReadCell (from the class or the parent).
    item.mask = owner ? LVIF_IMAGE | LVIF_STATE : LVIF_TEXT | LVIF_IMAGE | LVIF_STATE;
    item.iImage = -1;
    item.iItem = index;
    item.pszText = text;
    item.cchTextMax = sizeof text;
    item.stateMask = (UINT)-1;
    text[0] = 0;
    SendMessageA(m_hWnd, LVM_GETITEMA, 0, (LPARAM)&item);
    text[sizeof text - 1] = 0;
    if (owner)
        ReadCell(index, 0, text, sizeof text);
    // The list view may answer by pointing pszText at its own text instead of filling the buffer,
    // so the pointer is taken back from the item.
    char* first = item.pszText && !owner ? item.pszText : text;

    int height = row.bottom - row.top;
    int box = 0;
    if (HasCheckBoxes()) {
        box = height;
        HPEN pen = DbgCreatePen(PS_SOLID, 1, RGB(180, 180, 180), DBGPOS);
        HBRUSH boxFace = DbgCreateSolidBrush(m_bWhiteCheck ? 0xFFFFFF : RGB(180, 180, 180), DBGPOS);
        HGDIOBJ oldPen = SelectObject(dc, pen);
        HGDIOBJ oldBrush = SelectObject(dc, boxFace);
        RoundRect(dc, row.left + 3, row.top + 3, row.left + box - 3, row.bottom - 3, 2, 2);
        SelectObject(dc, oldBrush);
        SelectObject(dc, oldPen);
        DbgDeleteObject(boxFace, DBGPOS);
        DbgDeleteObject(pen, DBGPOS);
        // Bits 12 to 15 hold the state image: 0x1000 gives 1, unchecked, and 0x2000 gives 2,
        // checked. Any number but 1 gets the tick.
        if (((item.state & LVIS_STATEIMAGEMASK) >> 12) != 1) {
            int x = row.left + (height - 6) / 2;
            int y = row.top + (height - 6) / 2 + 2;
            for (int k = 0; k < 3; k++) {
                POINT tick[3] = {{x, y + k}, {x + 2, y + 2 + k}, {x + 7, y - 3 + k}};
                Polyline(dc, tick, 3);
            }
        }
    }
    HIMAGELIST images = (HIMAGELIST)SendMessageA(m_hWnd, LVM_GETIMAGELIST, LVSIL_SMALL, 0);
    if (images && item.iImage >= 0)
        ImageList_Draw(images, item.iImage, dc, row.left + box, row.top + 1,
                       selected ? ILD_BLEND50 : ILD_TRANSPARENT);

    RECT label;
    // LVM_GETITEMRECT reads the wanted part from left before it fills the rectangle.
    label.left = LVIR_LABEL;
    if (!SendMessageA(m_hWnd, LVM_GETITEMRECT, index, (LPARAM)&label))
        label = row;
    label.top = row.top;
    label.bottom = row.bottom;
    // Column 0 is drawn before the loop, as first may point at text, which the loop fills anew for
    // each cell.
    OnDrawItemText(dc, 0, label, MakeShortString(dc, first, label.right - label.left, 2));

    // Each cell is read by its column's index: a look-up by header text costs a pass over
    // the columns for every cell, and two columns of one text would show the same cell.
    RECT cell = label;
    for (int c = 1;; c++) {
        LVCOLUMNA col;
        memset(&col, 0, sizeof col);
        col.mask = LVCF_WIDTH;
        if (!SendMessageA(m_hWnd, LVM_GETCOLUMNA, c, (LPARAM)&col))
            break;
        // Each cell starts where the one before ended: a label ending at 120 and widths of 80 and
        // 60 give 120 to 200 and 200 to 260.
        cell.left = cell.right;
        cell.right = cell.left + col.cx;
        if (ReadCell(index, c, text, sizeof text) > 0 && text[0])
            OnDrawItemText(dc, c, cell, MakeShortString(dc, text, cell.right - cell.left, 2));
    }

    BitBlt(dis->hDC, row.left, row.top, row.right - row.left, height, dc, row.left, row.top,
           SRCCOPY);
    // Keeps the cache up to date with rows painted elsewhere; when RedrawList draws, the target is
    // the cache and the first copy was enough.
    if (m_hCacheDC && dis->hDC != m_hCacheDC)
        BitBlt(m_hCacheDC, row.left, row.top, row.right - row.left, height, dc, row.left, row.top,
               SRCCOPY);
}

// cell comes by value, so the padding of 2 on each side doesn't shift the caller's running
// rectangle. DT_NOCLIP lets text run past it, so the text should arrive shortened.
void KListView::OnDrawItemText(HDC dc, int column, RECT cell, char* text)
{
    if (!text)
        return;
    cell.left += 2;
    cell.right -= 2;
    UINT format = DT_NOPREFIX | DT_NOCLIP | DT_SINGLELINE | DT_VCENTER;
    if (m_pList) {
        unsigned long n = FindNumberKStList(column);
        // An index outside m_pList leaves the cell left-aligned, as does an alignment other than 1
        // or 2.
        if (n < m_nList) {
            int a = m_pList[n].alignment;
            format |= a == 1 ? DT_CENTER : (a == 2 ? DT_RIGHT : 0);
        }
    }
    DrawTextA(dc, text, -1, &cell, format);
}

// Whitens only what no row covers, right of the rows, above the top one and below the last, so
// rows don't flicker between erase and draw. Returns 1 for erased; without the low style bit, set
// in report view, returns 0 and paints nothing.
long KListView::OnEraseBkGnd(HDC dc)
{
    if (!m_hWnd || !(GetWindowLongA(m_hWnd, GWL_STYLE) & 1))
        return 0;
    RECT client;
    GetClientRect(m_hWnd, &client);
    int rows = GetCountItems();
    if (rows <= 0) {
        FillWhite(dc, client.left, client.top, client.right, client.bottom);
        return 1;
    }
    RECT first;
    first.left = LVIR_BOUNDS;
    SendMessageA(m_hWnd, LVM_GETITEMRECT, 0, (LPARAM)&first);
    FillWhite(dc, first.right, client.top, client.right, client.bottom);
    int top = (int)SendMessageA(m_hWnd, LVM_GETTOPINDEX, 0, 0);
    RECT topRow;
    topRow.left = LVIR_BOUNDS;
    if (SendMessageA(m_hWnd, LVM_GETITEMRECT, top, (LPARAM)&topRow))
        FillWhite(dc, client.left, client.top, client.right, topRow.top);
    RECT last;
    last.left = LVIR_BOUNDS;
    // With more rows below the window last.bottom exceeds client.bottom, and FillWhite drops the
    // inverted rectangle.
    if (SendMessageA(m_hWnd, LVM_GETITEMRECT, rows - 1, (LPARAM)&last))
        FillWhite(dc, client.left, last.bottom, client.right, client.bottom);
    return 1;
}

// Draws the visible rows (from the top index, a page and one) into dc through OnDrawItem.
static int DrawVisibleRows(KListView* list, HDC dc)
{
    HWND hwnd = list->m_hWnd;
    int rows = list->GetCountItems();
    int top = (int)SendMessageA(hwnd, LVM_GETTOPINDEX, 0, 0);
    // The list view counts only rows that fit whole; one more takes in a row cut off at the
    // bottom.
    int page = (int)SendMessageA(hwnd, LVM_GETCOUNTPERPAGE, 0, 0) + 1;
    int lowest = 0;
    for (int i = top; i < rows && i < top + page; i++) {
        DRAWITEMSTRUCT dis;
        memset(&dis, 0, sizeof dis);
        dis.CtlType = ODT_LISTVIEW;
        dis.itemID = (UINT)i;
        dis.itemAction = ODA_DRAWENTIRE;
        UINT state = (UINT)SendMessageA(hwnd, LVM_GETITEMSTATE, i, LVIS_SELECTED | LVIS_FOCUSED);
        dis.itemState = (state & LVIS_SELECTED ? ODS_SELECTED : 0) |
                        (state & LVIS_FOCUSED ? ODS_FOCUS : 0);
        dis.rcItem.left = LVIR_BOUNDS;
        SendMessageA(hwnd, LVM_GETITEMRECT, i, (LPARAM)&dis.rcItem);
        dis.hDC = dc;
        dis.hwndItem = hwnd;
        list->OnDrawItem(&dis);
        if (dis.rcItem.bottom > lowest)
            lowest = dis.rcItem.bottom;
    }
    return lowest;
}

// Repaints from a cached bitmap the size of the client area. White ground and header are drawn
// only when the cache is made anew, after a size change for one; the rows are drawn each time, and
// the whole is copied to dc at once.
void KListView::RedrawList(HDC dc)
{
    if (!m_hWnd)
        return;
    RECT client;
    GetClientRect(m_hWnd, &client);
    // At least 1 each way: a zero side would make CreateCompatibleBitmap return a monochrome
    // bitmap.
    int w = client.right > 1 ? client.right : 1, h = client.bottom > 1 ? client.bottom : 1;
    if (!m_hCacheDC || w != m_nCacheW || h != m_nCacheH) {
        if (m_hCacheDC)
            DbgDeleteDC(m_hCacheDC, DBGPOS);
        if (m_hCacheBmp)
            DbgDeleteObject(m_hCacheBmp, DBGPOS);
        HDC wdc = DbgGetDC(m_hWnd, DBGPOS);
        m_hCacheDC = DbgCreateCompatibleDC(wdc, DBGPOS);
        m_hCacheBmp = DbgCreateCompatibleBitmap(wdc, w, h, DBGPOS);
        DbgReleaseDC(m_hWnd, wdc, DBGPOS);
        m_nCacheW = w;
        m_nCacheH = h;
        if (!m_hCacheDC || !m_hCacheBmp)
            return;
        SelectObject(m_hCacheDC, m_hCacheBmp);
        FillWhite(m_hCacheDC, 0, 0, w, h);
        if (m_Header.m_hWnd)
            m_Header.Draw(m_hCacheDC);
    }
    bool redrawOff = m_bRedrawOff, locked = m_bPaintLock;
    m_bRedrawOff = false;
    m_bPaintLock = false;
    DrawVisibleRows(this, m_hCacheDC);
    m_bRedrawOff = redrawOff;
    m_bPaintLock = locked;
    BitBlt(dc, 0, 0, w, h, m_hCacheDC, 0, 0, SRCCOPY);
}

// Composes header and rows in a throwaway bitmap and copies it straight to the window, so a scroll
// shows in one step. OnDrawItem also copies each row to the cache meanwhile, since mem is another
// DC.
void KListView::PostScrollMove()
{
    if (!m_hWnd)
        return;
    RECT client;
    GetClientRect(m_hWnd, &client);
    int w = client.right > 1 ? client.right : 1, h = client.bottom > 1 ? client.bottom : 1;
    HDC wdc = DbgGetDC(m_hWnd, DBGPOS);
    HDC mem = DbgCreateCompatibleDC(wdc, DBGPOS);
    HBITMAP bmp = DbgCreateCompatibleBitmap(wdc, w, h, DBGPOS);
    if (mem && bmp) {
        HGDIOBJ old = SelectObject(mem, bmp);
        FillWhite(mem, 0, 0, w, h);
        if (m_Header.m_hWnd) {
            RECT hr, lr;
            GetClientRect(m_Header.m_hWnd, &hr);
            int hw = hr.right > 1 ? hr.right : 1, hh = hr.bottom > 1 ? hr.bottom : 1;
            HDC hdrDC = DbgCreateCompatibleDC(wdc, DBGPOS);
            HBITMAP hdrBmp = DbgCreateCompatibleBitmap(wdc, hw, hh, DBGPOS);
            if (hdrDC && hdrBmp) {
                HGDIOBJ o = SelectObject(hdrDC, hdrBmp);
                m_Header.Draw(hdrDC);
                // hr turns from client to screen coordinates here; its size was saved in hw and
                // hh. A header scrolled sideways starts left of the list: 60 against 100 puts it
                // at -40.
                GetWindowRect(m_Header.m_hWnd, &hr);
                GetWindowRect(m_hWnd, &lr);
                BitBlt(mem, hr.left - lr.left, 0, hw, hh, hdrDC, 0, 0, SRCCOPY);
                SelectObject(hdrDC, o);
            }
            if (hdrBmp)
                DbgDeleteObject(hdrBmp, DBGPOS);
            if (hdrDC)
                DbgDeleteDC(hdrDC, DBGPOS);
        }
        bool redrawOff = m_bRedrawOff, locked = m_bPaintLock;
        m_bRedrawOff = false;
        m_bPaintLock = false;
        int lowest = DrawVisibleRows(this, mem);
        m_bRedrawOff = redrawOff;
        m_bPaintLock = locked;
        // Only down to the lowest row drawn; with no rows the window is left untouched.
        if (lowest > 0)
            BitBlt(wdc, 0, 0, w, lowest, mem, 0, 0, SRCCOPY);
        SelectObject(mem, old);
    }
    if (bmp)
        DbgDeleteObject(bmp, DBGPOS);
    if (mem)
        DbgDeleteDC(mem, DBGPOS);
    DbgReleaseDC(m_hWnd, wdc, DBGPOS);
}

void KListView::OnLButtonDown(int, POINT point)
{
    if (!HasCheckBoxes())
        return;
    LVHITTESTINFO hit;
    memset(&hit, 0, sizeof hit);
    hit.pt = point;
    int row = (int)SendMessageA(m_hWnd, LVM_SUBITEMHITTEST, 0, (LPARAM)&hit);
    if (row < 0)
        row = (int)SendMessageA(m_hWnd, LVM_HITTEST, 0, (LPARAM)&hit);
    if (row < 0 || hit.iSubItem != 0)
        return;
    RECT label;
    label.left = LVIR_LABEL;
    if (!SendMessageA(m_hWnd, LVM_GETITEMRECT, row, (LPARAM)&label))
        return;
    // The label gives only the row's height range: from 20 to 40, y counts from 23 to 37. x counts
    // from 3 to 14, in client pixels.
    if (point.x < 3 || point.x > 14 || point.y <= label.top + 2 || point.y >= label.bottom - 2)
        return;
    UINT state = (UINT)SendMessageA(m_hWnd, LVM_GETITEMSTATE, row, LVIS_STATEIMAGEMASK);
    UINT image = (state & LVIS_STATEIMAGEMASK) >> 12;
    LVITEMA item;
    memset(&item, 0, sizeof item);
    // The mask limits the change to the state image, so selection and focus stay. Image 1 becomes
    // 2 and anything else 1, shifted into place as 0x2000 or 0x1000.
    item.stateMask = LVIS_STATEIMAGEMASK;
    item.state = INDEXTOSTATEIMAGEMASK(image == 1 ? 2 : 1);
    SendMessageA(m_hWnd, LVM_SETITEMSTATE, row, (LPARAM)&item);
}

// Lays m_Scroll over the list's own vertical scroll bar, creating it the first time that bar is
// visible. Returns 1 when the list has a visible bar, otherwise 0.
int KListView::OnCangeMove(POINT)
{
    SCROLLBARINFO info;
    memset(&info, 0, sizeof info);
    info.cbSize = sizeof info;
    if (!m_hWnd || !::GetScrollBarInfo(m_hWnd, OBJID_VSCROLL, &info) ||
        (info.rgstate[0] & STATE_SYSTEM_INVISIBLE))
        return 0;
    if (!m_Scroll.m_hWnd) {
        RECT rc = info.rcScrollBar;
        m_Scroll.Create(m_hInst, m_hWnd, 0x90000000, rc, 0, 0);
    }
    if (m_Scroll.m_hWnd) {
        RECT rc = info.rcScrollBar;
        MoveWindow(m_Scroll.m_hWnd, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top, TRUE);
        ShowWindow(m_Scroll.m_hWnd, SW_SHOWNA);
    }
    return 1;
}

int KListView::OnCangeSize(int, SIZE)
{
    POINT none = {0, 0};
    return OnCangeMove(none);
}

// ---- header -----------------------------------------------------------------------------

KHeader::KHeader() : m_hImgList(nullptr), m_nPressed(-1), m_nTrackLeft(0), m_nTracked(-1), m_nBorder(0)
{
}

KHeader::~KHeader() {}

long KHeader::SetStyleBorder(long style)
{
    long old = m_nBorder;
    m_nBorder = style;
    return old;
}

char* KHeader::MakeShortString(HDC dc, char* text, int width, int margin)
{
    return ShortenInto(s_headerShort, sizeof s_headerShort, dc, text, width, margin);
}

void KHeader::OnMouseMove(int, POINT) {}

LRESULT KHeader::WndProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_ERASEBKGND:
        // Draw covers the whole client area from its own bitmap, so erasing is claimed as done to
        // avoid flicker.
        return -1;
    case WM_LBUTTONDOWN: {
        // A leave request lasts for one WM_MOUSELEAVE, so it is made anew at each press; that
        // message then ends the drag in EndTrack.
        TRACKMOUSEEVENT tme = {sizeof tme, TME_LEAVE, m_hWnd, 0};
        TrackMouseEvent(&tme);
        break;
    }
    case WM_MOUSEMOVE: {
        // The casts keep the sign: left of the header 0xFFF6 is -10, not 65526.
        int x = (short)LOWORD(lParam);
        POINT pt = {x, (short)HIWORD(lParam)};
        OnMouseMove((int)wParam, pt);
        // While a divider is dragged, moves that would make the column too narrow are kept from
        // the control. m_nTrackLeft is 5 right of the column's edge, so for a column starting at
        // 100 moves below x 125 are swallowed.
        if (m_nPressed < 0 && m_nTracked >= 0 && x < m_nTrackLeft + 20)
            return 0;
        break;
    }
    case WM_LBUTTONUP:
    case WM_MOUSELEAVE:
        return EndTrack(message, wParam, lParam);
    }
    return KWndCtrl::WndProc(message, wParam, lParam);
}

// The end of a press or drag: after the control's own handling, every column of the list is
// kept at least 20 pixels wide and the header drawn again.
LRESULT KHeader::EndTrack(UINT message, WPARAM wParam, LPARAM lParam)
{
    m_nPressed = -1;
    m_nTracked = -1;
    HWND hwnd = m_hWnd;
    LRESULT r = KWndCtrl::WndProc(message, wParam, lParam);
    HWND list = hwnd ? GetParent(hwnd) : nullptr;
    if (list) {
        for (int c = 0;; c++) {
            LVCOLUMNA col;
            memset(&col, 0, sizeof col);
            col.mask = LVCF_WIDTH;
            if (!SendMessageA(list, LVM_GETCOLUMNA, c, (LPARAM)&col))
                break;
            if (col.cx < 20)
                SendMessageA(list, LVM_SETCOLUMNWIDTH, c, 20);
        }
        RedrawWindow(hwnd, nullptr, nullptr,
                     RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_FRAME);
    }
    return r;
}

// Tells a press on a column's face from one on a divider. A column from 100 to 200 is pressed
// between 105 and 194; at 197 it is tracked, its inner edge 195 being the nearest, 2 away. After a
// face press m_nTracked may hold a neighbour too, so WndProc tests m_nPressed first.
void KHeader::OnLButtonDown(int, POINT point)
{
    int count = (int)SendMessageA(m_hWnd, HDM_GETITEMCOUNT, 0, 0);
    int nearest = 99999;
    m_nPressed = -1;
    m_nTracked = -1;
    for (int i = 0; i < count; i++) {
        RECT rc;
        if (!SendMessageA(m_hWnd, HDM_GETITEMRECT, i, (LPARAM)&rc))
            continue;
        int left = rc.left + 5, right = rc.right - 5;
        if (point.x >= left && point.x < right && point.y >= rc.top && point.y < rc.bottom) {
            m_nPressed = i;
            continue;
        }
        int dist = point.x > right ? point.x - right : right - point.x;
        if (dist < nearest) {
            nearest = dist;
            m_nTracked = i;
            m_nTrackLeft = left;
        }
    }
}

LRESULT KHeader::OnPaint()
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(m_hWnd, &ps);
    Draw(dc);
    EndPaint(m_hWnd, &ps);
    return 1;
}

// Composes the header in its own bitmap and copies it to target at 0, 0. OnPaint passes the
// window's DC, RedrawList and PostScrollMove a memory DC, hence no BeginPaint here.
void KHeader::Draw(HDC target)
{
    if (!m_hWnd || !target)
        return;
    RECT client;
    GetClientRect(m_hWnd, &client);
    int w = client.right > 1 ? client.right : 1, h = client.bottom > 1 ? client.bottom : 1;
    HDC dc = DbgCreateCompatibleDC(target, DBGPOS);
    HBITMAP bmp = DbgCreateCompatibleBitmap(target, w, h, DBGPOS);
    if (!dc || !bmp) {
        if (bmp)
            DbgDeleteObject(bmp, DBGPOS);
        if (dc)
            DbgDeleteDC(dc, DBGPOS);
        return;
    }
    HGDIOBJ oldBmp = SelectObject(dc, bmp);
    HWND list = GetParent(m_hWnd);
    HFONT font = list ? (HFONT)SendMessageA(list, WM_GETFONT, 0, 0) : nullptr;
    HGDIOBJ oldFont = font ? SelectObject(dc, font) : nullptr;
    SetBkMode(dc, TRANSPARENT);
    bool custom = IsStyleCtrl(ZSTYLE_CUSTOM);
    if (custom) {
        FillBkGrFromFile(dc, 0, 0, w, h, "tlbarbk.bmp");
    } else {
        HBRUSH face = DbgCreateSolidBrush(GetStyleColor(15), DBGPOS);
        RECT all = {0, 0, w, h};
        FillRect(dc, &all, face);
        DbgDeleteObject(face, DBGPOS);
    }
    HPEN dark = DbgCreatePen(PS_SOLID, 1, GetStyleColor(6), DBGPOS);
    HPEN white = DbgCreatePen(PS_SOLID, 1, 0xFFFFFF, DBGPOS);
    HGDIOBJ oldPen = SelectObject(dc, dark);
    if (m_nBorder == 1 || custom) {
        Line(dc, 0, h - 1, w, h - 1);
    } else {
        HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
        Rectangle(dc, 0, 0, w, h);
        SelectObject(dc, oldBrush);
    }
    HIMAGELIST images = m_hImgList;
    if (!images && list)
        images = (HIMAGELIST)SendMessageA(list, LVM_GETIMAGELIST, LVSIL_SMALL, 0);
    int count = (int)SendMessageA(m_hWnd, HDM_GETITEMCOUNT, 0, 0);
    for (int i = 0; i < count; i++) {
        RECT rc;
        if (!SendMessageA(m_hWnd, HDM_GETITEMRECT, i, (LPARAM)&rc))
            continue;
        char text[256];
        text[0] = 0;
        HDITEMA hd;
        memset(&hd, 0, sizeof hd);
        hd.mask = HDI_TEXT | HDI_FORMAT | HDI_IMAGE;
        hd.pszText = text;
        hd.cchTextMax = sizeof text;
        SendMessageA(m_hWnd, HDM_GETITEMA, i, (LPARAM)&hd);
        text[sizeof text - 1] = 0;
        bool pressed = i == m_nPressed;
        SelectObject(dc, dark);
        Line(dc, rc.right - 1, rc.top, rc.right - 1, rc.bottom);
        SelectObject(dc, white);
        Line(dc, rc.left, rc.top, rc.left, rc.bottom);
        // A pressed column looks sunken: its content shifts right and down, with black lines above
        // and left, white ones below and right.
        int textLeft = rc.left + (pressed ? 6 : 5);
        int off = pressed ? 1 : 0;
        if ((hd.fmt & HDF_IMAGE) && hd.iImage >= 0 && images) {
            int cx = 0, cy = 0;
            ImageList_GetIconSize(images, &cx, &cy);
            ImageList_Draw(images, hd.iImage, dc, rc.left + off, rc.top + (rc.bottom - rc.top - cy) / 2 + off,
                           ILD_TRANSPARENT);
            // After a 16-pixel icon in a column starting at 100 the text starts at 117, or 118
            // when pressed.
            textLeft = rc.left + cx + off + 1;
        }
        RECT tr = {textLeft, rc.top + (pressed ? 2 : 0), rc.right - 3, rc.bottom};
        char* shown = MakeShortString(dc, text, tr.right - tr.left, 1);
        DrawTextA(dc, shown, -1, &tr, DT_SINGLELINE | DT_VCENTER | DT_LEFT | DT_NOPREFIX);
        if (pressed) {
            SelectObject(dc, GetStockObject(BLACK_PEN));
            Line(dc, rc.left, rc.bottom - 1, rc.left, rc.top);
            Line(dc, rc.left, rc.top, rc.right - 1, rc.top);
            SelectObject(dc, white);
            Line(dc, rc.right - 1, rc.top, rc.right - 1, rc.bottom - 1);
            Line(dc, rc.left, rc.bottom - 1, rc.right, rc.bottom - 1);
        }
    }
    // The old pen goes back first, as GDI won't delete a pen that is still selected.
    SelectObject(dc, oldPen);
    DbgDeleteObject(dark, DBGPOS);
    DbgDeleteObject(white, DBGPOS);
    BitBlt(target, 0, 0, w, h, dc, 0, 0, SRCCOPY);
    if (oldFont)
        SelectObject(dc, oldFont);
    SelectObject(dc, oldBmp);
    DbgDeleteObject(bmp, DBGPOS);
    DbgDeleteDC(dc, DBGPOS);
}

// ---- totals strip -----------------------------------------------------------------------

KSumInLIstVIew::KSumInLIstVIew() {}
KSumInLIstVIew::~KSumInLIstVIew() {}

// Fills the client area with solid red; BeginPaint limits the drawing to the part that needs it,
// and EndPaint has to follow it.
void KSumInLIstVIew::OnPaint()
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(m_hWnd, &ps);
    RECT rc;
    GetClientRect(m_hWnd, &rc);
    HBRUSH red = DbgCreateSolidBrush(RGB(255, 0, 0), DBGPOS);
    FillRect(dc, &rc, red);
    DbgDeleteObject(red, DBGPOS);
    EndPaint(m_hWnd, &ps);
}
