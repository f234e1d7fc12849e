// The owner-drawn property list: rows laid out from the first visible one, a name column whose
// width follows the longest name or the user's drag, and one in-place editor at a time.
#include "textlist.h"

#include "DebugLog.h"
#include "ReserveMemory.h"
#include "ZorbHelpers.h"

#include <stdio.h>
#include <string.h>

// Private message: the edit field asks the list to close it (wParam 1 = keep, 0 = restore).
#define TLM_ENDEDIT (WM_APP + 0x116)

// Window property under which the edit field carries its TextList pointer. EditProc is static and
// finds the list through it, so setting, reading and removing must use the same name.
static const char* kEditOwnerProp = "TextListOwner";

// A selection of -1 means no row. There is no memory DC until the first WM_SIZE reaches
// OnSizeList, so Draw, GetRowRect and AddItem test for it. Colours are 0x00BBGGRR: 0xFFDCDC is red
// 220, green 220, blue 255.
TextList::TextList(unsigned long recordSize)
    : m_nSel(-1), m_nTop(0), m_bBigSel(false), m_bResize(false), m_hEditor(nullptr),
      m_OldEditProc(nullptr), m_hMemDC(nullptr), m_hMemBmp(nullptr), m_hOldBmp(nullptr),
      m_Size{0, 0}, m_Text(0xFFFFFF), m_SelFill(0xFFDCDC), m_SelText(0), m_nColWidth(150),
      m_nSpace(4), m_hResizeCursor(nullptr)
{
    // Every user passes the row's size; a smaller one could not hold a row.
    if (recordSize < sizeof(TextListRow))
        recordSize = sizeof(TextListRow);
    m_Rows.Init(recordSize, 1, 1);
    m_szBefore[0] = 0;
    m_hBrush = DbgCreateSolidBrush(0xB2763E, DBGPOS);
    m_hFont = DbgCreateFont(13, 5, 0, 0, FW_NORMAL, 0, 0, 0, RUSSIAN_CHARSET, OUT_STRING_PRECIS,
                            CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FF_MODERN, "Tahoma", DBGPOS);
    m_hBigFont = DbgCreateFont(18, 6, 0, 0, FW_NORMAL, 0, 0, 0, RUSSIAN_CHARSET, OUT_STRING_PRECIS,
                               CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FF_MODERN, "Tahoma", DBGPOS);
}

TextList::~TextList()
{
    CloseEditor(false);
    // The window must go before its class, because a class with a living window cannot be
    // unregistered.
    if (m_hWnd)
        DestroyWindow(m_hWnd);
    if (m_szClass[0])
        UnregisterClassA(m_szClass, m_hInst);
    if (m_hBrush)
        DbgDeleteObject(m_hBrush, DBGPOS);
    if (m_hMemDC) {
        // Putting the old bitmap back frees m_hMemBmp for deletion; a bitmap cannot be deleted
        // while a DC holds it.
        SelectObject(m_hMemDC, m_hOldBmp);
        DbgDeleteDC(m_hMemDC, DBGPOS);
    }
    if (m_hMemBmp)
        DbgDeleteObject(m_hMemBmp, DBGPOS);
    if (m_hFont)
        DbgDeleteObject(m_hFont, DBGPOS);
    if (m_hBigFont)
        DbgDeleteObject(m_hBigFont, DBGPOS);
    // The system's own cursors are shared and never destroyed.
    if (m_hResizeCursor && m_hResizeCursor != LoadCursor(nullptr, IDC_SIZEWE))
        DestroyCursor(m_hResizeCursor);
}

int TextList::Create(HINSTANCE instance, HWND parent, unsigned long style, RECT rect, unsigned int id)
{
    if (!KWnd::Create(instance, parent, style, rect, 0, 0))
        return 0;
    // KWnd::Create is not given the id, so it is set here. The notices to the owner read it back
    // with GetDlgCtrlID.
    SetWindowLongPtrA(m_hWnd, GWLP_ID, id);
    return 1;
}

