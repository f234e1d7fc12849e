// The analysed routes list: one row per loaded route, the route as the row's item data.
#include "routewnds.h"
#include "routewndtext.h"

#include <commctrl.h>
#include <stdio.h>
#include <string.h>

#include <new>

#include "routefiles.h"
#include "shellhelp.h"

namespace {

const unsigned kDialogId = 131;

// An empty child dialog; its list is made in OnInit. DWORD-aligned as templates must be.
alignas(4) const WORD kTemplate[] = {
    0x0404, 0x4000,  // style: WS_CHILD | DS_CONTROL | DS_3DLOOK
    0, 0,            // extended style
    0,               // items
    0, 0, 200, 100,  // x, y, cx, cy
    0, 0, 0,         // menu, class, title
    0, 0};

// The position in this table is the column number used elsewhere: the sort key in CompareRoutes
// and the index into cells in SetMarshrut. Reordering it means changing both.
const RouteColumnHead kColumns[ANALIZMAR_COLUMNS] = {
    {1134, "Пользователь"}, {1135, "Время"},     {105, "Время координаты"}, {1312, "Доп.информация"},
    {1304, "Название"},     {1133, "Номер Ondrel"}, {138, "Состояние"},     {1305, "Имя файла"},
};

// CompareStringA returns 1, 2 or 3 for less, equal and greater, so subtracting 2 gives the usual
// -1, 0 or 1. It returns 0 on failure, and plain strcmp decides then.
int CompareText(const char* a, const char* b)
{
    int r = CompareStringA(LOCALE_USER_DEFAULT, 0, a, -1, b, -1);
    return r ? r - 2 : strcmp(a, b);
}

}  // namespace

DlgListAnalizMar::DlgListAnalizMar() : m_hList(0)
{
    memset(&m_Zone, 0, sizeof(m_Zone));
}

DlgListAnalizMar::~DlgListAnalizMar() {}

int DlgListAnalizMar::Create(HINSTANCE instance, HWND parent)
{
    return CreateChild(instance, parent, kDialogId, kTemplate);
}

void DlgListAnalizMar::OnInit()
{
    // The list view class must be registered before the window below can be created.
    INITCOMMONCONTROLSEX icc = {sizeof(icc), ICC_LISTVIEW_CLASSES};
    InitCommonControlsEx(&icc);
    RECT rc;
    GetClientRect(m_hWnd, &rc);
    m_hList = CreateWindowExA(WS_EX_CLIENTEDGE, WC_LISTVIEWA, "",
                              WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_SHOWSELALWAYS, 0, 0,
                              rc.right, rc.bottom, m_hWnd, (HMENU)(INT_PTR)ROUTEWND_LIST_ID,
                              m_hModule, 0);
    // m_hList stays null then, and the other methods test it before they use the list.
    if (!m_hList)
        return;
    // The list is attached and its columns are prepared before InitList, which works on both.
    m_List.Attach(m_hList);
    MakeRouteColumns(m_Cols, kColumns, ANALIZMAR_COLUMNS);
    char ini[MAX_PATH];
    RouteIniPath(ini, 108, "algparam");
    m_List.InitList(ini, (char*)"DLAM", m_Cols, ANALIZMAR_COLUMNS);
    ListView_SetExtendedListViewStyle(m_hList, LVS_EX_FULLROWSELECT);
}

void DlgListAnalizMar::OnDestroy()
{
    // Saves the column widths before the base class handles the destruction.
    m_List.SaveInIniWidthList();
    KDialog::OnDestroy();
}

// Orders two routes by a column of kColumns. Columns 3 and 6 have no rule and compare as equal, as
// does a null route.
int DlgListAnalizMar::CompareRoutes(AdvMarshrut* a, AdvMarshrut* b, int key)
{
    if (!a || !b)
        return 0;
    char ta[64], tb[64];
    switch (key) {
    case 0:
        RouteLabel(ta, sizeof(ta), a);
        RouteLabel(tb, sizeof(tb), b);
        return strcmp(ta, tb);
    case 1:
    case 2: {
        TimeFun tf;
        // Both times are compared in the year window of the first route.
        tf.SetYearWindow(a->currentYear);
        return key == 1 ? tf.CompareTime(a->lastTime, b->lastTime)
                        : tf.CompareTime(a->firstTime, b->firstTime);
    }
    case 4: return CompareText(a->deviceName, b->deviceName);
    case 5:
        // Numbers are ordered as unsigned, so one stored as -1 counts as 4294967295 and comes
        // after 5. Comparing instead of subtracting avoids overflow.
        return (DWORD)a->deviceNumber < (DWORD)b->deviceNumber ? -1
               : (DWORD)a->deviceNumber > (DWORD)b->deviceNumber ? 1 : 0;
    case 7: return CompareText(a->fileName, b->fileName);
    default: return 0;
    }
}

