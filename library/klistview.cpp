// The report list: columns from descriptors and the INI file, sorting, popup menu, clipboard
// and font. Its drawing and header are in klistdraw.cpp.
#include "klistview.h"
#include "kcolumndlg.h"

#include "DebugLog.h"
#include "ReserveMemory.h"
#include "ZorbHelpers.h"
#include "ZorbStyle.h"
#include "kfontchoice.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

namespace {

// A width read from a file beyond this is not a width anybody dragged.
const int kMaxStoredWidth = 8192;

// Null and empty names are treated alike. The pointers are tested before their first characters
// are read, and the tests stop at the first one that fails.
bool HasIniPlace(const char* ini, const char* section)
{
    return ini && *ini && section && *section;
}

// LoadStringA answers with the number of characters it copied, so zero covers both a missing
// string and an empty one. In either case the fallback goes into the same buffer.
void LoadLibString(unsigned id, char* out, int size, const char* fallback)
{
    if (LoadStringA(GetZorbInstance(), id, out, size) <= 0)
        CopyText(out, (unsigned)size, fallback);
}

// Font dialogs open at the moment, each with the list it serves.
struct FontHookPair {
    HWND hwnd;
    KListView* list;
};
// Entries 0 to s_fontHookCount - 1 are in use, in no fixed order. cfhookproc adds one when a
// dialog starts and takes it out when the dialog is destroyed. A dialog that finds all 16 places
// taken gets no entry, and its messages are answered with 0.
FontHookPair s_fontHooks[16];
int s_fontHookCount = 0;

}  // namespace

// Windows stores a checksum with such a block, and the read fails when the checksum or the length
// does not agree. An array saved with another number of entries is therefore refused as a whole.
// Callers clear their buffer after a failure and go on with defaults.
bool KLVReadStruct(const char* ini, const char* section, const char* key, void* out, unsigned size)
{
    if (!ini || !*ini || !section || !*section || !out)
        return false;
    return GetPrivateProfileStructA(section, key, out, size, ini) != FALSE;
}

// The value -1 in m_nSelCursor and m_nSortCol means no row and no column, since 0 is a real index
// for both. The handles start null, which the destructor relies on to release just what was made.
KListView::KListView()
    : m_crText(0), m_bWhiteCheck(1), m_pSort(nullptr), m_crBkgr(0xFFFFFF), m_hCacheDC(nullptr),
      m_hCacheBmp(nullptr), m_nCacheW(0), m_nCacheH(0), m_pList(nullptr), m_nList(0),
      m_hFont(nullptr), m_nSelCursor(-1), m_hRowDC(nullptr), m_hRowBmp(nullptr), m_nRowW(0),
      m_nRowH(0), m_hClip(nullptr), m_tmpbuf(nullptr), m_nTmpCap(0), m_nSortCol(-1),
      m_hSortImg(nullptr), m_nFillDepth(0), m_bFillLocked(false), m_bLockHidden(false)
{
    m_szSection[0] = 0;
    m_szIni[0] = 0;
    memset(&m_lfSaved, 0, sizeof m_lfSaved);
}

KListView::~KListView()
{
    // The window goes while the list is whole, so that it still saves its widths and font.
    if (m_hWnd && IsWindow(m_hWnd))
        DestroyWindow(m_hWnd);
    // A list given back to its control (a dialog's wrapper released) leaves its header in place.
    if (m_Header.m_hWnd)
        m_Header.Detach();
    // Each device context goes before its bitmap, because a bitmap still selected into a context
    // cannot be deleted.
    if (m_hCacheDC)
        DbgDeleteDC(m_hCacheDC, DBGPOS);
    if (m_hCacheBmp)
        DbgDeleteObject(m_hCacheBmp, DBGPOS);
    if (m_hRowDC)
        DbgDeleteDC(m_hRowDC, DBGPOS);
    if (m_hRowBmp)
        DbgDeleteObject(m_hRowBmp, DBGPOS);
    m_hRowDC = nullptr;
    m_hClip = nullptr;  // the block belongs to the clipboard
    if (m_tmpbuf)
        DEL_MAS(m_tmpbuf);
    // The font waits until the window and the row buffer are gone, as both may have been using it.
    if (m_hFont)
        DbgDeleteObject(m_hFont, DBGPOS);
    if (m_hSortImg)
        ImageList_Destroy(m_hSortImg);
    m_hSortImg = nullptr;
    // The header only borrows the image list, so its pointer is cleared along with the list's own.
    m_Header.m_hImgList = nullptr;
}

int KListView::Attach(HWND control) { return KWndCtrl::Attach(control); }

// The header is a window of its own inside the list, so it has to be locked and unlocked together
// with it.
void KListView::LockPaint()
{
    KWndCtrl::LockPaint();
    m_Header.LockPaint();
}

void KListView::UnLockPaint()
{
    KWndCtrl::UnLockPaint();
    m_Header.UnLockPaint();
}

bool KListView::HasCheckBoxes()
{
    return m_hWnd &&
           (SendMessageA(m_hWnd, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0) & LVS_EX_CHECKBOXES) != 0;
}

// ---- columns --------------------------------------------------------------------------

int KListView::InsertColumnAt(int position, const KStList& d, int width)
{
    LVCOLUMNA col;
    memset(&col, 0, sizeof col);
    col.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM | LVCF_IMAGE;
    // Alignment 2 centres the column and every other value puts it to the left. Image -1 means the
    // column starts without a sort picture. The result is the new column's index, or -1 when the
    // control refuses it, which Init tests for.
    col.fmt = d.alignment == 2 ? LVCFMT_CENTER : LVCFMT_LEFT;
    col.cx = width;
    col.pszText = (char*)d.text;
    col.iSubItem = 0;
    col.iImage = -1;
    return (int)SendMessageA(m_hWnd, LVM_INSERTCOLUMNA, (WPARAM)position, (LPARAM)&col);
}

// Used by Properties for a column that was chosen but is not on screen yet. The width of 100 is a
// starting value: Properties saves it with the others, and Init then reads it back.
void KListView::InsertColumnInList(int index, int position)
{
    if (!m_pList || index < 0 || (unsigned long)index >= m_nList || !m_hWnd)
        return;
    LVCOLUMNA col;
    memset(&col, 0, sizeof col);
    col.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
    col.fmt = LVCFMT_LEFT;
    col.cx = 100;
    col.pszText = m_pList[index].text;
    col.iSubItem = 0;
    SendMessageA(m_hWnd, LVM_INSERTCOLUMNA, (WPARAM)position, (LPARAM)&col);
}