// Gives the stored record itself, so writing through the pointer changes the list, or null for an
// index out of range, including a selection of -1. Fetch it again after any call that lets the
// owner change the rows.
TextListRow* TextList::Row(int row)
{
    if (row < 0 || (unsigned long)row >= m_Rows.GetCount())
        return nullptr;
    return (TextListRow*)m_Rows.GetStruct((unsigned long)row);
}

HFONT TextList::RowFont(int row) { return (m_bBigSel && row == m_nSel) ? m_hBigFont : m_hFont; }

// Draw, GetRowRect and OnLButtonDown all measure rows here, which keeps picture, editor and mouse
// in agreement. A text height of 13 with m_nSpace 4 gives 17 pixels; the selected row is taller
// when the big font is on.
int TextList::RowHeight(HDC dc, int row)
{
    TextListRow* r = Row(row);
    HGDIOBJ old = SelectObject(dc, RowFont(row));
    SIZE s = {0, 0};
    // The height of a single line does not depend on the letters; an empty name measures one.
    const char* name = r && r->name[0] ? r->name : "W";
    GetTextExtentPoint32A(dc, name, 1, &s);
    SelectObject(dc, old);
    return s.cy + m_nSpace;
}

// Adds up heights from the first visible row: with m_nTop 2 and rows of 17 pixels, row 4 spans 34
// to 51. Fails for rows above m_nTop or starting below the window; a row cut off by the bottom
// edge still counts as visible.
bool TextList::GetRowRect(int row, RECT* rect)
{
    if (!m_hMemDC || row < m_nTop || !Row(row))
        return false;
    int y = 0;
    for (int i = m_nTop; i < GetCount() && y < m_Size.cy; ++i) {
        int h = RowHeight(m_hMemDC, i);
        if (i == row) {
            SetRect(rect, 0, y, m_Size.cx, y + h);
            return true;
        }
        y += h;
    }
    return false;
}

void TextList::AddItem(const char* name, const char* value, unsigned int data, unsigned char kind)
{
    TextListRow r;
    memset(&r, 0, sizeof r);
    CopyText(r.name, sizeof r.name, name);
    CopyText(r.text, sizeof r.text, value);
    r.data = data;
    r.kind = kind;
    // AddStruct takes a whole record of m_SizeStruct bytes, so a plain TextListRow would be too
    // short when the owner uses larger records.
    if (m_Rows.m_SizeStruct > sizeof r) {
        // A larger record size leaves the owner's tail zero.
        unsigned char* full;
        NEW_MAS(full, unsigned char, m_Rows.m_SizeStruct);
        if (!full)
            return;
        memset(full, 0, m_Rows.m_SizeStruct);
        memcpy(full, &r, sizeof r);
        m_Rows.AddStruct(full);
        DEL_MAS(full);
    } else {
        m_Rows.AddStruct(&r);
    }
    if (m_hMemDC) {
        HGDIOBJ old = SelectObject(m_hMemDC, m_hFont);
        SIZE s = {0, 0};
        GetTextExtentPoint32A(m_hMemDC, r.name, (int)strlen(r.name), &s);
        SelectObject(m_hMemDC, old);
        // The column only widens here: a name 160 pixels wide sets it to 162, and shorter names
        // leave it alone. Rows added before the first WM_SIZE are not measured.
        if (s.cx + 2 > m_nColWidth)
            m_nColWidth = s.cx + 2;
    }
    // A row with non-zero data is stored without repainting and shows up at the next Draw.
    if (data == 0)
        Draw();
}

// Changes the stored text only; the window shows it after the next Draw, and an open editor keeps
// its own text.
void TextList::SetItemText(int row, const char* text)
{
    if (TextListRow* r = Row(row))
        CopyText(r->text, sizeof r->text, text);
}

void TextList::GetItemName(int row, char* buffer, int size)
{
    TextListRow* r = Row(row);
    if (!r || !buffer || size <= 0)
        return;
    CopyText(buffer, (size_t)size, r->name);
}

