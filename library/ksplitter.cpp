// The splitter of panels: split and tabbed views, bar drags, panel swaps and the stored layout.
#include "ksplitter.h"

#include "DebugLog.h"
#include "ReserveMemory.h"
#include "ZorbHelpers.h"
#include "ZorbStyle.h"
#include "kmenu.h"

#include <stdio.h>
#include <string.h>

namespace {

// Lays child windows out in columns, in rows or behind a tab strip, and lets the user drag the
// bars, swap neighbours and change the layout. OnSize turns the fractions in m_Procent into panel
// places and the bar positions in m_Bars, which the mouse handlers search through BarNear. A drag
// writes m_Procent only at its end, in EndDrag, which then runs OnSize again. With KS_TABS each
// tab in m_Tab carries its panel's handle as parameter, and SetActiveWnd brings a panel to the
// front. Panels must be added before LoadPosition, which reorders the ones present.
const UINT_PTR kDragTimer = 1;
// TabCtrl sets and kills timer 2 on its parent for a right press on the strip, so this number has
// to stay equal to the one used there.
const UINT_PTR kMenuTimer = 2;
const COLORREF kBand = 0x9B9B9B;
// A stored count above this is not a layout this splitter could have written.
const unsigned long kMaxStoredCount = 65535;

// Tooltip texts of the tab strips (one at a time is shown).
char g_TipText[256];

// OnSize moves the split panels without repainting, so a redraw with these flags must follow to
// bring frames, backgrounds and nested children up to date.
const int kRedraw = RDW_FRAME | RDW_ALLCHILDREN | RDW_ERASE | RDW_INVALIDATE;

// Leaves an empty string for a null window, and ends the buffer in its last byte whatever was
// written.
void GetText(HWND hwnd, char* out, int size)
{
    out[0] = 0;
    if (hwnd)
        GetWindowTextA(hwnd, out, size);
    out[size - 1] = 0;
}

// Sends a text request with the buffer in wParam and its size in lParam. The buffer is emptied
// first, so a window that does not answer the message leaves an empty string, which callers read
// as "no answer".
void Ask(HWND hwnd, UINT message, char* buffer, int size)
{
    buffer[0] = 0;
    if (hwnd)
        SendMessageA(hwnd, message, (WPARAM)buffer, (LPARAM)size);
    buffer[size - 1] = 0;
}

}  // namespace

KSplitter::KSplitter()
    : m_hCursor(nullptr), m_bDrag(false), m_hSnapDC(nullptr), m_hSnapBmp(nullptr),
      m_pPanels(nullptr), m_nCount(0), m_Style(0), m_nDragBar(0), m_nGap(2), m_hActive(nullptr),
      m_hMenuSplit(nullptr)
{
    memset(m_Bars, 0, sizeof m_Bars);
    // A fraction measures from the far edge: 0.5, 0.25, 0.167 and so on. Falling values put the
    // bars in rising order, the order EndDrag keeps.
    for (int k = 1; k <= KSPLIT_PROCENT; ++k)
        m_Procent[k - 1] = 0.5f / k;
}

KSplitter::~KSplitter()
{
    m_hCursor = nullptr;
    FreeSnapshot();
    DEL_MAS(m_pPanels);
    m_nCount = 0;
    // The strip may already have gone together with the splitter's window, hence the IsWindow
    // test.
    if (m_Tab.m_hWnd && IsWindow(m_Tab.m_hWnd))
        DestroyWindow(m_Tab.m_hWnd);
}

// Also runs before a new snapshot is taken, so both handles are cleared to make a second call
// harmless.
void KSplitter::FreeSnapshot()
{
    // The DC goes first: the bitmap is still selected into it, and GDI does not delete a bitmap
    // that is selected into a DC.
    if (m_hSnapDC)
        DbgDeleteDC(m_hSnapDC, DBGPOS);
    if (m_hSnapBmp)
        DbgDeleteObject(m_hSnapBmp, DBGPOS);
    m_hSnapDC = nullptr;
    m_hSnapBmp = nullptr;
}

int KSplitter::Create(HINSTANCE instance, HWND parent, unsigned long style,
                      unsigned long splitterStyle, RECT rect, unsigned int number)
{
    // Set before the window exists, so that messages arriving during creation already see the
    // style. SetKSStyle runs again afterwards because the tab strip needs m_hWnd as its parent.
    m_Style = splitterStyle;
    int r = KWnd::Create(instance, parent, style | WS_CLIPCHILDREN, rect, number, 0);
    SetKSStyle(splitterStyle);
    return r;
}