// Rebuilds the columns from the table and the INI file. A valid saved order gives the saved
// layout, and anything else gives the whole table in its own order. The table's number and column
// fields are rewritten on the way. It may be called again on a filled list, as Properties does
// after the dialog.
void KListView::Init(char* iniFile, char* section, KStList* table, unsigned long count)
{
    FillScope fill(this);
    if (m_hSortImg)
        ImageList_Destroy(m_hSortImg);
    // The sort pictures go away with the old columns, and the header's pointer and the marked
    // column are reset with them. The list has no sort pictures after this until InitSortImg
    // builds them again.
    m_hSortImg = nullptr;
    m_Header.m_hImgList = nullptr;
    m_nSortCol = -1;
    if (!m_hWnd)
        return;
    HWND header = (HWND)SendMessageA(m_hWnd, LVM_GETHEADER, 0, 0);
    if (header)
        SendMessageA(header, HDM_SETIMAGELIST, 0, 0);
    // Deleting column 0 moves the rest down by one, so the same index is deleted until the control
    // reports that none is left.
    while (SendMessageA(m_hWnd, LVM_DELETECOLUMN, 0, 0))
        ;
    CopyText(m_szIni, sizeof m_szIni, iniFile);
    if (!table)
        count = 0;

    int* widths;
    // At least one element is requested, so that a null pointer here means a failed allocation and
    // not an empty table.
    NEW_MAS(widths, int, count ? count : 1);
    if (!widths)
        return;
    memset(widths, 0, sizeof(int) * (count ? count : 1));

    // Without a file or section the value stays "0", which leads to the default layout below.
    // KLVReadStruct tests the names itself, so the later reads simply fail in that case.
    bool place = HasIniPlace(iniFile, section);
    char value[32] = "0";
    if (place)
        GetPrivateProfileStringA(section, "siz", "0", value, sizeof value, iniFile);
    long n = strtol(value, nullptr, 10);
    // A saved count that does not fit the table is no layout of this table.
    if (n < 0 || (unsigned long)n > count)
        n = 0;
    int* order;
    NEW_MAS(order, int, n ? n : 1);
    if (!order) {
        DEL_MAS(widths);
        return;
    }

    // order[p] is the number of the descriptor shown at position p. With five descriptors, {2, 0,
    // 1} is accepted and shows table[2] first. {2, 0, 5} is refused because 5 is out of range, and
    // {2, 0, 2} because 2 comes twice. One bad entry discards the whole saved order.
    bool saved = n > 0 && KLVReadStruct(iniFile, section, "ord", order, (unsigned)(n * sizeof(int)));
    if (saved) {
        // Every entry must name a descriptor, each at most once.
        for (long p = 0; p < n && saved; p++) {
            if (order[p] < 0 || (unsigned long)order[p] >= count)
                saved = false;
            for (long q = 0; q < p && saved; q++)
                if (order[q] == order[p])
                    saved = false;
        }
    }

    if (saved) {
        // Widths are stored by position, so widths[p] belongs to order[p]. If they cannot be read
        // they are zeroed, and the lower limit below turns each zero into 10.
        if (!KLVReadStruct(iniFile, section, "width", widths, (unsigned)(n * sizeof(int))))
            memset(widths, 0, sizeof(int) * n);
        // The columns go in from last to first, each at position 0, pushing the earlier ones to
        // the right. For {2, 0, 1} the inserts are 1, then 0, then 2, and the screen shows 2, 0,
        // 1.
        for (long p = n - 1; p >= 0; p--) {
            KStList& d = table[order[p]];
            int w = widths[p];
            // A width over the limit becomes 100 and one below 10 becomes 10, so that a column can
            // still be seen and dragged. For example 9000 gives 100, 0 or -5 gives 10, and 8192 is
            // kept.
            if (w > kMaxStoredWidth)
                w = 100;
            if (w < 10)
                w = 10;
            if (InsertColumnAt(0, d, w) < 0) {
                DEL_MAS(order);
                DEL_MAS(widths);
                return;
            }
            d.number = order[p];
            // The remembered column index is dropped, because every insert at the front shifts the
            // others. FindColumn looks the index up again when it is next needed.
            d.column = -1;
        }
        DEL_MAS(order);
    } else {
        // The default layout shows every descriptor in table order. The saved widths are used here
        // only if the stored block holds exactly count entries.
        DEL_MAS(order);
        if (!KLVReadStruct(iniFile, section, "width", widths, (unsigned)(count * sizeof(int))))
            memset(widths, 0, sizeof(int) * (count ? count : 1));
        for (unsigned long i = 0; i < count; i++) {
            // Zero marks a width to be measured, so a negative or too large value is measured as
            // well.
            if (widths[i] < 0 || widths[i] > kMaxStoredWidth)
                widths[i] = 0;
            InsertColumnAt((int)i, table[i], widths[i]);
            table[i].number = (int)i;
            table[i].column = -1;
        }
        // Measuring waits until all columns are in, since this autosize mode makes the last column
        // fill the rest of the list, and which column is last is not settled before then.
        for (unsigned long i = 0; i < count; i++)
            if (widths[i] == 0)
                SendMessageA(m_hWnd, LVM_SETCOLUMNWIDTH, i, LVSCW_AUTOSIZE_USEHEADER);
    }
    DEL_MAS(widths);
    // The table is kept by pointer and not copied. The caller's array has to stay alive and in
    // place for as long as the list uses it.
    m_pList = table;
    m_nList = count;
    CopyText(m_szSection, sizeof m_szSection, section);

    LOGFONTA lf;
    if (KLVReadStruct(iniFile, section, "font", &lf, sizeof lf)) {
        // The face name came from a file and may lack its end, so it is closed by hand before the
        // font is made from it. Without a stored font the list keeps the one it has.
        lf.lfFaceName[LF_FACESIZE - 1] = 0;
        HFONT font = DbgCreateFontIndirect(&lf, DBGPOS);
        if (font)
            SetOwnFont(font);
    }
}

// Takes ownership of the font. The control gets the new one first, then the row buffer lets go of
// the old one, and only then is the old one deleted. Passing the font already held is allowed and
// deletes nothing.
void KListView::SetOwnFont(HFONT font)
{
    if (m_hWnd)
        SendMessageA(m_hWnd, WM_SETFONT, (WPARAM)font, TRUE);
    if (m_hFont && m_hFont != font) {
        // The row buffer may still hold the old font: a selected font cannot be deleted.
        if (m_hRowDC)
            SelectObject(m_hRowDC, GetStockObject(SYSTEM_FONT));
        DbgDeleteObject(m_hFont, DBGPOS);
    }
    m_hFont = font;
}

// Stores the widths and the font under the section given to Init. It needs a live window, because
// both are read from the control. OnDestroy and Properties call it.
void KListView::SaveInIniWidthList()
{
    if (!m_hWnd || !HasIniPlace(m_szIni, m_szSection))
        return;
    int columns = GetCountColumn();
    if (columns > 0) {
        unsigned long slots = (unsigned long)columns > m_nList ? (unsigned long)columns : m_nList;
        int* widths;
        NEW_MAS(widths, int, slots);
        if (widths) {
            memset(widths, 0, sizeof(int) * slots);
            for (int c = 0; c < columns; c++) {
                LVCOLUMNA col;
                memset(&col, 0, sizeof col);
                col.mask = LVCF_WIDTH | LVCF_ORDER;
                if (!SendMessageA(m_hWnd, LVM_GETCOLUMNA, c, (LPARAM)&col))
                    continue;
                // The width goes into the slot of the column's place on screen and not of its
                // index: a column with index 0 that was dragged to the third place puts its width
                // in widths[2]. This matches the way Init pairs widths[p] with order[p].
                if (col.iOrder >= 0 && col.iOrder < columns)
                    widths[col.iOrder] = col.cx;
            }
            // The block is as long as the number of columns on screen. Init asks for as many
            // entries as "siz" gives, or for the whole table, and a block of another length is
            // refused there.
            WritePrivateProfileStructA(m_szSection, "width", widths, columns * sizeof(int), m_szIni);
            DEL_MAS(widths);
        }
    }
    HFONT font = (HFONT)SendMessageA(m_hWnd, WM_GETFONT, 0, 0);
    LOGFONTA lf;
    // The font is written only when a complete LOGFONTA came back, so a partly filled structure
    // does not reach the file.
    if (font && GetObjectA(font, sizeof lf, &lf) == sizeof lf)
        WritePrivateProfileStructA(m_szSection, "font", &lf, sizeof lf, m_szIni);
}

// Asks for one column after another until the control refuses. The width is requested because it
// needs no buffer.
int KListView::GetCountColumn()
{
    if (!m_hWnd)
        return 0;
    int n = 0;
    for (;; n++) {
        LVCOLUMNA col;
        memset(&col, 0, sizeof col);
        col.mask = LVCF_WIDTH;
        if (!SendMessageA(m_hWnd, LVM_GETCOLUMNA, n, (LPARAM)&col))
            break;
    }
    return n;
}

// False means there is no such column, and several loops use that as their end condition. The size
// must be at least 1, because the first and last bytes of the buffer are written without a test.
static bool ColumnText(HWND hwnd, int column, char* out, int size)
{
    LVCOLUMNA col;
    memset(&col, 0, sizeof col);
    col.mask = LVCF_TEXT;
    col.pszText = out;
    col.cchTextMax = size;
    out[0] = 0;
    if (!SendMessageA(hwnd, LVM_GETCOLUMNA, column, (LPARAM)&col))
        return false;
    out[size - 1] = 0;
    return true;
}