namespace {

// The list view passes the item data of two rows, which are the route pointers, with the key given
// to LVM_SORTITEMS.
int CALLBACK SortProc(LPARAM a, LPARAM b, LPARAM key)
{
    return DlgListAnalizMar::CompareRoutes((AdvMarshrut*)a, (AdvMarshrut*)b, (int)key);
}

}  // namespace

// Finds the key by the clicked column's title, so it does not depend on the list's column numbers
// matching m_Cols. An unknown title sorts by column 0. No direction is remembered: a second click
// gives the same order again.
void DlgListAnalizMar::SortBy(int subItem)
{
    if (!m_hList)
        return;
    char head[256] = "";
    LVCOLUMNA col;
    memset(&col, 0, sizeof(col));
    col.mask = LVCF_TEXT;
    col.pszText = head;
    col.cchTextMax = sizeof(head);
    SendMessageA(m_hList, LVM_GETCOLUMNA, subItem, (LPARAM)&col);
    int key = 0;
    for (int i = 0; i < ANALIZMAR_COLUMNS; ++i)
        if (!strcmp(head, m_Cols[i].text))
            key = i;
    SendMessageA(m_hList, LVM_SORTITEMS, (WPARAM)key, (LPARAM)SortProc);
}

void DlgListAnalizMar::OnSize(int, SIZE size)
{
    if (m_hList)
        MoveWindow(m_hList, 0, 0, size.cx, size.cy, TRUE);
}

// Empty, like OnOk below, so that Esc and Enter do not run the base handling inside this embedded
// child.
void DlgListAnalizMar::OnCancel() {}

void DlgListAnalizMar::OnOk() {}

int DlgListAnalizMar::GetRowCount()
{
    return m_hList ? (int)SendMessageA(m_hList, LVM_GETITEMCOUNT, 0, 0) : 0;
}

// The pointer is the row's item data and is not owned by the list. A row outside the range gives
// null, which callers test.
AdvMarshrut* DlgListAnalizMar::GetRowMarshrut(int i)
{
    if (!m_hList || i < 0 || i >= GetRowCount())
        return 0;
    return (AdvMarshrut*)m_List.GetItemParam(i);
}

// Searches by pointer because sorting and inserting at the top change row numbers, so none can be
// remembered. Returns -1 when the route has no row.
int DlgListAnalizMar::FindRow(AdvMarshrut* route)
{
    if (!route)
        return -1;
    int n = GetRowCount();
    for (int i = 0; i < n; ++i)
        if (GetRowMarshrut(i) == route)
            return i;
    return -1;
}

// With update 0 it inserts a row even if the route is already listed; otherwise it refills the
// existing row and inserts one only when none is found. Returns 1 when the row was filled, 0 on
// null input or a failed insert.
int DlgListAnalizMar::SetMarshrut(AdvMarshrut* route, TIME_ZONE_INFORMATION zone, int update)
{
    if (!route || !m_hList)
        return 0;
    m_Zone = zone;
    // Lives until the method returns, so it covers the insertion and the cell texts, the early
    // return included.
    KListView::FillScope fill(&m_List);
    int row = update ? FindRow(route) : -1;
    if (row < 0) {
        LVITEMA item;
        memset(&item, 0, sizeof(item));
        item.mask = LVIF_PARAM | LVIF_STATE | LVIF_TEXT;
        // New rows go in at the top. The item data set here is what FindRow later searches for.
        item.iItem = 0;
        item.pszText = (char*)"";
        item.lParam = (LPARAM)route;
        // The index returned by the list is used from here on, not the one requested.
        row = (int)SendMessageA(m_hList, LVM_INSERTITEMA, 0, (LPARAM)&item);
        if (row < 0)
            return 0;
    }
    char cells[ANALIZMAR_COLUMNS][MAX_PATH];
    memset(cells, 0, sizeof(cells));
    const OndrelDev* dev = route->GetOndrelDev();
    // The copy is bounded by the size of the source field, which keeps the read inside it. Without
    // a user name in a device record the row shows the route's label.
    if (dev && dev->username[0])
        lstrcpynA(cells[0], dev->username, sizeof(dev->username));
    else
        RouteLabel(cells[0], sizeof(cells[0]), route);
    TimeFun tf;
    // The packed times become text in the caller's zone and the route's own year window.
    tf.zone = zone;
    tf.SetYearWindow(route->currentYear);
    tf.TimeToTextMon(cells[1], route->lastTime, TRUE);
    tf.TimeToTextMon(cells[2], route->firstTime, TRUE);
    if (dev)
        lstrcpynA(cells[3], dev->note, sizeof(dev->note));
    lstrcpynA(cells[4], route->deviceName, sizeof(route->deviceName));
    snprintf(cells[5], sizeof(cells[5]), "%d", route->deviceNumber);
    lstrcpynA(cells[7], route->fileName, sizeof(cells[7]));
    // The order in which cells are written. Column 6 is not among them, so this method gives it no
    // text. Column 3 is the device's note and is passed over when the route has no record.
    static const int order[] = {0, 7, 4, 1, 2, 5, 3};
    for (int c : order) {
        if (c == 3 && !dev)
            continue;
        // The cell is addressed by column title, as in SortBy, and not by number.
        m_List.SetItemText(row, m_Cols[c].text, cells[c]);
    }
    return 1;
}

