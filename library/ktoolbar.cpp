// The owner-drawn toolbar and the bitmap cache.
#include "ktoolbar.h"

#include "DebugLog.h"
#include "kownerpaint.h"
#include "ReserveMemory.h"
#include "ZorbHelpers.h"

#include <string.h>

KToolBarData::KToolBarData(unsigned long recordSize) { Init(recordSize, 1, 1); }

KToolBar::KToolBar()
    : ownerDraw(0), autoRepeat(false), backColor(ShiftColor(GetStyleColor(15), 10)),
      imageList(nullptr), itemCount(0), pressedIndex(-1)
{
}

// The image list goes first and its pointer is cleared, so when DestroyWindow leads to OnDestroy,
// that method finds nothing left to free. A window already destroyed with its parent fails the
// IsWindow test and is left alone.
KToolBar::~KToolBar()
{
    if (imageList) {
        ImageList_Destroy(imageList);
        imageList = nullptr;
    }
    items.Free();
    if (m_hWnd && IsWindow(m_hWnd))
        DestroyWindow(m_hWnd);
}

// A second call on a live window changes nothing and returns 1. Otherwise the bar starts as wide
// as the parent's client area and 24 pixels high, and the result is that of KWndCtrl::Create.
int KToolBar::Create(HINSTANCE instance, HWND parent, unsigned long style)
{
    if (m_hWnd)
        return 1;
    RECT pr = {0, 0, 0, 0};
    GetClientRect(parent, &pr);
    RECT r = {0, 0, pr.right - pr.left, 24};
    // WS_CLIPCHILDREN keeps the bar's own painting off the windows placed on it by AddWnd.
    int ok = KWndCtrl::Create(instance, parent, style | WS_CLIPCHILDREN, r, TOOLBARCLASSNAMEA);
    if (!m_hWnd)
        return ok;
    // The control must know the size of TBBUTTON before the first button is added, so this message
    // precedes any TB_ADDBUTTONSA.
    SendMessageA(m_hWnd, TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON), 0);
    SendMessageA(m_hWnd, TB_SETBUTTONSIZE, 0, MAKELPARAM(16, 16));
    itemCount = 0;
    // ILC_MASK gives each image a mask, which ImageList_AddMasked fills from the transparent
    // colour and DrawLifted reads through ILD_MASK. The toolbar control does not free a list it is
    // given; the destructor or OnDestroy does.
    if (!imageList)
        imageList = ImageList_Create(16, 16, ILC_MASK | ILC_COLOR32, 1, 1);
    SendMessageA(m_hWnd, TB_SETIMAGELIST, 0, (LPARAM)imageList);
    return ok;
}

// Returns the index of the new image, or I_IMAGENONE on any failure, so the caller can still make
// a button that shows only its label.
int KToolBar::LoadButtonImage(const char* file, COLORREF transparent)
{
    // The length test leaves room for the terminating zero: at most MAX_PATH - 1 characters reach
    // the strcpy below.
    if (!file || !file[0] || strlen(file) >= MAX_PATH || !imageList)
        return I_IMAGENONE;
    char path[MAX_PATH];
    strcpy(path, file);
    HBITMAP bmp = (HBITMAP)DbgLoadImage(m_hInst, path, IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE,
                                        DBGPOS);
    if (!bmp)
        return I_IMAGENONE;
    // The list takes a copy of the pixels, so the bitmap is deleted whether or not the call
    // succeeded. A bitmap wider than 16 pixels adds several images, and the index is that of the
    // first: 32 pixels give two.
    int index = ImageList_AddMasked(imageList, bmp, transparent);
    DbgDeleteObject(bmp, DBGPOS);
    return index < 0 ? I_IMAGENONE : index;
}