// Switches between the tabbed and the split view and returns the previous style. It creates or
// destroys the strip and shows or hides panels, but does not place the split panels; callers
// follow with RefreshSize.
unsigned long KSplitter::SetKSStyle(unsigned long style)
{
    unsigned long previous = m_Style;
    m_Style = style;
    // Cursors from the system's shared set need no release.
    m_hCursor = nullptr;
    if (style & KS_TABS) {
        // With the strip already there, or no window yet, only the style is stored.
        if (m_Tab.m_hWnd || !m_hWnd)
            return previous;
        RECT rc;
        GetClientRect(m_hWnd, &rc);
        if (!m_Tab.Create(m_hInst, m_hWnd, rc, WS_CHILD | WS_BORDER | TCS_BOTTOM | TCS_FLATBUTTONS))
            return previous;
        // OnNotify recognises the strip's selection messages by this id.
        SetWindowLongPtrA(m_Tab.m_hWnd, GWLP_ID, KSPLIT_TABID);
        // AddInTab hides the tab added before, so after the loop the last panel is the active one.
        for (unsigned long i = 0; i < m_nCount; ++i)
            AddInTab(m_pPanels[i].hWnd);
        ShowWindow(m_Tab.m_hWnd, SW_SHOW);
        return previous;
    }
    if (m_Tab.m_hWnd)
        DestroyWindow(m_Tab.m_hWnd);
    m_hActive = nullptr;
    // The tabbed view had hidden every panel but the active one.
    for (unsigned long i = 0; i < m_nCount; ++i)
        ShowWindow(m_pPanels[i].hWnd, SW_SHOW);
    // Rows have horizontal bars that move up and down, columns have vertical ones that move
    // sideways. The system cursor stands in when the library's own does not load.
    int res = (style & KS_ROWS) ? 103 : 104;
    HINSTANCE lib = GetZorbInstance();
    m_hCursor = lib ? LoadCursorA(lib, MAKEINTRESOURCEA(res)) : nullptr;
    if (!m_hCursor)
        m_hCursor = LoadCursorA(nullptr, (style & KS_ROWS) ? IDC_SIZENS : IDC_SIZEWE);
    return previous;
}

int KSplitter::FindPanel(HWND panel) const
{
    for (unsigned long i = 0; i < m_nCount; ++i)
        if (m_pPanels[i].hWnd == panel)
            return (int)i;
    return -1;
}

// Appends a panel and returns the new count, or 0 when the table is full, the handle is null, the
// panel is already present or memory runs out. The panel becomes a child of the splitter but is
// not placed until the next OnSize.
int KSplitter::AddWnd(HWND panel, int noBorder)
{
    if (m_nCount >= KSPLIT_MAXPANELS || !panel || FindPanel(panel) >= 0)
        return 0;
    SplWnd* bigger;
    NEW_MAS(bigger, SplWnd, m_nCount + 1);
    if (!bigger)
        return 0;
    if (m_nCount)
        memcpy(bigger, m_pPanels, m_nCount * sizeof(SplWnd));
    bigger[m_nCount].hWnd = panel;
    // The id is the slot the panel was added at. SavePosition writes the ids in their current
    // order, which is how LoadPosition can find the arrangement again.
    bigger[m_nCount].id = m_nCount;
    // The new last bar moves towards the far edge: the second panel turns 0.5 into 0.25, so the
    // first panel keeps three quarters of the extent.
    if (m_nCount >= 1)
        m_Procent[m_nCount - 1] /= 2;
    ++m_nCount;
    DEL_MAS(m_pPanels);
    m_pPanels = bigger;
    LONG_PTR style = GetWindowLongPtrA(panel, GWL_STYLE);
    if (!noBorder)
        style |= WS_BORDER;
    SetWindowLongPtrA(panel, GWL_STYLE, style | WS_CLIPCHILDREN);
    if ((m_Style & KS_TABS) && m_Tab.m_hWnd)
        AddInTab(panel);
    SetParent(panel, m_hWnd);
    return (int)m_nCount;
}