void DlgListAnalizMar::SelectMarshrut(AdvMarshrut* route)
{
    int row = FindRow(route);
    if (row < 0)
        return;
    FocusListRow(m_hList, row);
    SendMessageA(m_hList, LVM_REDRAWITEMS, row, row);
}

// Removes the row and leaves the route to its owner. Rows hold bare pointers that sorting follows,
// so a deleted route's row must go before the next sort.
void DlgListAnalizMar::DeleteMarshrut(AdvMarshrut* route)
{
    int row = FindRow(route);
    if (row >= 0)
        SendMessageA(m_hList, LVM_DELETEITEM, row, 0);
}

// Returns a new array that the caller frees with delete[], or null with a count of 0 when nothing
// is selected or memory runs out.
AdvMarshrut** DlgListAnalizMar::GetSelectMarshrut(int* count)
{
    if (count)
        *count = 0;
    if (!m_hList)
        return 0;
    int n = (int)SendMessageA(m_hList, LVM_GETSELECTEDCOUNT, 0, 0);
    if (n <= 0)
        return 0;
    AdvMarshrut** routes = new (std::nothrow) AdvMarshrut*[n];
    if (!routes)
        return 0;
    int found = 0;
    // Starting from -1 finds the first selected row, and each answer is the start of the next
    // search. The test against n keeps writes inside the array.
    for (int i = -1; found < n;) {
        i = (int)SendMessageA(m_hList, LVM_GETNEXTITEM, (WPARAM)i, LVNI_SELECTED);
        if (i < 0)
            break;
        routes[found++] = GetRowMarshrut(i);
    }
    // An empty result becomes null, so callers need to test just the pointer.
    if (found == 0) {
        delete[] routes;
        return 0;
    }
    if (count)
        *count = found;
    return routes;
}

void DlgListAnalizMar::SendRoutes(UINT message)
{
    int n = 0;
    AdvMarshrut** routes = GetSelectMarshrut(&n);
    if (!routes)
        return;
    // The send returns after the receiver is done, so the array may be freed below; a receiver
    // that needs it longer must copy it.
    SendMessageToParents(m_hWnd, message, (WPARAM)routes, (LPARAM)n);
    // The routes are used again only after the statistics message; after WM_DELETEROUTES the
    // pointers may already be dead.
    if (message == WM_SHOWROUTESTAT)
        for (int i = 0; i < n; ++i)
            SendMessageToParents(m_hWnd, WM_SELECTMARSHRUT, (WPARAM)routes[i], 0);
    delete[] routes;
}

void DlgListAnalizMar::OnDeleteItemsSelect()
{
    // No row is removed here. That happens when OnRouteDeleted is called for the route.
    SendRoutes(WM_DELETEROUTES);
}

void DlgListAnalizMar::OnViewStat()
{
    SendRoutes(WM_SHOWROUTESTAT);
}

void DlgListAnalizMar::OnSaveMarsh()
{
    SendRoutes(WM_SAVEROUTES);
}

