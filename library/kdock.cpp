/*
 * Builds a docking layout from nested splitter windows. A document is re-parented into a SpilChild
 * panel, which draws the caption and close button and shows tabs once it holds two documents;
 * SecondSpl stacks such panels, while MainSpl and MainHorSpl create side and bottom docks when a
 * document is dropped there. Drops travel up the window tree as KWM_CHILDCMD until a splitter
 * takes the code. KWM_CHILDCLOSED travels the same way, and each level removes its own record
 * before the next one looks for what became empty. Docks recognise a panel by its current
 * document, so m_hCurrent must stay accurate.
 */
#include "kdock.h"

#include "framecommon.h"

#include "DebugLog.h"
#include "ReserveMemory.h"
#include "ZorbHelpers.h"

#include <cstdio>
#include <cstring>

static const int kTabId = 100;
static const int kCloseId = 101;

// Asks a window for its tab picture. The buffer must hold MAX_PATH bytes; it is emptied first, so
// a window that does not answer leaves an empty path, and the last byte is forced to zero to keep
// the result terminated.
static void GetTabImage(HWND window, char* path)
{
    path[0] = 0;
    if (window)
        SendMessageA(window, KWM_GETTABIMAGE, (WPARAM)path, MAX_PATH);
    path[MAX_PATH - 1] = 0;
}

// ---------------------------------------------------------------------------------------------
// SpilChild

SpilChild::SpilChild() : m_hCurrent(nullptr), m_hClose(nullptr)
{
    KMultiStruct::Init(sizeof(SpilChildRec), 1, 1);
}

SpilChild::~SpilChild() {}

int SpilChild::Create(HINSTANCE instance, HWND parent, unsigned long style, RECT rect,
                      unsigned int number, unsigned long menu)
{
    // WS_CLIPCHILDREN keeps the panel's own drawing off the document, tab strip and close button,
    // which are all child windows.
    return KWnd::Create(instance, parent, style | WS_CLIPCHILDREN, rect, number, menu);
}

int SpilChild::OnCreate(CREATESTRUCTA*)
{
    // For a child window the menu argument carries the control id.
    m_hClose = CreateWindowExA(0, "Button", "", WS_CHILD | WS_VISIBLE | BS_FLAT | BS_OWNERDRAW, 0,
                               0, 12, 12, m_hWnd, (HMENU)(INT_PTR)kCloseId, m_hInst, nullptr);
    RECT r = {0, 0, 10, 10};
    // The tab control starts without WS_VISIBLE because a panel with one document has no strip;
    // OnSize shows it when there are two.
    m_Tab.Create(m_hInst, m_hWnd, r, WS_CHILD | TCS_TOOLTIPS | TCS_BOTTOM);
    if (m_Tab.m_hWnd)
        SetWindowLongPtrA(m_Tab.m_hWnd, GWLP_ID, kTabId);
    if (m_hClose) {
        ShowWindow(m_hClose, SW_SHOW);
        char text[64];
        ZorbLoadString(ZSTR_CLOSE, text, sizeof text);
        CreateToolTip(m_hInst, m_hClose, text, TTF_SUBCLASS, WS_POPUP | TTS_ALWAYSTIP);
    }
    return 1;
}

SpilChildRec* SpilChild::FindWnd(HWND document)
{
    for (unsigned long i = 0; i < GetCount(); i++) {
        SpilChildRec* r = (SpilChildRec*)GetStruct(i);
        if (r && r->hWnd == document)
            return r;
    }
    return nullptr;
}

// Takes a document into the panel. Null and already listed documents are refused with 0, as is a
// record that cannot be stored, and in those cases the window has not been touched yet.
int SpilChild::AddWnd(HWND document)
{
    if (!document || FindWnd(document))
        return 0;
    SpilChildRec rec;
    memset(&rec, 0, sizeof rec);
    rec.hWnd = document;
    rec.place.length = sizeof rec.place;
    // Placement and style are read before the style is replaced below, so the record holds the
    // document's state from before docking.
    GetWindowPlacement(document, &rec.place);
    rec.style = (DWORD)GetWindowLongPtrA(document, GWL_STYLE);
    if (!AddStruct(&rec))
        return 0;
    // Replacing the whole style drops the document's caption and border; the panel draws the
    // caption instead. The new frame takes effect only with the SWP_FRAMECHANGED call further
    // down.
    SetWindowLongPtrA(document, GWL_STYLE, WS_CHILD | WS_VISIBLE);
    char text[256];
    GetWindowTextA(document, text, 255);
    SetWindowTextA(m_hWnd, text);
    SetParent(document, m_hWnd);
    SetWindowPos(document, nullptr, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED | SWP_NOACTIVATE);
    char image[MAX_PATH];
    GetTabImage(document, image);
    if (m_Tab.m_hWnd)
        m_Tab.AddItem(text, document, image);
    // Activation comes last because it lays the panel out by record count: with the second
    // document added, this call brings the tab strip into view.
    SetActiveWnd(document);
    return 1;
}