// Takes a panel out and returns how many remain, or -1 when it is not here. The window itself is
// neither destroyed nor given another parent.
int KSplitter::DelWnd(HWND panel)
{
    int i = FindPanel(panel);
    if (i < 0)
        return -1;
    if ((m_Style & KS_TABS) && m_Tab.m_hWnd) {
        int tab = m_Tab.FindItemParam((LONG_PTR)panel);
        if (tab >= 0) {
            SendMessageA(m_Tab.m_hWnd, TCM_DELETEITEM, (WPARAM)tab, 0);
            int left = (int)SendMessageA(m_Tab.m_hWnd, TCM_GETITEMCOUNT, 0, 0);
            // Cleared before SetActiveWnd runs, which would otherwise take the leaving panel for
            // the previous one and hide it.
            if (m_hActive == panel)
                m_hActive = nullptr;
            if (left > 0) {
                // The tab that moved into the freed place comes to the front, or the new last one.
                // Deleting tab 2 of three leaves 2, so next is 1; deleting tab 0 keeps 0.
                int next = tab < left ? tab : left - 1;
                SendMessageA(m_Tab.m_hWnd, TCM_SETCURSEL, (WPARAM)next, 0);
                SetActiveWnd((HWND)m_Tab.GetParamItem(next));
            }
        }
    }
    // The array keeps its allocation; only m_nCount says how many entries are valid. For the last
    // panel nothing is moved.
    memmove(&m_pPanels[i], &m_pPanels[i + 1], (m_nCount - i - 1) * sizeof(SplWnd));
    --m_nCount;
    if (m_hActive == panel)
        m_hActive = nullptr;
    return (int)m_nCount;
}

// A panel's tab title and picture: the panel's short text, else its document's (a panel with no
// caption of its own, or the class's default one, speaks for its document).
void KSplitter::TabTextOf(HWND panel, char* text, char* image)
{
    // The callers' buffers must hold 256 characters for the text and 260 for the image path, the
    // sizes used throughout here.
    char shortText[256];
    GetText(panel, text, 256);
    Ask(panel, KWM_GETTABIMAGE, image, 260);
    bool own = text[0] && _stricmp(text, "zorb") != 0;
    shortText[0] = 0;
    if (own)
        Ask(panel, KWM_GETSHORTTEXT, shortText, sizeof shortText);
    // Reached for a panel without its own caption and for one that gave no short text. The first
    // child is then asked, and its picture, if it names one, replaces the panel's.
    if (!shortText[0]) {
        HWND child = GetWindow(panel, GW_CHILD);
        if (!own)
            GetText(child, text, 256);
        Ask(child, KWM_GETSHORTTEXT, shortText, sizeof shortText);
        char childImage[260];
        Ask(child, KWM_GETTABIMAGE, childImage, sizeof childImage);
        if (childImage[0])
            strcpy(image, childImage);
    }
    if (shortText[0])
        strcpy(text, shortText);
}

void KSplitter::RetitleTab(HWND panel)
{
    if (!m_Tab.m_hWnd || !panel || m_Tab.FindItemParam((LONG_PTR)panel) < 0)
        return;
    char text[256], image[260];
    TabTextOf(panel, text, image);
    // Only the text is passed on, because SetItemText asks the panel for the picture itself.
    m_Tab.SetItemText((LONG_PTR)panel, text);
}

void KSplitter::AddInTab(HWND panel)
{
    if (!m_Tab.m_hWnd || !panel)
        return;
    char text[256], image[260];
    TabTextOf(panel, text, image);
    int index = m_Tab.AddItem(text, panel, image);
    // The panel may only now know its picture.
    char again[260];
    Ask(panel, KWM_GETTABIMAGE, again, sizeof again);
    // A failed insert leaves the selection and the active panel as they were.
    if (index < 0)
        return;
    SendMessageA(m_Tab.m_hWnd, TCM_SETCURSEL, (WPARAM)index, 0);
    if (m_hActive && m_hActive != panel)
        ShowWindow(m_hActive, SW_HIDE);
    m_hActive = panel;
}

// Brings a panel to the front in the tabbed view; null leaves no panel active.
void KSplitter::SetActiveWnd(HWND panel)
{
    HWND previous = m_hActive;
    // Set before OnSize, which places m_hActive: the new panel has its size before it is shown,
    // and the old one is hidden only after that, so no empty area appears in between.
    m_hActive = panel;
    if (m_hWnd) {
        RECT rc;
        GetClientRect(m_hWnd, &rc);
        SIZE size = {rc.right, rc.bottom};
        OnSize(0, size);
    }
    if (panel)
        ShowWindow(panel, SW_SHOW);
    if (previous && previous != panel)
        ShowWindow(previous, SW_HIDE);
    if (panel && m_hWnd) {
        char text[256];
        GetText(panel, text, sizeof text);
        SetWindowTextA(m_hWnd, text);
    }
    // TCM_SETCURSEL sends no TCN_SELCHANGE, so selecting the tab here does not lead back through
    // OnNotify.
    m_Tab.SelectItemParam((LONG_PTR)panel);
}