// Matches the whole caption, with case. When two columns have the same caption, the one with the
// lower index is found. The result is the control's column index, which dragging does not change,
// and not the place on screen.
int KListView::FindColumn(char* text)
{
    if (!text || !m_hWnd)
        return -1;
    char buf[256];
    for (int c = 0; ColumnText(m_hWnd, c, buf, sizeof buf); c++)
        if (strcmp(buf, text) == 0)
            return c;
    return -1;
}

// Goes from a descriptor number to its column. The index remembered in the descriptor is trusted
// only while the column there still has the descriptor's text, because inserts and deletes shift
// indexes. A stale index costs one search by text. A descriptor that is not shown keeps -1 and is
// searched for at every call.
int KListView::FindColumn(unsigned long number)
{
    if (!m_pList || number >= m_nList)
        return -1;
    KStList& d = m_pList[number];
    if (d.column >= 0) {
        char buf[256];
        if (ColumnText(m_hWnd, d.column, buf, sizeof buf) && strcmp(buf, d.text) == 0)
            return d.column;
    }
    d.column = FindColumn(d.text);
    return d.column;
}

int KListView::FindSubIndex(unsigned long stringId)
{
    if (!stringId)
        return -1;
    char text[256];
    if (LoadStringA(m_hInst, (UINT)stringId, text, 255) <= 0)
        return -1;
    return FindColumn(text);
}

// The reverse of FindColumn(number). The answer 0 stands for the first descriptor and also for a
// column that no descriptor matches, so a caller cannot tell the two apart by the result.
unsigned long KListView::FindNumberKStList(int column)
{
    // Only a descriptor of the column's own text can be shown in it, so the others are passed
    // over without asking the control (this runs for every cell drawn).
    char text[256];
    if (!m_pList || column < 0 || !m_hWnd || !ColumnText(m_hWnd, column, text, sizeof text))
        return 0;
    // The comparison stops at 255 characters because ColumnText cuts the caption there. FindColumn
    // then confirms that this descriptor really leads to this column.
    for (unsigned long i = 0; i < m_nList; i++)
        if (strncmp(m_pList[i].text, text, sizeof text - 1) == 0 &&
            (m_pList[i].column == column || FindColumn(i) == column))
            return i;
    return 0;
}

KStList* KListView::GetKStList(int index)
{
    if (!m_pList || index < 0 || (unsigned long)index >= m_nList)
        return nullptr;
    return &m_pList[index];
}

KStList* KListView::GetKStList(char* text)
{
    if (!m_pList || !text)
        return nullptr;
    for (unsigned long i = 0; i < m_nList; i++)
        if (strcmp(m_pList[i].text, text) == 0)
            return &m_pList[i];
    return nullptr;
}

// Captions are what ties columns to descriptors, so the control and the table have to change
// together. The column is looked up by the old text first. The result is -1 without a table and 0
// when the descriptor has no column, in which case its text stays as it was.
int KListView::SetTextColumn(unsigned long number, char* text)
{
    if (!m_pList)
        return -1;
    int c = FindColumn(number);
    if (c < 0)
        return 0;
    LVCOLUMNA col;
    memset(&col, 0, sizeof col);
    col.mask = LVCF_TEXT;
    col.pszText = text;
    int r = (int)SendMessageA(m_hWnd, LVM_SETCOLUMNA, c, (LPARAM)&col);
    CopyText(m_pList[number].text, sizeof m_pList[number].text, text);
    return r ? r : 1;
}

// Returns the former colour so that a caller can put it back. It does not repaint by itself.
unsigned long KListView::SetBkgrColor(unsigned long colour)
{
    unsigned long old = m_crBkgr;
    m_crBkgr = colour;
    return old;
}

long KListView::SetStyleBorder(long style) { return m_Header.SetStyleBorder(style); }

namespace {
// Drawing of a control off or back on. Turning it back on shows a window in the default
// handling, so a control that was hidden when it was locked is hidden again after.
bool RedrawOff(HWND hwnd)
{
    // The visible bit has to be read before the message, because turning redraw off clears that
    // bit in the default handling.
    bool hidden = (GetWindowLongPtrA(hwnd, GWL_STYLE) & WS_VISIBLE) == 0;
    SendMessageA(hwnd, WM_SETREDRAW, FALSE, 0);
    return hidden;
}

void RedrawOn(HWND hwnd, bool hidden)
{
    SendMessageA(hwnd, WM_SETREDRAW, TRUE, 0);
    LONG_PTR style = GetWindowLongPtrA(hwnd, GWL_STYLE);
    if (hidden && (style & WS_VISIBLE))
        SetWindowLongPtrA(hwnd, GWL_STYLE, style & ~(LONG_PTR)WS_VISIBLE);
}
}  // namespace

// The lock is a flag and not a count, so one UnLockDraw undoes any number of calls. The test also
// protects m_bLockHidden: a second RedrawOff would find the visible bit already cleared and record
// a visible list as hidden.
void KListView::LockDraw()
{
    if (!m_bRedrawOff && m_hWnd)
        m_bLockHidden = RedrawOff(m_hWnd);
    m_bRedrawOff = true;
}

void KListView::UnLockDraw()
{
    if (m_bRedrawOff && m_hWnd)
        RedrawOn(m_hWnd, m_bLockHidden);
    m_bRedrawOff = false;
    m_bLockHidden = false;
}

// A list someone locked by hand before the first scope stays locked after the last one: its
// own UnLockDraw redraws it.
KListView::FillScope::FillScope(HWND control) : m_list(nullptr), m_hControl(control), m_bHidden(false)
{
    if (m_hControl)
        m_bHidden = RedrawOff(m_hControl);
}

KListView::FillScope::FillScope(KListView* list) : m_list(list), m_hControl(nullptr), m_bHidden(false)
{
    // Scopes on the same list nest, and only the outermost one locks. Properties opens one (depth
    // 1) and Init another inside it (depth 2). When Init ends the depth returns to 1 and nothing
    // is drawn, and the single redraw comes when Properties ends.
    if (!m_list || m_list->m_nFillDepth++ > 0)
        return;
    // Remembers whether this scope made the lock, so that the last one to end does not release a
    // lock it did not set.
    m_list->m_bFillLocked = !m_list->m_bRedrawOff;
    if (m_list->m_bFillLocked)
        m_list->LockDraw();
}

KListView::FillScope::~FillScope()
{
    if (m_hControl) {
        RedrawOn(m_hControl, m_bHidden);
        InvalidateRect(m_hControl, nullptr, TRUE);
        return;
    }
    // The order of the tests matters: the depth is reduced for every scope that has a list, before
    // it is decided whether this was the last one. The whole window is then invalidated, since
    // painting was suppressed while the rows or columns changed.
    if (!m_list || --m_list->m_nFillDepth > 0 || !m_list->m_bFillLocked)
        return;
    m_list->m_bFillLocked = false;
    m_list->UnLockDraw();
    if (m_list->m_hWnd)
        InvalidateRect(m_list->m_hWnd, nullptr, TRUE);
}

// ---- owner data -----------------------------------------------------------------------

bool KListView::IsOwnerData()
{
    return m_hWnd && (GetWindowLongPtrA(m_hWnd, GWL_STYLE) & LVS_OWNERDATA) != 0;
}

// For an owner-data list this is how rows appear or disappear, as the control holds only their
// number. The flag keeps the scroll position when the count changes.
void KListView::SetRowCount(int count)
{
    if (m_hWnd && count >= 0)
        SendMessageA(m_hWnd, LVM_SETITEMCOUNT, (WPARAM)count, LVSICF_NOSCROLL);
}

// The default gives no cells and says so with a negative result. A class that keeps its own rows
// answers with zero or more, and OwnerCell and CurrentSort choose their path by that sign.
int KListView::OwnerCellText(int, unsigned long, char* buffer, unsigned long size)
{
    if (buffer && size)
        buffer[0] = 0;
    return -1;
}

LPARAM KListView::OwnerRowParam(int row) { return row; }

void KListView::OwnerReorder(const int*, int) {}