// No size is passed, so the buffer must have room for 241 bytes, terminator included. It is left
// untouched when the row does not exist.
void TextList::GetItemText(int row, char* buffer)
{
    TextListRow* r = Row(row);
    if (!r || !buffer)
        return;
    CopyText(buffer, 241, r->text);
}

// Returns the new value, not the former one. A result of 0 can mean either a missing row or a
// stored 0.
unsigned int TextList::SetItemData(int row, unsigned int data)
{
    TextListRow* r = Row(row);
    if (!r)
        return 0;
    r->data = data;
    return data;
}

unsigned int TextList::GetItemData(int row)
{
    TextListRow* r = Row(row);
    return r ? r->data : 0;
}

void TextList::DeleteAll()
{
    CloseEditor(false);
    m_Rows.DeleteAllStruct();
    m_nSel = -1;
    m_nTop = 0;
    Draw();
}

// A negative row drops the selection and the editor but keeps the scroll position; a row past the
// end is ignored.
void TextList::SetTopRow(int row)
{
    if (row < 0) {
        CloseEditor(false);
        m_nSel = -1;
        Draw();
        return;
    }
    if (row >= GetCount())
        return;
    m_nTop = row;
    Draw();
}

HBRUSH TextList::SetBkGraund(COLORREF colour)
{
    // The new brush is made before the old one is deleted, so a failure leaves the list with a
    // usable brush. The returned brush still belongs to the list, which deletes it later.
    HBRUSH brush = DbgCreateSolidBrush(colour, DBGPOS);
    if (!brush)
        return m_hBrush;
    if (m_hBrush)
        DbgDeleteObject(m_hBrush, DBGPOS);
    m_hBrush = brush;
    return m_hBrush;
}

void TextList::SetTextColor(COLORREF colour) { m_Text = colour; }