void KSplitter::SetCurSel(int index)
{
    if (!m_Tab.m_hWnd)
        return;
    SendMessageA(m_Tab.m_hWnd, TCM_SETCURSEL, (WPARAM)index, 0);
    // An index without a tab gives 0, and the active panel then stays.
    HWND panel = (HWND)m_Tab.GetParamItem(index);
    if (panel)
        SetActiveWnd(panel);
}

void KSplitter::RefreshSize()
{
    if (!m_hWnd)
        return;
    SIZE none = {0, 0};
    // Type -1 makes OnSize measure the window itself and ignore the size passed.
    OnSize(-1, none);
    RedrawWindow(m_hWnd, nullptr, nullptr, kRedraw);
}

int KSplitter::GetBarPos(unsigned long index) const
{
    if (index >= KSPLIT_PROCENT)
        return 0;
    return (m_Style & KS_ROWS) ? m_Bars[index].y : m_Bars[index].x;
}

// Places the panels for the given size. In the split view each bar stands at extent * (1 -
// fraction), with m_nGap pixels free on both sides of it.
void KSplitter::OnSize(int type, SIZE size)
{
    if (!m_hWnd)
        return;
    int width = size.cx, height = size.cy;
    if (type == -1) {
        RECT wr;
        GetWindowRect(m_hWnd, &wr);
        width = wr.right - wr.left;
        height = wr.bottom - wr.top;
    }
    if ((m_Style & KS_TABS) && m_Tab.m_hWnd) {
        MoveWindow(m_Tab.m_hWnd, 0, 0, width, height, TRUE);
        if (m_hActive) {
            if (m_nCount >= 2) {
                // The strip takes the bottom 26 pixels and overlaps the panel by one: at height
                // 400 the panel ends at 375 and the strip starts at 374. With a single panel the
                // strip is hidden and the panel gets everything.
                MoveWindow(m_hActive, 0, 0, width, height - 25, TRUE);
                MoveWindow(m_Tab.m_hWnd, 0, height - 26, width, 26, TRUE);
                ShowWindow(m_Tab.m_hWnd, SW_SHOW);
            } else {
                ShowWindow(m_Tab.m_hWnd, SW_HIDE);
                MoveWindow(m_hActive, 0, 0, width, height, TRUE);
                ShowWindow(m_hActive, SW_SHOW);
            }
        }
        return;
    }
    if (m_nCount == 0)
        return;
    if (m_nCount == 1) {
        MoveWindow(m_pPanels[0].hWnd, 0, 0, width, height, FALSE);
        RedrawWindow(m_pPanels[0].hWnd, nullptr, nullptr, kRedraw);
        return;
    }
    bool rows = (m_Style & KS_ROWS) != 0;
    int g = m_nGap, n = (int)m_nCount;
    int extent = rows ? height : width;
    RECT place[KSPLIT_MAXPANELS];
    if (m_Procent[0] < 0.1f)
        m_Procent[0] = 0.1f;
    if (m_Procent[0] > 0.9f)
        m_Procent[0] = 0.9f;
    int bar[KSPLIT_PROCENT];
    // With width 400, fraction 0.25 and gap 2 the first panel is 298 wide, the bar lies at 300 and
    // the next panel starts at 302.
    int first = (int)(extent * (1 - m_Procent[0]) - g);
    place[0] = rows ? RECT{0, 0, width, first} : RECT{0, 0, first, height};
    bar[0] = first + g;
    for (int k = 1; k <= n - 2; ++k) {
        if (m_Procent[k] < 0.1f)
            m_Procent[k] = 0.1f;
        int top = bar[k - 1] + g;
        // The length runs from the previous bar to this panel's own fraction. Continuing the
        // example with 0.125: 350 - 2 - 300 gives 48, so the panel covers 302 to 350 and its bar
        // lies at 352.
        int len = (int)((1 - m_Procent[k]) * extent - g - bar[k - 1]);
        place[k] = rows ? RECT{0, top, width, len} : RECT{top, 0, len, height};
        bar[k] = top + len + g;
    }
    int last = bar[n - 2] + g;
    if (rows) {
        int h = height - last;
        // When the bars leave no room, the last row still gets a height of 10 rather than a
        // negative one.
        place[n - 1] = RECT{0, last, width, h < 0 ? 10 : h};
    } else {
        place[n - 1] = RECT{last, 0, width - last - 1, height};
    }
    for (int k = 0; k <= n - 2; ++k) {
        // Both coordinates get the same value, so GetBarPos can read the one that fits the current
        // style.
        m_Bars[k].x = bar[k];
        m_Bars[k].y = bar[k];
    }
    // The rectangles hold position and size (left, top, cx, cy).
    for (int k = 0; k < n; ++k)
        MoveWindow(m_pPanels[k].hWnd, place[k].left, place[k].top, place[k].right,
                   place[k].bottom, FALSE);
    // Redrawn only after all panels have moved, so none is painted beside a neighbour still in its
    // old place.
    for (int k = 0; k < n; ++k)
        RedrawWindow(m_pPanels[k].hWnd, nullptr, nullptr, kRedraw);
}