// The cell as the class of an owner-data list gives it; false when it gives no cells.
bool KListView::OwnerCell(int row, int column, char* buffer, unsigned long size)
{
    buffer[0] = 0;
    // A cell outside the rows is answered as an empty one, with true. False is reserved for a
    // class that gives no cells at all and sends the caller to another source.
    if (row < 0 || row >= GetCountItems() || column < 0)
        return true;
    if (OwnerCellText(row, FindNumberKStList(column), buffer, size) < 0) {
        buffer[0] = 0;
        return false;
    }
    buffer[size - 1] = 0;
    return true;
}

// One cell's text, from the owner's rows or from the control's.
int KListView::ReadCell(int row, int column, char* buffer, unsigned long size)
{
    if (!buffer || !size)
        return 0;
    buffer[0] = 0;
    if (!m_hWnd || column < 0)
        return 0;
    // If the owner gives no cells the control is asked after all. For an owner-data list it then
    // requests the text by notification, which AnswerNotify leaves to the parent.
    if (IsOwnerData() && OwnerCell(row, column, buffer, size))
        return (int)strlen(buffer);
    LVITEMA item;
    memset(&item, 0, sizeof item);
    item.iSubItem = column;
    item.pszText = buffer;
    item.cchTextMax = (int)size;
    int n = (int)SendMessageA(m_hWnd, LVM_GETITEMTEXTA, row, (LPARAM)&item);
    buffer[size - 1] = 0;
    return n;
}

// Answers the control's requests for cell data, in their ANSI or wide form. True means the request
// was dealt with and *result was set. False leaves it to the caller, and this is also the answer
// for other windows and other notifications.
bool KListView::AnswerNotify(NMHDR* nmh, LRESULT* result)
{
    if (!nmh || !m_hWnd || nmh->hwndFrom != m_hWnd)
        return false;
    if (nmh->code == LVN_GETDISPINFOA) {
        LVITEMA& item = ((NMLVDISPINFOA*)nmh)->item;
        if ((item.mask & LVIF_TEXT) && item.pszText && item.cchTextMax > 0 &&
            !OwnerCell(item.iItem, item.iSubItem, item.pszText, (unsigned long)item.cchTextMax))
            return false;  // the class gives no cells: its parent answers
        if (item.mask & LVIF_PARAM)
            item.lParam = GetItemParam(item.iItem);
        if (item.mask & LVIF_IMAGE)
            item.iImage = -1;
    } else if (nmh->code == LVN_GETDISPINFOW) {
        LVITEMW& item = ((NMLVDISPINFOW*)nmh)->item;
        if ((item.mask & LVIF_TEXT) && item.pszText && item.cchTextMax > 0) {
            // The owner's cells are ANSI, so the wide request takes them through a local buffer
            // and converts them. The conversion returns 0 when the text does not fit in
            // cchTextMax, and the cell is then shown empty.
            char text[1024];
            if (!OwnerCell(item.iItem, item.iSubItem, text, sizeof text))
                return false;
            if (!MultiByteToWideChar(CP_ACP, 0, text, -1, item.pszText, item.cchTextMax))
                item.pszText[0] = 0;
            item.pszText[item.cchTextMax - 1] = 0;
        }
        if (item.mask & LVIF_PARAM)
            item.lParam = GetItemParam(item.iItem);
        if (item.mask & LVIF_IMAGE)
            item.iImage = -1;
    } else {
        return false;
    }
    if (result)
        *result = 0;
    return true;
}

// ---- rows -----------------------------------------------------------------------------

int KListView::InsertItem(char* text, char* columnName, LPARAM param)
{
    return InsertItem(GetCountItems(), text, columnName, param);
}

int KListView::InsertItem(int index, char* text, char* columnName, LPARAM param)
{
    // An owner-data list holds no rows in the control, so there is nothing to insert into. Its
    // owner adds the row and calls SetRowCount.
    if (!m_hWnd || IsOwnerData())
        return -1;
    LVITEMA item;
    memset(&item, 0, sizeof item);
    item.mask = LVIF_TEXT | LVIF_PARAM | LVIF_STATE | LVIF_IMAGE;
    item.iItem = index;
    item.iSubItem = columnName ? FindColumn(columnName) : 0;
    item.pszText = text;
    item.iImage = -1;
    item.lParam = param;
    return (int)SendMessageA(m_hWnd, LVM_INSERTITEMA, 0, (LPARAM)&item);
}

int KListView::GetItemText(int row, char* columnName, char* buffer, unsigned long size)
{
    if (!columnName || !buffer || !size)
        return 0;
    buffer[0] = 0;
    // An unknown column name gives -1, which ReadCell turns into an empty text and a length of 0.
    return ReadCell(row, FindColumn(columnName), buffer, size);
}

int KListView::SetItemText(int row, int column, char* text)
{
    if (column < 0 || !m_hWnd || IsOwnerData())
        return 0;
    LVITEMA item;
    memset(&item, 0, sizeof item);
    item.iSubItem = column;
    item.pszText = text;
    SendMessageA(m_hWnd, LVM_SETITEMTEXTA, row, (LPARAM)&item);
    return 1;
}

int KListView::SetItemText(int row, char* columnName, char* text)
{
    if (!columnName)
        return 0;
    int c = FindColumn(columnName);
    if (c < 0)
        return 0;
    return SetItemText(row, c, text);
}

LPARAM KListView::GetItemParam(int row)
{
    if (!m_hWnd)
        return 0;
    // An owner-data row has its value worked out by the class, by default the row index. Zero is
    // returned for a row that does not exist, and it can also be a genuine value.
    if (IsOwnerData())
        return row >= 0 && row < GetCountItems() ? OwnerRowParam(row) : 0;
    LVITEMA item;
    memset(&item, 0, sizeof item);
    item.mask = LVIF_PARAM;
    item.iItem = row;
    if (!SendMessageA(m_hWnd, LVM_GETITEMA, 0, (LPARAM)&item))
        return 0;
    return item.lParam;
}

// Starts a walk over the selected rows, which GetNextSelect continues from m_nSelCursor. Both
// return -1 at the end. Since -1 is also the starting point, a further GetNextSelect would begin
// again at the first selected row. The list holds one such cursor, so two walks cannot be mixed.
int KListView::GetFirstSelect()
{
    m_nSelCursor = m_hWnd ? (int)SendMessageA(m_hWnd, LVM_GETNEXTITEM, (WPARAM)-1,
                                              MAKELPARAM(LVNI_SELECTED, 0))
                          : -1;
    return m_nSelCursor;
}

int KListView::GetNextSelect()
{
    m_nSelCursor = m_hWnd ? (int)SendMessageA(m_hWnd, LVM_GETNEXTITEM, (WPARAM)m_nSelCursor,
                                              MAKELPARAM(LVNI_SELECTED, 0))
                          : -1;
    return m_nSelCursor;
}

int KListView::GetCountItems()
{
    return m_hWnd ? (int)SendMessageA(m_hWnd, LVM_GETITEMCOUNT, 0, 0) : 0;
}

// ---- sorting --------------------------------------------------------------------------