// Puts a text into the control's string pool and returns its index there, which goes into
// TBBUTTON.iString. The result is -1 for a null or empty label, and DrawInMem then draws no text.
static int AddLabel(HWND hwnd, const char* label)
{
    if (!label || !label[0])
        return -1;
    // The control takes a list of texts ending with an empty one.
    char buf[258];
    // The zeroed buffer supplies both terminators. A label cut to 255 characters fills buf[0] to
    // buf[254], and the zeros after it end the text and then the list.
    memset(buf, 0, sizeof buf);
    strncpy(buf, label, 255);
    return (int)SendMessageA(hwnd, TB_ADDSTRINGA, 0, (LPARAM)buf);
}

// The label and the image are turned into indexes first, because TBBUTTON refers to both by
// number. itemCount grows only when the control has accepted the button.
int KToolBar::AddItem(char* imageFile, char* label, unsigned long id, char* tooltip,
                      DWORD_PTR data)
{
    int string = AddLabel(m_hWnd, label);
    int image = LoadButtonImage(imageFile, kpaint::kImageKey);
    if (AddButton((int)id, BTNS_AUTOSIZE, TBSTATE_ENABLED, image, string, tooltip, data))
        ++itemCount;
    return 1;
}

int KToolBar::InsertItem(int position, char* imageFile, char* label, unsigned long id,
                         char* tooltip, DWORD_PTR data)
{
    int string = AddLabel(m_hWnd, label);
    // Here pixels of the bar's background colour become transparent, whereas the appending AddItem
    // uses the fixed key kpaint::kImageKey.
    int image = LoadButtonImage(imageFile, backColor);
    if (InsertButton(position, (int)id, BTNS_AUTOSIZE, TBSTATE_ENABLED, image, string, tooltip,
                     data))
        ++itemCount;
    return 1;
}

// Keeps what the control does not: the tooltip text, found again by id in ShowToolTip. CopyText
// gets the size of the field as its limit, and the record is zeroed first so no stack bytes are
// stored.
static void StoreItem(KToolBarData& items, int id, const char* tooltip, DWORD_PTR data)
{
    KToolBarItem rec;
    memset(&rec, 0, sizeof rec);
    rec.id = id;
    CopyText(rec.tooltip, sizeof rec.tooltip, tooltip);
    rec.data = data;
    items.AddStruct(&rec);
}

static TBBUTTON MakeButton(int id, BYTE style, BYTE state, int image, int string, DWORD_PTR data)
{
    TBBUTTON b;
    memset(&b, 0, sizeof b);
    b.iBitmap = image;
    b.idCommand = id;
    b.fsState = state;
    b.fsStyle = style;
    b.dwData = data;
    b.iString = string;
    return b;
}

int KToolBar::AddButton(int id, BYTE style, BYTE state, int image, int string, char* tooltip,
                        DWORD_PTR data)
{
    StoreItem(items, id, tooltip, data);
    TBBUTTON b = MakeButton(id, style, state, image, string, data);
    return SendMessageA(m_hWnd, TB_ADDBUTTONSA, 1, (LPARAM)&b) ? 1 : 0;
}

// The new button goes in front of the one now at position, while its record is simply added to
// items. The order of items therefore need not match the order of buttons, and records are looked
// up by id, not by index.
int KToolBar::InsertButton(int position, int id, BYTE style, BYTE state, int image, int string,
                           char* tooltip, DWORD_PTR data)
{
    StoreItem(items, id, tooltip, 0);
    TBBUTTON b = MakeButton(id, style, state, image, string, data);
    return SendMessageA(m_hWnd, TB_INSERTBUTTONA, (WPARAM)position, (LPARAM)&b) ? 1 : 0;
}