// Index of the first bar closer than within to coordinate c, or -1. The limit is exclusive: for a
// bar at 300 and within 3, the hits are 298 to 302. With n panels there are n - 1 bars, so the
// panel after the result always exists.
int KSplitter::BarNear(int c, int within) const
{
    if (m_nCount < 2)
        return -1;
    for (unsigned long i = 0; i + 1 < m_nCount; ++i) {
        int d = GetBarPos(i) - c;
        if (d < 0)
            d = -d;
        if (d < within)
            return (int)i;
    }
    return -1;
}

// Starts a bar drag by keeping a picture of the client area, over which OnMouseMove draws the
// moving band. The panels themselves stay put until the button goes up.
void KSplitter::OnLButtonDown(int keys, POINT point)
{
    if (m_Style & KS_TABS)
        return;
    int bar = BarNear((m_Style & KS_ROWS) ? point.y : point.x, 3);
    if (bar < 0)
        return;
    FreeSnapshot();
    RECT rc;
    GetClientRect(m_hWnd, &rc);
    HDC wdc = DbgGetDC(m_hWnd, DBGPOS);
    m_hSnapDC = DbgCreateCompatibleDC(wdc, DBGPOS);
    m_hSnapBmp = DbgCreateCompatibleBitmap(wdc, rc.right, rc.bottom, DBGPOS);
    SelectObject(m_hSnapDC, m_hSnapBmp);
    BitBlt(m_hSnapDC, 0, 0, rc.right, rc.bottom, wdc, 0, 0, SRCCOPY);
    DbgReleaseDC(m_hWnd, wdc, DBGPOS);
    m_bDrag = true;
    m_nDragBar = (unsigned long)bar;
    SetCapture(m_hWnd);
    // The timer watches for the cursor leaving the window, which OnTimer treats as the end of the
    // drag.
    SetTimer(m_hWnd, kDragTimer, 100, nullptr);
    // Shows the band at once, before the mouse first moves.
    OnMouseMove(keys, point);
}

void KSplitter::OnMouseMove(int, POINT point)
{
    if (m_Style & KS_TABS)
        return;
    if (!m_bDrag) {
        if (m_hCursor)
            SetCursor(m_hCursor);
        return;
    }
    if (!m_hSnapDC)
        return;
    RECT rc;
    GetClientRect(m_hWnd, &rc);
    HDC screen = DbgGetDC(nullptr, DBGPOS);
    HDC mem = DbgCreateCompatibleDC(screen, DBGPOS);
    HBITMAP bmp = DbgCreateCompatibleBitmap(screen, rc.right, rc.bottom, DBGPOS);
    HGDIOBJ old = SelectObject(mem, bmp);
    // Each step starts from the untouched snapshot, so the band of the previous step leaves no
    // trail.
    BitBlt(mem, 0, 0, rc.right, rc.bottom, m_hSnapDC, 0, 0, SRCCOPY);
    RECT band = (m_Style & KS_ROWS) ? RECT{0, point.y - 3, rc.right, point.y + 4}
                                    : RECT{point.x - 3, 0, point.x + 4, rc.bottom};
    HBRUSH br = DbgCreateSolidBrush(kBand, DBGPOS);
    FillRect(mem, &band, br);
    DbgDeleteObject(br, DBGPOS);
    POINT origin = {0, 0};
    ClientToScreen(m_hWnd, &origin);
    // Drawn through the screen DC because the band has to appear over the child panels, and in one
    // copy to avoid flicker.
    BitBlt(screen, origin.x, origin.y, rc.right, rc.bottom, mem, 0, 0, SRCCOPY);
    SelectObject(mem, old);
    DbgDeleteObject(bmp, DBGPOS);
    DbgDeleteDC(mem, DBGPOS);
    DbgReleaseDC(nullptr, screen, DBGPOS);
}