// Makes one document visible and hides the one before it. Null is accepted and leaves the panel
// with no current document, in which case only the repaint and close button steps have an effect.
void SpilChild::SetActiveWnd(HWND document)
{
    HWND previous = m_hCurrent;
    // OnSize positions whatever m_hCurrent names, so it must change before the layout call. The
    // new document is then shown before the old one is hidden, so the panel is not left empty in
    // between.
    m_hCurrent = document;
    RECT cl;
    GetClientRect(m_hWnd, &cl);
    SIZE size = {cl.right, cl.bottom};
    OnSize(SIZE_RESTORED, size);
    if (document)
        ShowWindow(document, SW_SHOW);
    // The previous document may already be destroyed when this runs from a close, hence the
    // IsWindow test.
    if (previous && previous != document && IsWindow(previous))
        ShowWindow(previous, SW_HIDE);
    if (document) {
        char text[256];
        GetWindowTextA(document, text, 255);
        SetWindowTextA(m_hWnd, text);
        if (m_Tab.m_hWnd)
            m_Tab.SelectItemParam((LONG_PTR)document);
    }
    if (m_hClose)
        InvalidateRect(m_hClose, nullptr, TRUE);
    InvalidateRect(m_hWnd, nullptr, FALSE);
}

// Lays out the current document only; hidden ones get their size when SetActiveWnd calls this for
// them. In a panel 300 high with two documents, the current one is 258 high and the tab strip
// starts at 274. With a single document the strip is hidden and the document fills everything
// below the caption.
void SpilChild::OnSize(int, SIZE size)
{
    if (m_hCurrent) {
        if (GetCount() < 2) {
            if (m_Tab.m_hWnd)
                ShowWindow(m_Tab.m_hWnd, SW_HIDE);
            MoveWindow(m_hCurrent, 0, KDOCK_CAPTION, size.cx, size.cy - KDOCK_CAPTION, TRUE);
        } else {
            MoveWindow(m_hCurrent, 0, KDOCK_CAPTION, size.cx, size.cy - 42, TRUE);
            if (m_Tab.m_hWnd) {
                MoveWindow(m_Tab.m_hWnd, 0, size.cy - 26, size.cx, 26, TRUE);
                ShowWindow(m_Tab.m_hWnd, SW_SHOW);
            }
        }
    }
    if (m_hClose)
        MoveWindow(m_hClose, size.cx - 16, 0, 16, 16, TRUE);
}

void SpilChild::OnDestroyChild(HWND document)
{
    if (m_Tab.m_hWnd)
        m_Tab.DeleteItemParam((LONG_PTR)document);
    SpilChildRec* rec = FindWnd(document);
    if (!rec)
        return;
    DeleteStruct((void*)rec);
    // The last document stays recorded as current: the dock finds the emptied panel by it.
    if (document == m_hCurrent && GetCount() > 0)
        SetActiveWnd(((SpilChildRec*)GetStruct(0))->hWnd);
}

// Handles a title change. The text passed in is ignored: the document is asked for its short text,
// and no answer gives an empty string. The document also becomes the active one, and the caption
// is drawn at once instead of waiting for a paint message.
void SpilChild::OnSetTextChild(HWND document, char*)
{
    char shortText[256];
    shortText[0] = 0;
    SendMessageA(document, KWM_GETSHORTTEXT, (WPARAM)shortText, 255);
    shortText[255] = 0;
    if (m_Tab.m_hWnd)
        m_Tab.SetItemText((LONG_PTR)document, shortText);
    SetWindowTextA(m_hWnd, shortText);
    SetActiveWnd(document);
    // The dock that shows this panel as a tab retitles it.
    if (GetParent(m_hWnd))
        SendMessageA(GetParent(m_hWnd), KWM_CHILDTEXT, (WPARAM)m_hWnd, (LPARAM)shortText);
    HDC dc = DbgGetDC(m_hWnd, DBGPOS);
    DrawCaption(dc);
    DbgReleaseDC(m_hWnd, dc, DBGPOS);
}

