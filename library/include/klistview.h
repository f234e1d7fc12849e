// KListView: the report list of every table of the system. Its columns come from a table of
// column descriptors (KStList) owned by the user class and from what the user last chose, kept
// in the user's INI file: which descriptors are shown, their order, widths and the font. On top
// of the control it sorts by a column with an arrow in the header, offers a right-click menu
// (columns, font, copy to the clipboard), draws its rows itself and paints its header (KHeader).
//
// Owner contract: the control has LVS_OWNERDRAWFIXED; the owner forwards WM_DRAWITEM for it as
// KWM_DRAWITEM (wParam = the DRAWITEMSTRUCT) and answers LVN_COLUMNCLICK by calling SetSort.
//
// INI keys (file and section given to Init): "siz" number of shown columns, "ord" their
// descriptor numbers left to right, "width" the width at each position, "font" a LOGFONTA.
// "ord", "width" and "font" are profile structs (hex bytes plus a checksum byte).
//
// Bulk changes: every fill, reload, re-sort, clear and refill and column change of a list runs
// inside one FillScope (drawing locked once for the change, one invalidation when the last
// scope ends), never row by row with drawing on. Init, Properties, SetSort and CurrentSort open
// their own scope, so a caller's scope around them just nests.
//
// Owner data: a list that holds its rows itself and may grow past a few thousand rows is made
// with LVS_OWNERDATA. The control then keeps only the count (SetRowCount) and the selection;
// the user class gives a cell's text through OwnerCellText (and a row's data through
// OwnerRowParam), the list draws, copies and looks cells up through them, and a sort works out
// the order by the same rules and hands it to OwnerReorder. The owner forwards the list's
// WM_NOTIFY to AnswerNotify, which answers LVN_GETDISPINFO (A and W) for the control itself.
// InsertItem and SetItemText do nothing on such a list.
#pragma once

#include "kwnd.h"
#include "kwndctrl.h"
#include "klook.h"
#include "kmenu.h"

#ifndef KWM_DRAWITEM
#define KWM_DRAWITEM 10124  // wParam = DRAWITEMSTRUCT* forwarded by the owner; answers 0
#endif

// Commands of the list's popup menu.
#define KLV_CMD_FONT 109
#define KLV_CMD_COLUMNS 1006
#define KLV_CMD_COPY 115
#define KLV_CMD_COPYALL 35999
#define KLV_CMD_COPYCOL 36000  // + column index

#include "klistres.h"

// Sort types of a descriptor.
#define KLV_TYPE_REAL 3
#define KLV_TYPE_INT 4

// One column descriptor: one element of an array the user class owns.
struct KStList {
    int number;      // index in the array
    int column;      // cached list column showing it; -1 not looked up or not shown
    char text[256];  // header text; the key of the column
    int type;        // 3 real, 4 integer, 8 and 9 not ordered here, other values text
    int direction;   // 1 ascending, -1 descending, 0 not sorted yet
    int alignment;   // 0 left, 1 DT_CENTER, 2 DT_RIGHT (and a centred column)
};
static_assert(sizeof(KStList) == 276, "column descriptor is 276 bytes");

class KListView;

// Wrapper of the list's header window: paints it, keeps columns at least 20 pixels wide.
class ZORB_API KHeader : public KWndCtrl {
public:
    KHeader();
    ~KHeader() override;

    LRESULT WndProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnLButtonDown(int keys, POINT point) override;
    LRESULT OnPaint() override;
    virtual void OnMouseMove(int keys, POINT point);

    void Draw(HDC dc);
    long SetStyleBorder(long style);

    HIMAGELIST m_hImgList;  // the sort images, or null to use the list's small image list
    int m_nPressed;         // -1 none
    int m_nTrackLeft;       // narrowed left edge of the tracked divider column
    int m_nTracked;         // -1 none
    long m_nBorder;         // 1: a line along the bottom; other: a full frame (without the look)

protected:
    char* MakeShortString(HDC dc, char* text, int width, int margin);

private:
    LRESULT EndTrack(UINT message, WPARAM wParam, LPARAM lParam);
};

// The list's totals strip: a plain window painted red.
class ZORB_API KSumInLIstVIew : public KWnd {
public:
    KSumInLIstVIew();
    ~KSumInLIstVIew() override;
    void OnPaint() override;
};

class ZORB_API KListView : public KWndCtrl {
public:
    KListView();
    ~KListView() override;

    // Slots added after the control base's.
    virtual void OnDrawItem(DRAWITEMSTRUCT* dis);
    virtual void OnDrawItemText(HDC dc, int column, RECT cell, char* text);
    virtual long OnEraseBkGnd(HDC dc);
    virtual void OnInsertCol(int index, LVCOLUMNA* column);
    virtual void OnCommand(unsigned short code, unsigned short id, HWND control);
    virtual void RedrawList(HDC dc);
    virtual int CompareFunc(long row1, long row2);
    // Owner data: the text of row's cell of descriptor `number` (copied bounded into buffer,
    // answered as its length) and the row's data. The default answers -1: the class gives no
    // cells, and the control asks its parent (LVN_GETDISPINFO) as for any owner-data list.
    virtual int OwnerCellText(int row, unsigned long number, char* buffer, unsigned long size);
    virtual LPARAM OwnerRowParam(int row);
    // Owner data: a sort's outcome, order[p] being the row that goes to position p.
    virtual void OwnerReorder(const int* order, int count);