// Ends a drag at a client point: puts the snapshot back, turns the point into a fraction and lays
// the panels out. OnLButtonUp and OnTimer both release the capture before calling it.
void KSplitter::EndDrag(POINT point)
{
    m_bDrag = false;
    RECT rc;
    GetClientRect(m_hWnd, &rc);
    if (m_hSnapDC) {
        HDC wdc = DbgGetDC(m_hWnd, DBGPOS);
        BitBlt(wdc, 0, 0, rc.right, rc.bottom, m_hSnapDC, 0, 0, SRCCOPY);
        DbgReleaseDC(m_hWnd, wdc, DBGPOS);
    }
    FreeSnapshot();
    bool rows = (m_Style & KS_ROWS) != 0;
    float s = (float)(rows ? rc.bottom : rc.right);
    float c = (float)(rows ? point.y : point.x);
    if (s > 0 && m_nDragBar + 1 < KSPLIT_PROCENT) {
        // Dropping at 300 in a width of 400 gives 0.25, which OnSize turns back into a bar at 300.
        // A point before the start would give more than 1, and one exactly on the far edge, as
        // OnTimer's clamp can produce, gives 0; both are pulled inside.
        float p = 1 - c / s;
        if (p > 1)
            p = (s - 1) / s;
        else if (p == 0)
            p = 3 / s;
        m_Procent[m_nDragBar + 1 - 1] = p;
        // Bars stay in order and at least a pixel apart.
        for (unsigned long i = 0; i < m_nCount && i + 1 < KSPLIT_PROCENT; ++i)
            if (m_Procent[i + 1] > m_Procent[i])
                m_Procent[i + 1] = m_Procent[i] - 1 / s;
    }
    SIZE size = {rc.right, rc.bottom};
    OnSize(0, size);
    KillTimer(m_hWnd, kDragTimer);
    RedrawWindow(m_hWnd, nullptr, nullptr, kRedraw);
}

void KSplitter::OnLButtonUp(int, POINT point)
{
    if (GetCapture() == m_hWnd)
        ReleaseCapture();
    if (!m_bDrag || (m_Style & KS_TABS))
        return;
    EndDrag(point);
}

// A right press held for a second opens the layout menu from OnTimer. Released earlier,
// OnRButtonUp stops the timer and swaps the panels beside the nearest bar instead.
void KSplitter::OnRButtonDown(int, POINT) { SetTimer(m_hWnd, kMenuTimer, 1000, nullptr); }

void KSplitter::OnRButtonUp(int, POINT point)
{
    KillTimer(m_hWnd, kMenuTimer);
    if (m_hMenuSplit || m_nCount < 2 || (m_Style & KS_TABS))
        return;
    int i = BarNear((m_Style & KS_ROWS) ? point.y : point.x, 10);
    if (i < 0)
        return;
    // The whole entry moves, id included, so SavePosition records the new order.
    SplWnd t = m_pPanels[i];
    m_pPanels[i] = m_pPanels[i + 1];
    m_pPanels[i + 1] = t;
    RefreshSize();
    for (unsigned long k = 0; k < m_nCount; ++k)
        RedrawWindow(m_pPanels[k].hWnd, nullptr, nullptr, kRedraw);
}

void KSplitter::OnTimer(UINT_PTR id, void*)
{
    if (id == kDragTimer) {
        if (!m_bDrag) {
            KillTimer(m_hWnd, kDragTimer);
            return;
        }
        POINT cursor;
        GetCursorPos(&cursor);
        RECT wr;
        GetWindowRect(m_hWnd, &wr);
        // Outside the window the drag ends at the nearest client point: a cursor 50 pixels right
        // of a 400 wide client area counts as x = 400.
        if (!PtInRect(&wr, cursor)) {
            POINT pt = cursor;
            ScreenToClient(m_hWnd, &pt);
            RECT rc;
            GetClientRect(m_hWnd, &rc);
            if (pt.x < 0)
                pt.x = 0;
            if (pt.y < 0)
                pt.y = 0;
            if (pt.x > rc.right)
                pt.x = rc.right;
            if (pt.y > rc.bottom)
                pt.y = rc.bottom;
            if (GetCapture() == m_hWnd)
                ReleaseCapture();
            EndDrag(pt);
        } else {
            SetTimer(m_hWnd, kDragTimer, 100, nullptr);
        }
        return;
    }
    if (id == kMenuTimer) {
        // A window timer repeats until killed, and the menu should open once per press.
        KillTimer(m_hWnd, kMenuTimer);
        if (m_hMenuSplit)
            return;
        NEW_OBJ(m_hMenuSplit, KMenu);
        if (!m_hMenuSplit)
            return;
        // The item numbers 1 to 3 are the cases OnCommand handles.
        m_hMenuSplit->AppendMenuA(0, 1, (char*)"Вкладками", nullptr, nullptr);
        m_hMenuSplit->AppendMenuA(0, 2, (char*)"Горизонтально", nullptr, nullptr);
        m_hMenuSplit->AppendMenuA(0, 3, (char*)"Вертикально", nullptr, nullptr);
        m_hMenuSplit->TrackPopupMenu(m_hInst, m_hWnd);
        DEL_OBJ(m_hMenuSplit);
    }
}