void SpilChild::DrawCaption(HDC dc)
{
    if (!dc)
        return;
    RECT cl;
    GetClientRect(m_hWnd, &cl);
    RECT strip = {0, 0, cl.right, KDOCK_CAPTION};
    // The strip is filled from the bitmap file, and a solid colour stands in when that fails.
    if (!FillBkGrFromFileStretch(dc, strip.left, strip.top, strip.right, strip.bottom, "tilebk.bmp")) {
        HBRUSH b = DbgCreateSolidBrush(ShiftColor(GetStyleColor(15), -5), DBGPOS);
        FillRect(dc, &strip, b);
        DbgDeleteObject(b, DBGPOS);
    }
    int textLeft = 3;
    char image[MAX_PATH];
    // The panel asks itself; its WndProc passes the request on to the current document, so the
    // caption shows that document's picture.
    GetTabImage(m_hWnd, image);
    if (image[0]) {
        HBITMAP bmp = (HBITMAP)DbgLoadImage(nullptr, image, IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE, DBGPOS);
        if (bmp) {
            DrawTransparentBitmap(dc, bmp, 3, 0, RGB(0xFF, 0xC8, 0xFF));
            DbgDeleteObject(bmp, DBGPOS);
            // The text moves right only when the picture really loaded, starting at 23 instead of
            // 3.
            textLeft += 20;
        }
    }
    char text[256];
    GetWindowTextA(m_hWnd, text, 255);
    HGDIOBJ oldFont = m_Tab.m_hFont ? SelectObject(dc, m_Tab.m_hFont) : nullptr;
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(0x37, 0x37, 0x37));
    // The 16 pixels left free on the right are where OnSize puts the close button.
    RECT tr = {textLeft, 0, cl.right - 16, KDOCK_CAPTION};
    DrawTextA(dc, text, -1, &tr, DT_SINGLELINE | DT_VCENTER | DT_LEFT | DT_NOPREFIX);
    if (oldFont)
        SelectObject(dc, oldFont);
}

void SpilChild::OnPaint()
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(m_hWnd, &ps);
    DrawCaption(dc);
    EndPaint(m_hWnd, &ps);
}

void SpilChild::OnLButtonDown(int, POINT)
{
    // A press on the caption strip starts the current document's docking drag.
    ReleaseCapture();
    // The document is told its title bar was pressed although AddWnd removed its caption. The
    // coordinates are fixed and do not follow the mouse.
    if (m_hCurrent)
        SendMessageA(m_hCurrent, WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(5, 5));
}

void SpilChild::OnRButtonDown(int, POINT)
{
    if (m_hCurrent)
        SendMessageA(m_hCurrent, KWM_SHOWMOVEMENU, (WPARAM)m_hWnd, 0);
}

LRESULT SpilChild::OnNotify(int id, NMHDR* header)
{
    if (!header)
        return 0;
    if (header->code == TTN_NEEDTEXTA && m_Tab.m_hWnd) {
        // The tooltip reads the text after this handler has returned, so the buffer has to be
        // static.
        static char s_tip[256];
        POINT p;
        GetCursorPos(&p);
        ScreenToClient(m_Tab.m_hWnd, &p);
        TCHITTESTINFO hit = {p, 0};
        int index = (int)SendMessageA(m_Tab.m_hWnd, TCM_HITTEST, 0, (LPARAM)&hit);
        HWND doc = (HWND)m_Tab.GetParamItem(index);
        s_tip[0] = 0;
        if (doc)
            GetWindowTextA(doc, s_tip, 255);
        ((NMTTDISPINFOA*)header)->lpszText = s_tip;
        return 0;
    }
    // OnCreate gave the tab control this id, which separates its selection changes from other
    // notifications.
    if (header->code == (UINT)TCN_SELCHANGE && id == kTabId && m_Tab.m_hWnd) {
        int sel = (int)SendMessageA(m_Tab.m_hWnd, TCM_GETCURSEL, 0, 0);
        HWND doc = (HWND)m_Tab.GetParamItem(sel);
        if (doc)
            SetActiveWnd(doc);
    }
    return 0;
}