// Hosts a child window on the bar: an empty button is added as a placeholder, widened to the
// child's width, and the child is then moved over it. The child must have the toolbar as its
// parent, since the item rectangle is in the toolbar's client coordinates.
int KToolBar::AddWnd(int id, HWND child)
{
    StoreItem(items, id, "", (DWORD_PTR)child);
    TBBUTTON b;
    memset(&b, 0, sizeof b);
    b.iBitmap = I_IMAGENONE;
    b.idCommand = id;
    // TBSTATE_ENABLED is absent, so the placeholder does not react to clicks.
    b.fsState = TBSTATE_INDETERMINATE;
    b.iString = -1;
    if (!SendMessageA(m_hWnd, TB_ADDBUTTONSA, 1, (LPARAM)&b))
        return 0;
    SendMessageA(m_hWnd, TB_GETBUTTONSIZE, 0, 0);
    RECT cr = {0, 0, 0, 0};
    GetWindowRect(child, &cr);
    TBBUTTONINFOA info;
    memset(&info, 0, sizeof info);
    info.cbSize = sizeof info;
    info.dwMask = TBIF_SIZE;
    // GetWindowRect gives screen coordinates, but the width is a difference and holds in any
    // system.
    info.cx = (WORD)(cr.right - cr.left);
    SendMessageA(m_hWnd, TB_SETBUTTONINFOA, (WPARAM)id, (LPARAM)&info);
    // The placeholder was appended, so it is the last button: with four buttons its index is 3.
    // The rectangle is read after the width is set, or it would describe the old layout.
    int count = (int)SendMessageA(m_hWnd, TB_BUTTONCOUNT, 0, 0);
    RECT br = {0, 0, 0, 0};
    SendMessageA(m_hWnd, TB_GETITEMRECT, (WPARAM)(count - 1), (LPARAM)&br);
    SetWindowPos(child, HWND_BOTTOM, br.left, br.top + 1, 0, 0, SWP_NOSIZE | SWP_FRAMECHANGED);
    SetWindowLongPtrA(child, GWL_STYLE, GetWindowLongPtrA(child, GWL_STYLE) | WS_CLIPCHILDREN);
    return 1;
}

int KToolBar::AddItem(int, char* label, unsigned long)
{
    // Images of this slot come from the owner's own filling of the image list.
    int string = AddLabel(m_hWnd, label);
    AddButton(itemCount + 1, BTNS_AUTOSIZE | BTNS_SHOWTEXT, TBSTATE_ENABLED, itemCount, string,
              (char*)"txt", 0);
    return 1;
}

// The picture file has priority; backColor fills the bar only when FillBkGrFromFile reports that
// it drew nothing.
void KToolBar::OnFillBkgr(HDC dc, RECT rect)
{
    if (FillBkGrFromFile(dc, rect.left, rect.top, rect.right, rect.bottom, "tlbarbk.bmp"))
        return;
    HBRUSH br = DbgCreateSolidBrush(backColor, DBGPOS);
    FillRect(dc, &rect, br);
    DbgDeleteObject(br, DBGPOS);
}

void KToolBar::OnDrawSelect(HDC dc, RECT rect) { kpaint::FramedRect(dc, rect, kpaint::kHoverFill, -1); }

// Serves pressed buttons as well as checked ones. The style decides the colour, not the state: a
// BTNS_CHECK button gets the checked fill even while it is only pressed.
void KToolBar::OnDrawChecked(HDC dc, RECT rect, TBBUTTON button)
{
    kpaint::FramedRect(dc, rect, (button.fsStyle & BTNS_CHECK) ? kpaint::kCheckedFill : kpaint::kPressFill,
                       -1);
}

