// TextList: the owner-drawn two-column property list of the settings pages. Each row has a
// name and a value text; the selected row's value is edited in place with a drop-down list, an
// edit field or a "..." button. The owner fills the drop-down when it is told an editor opened
// (WM_COMMAND with the list's id and code 1), reacts to the button (id 1078) and reads the
// values back. Everything is painted into a memory bitmap first.
#pragma once

#include <windows.h>

#include "KMultiStruct.h"
#include "kbutton.h"
#include "kcombo.h"
#include "kwnd.h"

// Editor kinds of a row.
#define TL_EDIT_NONE 0
#define TL_EDIT_LIST 1    // drop-down list the owner fills
#define TL_EDIT_FIELD 2   // edit field, up to 240 characters
#define TL_EDIT_BUTTON 3  // "..." button

// Control ids of the in-place editors and of the list itself as the settings pages make it.
#define TL_ID_LIST 1008
#define TL_ID_COMBO 1040
#define TL_ID_EDIT 1065
#define TL_ID_BUTTON 1078

// Notification codes the owner receives with the list's id.
#define TL_NOTIFY_EDITOR 1     // an editor has just been opened for the selected row
#define TL_NOTIFY_MOUSE 512    // the mouse moved over the list (no column resize going on)

// One row as stored: 520 bytes.
#pragma pack(push, 1)
struct TextListRow {
    char name[256];
    char text[256];
    unsigned int data;   // the owner's word (for a drop-down: the item data of the choice)
    unsigned char kind;  // TL_EDIT_*
    unsigned char pad[3];
};
#pragma pack(pop)
static_assert(sizeof(TextListRow) == 520, "the row record of the text list is 520 bytes");

class ZORB_API TextList : public KWnd {
public:
    explicit TextList(unsigned long recordSize = sizeof(TextListRow));
    ~TextList() override;

    using KWnd::Create;
    // A child list with its control id (the settings pages pass WS_CHILD | WS_VISIBLE, 1008).
    int Create(HINSTANCE instance, HWND parent, unsigned long style, RECT rect, unsigned int id);

    LRESULT WndProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    int OnCreate(CREATESTRUCTA* cs) override;
    void OnCommand(unsigned short notifyCode, unsigned short id, HWND control) override;
    void OnLButtonDown(int keys, POINT point) override;
    void OnMouseMove(int keys, POINT point) override;
    void OnPaint() override;

    // Appends a row; texts are cut to 255 characters. Redraws at once only for data 0.
    void AddItem(const char* name, const char* value, unsigned int data, unsigned char kind);
    void SetItemText(int row, const char* text);            // no redraw
    void GetItemName(int row, char* buffer, int size);
    void GetItemText(int row, char* buffer);                 // at most 240 characters + zero
    unsigned int SetItemData(int row, unsigned int data);    // returns the word set, 0 for no row
    unsigned int GetItemData(int row);
    unsigned int GetItemKind(int row) { return GetItemData(row); }  // the row's value word
    int GetCount() { return (int)m_Rows.GetCount(); }
    void DeleteAll();
    void SetTopRow(int row);
    HBRUSH SetBkGraund(COLORREF colour);
    void SetTextColor(COLORREF colour);
    void Draw();
    // Opens the in-place editor of a row; a negative row closes the open editor.
    void ShowEditor(int row);
    // Closes the editor; with restore, the value from before the editor opened comes back.
    void CloseEditor(bool restore);

    HWND GetEditor() { return m_hEditor; }
    int GetColumnWidth() { return m_nColWidth; }
    // Top and height of a visible row in client coordinates; false when it is not shown.
    bool GetRowRect(int row, RECT* rect);

    int m_nSel;           // selected row, -1 = none
    int m_nTop;           // first visible row
    bool m_bBigSel;       // the selected row is drawn in a larger font
    bool m_bResize;       // a column resize is going on

protected:
    void OnSizeList(int width, int height);
    TextListRow* Row(int row);
    int RowHeight(HDC dc, int row);
    HFONT RowFont(int row);
    static LRESULT CALLBACK EditProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

    KMultiStruct m_Rows;
    KButton m_Button;
    KComboBox m_Combo;
    HWND m_hEditor;
    WNDPROC m_OldEditProc;
    char m_szBefore[256];  // the value when the editor opened
    HDC m_hMemDC;
    HBITMAP m_hMemBmp;
    HGDIOBJ m_hOldBmp;
    SIZE m_Size;
    HBRUSH m_hBrush;
    COLORREF m_Text;
    COLORREF m_SelFill;
    COLORREF m_SelText;
    HFONT m_hFont;
    HFONT m_hBigFont;
    int m_nColWidth;
    int m_nSpace;
    HCURSOR m_hResizeCursor;
};