void SpilChild::DrawCloseButton(DRAWITEMSTRUCT* item)
{
    // Changes that concern only the focus need no redraw.
    if (!(item->itemAction & (ODA_DRAWENTIRE | ODA_SELECT)))
        return;
    HDC dc = item->hDC;
    RECT r = item->rcItem;
    bool pressed = (item->itemState & ODS_SELECTED) != 0;
    if (!FillBkGrFromFile(dc, r.left, r.top, r.right, r.bottom, "bclosebk.bmp"))
        FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
    COLORREF face = GetSysColor(COLOR_BTNFACE);
    // Unpressed, both edge pens have the button face colour, so the frame shows only while the
    // button is held down.
    HPEN dark = DbgCreatePen(PS_SOLID, 1, pressed ? RGB(0xB4, 0xB4, 0xB4) : face, DBGPOS);
    HPEN light = DbgCreatePen(PS_SOLID, 1, pressed ? RGB(255, 255, 255) : face, DBGPOS);
    HGDIOBJ old = SelectObject(dc, dark);
    MoveToEx(dc, r.left, r.bottom - 1, nullptr);
    LineTo(dc, r.left, r.top);
    LineTo(dc, r.right - 1, r.top);
    SelectObject(dc, light);
    LineTo(dc, r.right - 1, r.bottom - 1);
    LineTo(dc, r.left, r.bottom - 1);
    HPEN glyph = DbgCreatePen(PS_SOLID, 1, RGB(0x37, 0x37, 0x37), DBGPOS);
    SelectObject(dc, glyph);
    // The cross moves one pixel right and down when pressed. LineTo leaves out its end point, so
    // in a 16 by 16 button the centre is 8 and the strokes cover 5 to 11.
    int cx = (r.left + r.right) / 2 + (pressed ? 1 : 0), cy = (r.top + r.bottom) / 2 + (pressed ? 1 : 0);
    MoveToEx(dc, cx - 3, cy - 3, nullptr);
    LineTo(dc, cx + 4, cy + 4);
    MoveToEx(dc, cx + 3, cy - 3, nullptr);
    LineTo(dc, cx - 4, cy + 4);
    // The original pen goes back in first, because a pen must not be deleted while it is selected
    // into the device context.
    SelectObject(dc, old);
    DbgDeleteObject(dark, DBGPOS);
    DbgDeleteObject(light, DBGPOS);
    DbgDeleteObject(glyph, DBGPOS);
}

void SpilChild::CloseCurrent()
{
    HWND doc = m_hCurrent;
    if (!doc)
        return;
    bool listed = FindWnd(doc) != nullptr;
    DestroyWindow(doc);
    // Destroying the document can come back as KWM_CHILDCLOSED, upon which the dock may destroy
    // this emptied panel, so the window handle is checked again before going on.
    if (!m_hWnd)
        return;
    if (GetCount() > 0) {
        if (listed)
            SetActiveWnd(((SpilChildRec*)GetStruct(0))->hWnd);
    } else {
        m_hCurrent = nullptr;
    }
}

LRESULT SpilChild::WndProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case KWM_CHILDCLOSED: {
        ZorbWarnFreed(m_bDestroyed, "SpilChild");
        // The panel updates itself before the dock hears of it. If A closes and B remains, B is
        // now current, the dock finds no panel for A and the panel stays. If A was the only
        // document it is still recorded as current, so the dock finds the panel and removes it.
        OnDestroyChild((HWND)wParam);
        HWND dock = m_hParent;
        return dock ? SendMessageA(dock, KWM_CHILDCLOSED, wParam, lParam) : 0;
    }
    case KWM_CHILDTEXT:
        ZorbWarnFreed(m_bDestroyed, "SpilChild");
        OnSetTextChild((HWND)wParam, (char*)lParam);
        return 0;
    case KWM_GETTABIMAGE:
        if (m_hCurrent)
            SendMessageA(m_hCurrent, KWM_GETTABIMAGE, wParam, lParam);
        return 0;
    case WM_DRAWITEM: {
        DRAWITEMSTRUCT* item = (DRAWITEMSTRUCT*)lParam;
        if (item && item->hwndItem == m_hClose) {
            DrawCloseButton(item);
            return 1;
        }
        break;
    }
    case WM_COMMAND:
        if ((HWND)lParam == m_hClose && m_hClose && HIWORD(wParam) == BN_CLICKED) {
            CloseCurrent();
            return 0;
        }
        break;
    case WM_ERASEBKGND:
        // Claiming the background is erased stops Windows from filling it before the caption is
        // painted, which would flicker.
        return 1;
    }
    return KWnd::WndProc(message, wParam, lParam);
}

void SpilChild::OnDestroy()
{
    // A null current document also marks the panel as finished: SecondSpl::AddWnd looks for such
    // panels and deletes their objects.
    m_hCurrent = nullptr;
    KMultiStruct::DeleteAllStruct();
    KWnd::OnDestroy();
}