// Draws an icon raised above its shadow: the shadow lies one pixel right and down of (x, y), the
// icon one pixel left and up, so they are two pixels apart on each axis.
void KToolBar::DrawLifted(HDC dc, int image, int x, int y, int cx, int cy)
{
    HDC mdc = DbgCreateCompatibleDC(dc, DBGPOS);
    // The bitmap is made from dc, not mdc: a new memory DC holds a monochrome bitmap, and one
    // compatible with it would be monochrome too.
    HBITMAP mask = DbgCreateCompatibleBitmap(dc, cx, cy, DBGPOS);
    HGDIOBJ om = SelectObject(mdc, mask);
    RECT r = {0, 0, cx, cy};
    FillRect(mdc, &r, (HBRUSH)GetStockObject(WHITE_BRUSH));
    // ILD_MASK leaves the icon's solid pixels black and the transparent ones white.
    ImageList_Draw(imageList, image, mdc, 0, 0, ILD_MASK);
    HDC gdc = DbgCreateCompatibleDC(dc, DBGPOS);
    HBITMAP grey = DbgCreateCompatibleBitmap(dc, cx, cy, DBGPOS);
    HGDIOBJ og = SelectObject(gdc, grey);
    HBRUSH br = DbgCreateSolidBrush(kpaint::kShadow, DBGPOS);
    FillRect(gdc, &r, br);
    DbgDeleteObject(br, DBGPOS);
    // SRCPAINT ORs the mask onto the shadow colour: black keeps the shadow, white stays white. The
    // result is the icon's silhouette in shadow colour on white, and white is then the key for
    // DrawTransparentBitmap.
    BitBlt(gdc, 0, 0, cx, cy, mdc, 0, 0, SRCPAINT);
    // The bitmaps are taken out of their DCs first, since a bitmap selected into a DC can be
    // neither deleted nor selected into another one.
    SelectObject(gdc, og);
    SelectObject(mdc, om);
    DbgDeleteDC(gdc, DBGPOS);
    DbgDeleteDC(mdc, DBGPOS);
    DbgDeleteObject(mask, DBGPOS);
    DrawTransparentBitmap(dc, grey, x + 1, y + 1, RGB(255, 255, 255));
    DbgDeleteObject(grey, DBGPOS);
    ImageList_Draw(imageList, image, dc, x - 1, y - 1, ILD_TRANSPARENT);
}