namespace {
// The sort under way: the column looked up once per sort, and the cells of that column read
// once into a cache, rather than at every comparison.
int s_sortColumn = -1;
KListView* s_sortList = nullptr;
const char* s_sortCache = nullptr;
const double* s_sortKeys = nullptr;  // the cells of a number column, read once
// Bytes kept for each cached cell, its end included. The cell of row r starts at r * kCell, so row
// 3 begins at byte 768.
const int kCell = 256;

// Order of the rows 0..n-1 by cmp: a bottom-up merge sort, stable, and safe whatever cmp
// answers (a comparison that is not a strict order cannot send it out of bounds).
template <class Cmp>
void MergeSortRows(int* rows, int* tmp, int n, Cmp cmp)
{
    // Runs of 1, 2, 4 and so on are merged in pairs. With five rows the first pass merges 0-1 and
    // 2-3 and leaves 4 alone, the second merges 0-3, and the third brings in row 4. The ends mid
    // and hi are cut to n, so a short last run is simply copied.
    for (int width = 1; width < n; width *= 2) {
        for (int lo = 0; lo < n; lo += 2 * width) {
            int mid = lo + width < n ? lo + width : n;
            int hi = lo + 2 * width < n ? lo + 2 * width : n;
            int i = lo, j = mid, k = lo;
            // The row from the right run is taken only when it is strictly smaller. Equal rows
            // therefore keep their former order, which is what makes the sort stable.
            while (i < mid && j < hi)
                tmp[k++] = cmp(rows[j], rows[i]) < 0 ? rows[j++] : rows[i++];
            while (i < mid)
                tmp[k++] = rows[i++];
            while (j < hi)
                tmp[k++] = rows[j++];
        }
        for (int i = 0; i < n; i++)
            rows[i] = tmp[i];
    }
}

// Used while each row's lParam has been replaced by its target position, so comparing the two
// values is enough.
int CALLBACK ByTargetPosition(LPARAM a, LPARAM b, LPARAM)
{
    return a < b ? -1 : (a > b ? 1 : 0);
}

// Rows told apart by their own lParam: each lParam with the position its row goes to, ordered
// by lParam for a binary search.
struct ParamTarget {
    LPARAM param;
    int target;
};
struct ParamTable {
    const ParamTarget* pairs;
    int count;
    // Needs the pairs sorted by param without duplicates, which CurrentSort checks before it uses
    // the table. The final 0 is for a value that is not in the table.
    int TargetOf(LPARAM param) const
    {
        int lo = 0, hi = count - 1;
        while (lo <= hi) {
            int mid = (lo + hi) / 2;
            if (pairs[mid].param == param)
                return pairs[mid].target;
            if (pairs[mid].param < param)
                lo = mid + 1;
            else
                hi = mid - 1;
        }
        return 0;
    }
};

int CALLBACK ByParamTarget(LPARAM a, LPARAM b, LPARAM table)
{
    const ParamTable* t = (const ParamTable*)table;
    int x = t->TargetOf(a), y = t->TargetOf(b);
    return x < y ? -1 : (x > y ? 1 : 0);
}
}  // namespace

// Sorts by the given column and turns the direction round at each call: 0 or -1 becomes 1, and 1
// becomes -1. The direction is kept in the descriptor, so each column remembers its own. A column
// without a descriptor is ignored.
void KListView::SetSort(int column)
{
    if (!m_hWnd || column < 0)
        return;
    char text[256];
    if (!ColumnText(m_hWnd, column, text, 256))
        return;
    KStList* d = GetKStList(text);
    if (!d)
        return;
    FillScope fill(this);
    d->direction = d->direction <= 0 ? 1 : -1;
    LVCOLUMNA col;
    // The sort picture is taken off the former column before m_nSortCol is overwritten, because
    // afterwards its index would be lost.
    if (m_nSortCol >= 0 && m_nSortCol != column) {
        memset(&col, 0, sizeof col);
        col.mask = LVCF_FMT | LVCF_IMAGE;
        col.fmt = LVCFMT_LEFT;
        col.iImage = -1;
        SendMessageA(m_hWnd, LVM_SETCOLUMNA, m_nSortCol, (LPARAM)&col);
    }
    memset(&col, 0, sizeof col);
    col.mask = LVCF_FMT | LVCF_IMAGE;
    col.fmt = LVCFMT_IMAGE;
    // The pictures are in the order InitSortImg adds them: 0 is KLV_IDB_SORTUP and 1 is
    // KLV_IDB_SORTDOWN. Direction 1 shows picture 1.
    col.iImage = d->direction == 1 ? 1 : 0;
    SendMessageA(m_hWnd, LVM_SETCOLUMNA, column, (LPARAM)&col);
    m_nSortCol = column;
    m_pSort = d;
    CurrentSort();
}

// Sorts again by the last chosen descriptor without changing its direction, so it can also be
// called after the rows have changed. The order is worked out first as a list of row indexes and
// then applied, by the owner or by the control.
void KListView::CurrentSort()
{
    if (!m_pSort || !m_hWnd)
        return;
    int n = GetCountItems();
    if (n < 2)
        return;
    FillScope fill(this);
    bool owner = IsOwnerData();
    int* rows;
    int* tmp;
    LPARAM* params;
    char* cache;
    NEW_MAS(rows, int, n);
    NEW_MAS(tmp, int, n);
    NEW_MAS(params, LPARAM, n);
    NEW_MAS(cache, char, (unsigned long)n * kCell);
    // The sort state is shared by all lists. It is saved here and put back at the end, so that a
    // sort started while cells are being read or rows moved leaves the outer one intact.
    int savedCol = s_sortColumn;
    KListView* savedList = s_sortList;
    const char* savedCache = s_sortCache;
    const double* savedKeys = s_sortKeys;
    s_sortColumn = FindColumn(m_pSort->text);
    s_sortList = this;
    s_sortCache = nullptr;
    s_sortKeys = nullptr;
    bool numbers = m_pSort->type == KLV_TYPE_REAL || m_pSort->type == KLV_TYPE_INT;
    double* keys = nullptr;
    // The keys and the cell cache only save time. Without keys CompareFunc converts the text at
    // each comparison, and without the cache it reads the cells through ReadCell.
    if (numbers)
        NEW_MAS(keys, double, n);
    if (rows && tmp && params) {
        // The order is worked out while the rows stand still (the control may move them
        // during its own sort, and a comparison by row index must see them where they are),
        // then applied in one sort by target position.
        if (cache && s_sortColumn >= 0) {
            // The owner's cells straight from the owner: the column's descriptor once.
            unsigned long number = owner ? FindNumberKStList(s_sortColumn) : 0;
            // Asking for row 0 shows whether the class gives its own cells. If it does not,
            // ReadCell is used for every row. The text written by this trial is overwritten in the
            // loop.
            bool direct = owner && OwnerCellText(0, number, cache, kCell) >= 0;
            for (int r = 0; r < n; r++) {
                char* cell = cache + (size_t)r * kCell;
                if (direct) {
                    OwnerCellText(r, number, cell, kCell);
                    cell[kCell - 1] = 0;
                } else {
                    ReadCell(r, s_sortColumn, cell, kCell);
                }
                // Real numbers pass through float here just as they do in CompareFunc, so the
                // order is the same with and without the keys. A cell that does not begin with a
                // number counts as 0.
                if (keys)
                    keys[r] = m_pSort->type == KLV_TYPE_REAL ? (double)(float)atof(cell) : (double)atol(cell);
            }
            s_sortCache = cache;
            s_sortKeys = keys;
        }
        for (int r = 0; r < n; r++) {
            rows[r] = r;
            params[r] = owner ? 0 : GetItemParam(r);
        }
        // Afterwards rows[p] is the old index of the row that belongs at position p. For the cells
        // "b", "c", "a" in ascending order, rows becomes {2, 0, 1}.
        MergeSortRows(rows, tmp, n, [this](int a, int b) { return CompareFunc(a, b); });
        // The cache is indexed by the old row numbers, so it must be out of use before any row
        // moves.
        s_sortCache = nullptr;
        s_sortKeys = nullptr;
    }
    if (owner) {
        // The owner keeps the rows: it takes the order; the control only shows the count.
        if (rows && tmp && params)
            OwnerReorder(rows, n);
    } else if (rows && tmp && params) {
        // When the rows' own lParams tell them apart, the control sorts by them directly;
        // otherwise each row carries its target position for the length of the sort.
        ParamTarget* pairs;
        NEW_MAS(pairs, ParamTarget, n);
        bool unique = pairs != nullptr;
        if (pairs) {
            for (int p = 0; p < n; p++) {
                // Continuing that example with lParams 10, 20 and 30, the pairs are (30, 0), (10,
                // 1), (20, 2). Sorted by lParam they become (10, 1), (20, 2), (30, 0), and a
                // search for 30 gives position 0.
                pairs[p].param = params[rows[p]];
                pairs[p].target = p;
            }
            std::sort(pairs, pairs + n,
                      [](const ParamTarget& x, const ParamTarget& y) { return x.param < y.param; });
            // After the sort equal values lie side by side, so comparing neighbours finds every
            // duplicate.
            for (int i = 1; i < n && unique; i++)
                unique = pairs[i].param != pairs[i - 1].param;
        }
        if (unique) {
            ParamTable table = {pairs, n};
            // This sort hands the callback the lParams of two rows and not their indexes, which is
            // why the positions have to be reachable from them. The message returns when the sort
            // is finished, so a table on the stack is enough.
            SendMessageA(m_hWnd, LVM_SORTITEMS, (WPARAM)&table, (LPARAM)ByParamTarget);
        } else {
            LVITEMA item;
            memset(&item, 0, sizeof item);
            item.mask = LVIF_PARAM;
            for (int p = 0; p < n; p++) {
                item.iItem = rows[p];
                item.lParam = p;
                SendMessageA(m_hWnd, LVM_SETITEMA, 0, (LPARAM)&item);
            }
            SendMessageA(m_hWnd, LVM_SORTITEMS, 0, (LPARAM)ByTargetPosition);
            // The row now at position p was row rows[p] before, so it gets back the lParam saved
            // under that old index. Until this loop is done the rows carry positions in place of
            // their own values.
            for (int p = 0; p < n; p++) {
                item.iItem = p;
                item.lParam = params[rows[p]];
                SendMessageA(m_hWnd, LVM_SETITEMA, 0, (LPARAM)&item);
            }
        }
        if (pairs)
            DEL_MAS(pairs);
    } else {
        // Reached when one of the main arrays could not be allocated. This message passes row
        // indexes, which CompareFunc can take directly, and the cells are read during the sort.
        SendMessageA(m_hWnd, LVM_SORTITEMSEX, (WPARAM)this, (LPARAM)KListViewCompareFunc);
    }
    s_sortColumn = savedCol;
    s_sortList = savedList;
    s_sortCache = savedCache;
    s_sortKeys = savedKeys;
    if (keys)
        DEL_MAS(keys);
    if (rows)
        DEL_MAS(rows);
    if (tmp)
        DEL_MAS(tmp);
    if (params)
        DEL_MAS(params);
    if (cache)
        DEL_MAS(cache);
}