void KSplitter::OnCommand(unsigned short, unsigned short id, HWND control)
{
    // Only commands without a control window count, since a child control's id could also be 1, 2
    // or 3.
    if (control)
        return;
    switch (id) {
    case 1:
        SetKSStyle(KS_TABS);
        break;
    case 2:
        SetKSStyle(KS_ROWS);
        break;
    case 3:
        SetKSStyle(0);
        break;
    default:
        return;
    }
    // SetKSStyle has only changed the mode, so the panels are placed here.
    RefreshSize();
}

LRESULT KSplitter::OnNotify(int id, NMHDR* header)
{
    if (!header)
        return 0;
    if (header->code == TTN_NEEDTEXTA && m_Tab.m_hWnd) {
        // For a tab's tooltip idFrom is the tab index. The text lives in a static buffer because
        // the tooltip reads the pointer after this handler has returned.
        HWND panel = (HWND)m_Tab.GetParamItem((int)header->idFrom);
        GetText(panel, g_TipText, sizeof g_TipText);
        ((NMTTDISPINFOA*)header)->lpszText = g_TipText;
        return 0;
    }
    if (header->code == (UINT)TCN_SELCHANGE && id == KSPLIT_TABID && m_Tab.m_hWnd) {
        int sel = (int)SendMessageA(m_Tab.m_hWnd, TCM_GETCURSEL, 0, 0);
        HWND panel = (HWND)m_Tab.GetParamItem(sel);
        if (panel)
            SetActiveWnd(panel);
    }
    return 0;
}

void KSplitter::OnPaint()
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(m_hWnd, &ps);
    HBRUSH br = DbgCreateSolidBrush(GetStyleColor(15), DBGPOS);
    FillRect(dc, &ps.rcPaint, br);
    DbgDeleteObject(br, DBGPOS);
    EndPaint(m_hWnd, &ps);
}

void KSplitter::OnDestroy()
{
    // With no panels counted, later messages no longer reach the handles of windows that are going
    // away. The array itself is freed in the destructor.
    m_nCount = 0;
    KWnd::OnDestroy();
}

LRESULT KSplitter::WndProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_ERASEBKGND:
        // The background is left to OnPaint, which fills the invalid part in one pass.
        return 1;
    case KWM_GETPANELINDEX: {
        int i = FindPanel((HWND)wParam);
        // The target is written only when the panel is found, so the sender must set a starting
        // value to tell the two cases apart.
        if (i >= 0 && lParam)
            *(int*)lParam = i;
        break;
    }
    case KWM_SETPANELINDEX:
        MovePanel((HWND)wParam, (long)lParam);
        break;
    case KWM_CHILDACTIVATE:
        if (ActivateTabOf((HWND)wParam))
            return 1;
        break;
    }
    return KWnd::WndProc(message, wParam, lParam);
}

// KWM_SETPANELINDEX: the panel changes places with the one at index.
void KSplitter::MovePanel(HWND panel, long index)
{
    int i = FindPanel(panel);
    if (i >= 0 && index >= 0 && (unsigned long)index < m_nCount) {
        // Only the handles are exchanged, each slot keeps its id, and no layout follows here.
        HWND t = m_pPanels[i].hWnd;
        m_pPanels[i].hWnd = m_pPanels[index].hWnd;
        m_pPanels[index].hWnd = t;
    }
}

// KWM_CHILDACTIVATE in a dock with tabs: the tab of the window (or of its parent) comes to the
// front; false when neither has a tab here.
bool KSplitter::ActivateTabOf(HWND w)
{
    if (!(m_Style & KS_TABS) || !m_Tab.m_hWnd)
        return false;
    HWND hit = nullptr;
    if (w && m_Tab.FindItemParam((LONG_PTR)w) >= 0)
        hit = w;
    else if (w && GetParent(w) && m_Tab.FindItemParam((LONG_PTR)GetParent(w)) >= 0)
        hit = GetParent(w);
    if (!hit)
        return false;
    SetActiveWnd(hit);
    return true;
}

SplWnd* KSplitter::GetPanel(unsigned long index)
{
    return index < m_nCount ? &m_pPanels[index] : nullptr;
}

// Gives the live array, not a copy; the count is that of the panels, one more than the bars
// between them.
float* KSplitter::GetProcent(unsigned long* count)
{
    if (count)
        *count = m_nCount;
    return m_Procent;
}