// Paints the whole bar into a memory DC and hands back the DC with its bitmap, for both OnPaint
// and WM_ERASEBKGND. A null result means no DC could be made. The background is laid down first,
// then for each button its fill, its icon and its label.
HDC KToolBar::DrawInMem(HBITMAP& bitmap)
{
    RECT rc;
    HDC dc = kpaint::MakeClientMem(m_hWnd, rc, bitmap);
    if (!dc)
        return nullptr;
    OnFillBkgr(dc, rc);

    int count = (int)SendMessageA(m_hWnd, TB_BUTTONCOUNT, 0, 0);
    HIMAGELIST list = (HIMAGELIST)SendMessageA(m_hWnd, TB_GETIMAGELIST, 0, 0);
    int iconW = 0, iconH = 0;
    if (list)
        ImageList_GetIconSize(list, &iconW, &iconH);
    int hot = (int)SendMessageA(m_hWnd, TB_GETHOTITEM, 0, 0);
    // A button held down by the mouse stays the current one even if the hot item changes: with
    // pressedIndex 2 and hot item 3, button 2 is highlighted. Both are -1 when there is none,
    // which matches no button.
    int current = pressedIndex >= 0 ? pressedIndex : hot;

    // Finds the first button the control reports as pressed; its icon is drawn flat below.
    // TB_GETBUTTONINFOA returns -1 on failure, hence the test for >= 0.
    int sunken = -1;
    for (int i = 0; i < count && sunken < 0; ++i) {
        TBBUTTON b;
        memset(&b, 0, sizeof b);
        if (!SendMessageA(m_hWnd, TB_GETBUTTON, (WPARAM)i, (LPARAM)&b))
            continue;
        TBBUTTONINFOA info;
        memset(&info, 0, sizeof info);
        info.cbSize = sizeof info;
        info.dwMask = TBIF_STATE;
        if (SendMessageA(m_hWnd, TB_GETBUTTONINFOA, (WPARAM)b.idCommand, (LPARAM)&info) >= 0 &&
            (info.fsState & TBSTATE_PRESSED))
            sunken = i;
    }

    HFONT font = kpaint::BarFont();
    HGDIOBJ oldFont = SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
    for (int i = 0; i < count; ++i) {
        RECT br = {0, 0, 0, 0};
        SendMessageA(m_hWnd, TB_GETITEMRECT, (WPARAM)i, (LPARAM)&br);
        TBBUTTON b;
        memset(&b, 0, sizeof b);
        if (!SendMessageA(m_hWnd, TB_GETBUTTON, (WPARAM)i, (LPARAM)&b))
            continue;
        char label[256];
        label[0] = 0;
        // TB_GETSTRINGA takes the index in the high word of WPARAM and the buffer size in the low
        // word, so only an index of 16 bits can be passed.
        if (b.iString >= 0 && b.iString < 0x10000) {
            LRESULT n = SendMessageA(m_hWnd, TB_GETSTRINGA, MAKEWPARAM(sizeof label, b.iString),
                                     (LPARAM)label);
            if (n < 0)
                label[0] = 0;
            label[sizeof label - 1] = 0;
        }
        int bw = br.right - br.left, bh = br.bottom - br.top;
        // The icon is centred, then moved left by half the text width and 4 pixels more to make
        // room for a label. With a 100 pixel button, a 16 pixel icon and a 40 pixel text, d goes
        // from 42 to 18. The text, centred in the area right of the icon, then starts at 39, just
        // past the icon's end at 35.
        int d = (bw - iconW) / 2;
        if (label[0]) {
            // DT_CALCRECT overwrites the rectangle it is given, so a copy protects br.
            RECT calc = br;
            DrawTextA(dc, label, -1, &calc, DT_SINGLELINE | DT_CENTER | DT_VCENTER | DT_CALCRECT);
            d = d - 4 - (calc.right - calc.left) / 2;
        }
        int x = br.left + d + 1, y = br.top + (bh - iconH) / 2;
        bool marked = (b.fsState & (TBSTATE_CHECKED | TBSTATE_PRESSED)) != 0;
        bool image = b.iBitmap >= 0 && list;
        // A checked or pressed fill takes precedence over the hover fill, so at most one of them
        // is drawn.
        if (!marked && i == current) {
            OnDrawSelect(dc, br);
        } else if (marked) {
            OnDrawChecked(dc, br, b);
        }
        if (image) {
            // Idle buttons and those pushed in, by a press or a check, show a flat icon. The
            // lifted icon is left for the others, chiefly the button under the mouse.
            if (!marked && i != current) {
                ImageList_Draw(list, b.iBitmap, dc, x, y, ILD_TRANSPARENT);
            } else if (i == sunken || ((b.fsStyle & BTNS_CHECK) && (b.fsState & TBSTATE_CHECKED))) {
                ImageList_Draw(list, b.iBitmap, dc, x, y, ILD_TRANSPARENT);
            } else {
                DrawLifted(dc, b.iBitmap, x, y, iconW, iconH);
            }
        }
        if (label[0]) {
            RECT tr = br;
            if (image)
                tr.left += iconW + 2;
            DrawTextA(dc, label, -1, &tr, DT_SINGLELINE | DT_CENTER | DT_VCENTER);
        }
    }
    // The font must leave the DC before it is deleted; BarFont's result is released here on each
    // pass.
    SelectObject(dc, oldFont);
    DbgDeleteObject(font, DBGPOS);
    return dc;
}

LRESULT KToolBar::OnPaint()
{
    if (!ownerDraw)
        return 0;
    kpaint::PaintThroughMem(m_hWnd, [this](HBITMAP& bmp) { return DrawInMem(bmp); });
    return 1;
}

LRESULT KToolBar::OnNcPaint(HRGN) { return 0; }

void KToolBar::OnDestroy()
{
    if (imageList) {
        ImageList_Destroy(imageList);
        imageList = nullptr;
    }
    KWndCtrl::OnDestroy();
}