int CALLBACK KListView::KListViewCompareFunc(LPARAM row1, LPARAM row2, LPARAM object)
{
    KListView* list = (KListView*)object;
    if (!list)
        return 0;
    return list->CompareFunc((long)row1, (long)row2);
}

// Compares two rows by index in the column of m_pSort and returns a negative, zero or positive
// number with the direction already applied. With direction -1, 7 against 3 gives -1, so 7 comes
// first. Rows of type 8 and 9 compare as equal and stay where they are.
int KListView::CompareFunc(long row1, long row2)
{
    KStList* s = m_pSort;
    if (!s)
        return 0;
    if (s->type == 8 || s->type == 9)
        return 0;
    // The looked-up column and the cached cells count only while this same list is being sorted.
    // Otherwise the column is searched for at each call.
    int column = s_sortList == this ? s_sortColumn : FindColumn(s->text);
    if (column < 0)
        return 0;
    char bufA[256], bufB[256];
    const char* a = bufA;
    const char* b = bufB;
    if (s_sortList == this && s_sortCache) {
        a = s_sortCache + (size_t)row1 * kCell;
        b = s_sortCache + (size_t)row2 * kCell;
    } else {
        ReadCell((int)row1, column, bufA, sizeof bufA);
        ReadCell((int)row2, column, bufB, sizeof bufB);
    }
    int d = s->direction;
    if (s_sortList == this && s_sortKeys && (s->type == KLV_TYPE_REAL || s->type == KLV_TYPE_INT)) {
        double x = s_sortKeys[row1], y = s_sortKeys[row2];
        return x > y ? d : (x < y ? -d : 0);
    }
    if (s->type == KLV_TYPE_REAL) {
        float x = (float)atof(a), y = (float)atof(b);
        return x > y ? d : (x < y ? -d : 0);
    }
    if (s->type == KLV_TYPE_INT) {
        long x = atol(a), y = atol(b);
        return x > y ? d : (x < y ? -d : 0);
    }
    // The direction is left out here on purpose of order: an empty text cell goes after a filled
    // one in both directions.
    if (a[0] && !b[0])
        return -1;
    if (!a[0] && b[0])
        return 1;
    // Bytes are compared as unsigned, so letters above 127, such as Cyrillic ones in an ANSI code
    // page, come after the Latin ones. Case counts. For "ab" against "abc" the loop stops at the
    // end of the first, and the shorter text is the smaller.
    const unsigned char* p = (const unsigned char*)a;
    const unsigned char* q = (const unsigned char*)b;
    while (*p && *p == *q) {
        p++;
        q++;
    }
    if (*p == *q)
        return 0;
    return *p < *q ? -d : d;
}

void KListView::InitSortImg()
{
    if (m_hSortImg)
        ImageList_Destroy(m_hSortImg);
    m_hSortImg = ImageList_Create(GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON),
                                  ILC_COLOR24 | ILC_MASK, 2, 2);
    if (m_hSortImg) {
        static const int ids[2][2] = {{KLV_IDB_SORTUP, KLV_IDB_SORTUPM},
                                      {KLV_IDB_SORTDOWN, KLV_IDB_SORTDOWNM}};
        for (int i = 0; i < 2; i++) {
            HBITMAP image = DbgLoadBitmap(GetZorbInstance(), MAKEINTRESOURCEA(ids[i][0]), DBGPOS);
            HBITMAP mask = DbgLoadBitmap(GetZorbInstance(), MAKEINTRESOURCEA(ids[i][1]), DBGPOS);
            // The image list makes its own copy of the picture and mask, so both bitmaps can be
            // deleted straight after.
            if (image)
                ImageList_Add(m_hSortImg, image, mask);
            if (image)
                DbgDeleteObject(image, DBGPOS);
            if (mask)
                DbgDeleteObject(mask, DBGPOS);
        }
    }
    // The header gets the same handle but does not own it. The list destroys it here, in Init or
    // in its destructor.
    m_Header.m_hImgList = m_hSortImg;
    if (m_Header.m_hWnd)
        InvalidateRect(m_Header.m_hWnd, nullptr, TRUE);
}

// ---- window procedure, menu and commands ------------------------------------------------

LRESULT KListView::WndProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_SETREDRAW:
        // The flag follows the message itself, so it is right whether redraw was switched by
        // LockDraw, by a FillScope or by other code.
        m_bRedrawOff = wParam == 0;
        break;
    case WM_PAINT:
        if (m_bRedrawOff)
            return 0;
        break;
    case WM_ERASEBKGND: {
        if (m_bRedrawOff)
            return 0;
        long r = OnEraseBkGnd((HDC)wParam);
        if (r)
            return r;
        break;
    }
    case WM_COMMAND:
        OnCommand(HIWORD(wParam), LOWORD(wParam), (HWND)lParam);
        break;
    case WM_RBUTTONDOWN: {
        // The casts to short keep the sign, since coordinates can be negative. Returning here
        // keeps the control's own right-button handling from running, which would wait for the
        // button in a loop of its own, while the menu is opened from OnRButtonUp.
        POINT pt = {(short)LOWORD(lParam), (short)HIWORD(lParam)};
        KWndCtrl::OnRButtonDown((int)wParam, pt);
        return 0;
    }
    case WM_DESTROYCLIPBOARD:
        // The system frees the block when the clipboard is emptied, so the handle is only
        // forgotten here.
        m_hClip = nullptr;
        break;
    case LVM_INSERTCOLUMNA:
    case LVM_INSERTCOLUMNW:
        // Runs before the control has inserted the column, so the header, if there is one already,
        // is attached ahead of it.
        OnInsertCol((int)wParam, (LVCOLUMNA*)lParam);
        break;
    case KWM_DRAWITEM:
        // The structure comes in wParam here, whereas the standard WM_DRAWITEM carries it in
        // lParam.
        OnDrawItem((DRAWITEMSTRUCT*)wParam);
        return 0;
    }
    return KWndCtrl::WndProc(message, wParam, lParam);
}

