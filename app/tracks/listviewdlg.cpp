/*
 * Sets up a report list from a settings section, brings its column widths into a usable range and
 * writes them back as one array of ints indexed by display position. InitList has to run before
 * SaveInIniWidthList, because it keeps the section name that the save writes under. StoredWidth
 * reads the same array back without needing a window.
 */
#include "listviewdlg.h"

#include <string.h>

#include "ReserveMemory.h"
#include "routefiles.h"

namespace {

bool WidthInRange(int w) { return w >= LISTVIEWDLG_MIN_WIDTH && w <= LISTVIEWDLG_MAX_WIDTH; }

}  // namespace

ListViewDlg::ListViewDlg() { m_szDlgSection[0] = 0; }

ListViewDlg::~ListViewDlg() {}

void ListViewDlg::InitList(char* iniFile, char* section, KStList* table, unsigned long count)
{
    lstrcpynA(m_szDlgSection, section ? section : "", sizeof(m_szDlgSection));
    Init(iniFile, section, table, count);
    if (!m_hWnd)
        return;
    // A damaged or hand-edited file must not give a column of no width or one wider than any
    // screen.
    for (int c = 0;; ++c) {
        LVCOLUMNA col;
        memset(&col, 0, sizeof(col));
        col.mask = LVCF_WIDTH;
        // The message fails for an index past the last column, which ends the loop without a
        // column count.
        if (!SendMessageA(m_hWnd, LVM_GETCOLUMNA, c, (LPARAM)&col))
            break;
        if (!WidthInRange(col.cx))
            SendMessageA(m_hWnd, LVM_SETCOLUMNWIDTH, c, LISTVIEWDLG_DEFAULT_WIDTH);
    }
}

int ListViewDlg::StoredWidth(const char* ini, const char* section, int columns, int i)
{
    if (columns <= 0 || i < 0 || i >= columns)
        return -1;
    int* widths;
    NEW_MAS(widths, int, columns);
    if (!widths)
        return -1;
    int w = -1;
    // The widths are read as one block, so columns must match the count they were saved with. A
    // stored 5 comes back as 100, a stored 2000 unchanged.
    if (KLVReadStruct(ini, section, "width", widths, (unsigned)(columns * sizeof(int))))
        w = WidthInRange(widths[i]) ? widths[i] : LISTVIEWDLG_DEFAULT_WIDTH;
    DEL_MAS(widths);
    return w;
}

void ListViewDlg::SaveInIniWidthList()
{
    if (!m_hWnd)
        return;
    int columns = (int)SendMessageA((HWND)SendMessageA(m_hWnd, LVM_GETHEADER, 0, 0), HDM_GETITEMCOUNT, 0, 0);
    if (columns <= 0)
        return;
    int* widths;
    NEW_MAS(widths, int, columns);
    if (!widths)
        return;
    memset(widths, 0, sizeof(int) * columns);
    int read = 0;
    for (int c = 0; c < columns; ++c) {
        LVCOLUMNA col;
        memset(&col, 0, sizeof(col));
        col.mask = LVCF_WIDTH | LVCF_ORDER;
        if (!SendMessageA(m_hWnd, LVM_GETCOLUMNA, c, (LPARAM)&col))
            break;
        ++read;
        // A column 0 dragged to the third place has iOrder 2, so its width goes to widths[2].
        if (col.iOrder >= 0 && col.iOrder < columns)
            widths[col.iOrder] = col.cx;
    }
    char ini[MAX_PATH];
    if (read && RouteIniPath(ini, 108, "algparam"))
        WritePrivateProfileStructA(m_szDlgSection, "width", widths, read * sizeof(int), ini);
    DEL_MAS(widths);
}