// ---------------------------------------------------------------------------------------------
// SecSlpStructChild

SecSlpStructChild::SecSlpStructChild() { KMultiStruct::Init(sizeof(SpilChild*), 1, 1); }

// The list stores pointers and owns the panels behind them, so they are deleted together with it.
SecSlpStructChild::~SecSlpStructChild() { Free(); }

void* SecSlpStructChild::GetStruct(unsigned long index) { return KMultiStruct::GetStruct(index); }

SpilChild* SecSlpStructChild::GetPanel(unsigned long index)
{
    SpilChild** p = (SpilChild**)GetStruct(index);
    return p ? *p : nullptr;
}

void SecSlpStructChild::Free()
{
    for (unsigned long i = 0; i < GetCount(); i++) {
        SpilChild** p = (SpilChild**)GetStruct(i);
        if (p && *p) {
            SpilChild* st = *p;
            DEL_OBJ(st);
            *p = nullptr;
        }
    }
    DeleteAllStruct();
}

// Matches the current document only; one waiting behind a tab is not found. Passing null finds a
// panel that has no document. The result is -1 when nothing matches.
long SecSlpStructChild::FindIndex(HWND document)
{
    for (unsigned long i = 0; i < GetCount(); i++) {
        SpilChild* p = GetPanel(i);
        if (p && p->m_hCurrent == document)
            return (long)i;
    }
    return -1;
}

SpilChild* SecSlpStructChild::Find(HWND document)
{
    long i = FindIndex(document);
    return i >= 0 ? GetPanel((unsigned long)i) : nullptr;
}

// ---------------------------------------------------------------------------------------------
// SecondSpl

SecondSpl::SecondSpl() : m_nSide(KDOCK_NONE) {}

SecondSpl::~SecondSpl() {}

// Wraps the document in a new panel of its own and appends that to the splitter. Returns 0 if the
// document is null, is already current in a panel, or any step is refused.
int SecondSpl::AddWnd(HWND document, int noBorder)
{
    if (!document || !m_hWnd)
        return 0;
    // Panels left without a document are cleared out here, not when they close, since a closing
    // panel may still be running its own code. The search restarts after each deletion because the
    // indexes shift.
    for (long i; (i = m_Panels.FindIndex(nullptr)) >= 0;) {
        SpilChild* stdel = m_Panels.GetPanel((unsigned long)i);
        if (stdel && stdel->m_hWnd)
            DestroyWindow(stdel->m_hWnd);
        DEL_OBJ(stdel);
        m_Panels.DeleteStruct((unsigned long)i);
    }
    if (m_Panels.Find(document))
        return 0;
    SpilChild* st;
    NEW_OBJ(st, SpilChild);
    if (!st)
        return 0;
    RECT r = {0, 0, 1, 1};
    // The document moves into the panel only once the panel has its place: a panel that is
    // refused must not take the document down with it.
    if (!st->Create(m_hInst, m_hWnd, WS_CHILD, r, 0, 0) ||
        !KSplitter::AddWnd(st->m_hWnd, noBorder)) {
        DEL_OBJ(st);
        return 0;
    }
    if (!m_Panels.AddStruct(&st)) {
        // The splitter already holds the panel window, so that entry is withdrawn before the
        // object is deleted.
        KSplitter::DelWnd(st->m_hWnd);
        DEL_OBJ(st);
        return 0;
    }
    st->AddWnd(document);
    SetParent(document, st->m_hWnd);
    // The tab was made before the panel held its document: it takes the document's title now.
    RetitleTab(st->m_hWnd);
    ShowWindow(st->m_hWnd, SW_SHOW);
    return 1;
}

// Works out the drop area in screen coordinates: the dock's full width and half its height,
// centred on the cursor and cut off at the dock's edges. For a dock from 100 to 500 with the
// cursor at 150, 50 to 250 becomes 100 to 250. More than 20 listed panels means refusal.
LRESULT SecondSpl::OnVerifyInsertChild(HWND, RECT* rect)
{
    if (!rect || m_Panels.GetCount() > 20)
        return 0;
    RECT w;
    GetWindowRect(m_hWnd, &w);
    POINT p;
    GetCursorPos(&p);
    int quarter = (int)((float)(w.bottom - w.top) / 4.0f);
    *rect = w;
    rect->top = p.y - quarter;
    rect->bottom = p.y + quarter;
    if (rect->top < w.top)
        rect->top = w.top;
    if (rect->bottom > w.bottom)
        rect->bottom = w.bottom;
    return KPOS_CENTRE;
}