// Paints the whole list into the memory bitmap and then copies it to the window. OnPaint repeats
// only that copy, so a change to rows, colours or widths stays invisible until this runs.
void TextList::Draw()
{
    if (!m_hMemDC || !m_hWnd)
        return;
    HDC dc = m_hMemDC;
    RECT all = {0, 0, m_Size.cx, m_Size.cy};
    FillRect(dc, &all, m_hBrush);
    SetBkMode(dc, TRANSPARENT);
    HPEN grid = DbgCreatePen(PS_SOLID, 1, 0xC8C8C8, DBGPOS);
    HPEN white = DbgCreatePen(PS_SOLID, 1, 0xFFFFFF, DBGPOS);
    HBRUSH selFill = DbgCreateSolidBrush(m_SelFill, DBGPOS);
    HGDIOBJ oldPen = SelectObject(dc, grid);
    HGDIOBJ oldFont = SelectObject(dc, m_hFont);
    int y = 0;
    for (int i = m_nTop; i < GetCount() && y < m_Size.cy; ++i) {
        TextListRow* r = Row(i);
        int h = RowHeight(dc, i);
        SelectObject(dc, RowFont(i));
        RECT name = {1, y, m_nColWidth, y + h};
        RECT value = {m_nColWidth + 5, y, m_Size.cx - 1, y + h};
        if (i == m_nSel) {
            // Polygon fills with the selected brush and outlines with the selected pen, so the
            // highlight covers the name column and leaves the value column plain.
            POINT outline[4] = {{name.left - 1, y}, {m_nColWidth, y}, {m_nColWidth, y + h}, {name.left - 1, y + h}};
            SelectObject(dc, white);
            HGDIOBJ ob = SelectObject(dc, selFill);
            Polygon(dc, outline, 4);
            SelectObject(dc, ob);
            SelectObject(dc, grid);
            ::SetTextColor(dc, m_SelText);
        } else {
            ::SetTextColor(dc, m_Text);
        }
        DrawTextA(dc, r->name, -1, &name, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
        ::SetTextColor(dc, m_Text);
        DrawTextA(dc, r->text, -1, &value, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
        MoveToEx(dc, 0, y, nullptr);
        LineTo(dc, m_Size.cx, y);
        y += h;
    }
    MoveToEx(dc, 0, y, nullptr);
    LineTo(dc, m_Size.cx, y);
    MoveToEx(dc, m_nColWidth, 0, nullptr);
    LineTo(dc, m_nColWidth, y);
    // The original font and pen return to the DC first, since a pen still selected cannot be
    // deleted below.
    SelectObject(dc, oldFont);
    SelectObject(dc, oldPen);
    DbgDeleteObject(grid, DBGPOS);
    DbgDeleteObject(white, DBGPOS);
    DbgDeleteObject(selFill, DBGPOS);

    HDC wdc = GetDC(m_hWnd);
    if (wdc) {
        BitBlt(wdc, 0, 0, m_Size.cx, m_Size.cy, dc, 0, 0, SRCCOPY);
        ReleaseDC(m_hWnd, wdc);
    }
}

void TextList::OnSizeList(int width, int height)
{
    // An empty size, as when the window is minimized, keeps the old bitmap and its dimensions.
    if (width <= 0 || height <= 0)
        return;
    HDC wdc = GetDC(m_hWnd);
    if (!wdc)
        return;
    HDC dc = DbgCreateCompatibleDC(wdc, DBGPOS);
    // Made from the window's DC: a new memory DC holds a monochrome bitmap, and one compatible
    // with it would have no colours.
    HBITMAP bmp = DbgCreateCompatibleBitmap(wdc, width, height, DBGPOS);
    ReleaseDC(m_hWnd, wdc);
    // Nothing of the old buffer has been released yet, so if either object is missing the list
    // goes on with its previous picture and size.
    if (!dc || !bmp) {
        if (dc)
            DbgDeleteDC(dc, DBGPOS);
        if (bmp)
            DbgDeleteObject(bmp, DBGPOS);
        return;
    }
    if (m_hMemDC) {
        SelectObject(m_hMemDC, m_hOldBmp);
        DbgDeleteDC(m_hMemDC, DBGPOS);
    }
    if (m_hMemBmp)
        DbgDeleteObject(m_hMemBmp, DBGPOS);
    m_hMemDC = dc;
    m_hMemBmp = bmp;
    m_hOldBmp = SelectObject(dc, bmp);
    m_Size.cx = width;
    m_Size.cy = height;
    RECT all = {0, 0, width, height};
    FillRect(dc, &all, m_hBrush);
    SelectObject(dc, m_hFont);
    Draw();
}

// OnCommand writes each edit into the selected row at once, so keeping a change needs no work
// here, and restoring means copying m_szBefore back. Does no harm when no editor is open.
void TextList::CloseEditor(bool restore)
{
    if (restore && m_hEditor) {
        TextListRow* r = Row(m_nSel);
        if (r)
            CopyText(r->text, sizeof r->text, m_szBefore);
    }
    m_Button.Detach();
    m_Combo.Detach();
    if (m_hEditor) {
        HWND e = m_hEditor;
        // Cleared before the window is destroyed, so a notice sent meanwhile no longer matches
        // m_hEditor and a nested call finds nothing to close.
        m_hEditor = nullptr;
        // Set for the edit field alone; the combo box and the button are not subclassed here.
        if (m_OldEditProc) {
            SetWindowLongPtrA(e, GWLP_WNDPROC, (LONG_PTR)m_OldEditProc);
            RemovePropA(e, kEditOwnerProp);
            m_OldEditProc = nullptr;
        }
        if (IsWindow(e))
            DestroyWindow(e);
    }
}

LRESULT CALLBACK TextList::EditProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    TextList* list = (TextList*)GetPropA(hwnd, kEditOwnerProp);
    if (!list || !list->m_OldEditProc)
        return DefWindowProcA(hwnd, message, wParam, lParam);
    // Claims all keys, so that in a dialog Enter and Escape reach the field instead of pressing
    // the default or cancel button.
    if (message == WM_GETDLGCODE)
        return CallWindowProcA(list->m_OldEditProc, hwnd, message, wParam, lParam) | DLGC_WANTALLKEYS;
    if (message == WM_KEYDOWN && (wParam == VK_RETURN || wParam == VK_ESCAPE)) {
        // The field cannot be destroyed inside its own key handling: the list closes it next.
        PostMessageA(list->m_hWnd, TLM_ENDEDIT, wParam == VK_RETURN ? 1 : 0, (LPARAM)hwnd);
        return 0;
    }
    if (message == WM_CHAR && (wParam == '\r' || wParam == 27))
        return 0;  // no beep
    return CallWindowProcA(list->m_OldEditProc, hwnd, message, wParam, lParam);
}

// Opens the editor that suits the row's kind and tells the owner before the value goes in, so the
// owner can fill a combo box first. A negative row just closes the current editor.
void TextList::ShowEditor(int row)
{
    if (row < 0) {
        CloseEditor(false);
        return;
    }
    TextListRow* r = Row(row);
    if (!r || !m_hWnd)
        return;
    RECT rc;
    // Tested before CloseEditor, so asking for a row that is out of view leaves the open editor in
    // place.
    if (!GetRowRect(row, &rc))
        return;
    CloseEditor(false);
    CopyText(m_szBefore, sizeof m_szBefore, r->text);
    int left = m_nColWidth, right = m_Size.cx - 1, top = rc.top, h = rc.bottom - rc.top;
    WPARAM notify = MAKEWPARAM(GetDlgCtrlID(m_hWnd), TL_NOTIFY_EDITOR);
    HWND owner = m_hParent ? m_hParent : GetParent(m_hWnd);
    switch (r->kind) {
    case TL_EDIT_LIST: {
        // The height of a drop-down combo box includes its opened list, hence the extra 200
        // pixels.
        HWND cb = CreateWindowExA(0, "ComboBox", "", WS_CHILD | WS_VISIBLE | WS_VSCROLL | CBS_DROPDOWNLIST,
                                  left, top, right - left, h + 200, m_hWnd, (HMENU)(INT_PTR)TL_ID_COMBO,
                                  m_hInst, nullptr);
        if (!cb)
            return;
        SendMessageA(cb, WM_SETFONT, (WPARAM)m_hFont, 0);
        m_Combo.Attach(cb);
        // The wrapper may put a new control in place of the one made here.
        m_hEditor = m_Combo.m_hWnd ? m_Combo.m_hWnd : cb;
        SendMessageA(owner, WM_COMMAND, notify, (LPARAM)m_hWnd);
        // The owner has just run and may have changed the rows or closed the editor, so the old
        // pointer cannot be used any more.
        r = Row(row);
        if (!r || !m_hEditor)
            return;
        // Matches the beginning of an item without regard to case: the text "Red" also finds
        // "Reddish" if that comes first. Selecting the item from code sends no CBN_SELCHANGE, so
        // the row keeps its text and data.
        LRESULT found = SendMessageA(m_hEditor, CB_FINDSTRING, (WPARAM)-1, (LPARAM)r->text);
        if (found != CB_ERR)
            SendMessageA(m_hEditor, CB_SETCURSEL, (WPARAM)found, 0);
        else
            SetWindowTextA(m_hEditor, r->text);
        break;
    }
    case TL_EDIT_FIELD: {
        HWND e = CreateWindowExA(0, "Edit", "", WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, left + 1, top + 3,
                                 right - left, h - 1, m_hWnd, (HMENU)(INT_PTR)TL_ID_EDIT, m_hInst, nullptr);
        if (!e)
            return;
        // With the terminator, 240 characters fill the 241 bytes that GetItemText copies.
        SendMessageA(e, EM_LIMITTEXT, 240, 0);
        SendMessageA(e, WM_SETFONT, (WPARAM)m_hFont, 0);
        m_hEditor = e;
        SendMessageA(owner, WM_COMMAND, notify, (LPARAM)m_hWnd);
        r = Row(row);
        if (!r || m_hEditor != e)
            return;
        // This raises EN_CHANGE, which OnCommand copies into the selected row. The row passed in
        // should therefore be m_nSel, as it is when OnLButtonDown calls.
        SetWindowTextA(e, r->text);
        int len = GetWindowTextLengthA(e);
        SendMessageA(e, EM_SETSEL, (WPARAM)len, (LPARAM)len);
        // The property must be in place before the procedure is swapped, because EditProc cannot
        // find the list without it.
        SetPropA(e, kEditOwnerProp, (HANDLE)this);
        m_OldEditProc = (WNDPROC)SetWindowLongPtrA(e, GWLP_WNDPROC, (LONG_PTR)EditProc);
        SetFocus(e);
        break;
    }
    case TL_EDIT_BUTTON: {
        // Takes 19 pixels at the right end, so the value stays readable beside it.
        HWND b = CreateWindowExA(0, "Button", "...", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON | BS_BOTTOM,
                                 right - 19, top + 1, 19, h + 1, m_hWnd, (HMENU)(INT_PTR)TL_ID_BUTTON, m_hInst,
                                 nullptr);
        if (!b)
            return;
        SendMessageA(b, WM_SETFONT, (WPARAM)m_hFont, 0);
        m_Button.Attach(b);
        m_hEditor = b;
        SendMessageA(owner, WM_COMMAND, notify, (LPARAM)m_hWnd);
        break;
    }
    default:
        break;
    }
}

void TextList::OnCommand(unsigned short notifyCode, unsigned short id, HWND control)
{
    HWND owner = m_hParent ? m_hParent : GetParent(m_hWnd);
    if (id == TL_ID_COMBO) {
        // The row gets the item's text and data before the owner is told below, so the owner
        // already reads the new value from the list.
        if ((notifyCode == CBN_SELCHANGE || notifyCode == CBN_EDITCHANGE) && control) {
            TextListRow* r = Row(m_nSel);
            if (r) {
                LRESULT item = SendMessageA(control, CB_GETCURSEL, 0, 0);
                if (item != CB_ERR) {
                    char text[256] = "";
                    LRESULT len = SendMessageA(control, CB_GETLBTEXTLEN, (WPARAM)item, 0);
                    // The buffer holds 255 characters and a terminator; for a longer item the text
                    // stays empty.
                    if (len >= 0 && len < (LRESULT)sizeof text)
                        SendMessageA(control, CB_GETLBTEXT, (WPARAM)item, (LPARAM)text);
                    CopyText(r->text, sizeof r->text, text);
                    r->data = (unsigned int)SendMessageA(control, CB_GETITEMDATA, (WPARAM)item, 0);
                } else {
                    // With no item selected the box's own text is taken, and the row keeps its
                    // former data.
                    GetWindowTextA(control, r->text, sizeof r->text);
                }
            }
        }
        SendMessageA(owner, WM_COMMAND, MAKEWPARAM(TL_ID_COMBO, notifyCode), (LPARAM)control);
        return;
    }
    if (id == TL_ID_EDIT) {
        if (notifyCode == EN_CHANGE && control == m_hEditor) {
            if (TextListRow* r = Row(m_nSel))
                GetWindowTextA(control, r->text, sizeof r->text);
        }
        // Typing in the field changes the row without a notice to the owner, unlike the combo box
        // and the button.
        return;
    }
    if (id == TL_ID_BUTTON) {
        SendMessageA(owner, WM_COMMAND, MAKEWPARAM(TL_ID_BUTTON, notifyCode), (LPARAM)control);
        return;
    }
    KWnd::OnCommand(notifyCode, id, control);
}

void TextList::OnLButtonDown(int keys, POINT point)
{
    (void)keys;
    if (GetCount() == 0)
        return;
    // The divider can be grabbed within 4 pixels on either side, x 146 to 154 for a width of 150.
    // Tested before the rows, so such a click does not change the selection.
    if (point.x > m_nColWidth - 5 && point.x < m_nColWidth + 5) {
        m_bResize = true;
        SetCapture(m_hWnd);
        return;
    }
    int y = 0;
    // Before the first WM_SIZE m_Size.cy is 0, so the loop does not measure with a missing DC. A
    // click below the last row keeps the selection, and its editor is opened anew.
    for (int i = m_nTop; i < GetCount() && y < m_Size.cy; ++i) {
        int h = RowHeight(m_hMemDC, i);
        if (point.y >= y && point.y < y + h) {
            m_nSel = i;
            break;
        }
        y += h;
    }
    Draw();
    ShowEditor(m_nSel);
}

void TextList::OnMouseMove(int keys, POINT point)
{
    bool nearEdge = point.x > m_nColWidth - 5 && point.x < m_nColWidth + 5;
    SetCursor(nearEdge || m_bResize ? m_hResizeCursor : LoadCursor(nullptr, IDC_ARROW));
    if (m_bResize && (keys & MK_LBUTTON)) {
        int w = point.x;
        // For a list 400 pixels wide the column stays between 20 and 380. The lower limit comes
        // last, so it wins when the list is too narrow for both.
        if (w > m_Size.cx - 20)
            w = m_Size.cx - 20;
        if (w < 20)
            w = 20;
        m_nColWidth = w;
        Draw();
        return;
    }
    // WndProc swallows WM_LBUTTONUP, so a drag ends at the first mouse move that arrives without
    // the button held.
    if (m_bResize) {
        m_bResize = false;
        if (GetCapture() == m_hWnd)
            ReleaseCapture();
    }
    HWND owner = m_hParent ? m_hParent : GetParent(m_hWnd);
    SendMessageA(owner, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(m_hWnd), TL_NOTIFY_MOUSE), 0);
}