// Attaches the header once and ignores its arguments, which is why OnCreate can call it with empty
// ones. If the control has no header yet, the next inserted column tries again.
void KListView::OnInsertCol(int, LVCOLUMNA*)
{
    if (m_Header.m_hWnd || !m_hWnd)
        return;
    HWND header = (HWND)SendMessageA(m_hWnd, LVM_GETHEADER, 0, 0);
    if (header)
        m_Header.Attach(header);
}

void KListView::OnCreate()
{
    m_nSortCol = -1;
    m_hClip = nullptr;
    m_Menu.DeleteAllStruct();
    char dir[MAX_PATH];
    GetModuleDir(dir, nullptr);
    struct Item {
        unsigned id;
        unsigned text;
        const char* fallback;
        const char* image;
    } items[3] = {{KLV_CMD_COLUMNS, KLV_IDS_COLUMNS, "Колонки", "column.bmp"},
                  {KLV_CMD_FONT, KLV_IDS_FONT, "Шрифт", "font.bmp"},
                  {KLV_CMD_COPY, KLV_IDS_COPY, "Копировать", "copy.bmp"}};
    for (int i = 0; i < 3; i++) {
        char text[256], image[MAX_PATH + 32];
        LoadLibString(items[i].text, text, sizeof text, items[i].fallback);
        snprintf(image, sizeof image, "%s\\sys\\imgs\\%s", dir, items[i].image);
        // The copy item opens m_CopyMenu, which is still empty at this point. OnRButtonUp fills it
        // each time before the menu is shown.
        m_Menu.AppendMenuA(0, items[i].id, text, items[i].id == KLV_CMD_COPY ? &m_CopyMenu : nullptr,
                           image);
    }
    OnInsertCol(0, nullptr);
    SendMessageA(m_hWnd, LVM_SETBKCOLOR, 0, 0xFFFFFF);
}

void KListView::OnDestroy()
{
    m_Menu.DeleteAllStruct();
    m_CopyMenu.DeleteAllStruct();
    // The widths and font are read from the control, so they are saved while the window still
    // exists and before the base class finishes.
    SaveInIniWidthList();
    KWndCtrl::OnDestroy();
}

void KListView::OnRButtonUp(int, POINT)
{
    // The submenu is rebuilt at every click because the columns may have changed. Column c gets
    // the id KLV_CMD_COPYCOL + c, from which CopySelected recovers the index by subtraction.
    m_CopyMenu.DeleteAllStruct();
    char text[256];
    for (int c = 0; ColumnText(m_hWnd, c, text, sizeof text); c++)
        m_CopyMenu.AppendMenuA(0, KLV_CMD_COPYCOL + c, text, nullptr, nullptr);
    LoadLibString(KLV_IDS_ALL, text, sizeof text, "Всё");
    m_CopyMenu.AppendMenuA(0, KLV_CMD_COPYALL, text, nullptr, nullptr);
    m_Menu.TrackPopupMenu(m_hInst, m_hWnd);
}

void KListView::OnCommand(unsigned short, unsigned short id, HWND)
{
    if (id == KLV_CMD_FONT) {
        OnCahndeFont();
        return;
    }
    if (id == KLV_CMD_COLUMNS) {
        Properties();
        return;
    }
    // Ids from KLV_CMD_COPYCOL upwards are taken as columns. KLV_CMD_COPYALL is named separately,
    // so it passes wherever its value lies.
    if (id != KLV_CMD_COPYALL && id < KLV_CMD_COPYCOL)
        return;
    CopySelected(id);
}

// The copy commands: the selected rows whole (cells split by ";") or one column of them, to
// the clipboard.
void KListView::CopySelected(unsigned short id)
{
    int rows = GetCountItems();
    int columns = GetCountColumn();
    char cell[256];
    // For two selected rows of two columns the whole copy gives "a;b\nc;d\n", with a line end
    // after each row. The copy of one column gives "a\nc", with line ends only between rows.
    // Columns follow their index and not their place on screen.
    if (id == KLV_CMD_COPYALL) {
        for (int r = 0; r < rows; r++) {
            if (!(SendMessageA(m_hWnd, LVM_GETITEMSTATE, r, LVIS_SELECTED) & LVIS_SELECTED))
                continue;
            for (int c = 0; c < columns; c++) {
                ReadCell(r, c, cell, sizeof cell);
                AddTxtInBuf(cell);
                AddTxtInBuf((char*)(c == columns - 1 ? "\n" : ";"));
            }
        }
    } else {
        int c = id - KLV_CMD_COPYCOL;
        // A column that no longer exists adds nothing, and MakeClipBoard then leaves the clipboard
        // as it was.
        if (c < columns) {
            bool first = true;
            for (int r = 0; r < rows; r++) {
                if (!(SendMessageA(m_hWnd, LVM_GETITEMSTATE, r, LVIS_SELECTED) & LVIS_SELECTED))
                    continue;
                ReadCell(r, c, cell, sizeof cell);
                if (!first)
                    AddTxtInBuf((char*)"\n");
                AddTxtInBuf(cell);
                first = false;
            }
        }
    }
    MakeClipBoard();
}

// Appends to the text collected for the clipboard, which MakeClipBoard later takes and releases.
// If the buffer cannot grow, this piece is dropped and the text gathered so far is kept.
void KListView::AddTxtInBuf(char* text)
{
    if (!text)
        return;
    unsigned long len = m_tmpbuf ? (unsigned long)strlen(m_tmpbuf) : 0;
    unsigned long add = (unsigned long)strlen(text);
    if (m_nTmpCap < len + 1 + add + 1) {
        // Some 1 KB is added beyond what is needed, so that short cells do not cause an allocation
        // each time. The first piece "abc" gives 0 + 3 + 1025 = 1028 bytes.
        unsigned long cap = m_nTmpCap + add + 1025;
        char* grown;
        NEW_MAS(grown, char, cap);
        if (!grown)
            return;
        if (m_tmpbuf)
            memcpy(grown, m_tmpbuf, len + 1);
        else
            grown[0] = 0;
        if (m_tmpbuf)
            DEL_MAS(m_tmpbuf);
        m_tmpbuf = grown;
        m_nTmpCap = cap;
    }
    // One byte more than the length is copied, which brings the closing zero along. The next call
    // depends on it to find the end.
    memcpy(m_tmpbuf + len, text, add + 1);
}

void KListView::MakeClipBoard()
{
    if (!m_tmpbuf || !m_tmpbuf[0]) {
        if (m_tmpbuf)
            DEL_MAS(m_tmpbuf);
        m_nTmpCap = 0;
        return;
    }
    // Whatever happens below, this text was for this copy only: never carried into the next.
    if (OpenClipboard(m_hWnd)) {
        // Emptying makes this window the owner and first notifies the former one. If that was this
        // list, WndProc clears m_hClip now, before the new block is stored in it.
        EmptyClipboard();
        // The locale tells Windows which code page to use when another program asks for the text
        // as Unicode. If it cannot be set, the text is still copied.
        HGLOBAL locale = GlobalAlloc(GMEM_MOVEABLE, sizeof(DWORD));
        if (locale) {
            DWORD* p = (DWORD*)GlobalLock(locale);
            if (p) {
                *p = 0x0400;
                GlobalUnlock(locale);
                if (!SetClipboardData(CF_LOCALE, locale))
                    GlobalFree(locale);
            } else {
                GlobalFree(locale);
            }
        }
        size_t len = strlen(m_tmpbuf) + 1;
        HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, len);
        char* p = block ? (char*)GlobalLock(block) : nullptr;
        if (p) {
            memcpy(p, m_tmpbuf, len);
            GlobalUnlock(block);
            // Once the call succeeds the block belongs to the system and must not be freed here.
            // After a failure it is still ours and is released.
            if (SetClipboardData(CF_TEXT, block))
                m_hClip = block;
            else
                GlobalFree(block);
        } else if (block) {
            GlobalFree(block);
        }
        CloseClipboard();
    }
    DEL_MAS(m_tmpbuf);
    m_nTmpCap = 0;
}

// ---- font -----------------------------------------------------------------------------