// Accepts a drop only near a splitter bar, and places the new panel directly after that bar.
LRESULT SecondSpl::OnInsertChild(HWND document, int code)
{
    if (code != KPOS_CENTRE || !m_hWnd)
        return 0;
    POINT p;
    GetCursorPos(&p);
    RECT w;
    GetWindowRect(m_hWnd, &w);
    int c = (m_Style & KS_ROWS) ? p.y - w.top : p.x - w.left;
    long bar = -1;
    for (unsigned long i = 0; i + 1 < m_nCount; i++) {
        // A bar counts as hit within 9 pixels on either side: with the bar at 200, a cursor at 209
        // matches and 210 does not.
        int d = GetBarPos(i) - c;
        if (d > -10 && d < 10) {
            bar = (long)i;
            break;
        }
    }
    if (bar < 0) {
        RefreshSize();
        return 0;
    }
    int r = AddWnd(document, 0);
    if (r && (unsigned long)bar + 1 < m_nCount - 1) {
        // AddWnd appended the panel, so it is rotated into place. Dropping N on bar 0 of A, B, C
        // gives A, B, C, N and then A, N, B, C.
        SplWnd moved = m_pPanels[m_nCount - 1];
        for (unsigned long k = m_nCount - 1; k > (unsigned long)bar + 1; k--)
            m_pPanels[k] = m_pPanels[k - 1];
        m_pPanels[bar + 1] = moved;
    }
    RefreshSize();
    return r;
}

void SecondSpl::OnDestroyChild(HWND document)
{
    SpilChild* panel = m_Panels.Find(document);
    // A nested window that has no SpilChild panel is removed by its own handle.
    HWND removed = panel ? panel->m_hWnd : document;
    int n = KSplitter::DelWnd(removed);
    if (n >= 0 && panel && panel->m_hWnd)
        DestroyWindow(panel->m_hWnd);
    if (m_nCount == 0 && m_hWnd) {
        // The handles are copied first, because the creator may react while the message is being
        // sent. It is told before the window is destroyed so that it can drop the empty dock from
        // its own splitter.
        HWND creator = m_hParent;
        HWND self = m_hWnd;
        if (creator)
            SendMessageA(creator, KWM_CHILDCLOSED, (WPARAM)self, 0);
        DestroyWindow(self);
    } else if (m_hWnd) {
        RefreshSize();
    }
}

// Positions count from 1, and 0 means the window is not in this dock.
LRESULT SecondSpl::OnGetMainPos(HWND window)
{
    for (unsigned long i = 0; i < m_nCount; i++)
        if (m_pPanels[i].hWnd && GetWindow(m_pPanels[i].hWnd, GW_CHILD) == window)
            return (LRESULT)(i + 1);
    // The panel's first child may be its close button: the document is any of its children.
    for (unsigned long i = 0; i < m_nCount; i++)
        if (m_pPanels[i].hWnd && GetParent(window) == m_pPanels[i].hWnd)
            return (LRESULT)(i + 1);
    return 0;
}

// Swaps two slots, with position counted from 1: moving A to 3 in A, B, C gives C, B, A. Only the
// handles change places, the other slot data stays put, and no window is moved here.
void SecondSpl::OnChildSetPos(HWND window, int position)
{
    if (position < 1 || position > (int)m_nCount)
        return;
    for (unsigned long i = 0; i < m_nCount; i++) {
        if (!m_pPanels[i].hWnd || GetParent(window) != m_pPanels[i].hWnd)
            continue;
        HWND t = m_pPanels[i].hWnd;
        m_pPanels[i].hWnd = m_pPanels[position - 1].hWnd;
        m_pPanels[position - 1].hWnd = t;
        return;
    }
}

LRESULT SecondSpl::WndProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case KWM_GETMAINTYPE:
        ZorbWarnFreed(m_bDestroyed, "SecondSpl");
        return m_nSide;
    case KWM_GETMAINPOS:
        return OnGetMainPos((HWND)wParam);
    case KWM_CHILDSETPOS:
        OnChildSetPos((HWND)wParam, (int)lParam);
        return 0;
    case KWM_CHILDCLOSED:
        ZorbWarnFreed(m_bDestroyed, "SecondSpl");
        OnDestroyChild((HWND)wParam);
        return 0;
    case KWM_CHILDCMD:
        return OnInsertChild((HWND)wParam, (int)lParam);
    case KWM_CHILDRECT:
        return OnVerifyInsertChild((HWND)wParam, (RECT*)lParam);
    case KWM_CHILDTEXT:
        // Panels title their own documents; a dock that shows its panels as tabs retitles the tab.
        RetitleTab((HWND)wParam);
        return 0;
    }
    return KSplitter::WndProc(message, wParam, lParam);
}