void TextList::OnPaint()
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(m_hWnd, &ps);
    // Without a bitmap nothing is drawn, but BeginPaint and EndPaint must still run: they validate
    // the window, and otherwise WM_PAINT would keep coming.
    if (m_hMemDC)
        BitBlt(dc, ps.rcPaint.left, ps.rcPaint.top, ps.rcPaint.right - ps.rcPaint.left,
               ps.rcPaint.bottom - ps.rcPaint.top, m_hMemDC, ps.rcPaint.left, ps.rcPaint.top, SRCCOPY);
    EndPaint(m_hWnd, &ps);
}

int TextList::OnCreate(CREATESTRUCTA* cs)
{
    (void)cs;
    // The module's own cursor is preferred and the system's is the fallback; the destructor tells
    // them apart, since it destroys only the first.
    m_hResizeCursor = m_hInst ? LoadCursorA(m_hInst, MAKEINTRESOURCEA(169)) : nullptr;
    if (!m_hResizeCursor)
        m_hResizeCursor = LoadCursor(nullptr, IDC_SIZEWE);
    return 1;
}

LRESULT TextList::WndProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_SIZE:
        OnSizeList((short)LOWORD(lParam), (short)HIWORD(lParam));
        return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
    // Answered here so that the default handling does not replace the cursor OnMouseMove has set.
    case WM_SETCURSOR:
    case WM_LBUTTONUP:
    case WM_CHAR:
    case WM_SYSCHAR:
    case WM_DEADCHAR:
        return 0;
    case WM_ERASEBKGND:
        // Claims the background as erased; OnPaint covers it from the bitmap, which avoids
        // flicker.
        return 1;
    case WM_CLOSE:
        // Closing merely hides the window, so the rows and the object stay usable.
        ShowWindow(m_hWnd, SW_HIDE);
        return 0;
    case WM_GETFONT:
        return (LRESULT)m_hFont;
    case TLM_ENDEDIT:
        // The message was posted, so its field may have been closed or replaced by now; a handle
        // that no longer matches is ignored.
        if ((HWND)lParam == m_hEditor) {
            CloseEditor(wParam == 0);
            Draw();
        }
        return 0;
    case WM_CAPTURECHANGED:
        // Losing the mouse to another window ends a column drag, so that later moves do not go on
        // resizing.
        m_bResize = false;
        break;
    default:
        break;
    }
    return KWnd::WndProc(message, wParam, lParam);
}
