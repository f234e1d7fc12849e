/*
 * Gives a system combo box the custom look by taking over the box, its edit field and its
 * drop-down list. The look needs an owner-drawn control, so OnCreate converts a plain one first:
 * RebuildInPlace makes new parts in the same window, and if they prove unusable Recreate puts a
 * new window in its place. KComboContent carries items, data, selection and text across. The parts
 * are then attached, and messages change state and redraw through a memory bitmap, DrawInMem for
 * the box and ReDrawInMem for the list. With lookOn other than 1, WndProc leaves everything to the
 * base class.
 */
#include "kcombo.h"

#include <string.h>

#include <string>
#include <vector>

#include "DebugLog.h"
#include "kownerpaint.h"
#include "ZorbHelpers.h"
#include "ZorbStyle.h"

namespace {

using namespace kpaint;

// Text of an item, bounded: longer texts are cut to limit characters.
std::string ItemText(HWND hwnd, UINT lenMsg, UINT textMsg, int index, int limit)
{
    // The length is asked first because the text messages take no buffer size. An error (-1) and
    // an empty item both come back as an empty string.
    LRESULT len = SendMessageA(hwnd, lenMsg, index, 0);
    if (len <= 0)
        return std::string();
    std::vector<char> buf((size_t)len + 1, 0);
    SendMessageA(hwnd, textMsg, index, (LPARAM)buf.data());
    buf[(size_t)len] = 0;
    std::string s(buf.data());
    if ((int)s.size() > limit)
        s.resize((size_t)limit);
    return s;
}

}  // namespace

// What the combo box holds, taken before it is rebuilt.
struct KComboContent {
    // texts and data run in parallel: entry i of both belongs to item i of the list.
    std::vector<std::string> texts;
    std::vector<LRESULT> data;
    int selection = -1;
    std::string text;
    size_t total = 0;

    void Take(HWND combo)
    {
        int n = (int)SendMessageA(combo, CB_GETCOUNT, 0, 0);
        for (int i = 0; i < n; i++) {
            texts.push_back(ItemText(combo, CB_GETLBTEXTLEN, CB_GETLBTEXT, i, 511));
            data.push_back(SendMessageA(combo, CB_GETITEMDATA, i, 0));
            // Counts the terminators too, as the storage messages want bytes: "ab" and "cde" give
            // 3 + 4 = 7.
            total += texts.back().size() + 1;
        }
        // -1 when nothing is selected; sent back through CB_SETCURSEL, the same value clears the
        // selection.
        selection = (int)SendMessageA(combo, CB_GETCURSEL, 0, 0);
        char buf[512] = "";
        GetWindowTextA(combo, buf, sizeof buf);
        text = buf;
    }
    // True when the combo box now answers with the same items, data and selection.
    bool SameIn(HWND combo) const
    {
        // Texts are read with the same limit of 511 as in Take, so a longer item that was cut
        // there still compares equal to its cut copy. The text of the edit field is not compared.
        if ((int)SendMessageA(combo, CB_GETCOUNT, 0, 0) != (int)texts.size())
            return false;
        for (size_t i = 0; i < texts.size(); i++) {
            if (ItemText(combo, CB_GETLBTEXTLEN, CB_GETLBTEXT, (int)i, 511) != texts[i])
                return false;
            if (SendMessageA(combo, CB_GETITEMDATA, i, 0) != data[i])
                return false;
        }
        return (int)SendMessageA(combo, CB_GETCURSEL, 0, 0) == selection;
    }
};

namespace {

bool PartsOf(HWND combo, COMBOBOXINFO& info)
{
    memset(&info, 0, sizeof info);
    // GetComboBoxInfo fails unless the structure's size is filled in beforehand.
    info.cbSize = sizeof info;
    return GetComboBoxInfo(combo, &info) != 0;
}

}  // namespace

// ---- edit field ------------------------------------------------------------------------