HMENU DlgListAnalizMar::MakeMenu(int selected)
{
    HMENU menu = CreatePopupMenu();
    if (!menu)
        return 0;
    // Without a selection the route commands are left out, and only the list parameters remain.
    // The caller destroys the menu.
    if (selected > 0) {
        AppendMenuA(menu, MF_STRING, ANALIZMAR_CMD_DELETE, "Удалить");
        AppendMenuA(menu, MF_STRING, ANALIZMAR_CMD_STAT, "Статистика");
        AppendMenuA(menu, MF_STRING, ANALIZMAR_CMD_SAVE, "Сохранить");
        AppendMenuA(menu, MF_SEPARATOR, 0, 0);
    }
    AppendMenuA(menu, MF_STRING, ANALIZMAR_CMD_PARAMS, "Параметры списка");
    return menu;
}

LRESULT DlgListAnalizMar::OnNotify(int id, NMHDR* header)
{
    if (id != ROUTEWND_LIST_ID || !header)
        return 0;
    switch (header->code) {
    case LVN_ITEMACTIVATE: {
        const NMITEMACTIVATE* act = (const NMITEMACTIVATE*)header;
        // An activation without an item carries -1, which GetRowMarshrut answers with null.
        AdvMarshrut* r = GetRowMarshrut(act->iItem);
        if (r)
            SendMessageToParents(m_hWnd, WM_SELECTMARSHRUT, (WPARAM)r, 0);
        return 0;
    }
    case LVN_COLUMNCLICK:
        SortBy(((const NMLISTVIEW*)header)->iSubItem);
        return 0;
    case NM_RCLICK:
        ShowMenu();
        return 0;
    default:
        return 0;
    }
}

// The list's right-button menu for its selected rows, at the mouse.
void DlgListAnalizMar::ShowMenu()
{
    int selected = (int)SendMessageA(m_hList, LVM_GETSELECTEDCOUNT, 0, 0);
    HMENU menu = MakeMenu(selected);
    if (menu) {
        POINT pt;
        GetCursorPos(&pt);
        // The choice arrives later as WM_COMMAND at this dialog, where OnCommand handles it, so
        // the menu can be destroyed at once.
        TrackPopupMenu(menu, TPM_LEFTALIGN | TPM_RIGHTBUTTON, pt.x, pt.y, 0, m_hWnd, 0);
        DestroyMenu(menu);
    }
}

void DlgListAnalizMar::OnCommand(unsigned short id, unsigned short, HWND)
{
    switch (id) {
    case ANALIZMAR_CMD_DELETE: OnDeleteItemsSelect(); break;
    case ANALIZMAR_CMD_STAT: OnViewStat(); break;
    case ANALIZMAR_CMD_SAVE: OnSaveMarsh(); break;
    case ANALIZMAR_CMD_PARAMS: m_List.Properties(); break;
    default: break;
    }
}

ChildWndAnalizMar::ChildWndAnalizMar() {}

ChildWndAnalizMar::~ChildWndAnalizMar() {}

int ChildWndAnalizMar::OnCreate(CREATESTRUCTA* cs)
{
    // Returning -1 from WM_CREATE makes Windows abandon the window, so the frame does not exist
    // without its list.
    if (!m_Dlg.Create(cs ? cs->hInstance : m_hInst, m_hWnd))
        return -1;
    SetWindowTextA(m_hWnd, "Анализируемые объекты");
    m_Dlg.ShowOverParent();
    return WndChild::OnCreate(cs);
}

void ChildWndAnalizMar::OnSize(int type, SIZE size)
{
    // The list dialog is fitted to the new size first; its own OnSize then stretches the list over
    // it.
    m_Dlg.FollowParent(size);
    WndChild::OnSize(type, size);
}

int ChildWndAnalizMar::SetMarshrut(AdvMarshrut* route, TIME_ZONE_INFORMATION zone)
{
    if (!route)
        return 0;
    // Passes update 0, so a call for a route already shown adds a second row.
    return m_Dlg.SetMarshrut(route, zone, 0);
}

void ChildWndAnalizMar::OnRouteAdded(AdvMarshrut* route, const TIME_ZONE_INFORMATION& zone)
{
    SetMarshrut(route, zone);
}

void ChildWndAnalizMar::OnRouteSelected(AdvMarshrut* route) { m_Dlg.SelectMarshrut(route); }

// The row is found by comparing pointers, so this works whether the route still exists or has just
// been deleted.
void ChildWndAnalizMar::OnRouteDeleted(AdvMarshrut* route) { m_Dlg.DeleteMarshrut(route); }