// Copies at most KSPLIT_PROCENT values, so a larger n is cut. The new fractions take effect at the
// next OnSize.
void KSplitter::SetProcent(float* values, unsigned long n)
{
    if (!values)
        return;
    if (n > KSPLIT_PROCENT)
        n = KSPLIT_PROCENT;
    memcpy(m_Procent, values, n * sizeof(float));
}

void KSplitter::SavePosition(char* iniFile, char* section)
{
    if (!iniFile || !section)
        return;
    unsigned long style = m_Style;
    WritePrivateProfileStructA(section, "kstyle", &style, sizeof style, iniFile);
    // The tabbed view stores only its style and selected tab; the split keys in the section are
    // left as they are.
    if (m_Style & KS_TABS) {
        int sel = m_Tab.m_hWnd ? (int)SendMessageA(m_Tab.m_hWnd, TCM_GETCURSEL, 0, 0) : 0;
        char text[16];
        snprintf(text, sizeof text, "%d", sel);
        WritePrivateProfileStringA(section, "cursel", text, iniFile);
        return;
    }
    unsigned long count = m_nCount;
    if (count)
        WritePrivateProfileStructA(section, "procent", m_Procent, (UINT)(count * sizeof(float)),
                                   iniFile);
    WritePrivateProfileStructA(section, "count", &count, sizeof count, iniFile);
    unsigned char ids[20];
    memset(ids, 0, sizeof ids);
    // The order goes out as one id byte per slot, for the first 20 panels; unused bytes stay 0.
    for (unsigned long i = 0; i < m_nCount && i < sizeof ids; ++i)
        ids[i] = (unsigned char)(m_pPanels[i].id & 0xFF);
    WritePrivateProfileStructA(section, "idspos", ids, sizeof ids, iniFile);
}

void KSplitter::LoadPosition(char* iniFile, char* section)
{
    if (!iniFile || !section)
        return;
    unsigned long style = 0;
    // A stored structure is read only when its size and checksum match, so a missing or damaged
    // entry leaves the current style in place.
    if (GetPrivateProfileStructA(section, "kstyle", &style, sizeof style, iniFile))
        SetKSStyle(style);

    unsigned long count = 0;
    if (!GetPrivateProfileStructA(section, "count", &count, sizeof count, iniFile) &&
        !GetPrivateProfileStructA(section, "coun", &count, sizeof count, iniFile))
        count = 0;

    // The stored values are read at the size they were written with, then at most the table's
    // worth is kept.
    bool haveValues = false;
    float values[KSPLIT_PROCENT];
    // The count fixes the byte size of the next read, so it is limited before it is used for the
    // allocation.
    if (count > 0 && count <= kMaxStoredCount) {
        float* stored;
        NEW_MAS(stored, float, count);
        if (stored) {
            UINT bytes = (UINT)(count * sizeof(float));
            if (GetPrivateProfileStructA(section, "procent", stored, bytes, iniFile) ||
                GetPrivateProfileStructA(section, "proc", stored, bytes, iniFile)) {
                unsigned long n = count < KSPLIT_PROCENT ? count : KSPLIT_PROCENT;
                memcpy(values, stored, n * sizeof(float));
                haveValues = true;
            }
            DEL_MAS(stored);
        }
    }

    unsigned char ids[20];
    memset(ids, 0, sizeof ids);
    if (GetPrivateProfileStructA(section, "idspos", ids, sizeof ids, iniFile)) {
        unsigned long limit = m_nCount;
        // Bytes past the stored count are filler zeros and would otherwise be read as id 0.
        if (count && count < limit)
            limit = count;
        for (unsigned long i = 0; i < limit; ++i) {
            unsigned char want = ids[i];
            if (want >= 20 || (m_pPanels[i].id & 0xFF) == want)
                continue;
            for (unsigned long j = 0; j < m_nCount; ++j) {
                // The wanted panel is swapped into slot i. For stored ids 2, 0, 1 and panels 0, 1,
                // 2 the first step gives 2, 1, 0 and the second 2, 0, 1.
                if (j != i && (m_pPanels[j].id & 0xFF) == want) {
                    SplWnd t = m_pPanels[i];
                    m_pPanels[i] = m_pPanels[j];
                    m_pPanels[j] = t;
                    break;
                }
            }
        }
    }

    if (count != 0) {
        if (haveValues)
            SetProcent(values, count);
        RefreshSize();
    }
    // Done last: building the strip left the last added panel in front, and SetCurSel also sizes
    // the chosen one through SetActiveWnd.
    if (m_Style & KS_TABS)
        SetCurSel((int)GetPrivateProfileIntA(section, "cursel", 0, iniFile));
}