LRESULT KComboBoxEdit::WndProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    // Answering 1 reports the background as erased, so the field is not wiped before it is
    // painted.
    case WM_ERASEBKGND:
    case WM_MOVE:
    case WM_SIZE:
    case WM_SIZING:
    case WM_MOVING:
        return 1;
    }
    return KWndCtrl::WndProc(message, wParam, lParam);
}

// ---- drop list -------------------------------------------------------------------------

KComboBoxList::KComboBoxList() : backColor(kpaint::kWhite) {}

LRESULT KComboBoxList::WndProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_SIZE:
        // A list that comes out low is set to 200 pixels: one of 60 becomes 200 high, and the
        // WM_SIZE this causes is over the limit and goes on to the base class instead of coming
        // back here.
        if (HIWORD(lParam) < 100) {
            RECT wr;
            GetWindowRect(m_hWnd, &wr);
            SetWindowPos(m_hWnd, nullptr, 0, 0, wr.right - wr.left, 200,
                         SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
            return 1;
        }
        break;
    case WM_SHOWWINDOW:
        ReDraw();
        break;
    case WM_LBUTTONUP:
        RedrawScroll();
        // A release that ends a drag is finished here. Passed on, the list control could take it
        // as the choice of an item.
        if (m_nDrag) {
            POINT p = {(short)LOWORD(lParam), (short)HIWORD(lParam)};
            OnLButtonUp((int)wParam, p);
            m_nDrag = 0;
            return 0;
        }
        break;
    }
    return KListBox::WndProc(message, wParam, lParam);
}

// Draws the visible items into a new memory DC; the DC and the bitmap go to the caller, and null
// means nothing was drawn.
HDC KComboBoxList::ReDrawInMem(HBITMAP& bitmap)
{
    RECT cr;
    HDC mem = MakeClientMem(m_hWnd, cr, bitmap);
    if (!mem)
        return nullptr;
    HFONT font = (HFONT)SendMessageA(m_hWnd, WM_GETFONT, 0, 0);
    if (font)
        SelectObject(mem, font);
    FillSolid(mem, cr, backColor);
    int n = (int)SendMessageA(m_hWnd, LB_GETCOUNT, 0, 0);
    // Starts at the first visible item and stops at the first that does not fit whole: with
    // 16-pixel items and a height of 50, those ending at 16, 32 and 48 are drawn and the one
    // ending at 64 is left out.
    for (int i = (int)SendMessageA(m_hWnd, LB_GETTOPINDEX, 0, 0); i >= 0 && i < n; i++) {
        RECT ir;
        if (SendMessageA(m_hWnd, LB_GETITEMRECT, i, (LPARAM)&ir) == LB_ERR || ir.bottom > cr.bottom)
            break;
        DrawItem(i, mem);
    }
    return mem;
}