void SecondSpl::OnDestroy()
{
    // Only the windows go here; the panel objects are deleted when the list itself is destroyed.
    for (unsigned long i = 0; i < m_Panels.GetCount(); i++) {
        SpilChild* p = m_Panels.GetPanel(i);
        if (p && p->m_hWnd)
            DestroyWindow(p->m_hWnd);
    }
    KSplitter::OnDestroy();
}

// ---------------------------------------------------------------------------------------------
// MainHorSpl

MainHorSpl::MainHorSpl() { m_nSide = KDOCK_BOTTOM; }

MainHorSpl::~MainHorSpl() {}

// Unlike SecondSpl, this puts the window straight into the splitter without a SpilChild panel
// around it.
int MainHorSpl::AddWnd(HWND panel, int noBorder) { return KSplitter::AddWnd(panel, noBorder); }

void MainHorSpl::SavePosition(char* iniFile, char* section)
{
    KSplitter::SavePosition(iniFile, section);
    char down[300];
    // The lower dock gets a section of its own: "main" becomes "maindown", and a null section
    // becomes "down". LoadPosition has to build the same name.
    snprintf(down, sizeof down, "%sdown", section ? section : "");
    m_DownSpl.KSplitter::SavePosition(iniFile, down);
}

void MainHorSpl::LoadPosition(char* iniFile, char* section)
{
    KSplitter::LoadPosition(iniFile, section);
    char down[300];
    snprintf(down, sizeof down, "%sdown", section ? section : "");
    m_DownSpl.KSplitter::LoadPosition(iniFile, down);
}

// Puts a document into the tabbed lower dock whatever the code says. The dock is created at the
// first drop and reused afterwards.
LRESULT MainHorSpl::OnInsertChild(HWND document, int)
{
    if (m_DownSpl.m_hWnd) {
        int r = m_DownSpl.AddWnd(document, 0);
        if (r) {
            // The dock window can exist without being in the splitter, so it is put back before
            // the layout is refreshed.
            if (KSplitter::FindPanel(m_DownSpl.m_hWnd) < 0) {
                ShowWindow(m_DownSpl.m_hWnd, SW_SHOW);
                KSplitter::AddWnd(m_DownSpl.m_hWnd, 1);
            }
            RefreshSize();
            m_DownSpl.RefreshSize();
        }
        return r;
    }
    RECT r = {0, 0, 1, 1};
    m_DownSpl.m_nSide = KDOCK_NONE;
    if (!m_DownSpl.Create(m_hInst, m_hWnd, WS_CHILD, KS_TABS, r, 0))
        return 0;
    SetWindowLongPtrA(m_DownSpl.m_hWnd, GWL_STYLE,
                      GetWindowLongPtrA(m_DownSpl.m_hWnd, GWL_STYLE) & ~WS_BORDER);
    // The document goes in before the dock joins the splitter, so a refused document leaves no
    // empty dock in the layout.
    if (!m_DownSpl.AddWnd(document, 0)) {
        DestroyWindow(m_DownSpl.m_hWnd);
        return 0;
    }
    ShowWindow(m_DownSpl.m_hWnd, SW_SHOW);
    int n = KSplitter::AddWnd(m_DownSpl.m_hWnd, 1);
    if (n)
        RefreshSize();
    return n;
}

void MainHorSpl::OnDestroyChild(HWND window)
{
    SpilChild* panel = m_Panels.Find(window);
    HWND removed = panel ? panel->m_hWnd : window;
    if (KSplitter::DelWnd(removed) >= 0) {
        if (panel && panel->m_hWnd)
            DestroyWindow(panel->m_hWnd);
        RefreshSize();
    }
}

LRESULT MainHorSpl::WndProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case KWM_GETMAINTYPE:
        ZorbWarnFreed(m_bDestroyed, "MainHorSpl");
        return m_nSide;
    case KWM_CHILDCLOSED:
        ZorbWarnFreed(m_bDestroyed, "MainHorSpl");
        OnDestroyChild((HWND)wParam);
        return KSplitter::WndProc(message, wParam, lParam);
    case KWM_CHILDCMD:
        return OnInsertChild((HWND)wParam, (int)lParam);
    case KWM_GETMAINPOS:
    case KWM_CHILDSETPOS:
    case KWM_CHILDRECT:
    case KWM_CHILDTEXT:
        return KSplitter::WndProc(message, wParam, lParam);
    }
    return KSplitter::WndProc(message, wParam, lParam);
}