// The capture brings the button release here even when the mouse has left the bar. A press outside
// all buttons leaves pressedIndex as it was and starts no timer.
void KToolBar::OnLButtonDown(int, POINT point)
{
    SetCapture(m_hWnd);
    int count = (int)SendMessageA(m_hWnd, TB_BUTTONCOUNT, 0, 0);
    for (int i = 0; i < count; ++i) {
        RECT r = {0, 0, 0, 0};
        SendMessageA(m_hWnd, TB_GETITEMRECT, (WPARAM)i, (LPARAM)&r);
        if (PtInRect(&r, point)) {
            pressedIndex = i;
            // Each button has its own timer id, the base plus its index. The first wait is one
            // second; RepeatStep then shortens it.
            if (autoRepeat)
                SetTimer(m_hWnd, KTOOLBAR_REPEAT_TIMER + (UINT_PTR)i, 1000, nullptr);
            break;
        }
    }
}

// pressedIndex is cleared before the redraw, so DrawInMem goes back to highlighting the hot item.
void KToolBar::OnLButtonUp(int, POINT)
{
    if (pressedIndex != -1) {
        pressedIndex = -1;
        RedrawWindow(m_hWnd, nullptr, nullptr,
                     RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_FRAME);
    }
    if (GetCapture() == m_hWnd)
        ReleaseCapture();
    // Timers are stopped for all buttons without asking which one runs; KillTimer on an id that is
    // not set merely fails.
    int count = (int)SendMessageA(m_hWnd, TB_BUTTONCOUNT, 0, 0);
    for (int i = 0; i < count; ++i)
        KillTimer(m_hWnd, KTOOLBAR_REPEAT_TIMER + (UINT_PTR)i);
}

// One tick of a held button. While the cursor is off the bar or over another button, it returns
// before touching the timer, so ticks go on and the repeat resumes when the cursor comes back.
void KToolBar::RepeatStep(UINT_PTR timer)
{
    POINT cursor;
    GetCursorPos(&cursor);
    RECT wr;
    GetWindowRect(m_hWnd, &wr);
    if (!PtInRect(&wr, cursor) || pressedIndex < 0)
        return;
    if ((int)SendMessageA(m_hWnd, TB_GETHOTITEM, 0, 0) != pressedIndex)
        return;
    // Replaces the first wait of 1000 ms by a period of 100 ms. If autoRepeat was switched off
    // meanwhile, the timer is not set again and the command below is the last one.
    KillTimer(m_hWnd, timer);
    if (autoRepeat)
        SetTimer(m_hWnd, timer, 100, nullptr);
    TBBUTTON b;
    memset(&b, 0, sizeof b);
    if (SendMessageA(m_hWnd, TB_GETBUTTON, (WPARAM)pressedIndex, (LPARAM)&b))
        SendMessageA(GetParent(m_hWnd), WM_COMMAND, (WPARAM)(unsigned)b.idCommand,
                     (LPARAM)m_hWnd);
}

// Answers a tooltip query from the first record with this id. An id without a record leaves the
// query untouched.
void KToolBar::ShowToolTip(unsigned long id, long info)
{
    NMHDR* header = (NMHDR*)(LONG_PTR)info;
    if (!header)
        return;
    for (unsigned long i = 0; i < items.GetCount(); ++i) {
        KToolBarItem* item = (KToolBarItem*)items.GetStruct(i);
        if ((unsigned long)item->id != id)
            continue;
        // The control reads this text after the call has returned, so the record must stay in
        // place while the tip is in use.
        if (header->code == TTN_GETDISPINFOA) {
            ((NMTTDISPINFOA*)header)->lpszText = item->tooltip;
        } else {
            // The control's own tooltips ask in UTF-16; the text is in the program's code page.
            NMTTDISPINFOW* w = (NMTTDISPINFOW*)header;
            MultiByteToWideChar(CP_ACP, 0, item->tooltip, -1, w->szText,
                                (int)(sizeof w->szText / sizeof w->szText[0]));
            w->lpszText = w->szText;
        }
        return;
    }
}