    int Attach(HWND control) override;
    void LockPaint() override;
    void UnLockPaint() override;
    void PostScrollMove() override;
    LRESULT WndProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnLButtonDown(int keys, POINT point) override;
    void OnRButtonUp(int keys, POINT point) override;
    void OnCreate() override;
    void OnDestroy() override;

    // Removes every column and builds them from the table and the INI file.
    void Init(char* iniFile, char* section, KStList* table, unsigned long count);
    void SaveInIniWidthList();
    // Runs the column dialog and applies it: 1 OK, 2 cancel, 0 without a table or memory.
    int Properties();
    void SetSort(int column);
    void CurrentSort();
    void InitSortImg();
    // The item data is a whole LPARAM both ways, so rows may carry pointers in the 64-bit build.
    int InsertItem(char* text, char* columnName, LPARAM param);
    int InsertItem(int index, char* text, char* columnName, LPARAM param);
    int GetItemText(int row, char* columnName, char* buffer, unsigned long size);
    int SetItemText(int row, int column, char* text);
    int SetItemText(int row, char* columnName, char* text);
    LPARAM GetItemParam(int row);
    int GetFirstSelect();
    int GetNextSelect();
    int GetCountItems();
    int GetCountColumn();
    int FindColumn(char* text);
    int FindColumn(unsigned long number);
    int FindSubIndex(unsigned long stringId);
    unsigned long FindNumberKStList(int column);
    KStList* GetKStList(int index);
    KStList* GetKStList(char* text);
    int SetTextColumn(unsigned long number, char* text);
    unsigned long SetBkgrColor(unsigned long colour);
    long SetStyleBorder(long style);
    void LockDraw();
    void UnLockDraw();

    // Owner data (see the conventions above).
    bool IsOwnerData();
    // The number of rows of an owner-data list; keeps the scroll position.
    void SetRowCount(int count);
    // Answers the control's LVN_GETDISPINFOA/W when nmh comes from this list: true and the
    // answer in *result; false for anything else.
    bool AnswerNotify(NMHDR* nmh, LRESULT* result);

    // One bulk change of the list (a fill, a reload, a re-sort, a clear and refill, a column
    // change) with drawing locked: the first scope on a list locks it, the last one to end
    // unlocks it and invalidates the list once. Scopes nest; use one per change, not per row:
    //
    //     { KListView::FillScope fill(&m_list); for (...) m_list.InsertItem(...); }
    //
    // A plain list-view control of a dialog (no KListView over it) gets the same lock and the
    // one invalidation from a scope on its window; such scopes do not nest.
    class ZORB_API FillScope {
    public:
        explicit FillScope(KListView* list);
        explicit FillScope(HWND control);
        ~FillScope();
        FillScope(const FillScope&) = delete;
        FillScope& operator=(const FillScope&) = delete;

    private:
        KListView* m_list;
        HWND m_hControl;
        bool m_bHidden;
    };
    bool InFill() const { return m_nFillDepth > 0; }

    HDC GetMemDC() { return m_hRowDC; }

    // Text collected for the clipboard (null when empty); for callers that copy by hand.
    const char* PendingClipText() const { return m_tmpbuf; }

    COLORREF m_crText;
    unsigned char m_bWhiteCheck;
    KStList* m_pSort;
    COLORREF m_crBkgr;
    HDC m_hCacheDC;
    HBITMAP m_hCacheBmp;
    int m_nCacheW, m_nCacheH;
    char m_szSection[255];
    KStList* m_pList;
    unsigned long m_nList;
    char m_szIni[260];
    KMenu m_Menu;
    KMenu m_CopyMenu;
    KScroll m_Scroll;
    HFONT m_hFont;
    LOGFONTA m_lfSaved;
    int m_nSelCursor;
    HDC m_hRowDC;
    HBITMAP m_hRowBmp;
    int m_nRowW, m_nRowH;
    KHeader m_Header;
    HGLOBAL m_hClip;
    char* m_tmpbuf;
    unsigned long m_nTmpCap;
    int m_nSortCol;
    HIMAGELIST m_hSortImg;
    KSumInLIstVIew m_Sum;
    int m_nFillDepth;      // open fill scopes
    bool m_bFillLocked;    // the first open scope locked drawing (it was not locked already)
    bool m_bLockHidden;    // the control was hidden when LockDraw turned its drawing off

protected:
    void InsertColumnInList(int index, int position);
    char* MakeShortString(HDC dc, char* text, int width, int margin);
    void AddTxtInBuf(char* text);
    void MakeClipBoard();
    void CopySelected(unsigned short id);
    void OnCahndeFont();
    UINT_PTR CFHookProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    int OnCangeMove(POINT point);
    int OnCangeSize(int type, SIZE size);

public:
    static int CALLBACK KListViewCompareFunc(LPARAM row1, LPARAM row2, LPARAM object);
    static UINT_PTR CALLBACK cfhookproc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

private:
    int InsertColumnAt(int position, const KStList& d, int width);
    void SetOwnFont(HFONT font);
    void ResolveColumns();
    bool HasCheckBoxes();
    int ReadCell(int row, int column, char* buffer, unsigned long size);
    bool OwnerCell(int row, int column, char* buffer, unsigned long size);
};

// Reads a profile struct of exactly size bytes; false when missing or of another length.
ZORB_API bool KLVReadStruct(const char* ini, const char* section, const char* key, void* out,
                            unsigned size);