// ---------------------------------------------------------------------------------------------
// MainSpl

MainSpl::MainSpl() {}

MainSpl::~MainSpl() {}

void MainSpl::OnMouseMove(int keys, POINT point) { KSplitter::OnMouseMove(keys, point); }

void MainSpl::RefreshSize()
{
    if (!m_hWnd)
        return;
    // The outer layout runs first because it sets the size of the side docks, which then arrange
    // their panels inside it.
    KSplitter::RefreshSize();
    m_LeftSpl.RefreshSize();
    m_RightSpl.RefreshSize();
}

// Second stands for the right dock and Three for the left one; each pair must be given the same
// section for saving and loading.
void MainSpl::SavePositionSecond(char* ini, char* section) { m_RightSpl.KSplitter::SavePosition(ini, section); }
void MainSpl::LoadPositionSecond(char* ini, char* section) { m_RightSpl.KSplitter::LoadPosition(ini, section); }
void MainSpl::SavePositionThree(char* ini, char* section) { m_LeftSpl.KSplitter::SavePosition(ini, section); }
void MainSpl::LoadPositionThree(char* ini, char* section) { m_LeftSpl.KSplitter::LoadPosition(ini, section); }

// Creates the side dock if needed, joins it to the splitter and hands it the document. The result
// is that of adding the document.
LRESULT MainSpl::PlaceInSide(SecondSpl& dock, HWND document, int id, int side, bool first)
{
    bool created = false;
    if (!dock.m_hWnd) {
        RECT r = {0, 0, 1, 1};
        if (!dock.Create(m_hInst, m_hWnd, WS_CHILD, KS_ROWS, r, 0))
            return 0;
        created = true;
    }
    if (FindPanel(dock.m_hWnd) < 0) {
        ShowWindow(dock.m_hWnd, SW_SHOW);
        KSplitter::AddWnd(dock.m_hWnd, 1);
        dock.m_nSide = side;
        SetWindowLongPtrA(dock.m_hWnd, GWLP_ID, id);
        created = true;
    }
    int r = dock.AddWnd(document, 0);
    // Only a dock that was just appended is sure to be the last entry, so a dock already in place
    // is not rotated. With C, R and the new L, the order becomes L, C, R.
    if (created && first && m_nCount > 1) {
        // The left dock stands in front of every other panel.
        SplWnd last = m_pPanels[m_nCount - 1];
        for (unsigned long k = m_nCount - 1; k > 0; k--)
            m_pPanels[k] = m_pPanels[k - 1];
        m_pPanels[0] = last;
    }
    RefreshSize();
    return r;
}

// Left and right drops are handled here; any other code goes to the parent window, and without a
// parent the drop is refused with 0.
LRESULT MainSpl::OnInsertChild(HWND document, int code)
{
    if (code == KPOS_LEFT)
        return PlaceInSide(m_LeftSpl, document, 2, KDOCK_LEFT, true);
    if (code == KPOS_RIGHT)
        return PlaceInSide(m_RightSpl, document, 1, KDOCK_RIGHT, false);
    HWND parent = GetParent(m_hWnd);
    return parent ? SendMessageA(parent, KWM_CHILDCMD, (WPARAM)document, code) : 0;
}

void MainSpl::OnDestroyChild(HWND window)
{
    // A negative result means the window was not one of these panels, and the layout stays as it
    // is.
    if (KSplitter::DelWnd(window) >= 0)
        RefreshSize();
}

LRESULT MainSpl::WndProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case KWM_GETMAINTYPE:
        ZorbWarnFreed(m_bDestroyed, "MainSpl");
        return KDOCK_CENTRE;
    case KWM_CHILDCLOSED:
        ZorbWarnFreed(m_bDestroyed, "MainSpl");
        OnDestroyChild((HWND)wParam);
        return 0;
    case KWM_CHILDCMD:
        return OnInsertChild((HWND)wParam, (int)lParam);
    // Answered here so that the base splitter does not see it.
    case KWM_CHILDDRAGSTART:
        return 0;
    }
    return KSplitter::WndProc(message, wParam, lParam);
}