LRESULT KToolBar::OnNotify(int id, NMHDR* header)
{
    if (header && (header->code == TTN_GETDISPINFOA || header->code == TTN_GETDISPINFOW))
        ShowToolTip((unsigned long)id, (long)(LONG_PTR)header);
    return 0;
}

LRESULT KToolBar::WndProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_ERASEBKGND:
        // Erasing already draws the complete bar with its buttons, whatever ownerDraw says.
        // Returning 1 tells Windows the background is done.
        kpaint::BlitThroughMem(m_hWnd, (HDC)wParam, [this](HBITMAP& bmp) { return DrawInMem(bmp); });
        return 1;
    case WM_MOVE:
        return 1;
    // Returning here without the default handling keeps the control from drawing a frame.
    case WM_NCPAINT:
        OnNcPaint((HRGN)wParam);
        return 1;
    case WM_NOTIFY: {
        NMHDR* header = (NMHDR*)lParam;
        OnNotify((int)wParam, header);
        // An answered UTF-16 query is complete; the control would otherwise ask its parent.
        if (header && header->code == TTN_GETDISPINFOW && ((NMTTDISPINFOW*)header)->lpszText ==
                                                              ((NMTTDISPINFOW*)header)->szText)
            return 0;
        break;
    }
    case WM_TIMER:
        // Covers the timers of buttons 0 to 255; other ids go on to the base class.
        if (wParam >= KTOOLBAR_REPEAT_TIMER && wParam < KTOOLBAR_REPEAT_TIMER + 0x100) {
            RepeatStep((UINT_PTR)wParam);
            return 0;
        }
        break;
    case WM_LBUTTONUP: {
        // The control finishes its click (and its command) before the capture is given up.
        LRESULT r = CallCtrl(message, wParam, lParam);
        // Under capture the mouse may be left of or above the bar, so the coordinates are read as
        // signed: 0xFFFB is -5, not 65531.
        OnLButtonUp((int)wParam, POINT{(short)LOWORD(lParam), (short)HIWORD(lParam)});
        return r;
    }
    }
    return KWndCtrl::WndProc(message, wParam, lParam);
}

// ---- KBufLoadBitmap --------------------------------------------------------------------------

KBufLoadBitmap::KBufLoadBitmap() { Init(sizeof(Entry), 5, 5); }

// The cache owns the handles it gave out, so callers must not delete them or use them after this
// point. They are deleted before Free releases the records that hold them.
KBufLoadBitmap::~KBufLoadBitmap()
{
    for (unsigned long i = 0; i < GetCount(); ++i) {
        Entry* e = (Entry*)GetStruct(i);
        if (e->handle)
            DbgDeleteObject(e->handle, DBGPOS);
    }
    Free();
}

// Returns the handle loaded earlier under the same name, or loads and records a new one. Only the
// name is compared, and case matters: on a hit, type, size and flags play no part, so a second
// request for another size gets the first image.
HANDLE KBufLoadBitmap::LoadImageA(HINSTANCE instance, const char* name, unsigned type, int cx,
                                  int cy, unsigned flags)
{
    if (!name || strlen(name) >= sizeof(((Entry*)0)->name))
        return nullptr;
    for (unsigned long i = 0; i < GetCount(); ++i) {
        Entry* e = (Entry*)GetStruct(i);
        if (strcmp(e->name, name) == 0)
            return e->handle;
    }
    // A failed load is not recorded, so the next call with this name tries again.
    HANDLE h = DbgLoadImage(instance, name, type, cx, cy, flags, DBGPOS);
    if (!h)
        return nullptr;
    Entry e;
    memset(&e, 0, sizeof e);
    e.handle = h;
    strcpy(e.name, name);
    // Without a record nothing would ever free the handle, so it is deleted and the call fails.
    if (!AddStruct(&e)) {
        DbgDeleteObject(h, DBGPOS);
        return nullptr;
    }
    return h;
}