void KListView::OnCahndeFont()
{
    if (!m_hWnd)
        return;
    HFONT current = (HFONT)SendMessageA(m_hWnd, WM_GETFONT, 0, 0);
    if (!current)
        current = (HFONT)GetStockObject(DEFAULT_GUI_FONT);
    // The old font is kept as a description and not as a handle, because SetOwnFont may delete the
    // handle while the dialog is still open. The dialog works on a copy, so m_lfSaved stays
    // unchanged for a cancel.
    GetObjectA(current, sizeof m_lfSaved, &m_lfSaved);
    LOGFONTA lf = m_lfSaved;
    CHOOSEFONTA cf = FontChoiceFor(m_hWnd, &lf, (LPARAM)this, (LPCFHOOKPROC)cfhookproc);
    if (ChooseFontA(&cf)) {
        m_lfSaved = lf;
        HFONT font = DbgCreateFontIndirect(&m_lfSaved, DBGPOS);
        if (font)
            SetOwnFont(font);
        m_crText = cf.rgbColors;
    } else {
        // The dialog may already have put other fonts on the list through CFHookProc, so
        // cancelling builds the saved one again. The text colour changes only on acceptance.
        HFONT font = DbgCreateFontIndirect(&m_lfSaved, DBGPOS);
        if (font)
            SetOwnFont(font);
    }
}

// Connects the dialog's messages with the list that opened it. Only WM_INITDIALOG brings the
// CHOOSEFONTA structure with the list in lCustData, so the pair is stored then and later messages
// are matched by window. Messages that arrive before that find no entry and return 0.
UINT_PTR CALLBACK KListView::cfhookproc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITDIALOG && lParam) {
        KListView* list = (KListView*)((CHOOSEFONTA*)lParam)->lCustData;
        if (list && s_fontHookCount < (int)(sizeof s_fontHooks / sizeof s_fontHooks[0])) {
            s_fontHooks[s_fontHookCount].hwnd = hwnd;
            s_fontHooks[s_fontHookCount].list = list;
            s_fontHookCount++;
        }
    }
    UINT_PTR r = 0;
    for (int i = 0; i < s_fontHookCount; i++) {
        if (s_fontHooks[i].hwnd != hwnd)
            continue;
        r = s_fontHooks[i].list->CFHookProc(hwnd, message, wParam, lParam);
        if (message == WM_DESTROY) {
            // The last entry fills the gap, so the entries in use stay together. The loop ends
            // right after, so the moved entry does not need another look.
            s_fontHooks[i] = s_fontHooks[s_fontHookCount - 1];
            s_fontHookCount--;
        }
        break;
    }
    return r;
}

UINT_PTR KListView::CFHookProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM)
{
    // Command 1026 puts the font now chosen in the dialog on the list while the dialog stays open.
    // Returning 1 tells the dialog that the message has been handled.
    if (message == WM_COMMAND && LOWORD(wParam) == 1026) {
        LOGFONTA lf;
        memset(&lf, 0, sizeof lf);
        SendMessageA(hwnd, WM_CHOOSEFONT_GETLOGFONT, 0, (LPARAM)&lf);
        HFONT font = DbgCreateFontIndirect(&lf, DBGPOS);
        if (font)
            SetOwnFont(font);
        return 1;
    }
    return 0;
}

// ---- column properties ----------------------------------------------------------------

int KListView::Properties()
{
    if (!m_pList || !m_hWnd)
        return 0;
    int columns = GetCountColumn();
    int* order;
    NEW_MAS(order, int, columns ? columns : 1);
    if (!order)
        return 0;
    SendMessageA(m_hWnd, LVM_GETCOLUMNORDERARRAY, columns, (LPARAM)order);
    // Column indexes become descriptor numbers; a column no descriptor names is left out.
    int shown = 0;
    // The array is rewritten in place, which works because shown never runs ahead of p. If the
    // screen order is columns {1, 0} and these show descriptors 4 and 2, the array becomes {4, 2}.
    for (int p = 0; p < columns; p++) {
        char text[256];
        int number = -1;
        if (ColumnText(m_hWnd, order[p], text, sizeof text))
            for (unsigned long i = 0; i < m_nList; i++)
                if (strcmp(m_pList[i].text, text) == 0)
                    number = (int)i;
        if (number >= 0)
            order[shown++] = number;
    }

    DlgProperList* dlg;
    NEW_OBJ(dlg, DlgProperList);
    if (!dlg) {
        DEL_MAS(order);
        return 0;
    }
    dlg->m_pList = m_pList;
    dlg->m_nList = (int)m_nList;
    dlg->m_OrderArr = order;
    dlg->m_nOrder = shown;
    int result = dlg->DoModal(GetZorbInstance(), m_hWnd, KLV_IDD_COLUMNS);
    // The scope starts after the dialog has closed, so the list still paints while the dialog is
    // open. It then covers all the column changes and the call to Init.
    FillScope fill(this);

    // A pointer other than order shows that the dialog supplied an array of its own. With the same
    // pointer the columns and their stored order are left alone.
    if (result == 1 && dlg->m_OrderArr && dlg->m_OrderArr != order) {
        int* chosen = dlg->m_OrderArr;
        int m = 0;
        // Only numbers of this table, each once.
        for (int p = 0; p < dlg->m_nOrder; p++) {
            int v = chosen[p];
            // Accepted numbers are moved to the front of the same array. With five descriptors {3,
            // 3, 9, 1} becomes {3, 1} and m is 2. If nothing remains, the present columns are
            // kept.
            bool ok = v >= 0 && (unsigned long)v < m_nList;
            for (int q = 0; q < m && ok; q++)
                if (chosen[q] == v)
                    ok = false;
            if (ok)
                chosen[m++] = v;
        }
        if (m > 0) {
            for (unsigned long i = 0; i < m_nList; i++) {
                bool used = false;
                for (int p = 0; p < m; p++)
                    used = used || chosen[p] == (int)i;
                if (used)
                    continue;
                // The column is searched for by text each time, since every deletion shifts the
                // indexes of those after it.
                int c = FindColumn(m_pList[i].text);
                if (c >= 0)
                    SendMessageA(m_hWnd, LVM_DELETECOLUMN, c, 0);
            }
            for (int p = 0; p < m; p++)
                if (FindColumn(m_pList[chosen[p]].text) < 0)
                    InsertColumnInList(chosen[p], 0);
            // The widths are saved by position: put the columns in the new order first, so
            // each width stays with its column.
            int* positions;
            NEW_MAS(positions, int, m);
            if (positions) {
                int k = 0;
                for (int p = 0; p < m; p++) {
                    int c = FindColumn(m_pList[chosen[p]].text);
                    if (c >= 0)
                        positions[k++] = c;
                }
                // The control expects an order that names each of its columns. If some column has
                // no chosen descriptor the counts differ, and the order is not sent.
                if (k == GetCountColumn())
                    SendMessageA(m_hWnd, LVM_SETCOLUMNORDERARRAY, k, (LPARAM)positions);
                DEL_MAS(positions);
            }
            if (HasIniPlace(m_szIni, m_szSection)) {
                char value[32];
                snprintf(value, sizeof value, "%d", m);
                WritePrivateProfileStringA(m_szSection, "siz", value, m_szIni);
                WritePrivateProfileStructA(m_szSection, "ord", chosen, m * sizeof(int), m_szIni);
            }
        }
    }
    // This comes before Init, which reads the file again and would otherwise bring back the old
    // widths. It also runs after a cancel, so widths dragged earlier are kept.
    SaveInIniWidthList();
    if (result == 1) {
        // Init copies its arguments into m_szIni and m_szSection, so it is given separate copies
        // and not those same buffers.
        char ini[260], section[255];
        CopyText(ini, sizeof ini, m_szIni);
        CopyText(section, sizeof section, m_szSection);
        Init(ini, section, m_pList, m_nList);
    }
    if (dlg->m_OrderArr == order)
        dlg->m_OrderArr = nullptr;  // the caller's array stays the caller's
    DEL_MAS(order);
    DEL_OBJ(dlg);
    return result;
}