// Works on the caller's DC, which must already hold the font, or for a null dc on one of its own
// that it fetches, sets up and releases.
void KComboBoxList::DrawItem(int index, HDC dc)
{
    if (!m_hWnd)
        return;
    HDC own = nullptr;
    HGDIOBJ oldFont = nullptr;
    if (!dc) {
        own = dc = GetDC(m_hWnd);
        if (!dc)
            return;
        HFONT font = (HFONT)SendMessageA(m_hWnd, WM_GETFONT, 0, 0);
        if (font)
            oldFont = SelectObject(dc, font);
    }
    std::string text = ItemText(m_hWnd, LB_GETTEXTLEN, LB_GETTEXT, index, 255);
    RECT ir;
    if (SendMessageA(m_hWnd, LB_GETITEMRECT, index, (LPARAM)&ir) != LB_ERR) {
        bool selected = SendMessageA(m_hWnd, LB_GETCURSEL, 0, 0) == index;
        int oldMode = SetBkMode(dc, TRANSPARENT);
        COLORREF ink = GetSysColor(COLOR_WINDOWTEXT);
        if (selected) {
            FillRect(dc, &ir, GetSysColorBrush(COLOR_HIGHLIGHT));
            // Inverts the normal text colour for the highlight bar: black (0) becomes white
            // (0xFFFFFF).
            ink = 0xFFFFFF ^ ink;
        }
        COLORREF oldInk = SetTextColor(dc, ink);
        RECT tr = {ir.left + 3, ir.top, ir.right - 1, ir.bottom};
        DrawTextA(dc, text.c_str(), -1, &tr, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
        // Ink and mode are put back because the same DC goes on to the next item.
        SetTextColor(dc, oldInk);
        SetBkMode(dc, oldMode);
    }
    if (own) {
        // The old font returns before the release, so the DC does not go back with the control's
        // font selected.
        if (oldFont)
            SelectObject(own, oldFont);
        ReleaseDC(m_hWnd, own);
    }
}

LRESULT KComboBoxList::OnPaint()
{
    PaintThroughMem(m_hWnd, [this](HBITMAP& bmp) { return ReDrawInMem(bmp); });
    return 1;
}

void KComboBoxList::ReDraw()
{
    if (!m_hWnd)
        return;
    RedrawThroughMem(m_hWnd, [this](HBITMAP& bmp) { return ReDrawInMem(bmp); });
}

// ---- combo box -------------------------------------------------------------------------

KComboBox::KComboBox()
    : lookOn(IsStyleCtrl(ZSTYLE_CUSTOM) ? 1 : 0), state(0), m_nConvert(0), m_pSaved(nullptr)
{
    list.backColor = kWhite;
}

KComboBox::~KComboBox()
{
    edit.Detach();
    list.Detach();
}

int KComboBox::Attach(HWND control)
{
    // One object serves one window: a second Attach without a Detach is refused with 0.
    if (!control || m_hWnd)
        return 0;
    // Clipping the children keeps the box's own painting off the edit field that lies inside it.
    SetWindowLongA(control, GWL_STYLE, GetWindowLongA(control, GWL_STYLE) | WS_CLIPCHILDREN);
    int r = KWndCtrl::Attach(control);
    // The base's Attach runs OnCreate, which may have replaced the window. control can be
    // destroyed by now, so only m_hWnd is used from here on.
    if (r && m_hWnd) {
        HWND parent = GetParent(m_hWnd);
        if (parent)
            SendMessageA(m_hWnd, WM_SETFONT, SendMessageA(parent, WM_GETFONT, 0, 0), FALSE);
    }
    return r;
}

void KComboBox::PlaceEdit()
{
    if (!edit.m_hWnd || !m_hWnd)
        return;
    RECT cr;
    // In a client area of 120 x 22 the field goes to (1, 3) with a size of 100 x 18; the 19 pixels
    // left on the right hold the drop button.
    GetClientRect(m_hWnd, &cr);
    // The edit field swallows its own moves, so it is placed through its control procedure.
    SetWindowPos(edit.m_hWnd, nullptr, cr.left + 1, cr.top + 3, cr.right - 20, cr.bottom - 4,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

void KComboBox::OnSize(int, SIZE)
{
    PlaceEdit();
}

// Sends the control's own procedure a second WM_CREATE, now with the owner-draw styles, so that it
// makes a new list and edit field inside the same window. True only when the new parts pass the
// checks at the end. A false may leave the window half changed, which is why the content was saved
// beforehand and Recreate takes it from m_pSaved.
bool KComboBox::RebuildInPlace()
{
    if (!m_pCtrlProc)
        return false;
    COMBOBOXINFO before;
    if (!PartsOf(m_hWnd, before) || !m_pSaved)
        return false;
    const KComboContent& content = *m_pSaved;

    // A style changed on a finished combo box does not alter the parts it has already made; it
    // takes effect through the WM_CREATE below.
    LONG style = GetWindowLongA(m_hWnd, GWL_STYLE) | CBS_OWNERDRAWFIXED | CBS_HASSTRINGS |
                 WS_CLIPCHILDREN;
    SetWindowLongA(m_hWnd, GWL_STYLE, style);
    SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);

    HWND parent = GetParent(m_hWnd);
    RECT wr;
    GetWindowRect(m_hWnd, &wr);
    // A child's creation position is in its parent's client coordinates, while GetWindowRect gives
    // screen ones.
    POINT at = {wr.left, wr.top};
    if (parent)
        ScreenToClient(parent, &at);
    char text[256] = "";
    GetWindowTextA(m_hWnd, text, sizeof text);
    CREATESTRUCTA cs;
    memset(&cs, 0, sizeof cs);
    cs.hInstance = (HINSTANCE)GetWindowLongPtrA(m_hWnd, GWLP_HINSTANCE);
    cs.hMenu = (HMENU)(INT_PTR)GetDlgCtrlID(m_hWnd);
    cs.hwndParent = parent;
    // A combo box's creation height includes the dropped list, so 200 is added for it: a box 22
    // high is created with 222.
    cs.cy = wr.bottom - wr.top + 200;
    cs.cx = wr.right - wr.left;
    cs.y = at.y;
    cs.x = at.x;
    cs.style = style;
    cs.lpszName = text;
    cs.lpszClass = "ComboBox";
    cs.dwExStyle = GetWindowLongA(m_hWnd, GWL_EXSTYLE);
    if (CallCtrl(WM_CREATE, 0, (LPARAM)&cs) == -1)
        return false;

    COMBOBOXINFO after;
    // Without a list, or with the same one as before, the control built nothing new and the caller
    // has to use the other way.
    if (!PartsOf(m_hWnd, after) || !after.hwndList || after.hwndList == before.hwndList)
        return false;
    // The old field is destroyed only when a different one has taken over, and its text has been
    // carried across by then.
    if (after.hwndItem && after.hwndItem != before.hwndItem && before.hwndItem) {
        SetWindowTextA(after.hwndItem, content.text.c_str());
        SetWindowLongA(after.hwndItem, GWL_STYLE,
                       GetWindowLongA(after.hwndItem, GWL_STYLE) | WS_CLIPCHILDREN);
        DestroyWindow(before.hwndItem);
    }
    SendMessageA(after.hwndList, LB_INITSTORAGE, content.texts.size(), content.total);
    // Inserting at -1 appends without sorting, where LB_ADDSTRING would sort in a sorted list. The
    // saved order must hold, or the saved selection would point to another item.
    for (size_t i = 0; i < content.texts.size(); i++) {
        LRESULT at = SendMessageA(after.hwndList, LB_INSERTSTRING, (WPARAM)-1,
                                  (LPARAM)content.texts[i].c_str());
        if (at >= 0)
            SendMessageA(after.hwndList, LB_SETITEMDATA, at, content.data[i]);
    }
    if (before.hwndList && IsWindow(before.hwndList))
        DestroyWindow(before.hwndList);
    SendMessageA(after.hwndList, WM_SETFONT, SendMessageA(m_hWnd, WM_GETFONT, 0, 0), FALSE);
    // Goes straight to the control's procedure; through WndProc it would set off a redraw while
    // the box is still being rebuilt.
    CallCtrl(CB_SETCURSEL, content.selection, 0);
    // Selecting puts the item's text in the field; a typed text of its own is kept.
    if (after.hwndItem && after.hwndItem != m_hWnd)
        SetWindowTextA(after.hwndItem, content.text.c_str());

    COMBOBOXINFO check;
    LONG listStyle = GetWindowLongA(after.hwndList, GWL_STYLE);
    // Items of no height could never be drawn or picked.
    return PartsOf(m_hWnd, check) && check.hwndList == after.hwndList &&
           (listStyle & LBS_OWNERDRAWFIXED) && (listStyle & LBS_HASSTRINGS) &&
           SendMessageA(after.hwndList, LB_GETITEMHEIGHT, 0, 0) > 0 && content.SameIn(m_hWnd);
}

// Creates a new owner-drawn combo box beside the old one, fills it, and only then removes the old
// one and attaches to the new. If the window cannot be created, the old one stays attached and
// false is returned.
bool KComboBox::Recreate()
{
    HWND old = m_hWnd;
    HWND parent = GetParent(old);
    KComboContent taken;
    // The saved content comes first: after a failed rebuild the old window may no longer answer
    // with its items.
    if (!m_pSaved)
        taken.Take(old);
    const KComboContent& content = m_pSaved ? *m_pSaved : taken;
    RECT wr;
    GetWindowRect(old, &wr);
    int height = wr.bottom - wr.top + 200;
    // The height is the larger of box plus 200 and the distance to the bottom of the dropped list.
    // With the box from 100 to 122 and the list ending at 400, 300 wins over 222.
    RECT drop;
    if (SendMessageA(old, CB_GETDROPPEDCONTROLRECT, 0, (LPARAM)&drop) && drop.bottom - wr.top > height)
        height = drop.bottom - wr.top;
    POINT at = {wr.left, wr.top};
    if (parent)
        ScreenToClient(parent, &at);
    LONG style = (GetWindowLongA(old, GWL_STYLE) & ~CBS_OWNERDRAWVARIABLE) | CBS_OWNERDRAWFIXED |
                 CBS_HASSTRINGS | WS_CLIPCHILDREN;
    LONG exStyle = GetWindowLongA(old, GWL_EXSTYLE);
    int id = GetDlgCtrlID(old);
    HINSTANCE inst = (HINSTANCE)GetWindowLongPtrA(old, GWLP_HINSTANCE);
    HFONT font = (HFONT)SendMessageA(old, WM_GETFONT, 0, 0);
    bool focused = GetFocus() == old;

    HWND fresh = CreateWindowExA(exStyle, "ComboBox", "", style, at.x, at.y, wr.right - wr.left,
                                 height, parent, (HMENU)(INT_PTR)id, inst, nullptr);
    if (!fresh)
        return false;
    SendMessageA(fresh, WM_SETFONT, (WPARAM)font, FALSE);
    // Same place in the tab order as the old control.
    SetWindowPos(fresh, old, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    SendMessageA(fresh, CB_INITSTORAGE, content.texts.size(), content.total);
    for (size_t i = 0; i < content.texts.size(); i++) {
        // Appended at -1 for the same reason as in RebuildInPlace: the order has to match the
        // saved selection.
        LRESULT pos = SendMessageA(fresh, CB_INSERTSTRING, (WPARAM)-1, (LPARAM)content.texts[i].c_str());
        if (pos >= 0)
            SendMessageA(fresh, CB_SETITEMDATA, pos, content.data[i]);
    }
    SendMessageA(fresh, CB_SETCURSEL, content.selection, 0);
    // A CBS_DROPDOWNLIST box has no edit field and shows its selection; the other two types may
    // hold a typed text of their own.
    if ((style & 3) != CBS_DROPDOWNLIST)
        SetWindowTextA(fresh, content.text.c_str());

    // Detached before it is destroyed, so the old window's last messages no longer come to this
    // object.
    Detach();
    DestroyWindow(old);
    // Must be set before the attach, which runs OnCreate again; a nonzero value keeps that run
    // from converting once more.
    m_nConvert = 2;
    int r = KWndCtrl::Attach(fresh);
    if (focused && r)
        SetFocus(fresh);
    return r != 0;
}

void KComboBox::OnCreate()
{
    if (lookOn != 1 || !m_hWnd)
        return;
    LONG style = GetWindowLongA(m_hWnd, GWL_STYLE);
    // A box that is already owner-drawn keeps its window. m_nConvert is 0 before any conversion, 1
    // after a rebuild in place and 2 after a replacement.
    if (!(style & (CBS_OWNERDRAWFIXED | CBS_OWNERDRAWVARIABLE)) && !m_nConvert) {
        KComboContent saved;
        saved.Take(m_hWnd);
        // m_pSaved points to a local object, so it is set back to null on both paths before saved
        // goes out of scope.
        m_pSaved = &saved;
        if (RebuildInPlace()) {
            m_nConvert = 1;
            m_pSaved = nullptr;
        } else {
            // The control did not make usable parts of its own: a new owner-drawn combo box
            // with what the old one held takes its place (and its id); attaching it runs this
            // again for the new window.
            Recreate();
            m_pSaved = nullptr;
            return;
        }
    }
    COMBOBOXINFO info;
    if (PartsOf(m_hWnd, info)) {
        // Testing for a part already attached keeps a second run from attaching it twice.
        if (info.hwndList && !list.m_hWnd) {
            SetWindowLongA(info.hwndList, GWL_STYLE,
                           GetWindowLongA(info.hwndList, GWL_STYLE) | LBS_OWNERDRAWFIXED);
            list.Attach(info.hwndList);
        }
        // In a box without an edit field the item part can be the combo box itself, which must not
        // be attached as the field. edit then stays empty, and DrawInMem draws the text instead.
        if (info.hwndItem && info.hwndItem != m_hWnd && !edit.m_hWnd) {
            edit.Attach(info.hwndItem);
            PlaceEdit();
        }
    }
    HWND parent = GetParent(m_hWnd);
    if (parent)
        SendMessageA(m_hWnd, WM_SETFONT, SendMessageA(parent, WM_GETFONT, 0, 0), FALSE);
    state = 0;
}

void KComboBox::OnMouseMove(int, POINT)
{
    // Only the first move after an entry asks for leave tracking and redraws; WM_MOUSELEAVE sets
    // state to 0, which opens the way for the next entry.
    if (state & KCOMBO_HOVER)
        return;
    state |= KCOMBO_HOVER;
    TRACKMOUSEEVENT tme = {sizeof tme, TME_LEAVE, m_hWnd, 0};
    TrackMouseEvent(&tme);
    ReDraw();
}

void KComboBox::OnLButtonDown(int, POINT)
{
    if (lookOn != 1)
        return;
    state |= KCOMBO_PRESSED;
    ReDraw();
}

// Whichever item the control asks for, the whole list is drawn again. WndProc answers 1, so the
// request is not handed on to the control and from there to the dialog.
void KComboBox::OnDrawItem(WORD, WORD, DRAWITEMSTRUCT*) { list.ReDraw(); }

void KComboBox::OnFillBkgr(HDC dc, RECT rect) { FillSolid(dc, rect, kWhite); }

void KComboBox::OnDrawSelect(HDC dc, RECT rect) { FramedRect(dc, rect, kHoverFill, 1); }

void KComboBox::OnDrawChecked(HDC dc, RECT rect) { FramedRect(dc, rect, kPressFill, 1); }

// Paints background, frame, text and drop button in that order, so the button lies on top. The
// caller gets the DC and the bitmap.
HDC KComboBox::DrawInMem(HBITMAP& bitmap)
{
    RECT R;
    HDC mem = MakeClientMem(m_hWnd, R, bitmap);
    if (!mem)
        return nullptr;
    OnFillBkgr(mem, R);

    LONG type = GetWindowLongA(m_hWnd, GWL_STYLE) & 3;
    bool drop = type == CBS_DROPDOWN || type == CBS_DROPDOWNLIST;
    // In a width of 120 the button spans 106 to 119. A simple combo box has no button, so its
    // rectangle is left without width.
    RECT B = drop ? RECT{R.right - 14, R.top + 1, R.right - 1, R.bottom - 1}
                  : RECT{R.right - 1, R.top + 1, R.right - 1, R.bottom - 1};

    FieldFrame(mem, R, state != 0, NULL_BRUSH, drop);

    // An attached edit field shows the text itself; drawing it here as well would double it. The
    // text ends 19 pixels before the right edge, clear of the button.
    if (!edit.m_hWnd) {
        char text[256] = "";
        GetWindowTextA(m_hWnd, text, sizeof text);
        HFONT font = (HFONT)SendMessageA(m_hWnd, WM_GETFONT, 0, 0);
        HGDIOBJ of = font ? SelectObject(mem, font) : nullptr;
        SetBkMode(mem, TRANSPARENT);
        RECT tr = {4, 2, R.right - 19, R.bottom - 2};
        DrawTextA(mem, text, -1, &tr, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
        if (of)
            SelectObject(mem, of);
    }
    if (drop)
        DropButton(mem, B, (state & KCOMBO_PRESSED) != 0, (state & KCOMBO_HOVER) != 0,
                   [&](const RECT& r) { OnDrawChecked(mem, r); }, [&](const RECT& r) { OnDrawSelect(mem, r); });
    return mem;
}

void KComboBox::ReDraw()
{
    if (lookOn != 1 || !m_hWnd)
        return;
    RedrawThroughMem(m_hWnd, [this](HBITMAP& bmp) { return DrawInMem(bmp); });
}

LRESULT KComboBox::OnPaint()
{
    if (lookOn != 1)
        return 0;
    PaintThroughMem(m_hWnd, [this](HBITMAP& bmp) { return DrawInMem(bmp); });
    return 1;
}

LRESULT KComboBox::WndProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (lookOn != 1)
        return KWndCtrl::WndProc(message, wParam, lParam);
    switch (message) {
    case WM_SIZE: {
        SIZE s = {LOWORD(lParam), HIWORD(lParam)};
        OnSize((int)wParam, s);
        // The control does not see the size, so it cannot lay out the field its own way; OnSize
        // has already placed it.
        return 1;
    }
    case WM_MOVE:
    case WM_ERASEBKGND:
    case WM_SIZING:
    case WM_MOVING:
    case WM_SIZECLIPBOARD:
        return 1;
    case WM_KILLFOCUS:
        ReDraw();
        break;
    case WM_SETREDRAW:
    case WM_SETFONT:
        // The part gets the message first, then the break lets the control have it too.
        PassToPart(message, wParam, lParam);
        break;
    case WM_DRAWITEM:
        OnDrawItem(LOWORD(wParam), HIWORD(wParam), (DRAWITEMSTRUCT*)lParam);
        return 1;
    case WM_COMMAND:
    case CB_SETCURSEL:
    case WM_LBUTTONDOWN:
        return RedrawAfter(message, wParam, lParam);
    case WM_MOUSEMOVE: {
        POINT p = {(short)LOWORD(lParam), (short)HIWORD(lParam)};
        OnMouseMove((int)wParam, p);
        break;
    }
    case WM_MOUSELEAVE:
        state = 0;
        ReDraw();
        break;
    }
    return KWndCtrl::WndProc(message, wParam, lParam);
}

// WM_SETREDRAW goes to the drop-down list too, WM_SETFONT to the edit part.
void KComboBox::PassToPart(UINT message, WPARAM wParam, LPARAM lParam)
{
    // Null when that part was not attached, for instance the field of a drop-down list.
    HWND part = message == WM_SETREDRAW ? list.m_hWnd : edit.m_hWnd;
    if (part)
        SendMessageA(part, message, wParam, lParam);
}

// What changes the selection is drawn again once the control has done it: a new selection of
// the list, CB_SETCURSEL, a press (the list's part).
LRESULT KComboBox::RedrawAfter(UINT message, WPARAM wParam, LPARAM lParam)
{
    // Of the commands, only a changed or cancelled selection from the box's own list leads to a
    // redraw; the rest just pass through.
    if (message == WM_COMMAND &&
        !(list.m_hWnd && (HWND)lParam == list.m_hWnd &&
          (HIWORD(wParam) == LBN_SELCHANGE || HIWORD(wParam) == LBN_SELCANCEL)))
        return KWndCtrl::WndProc(message, wParam, lParam);
    // The control goes first: drawn before it, the picture would still show the old selection.
    LRESULT r = KWndCtrl::WndProc(message, wParam, lParam);
    if (message == WM_LBUTTONDOWN)
        list.ReDraw();
    else
        ReDraw();
    return r;
}
