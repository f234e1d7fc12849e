// The analysed routes list: one row per loaded route, the route as the row's item data.
#include "routewnds.h"
#include "routewndtext.h"

#include <commctrl.h>
#include <stdio.h>
#include <string.h>

#include <new>

#include "ZorbStyle.h"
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

const RouteListColumn kColumns[] = {
    {"Пользователь", 150}, {"Название", 120}, {"Номер Ondrel", 90},
    {"Точек", 70},         {"Имя файла", 220},
};

}  // namespace

DlgListAnalizMar::DlgListAnalizMar() : m_hList(0)
{
    memset(&m_Zone, 0, sizeof(m_Zone));
}

DlgListAnalizMar::~DlgListAnalizMar() {}

int DlgListAnalizMar::Create(HINSTANCE instance, HWND parent)
{
    if (m_hWnd)
        return 0;
    ZorbStartServices();
    m_nDlgID = kDialogId;
    m_hModule = instance;
    m_hParent = parent;
    // The same registration the class library's own creation makes, for a template in memory.
    _dlgcallback(0, KWM_REGISTEROBJ, (WPARAM)this, 0);
    HWND hwnd = CreateDialogIndirectParamA(instance, (LPCDLGTEMPLATEA)kTemplate, parent,
                                           _dlgcallback, (LPARAM)this);
    if (!hwnd)
        return 0;
    m_hWnd = hwnd;
    m_nMode = 1;
    return 1;
}

void DlgListAnalizMar::OnInit()
{
    INITCOMMONCONTROLSEX icc = {sizeof(icc), ICC_LISTVIEW_CLASSES};
    InitCommonControlsEx(&icc);
    RECT rc;
    GetClientRect(m_hWnd, &rc);
    m_hList = CreateWindowExA(WS_EX_CLIENTEDGE, WC_LISTVIEWA, "",
                              WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_SHOWSELALWAYS, 0, 0,
                              rc.right, rc.bottom, m_hWnd, (HMENU)(INT_PTR)ROUTEWND_LIST_ID,
                              m_hModule, 0);
    if (!m_hList)
        return;
    ListView_SetExtendedListViewStyle(m_hList, LVS_EX_FULLROWSELECT);
    InsertListColumns(m_hList, kColumns, (int)(sizeof(kColumns) / sizeof(kColumns[0])));
}

void DlgListAnalizMar::OnSize(int, SIZE size)
{
    if (m_hList)
        MoveWindow(m_hList, 0, 0, size.cx, size.cy, TRUE);
}

void DlgListAnalizMar::OnCancel() {}

void DlgListAnalizMar::OnOk() {}

int DlgListAnalizMar::GetRowCount()
{
    return m_hList ? (int)SendMessageA(m_hList, LVM_GETITEMCOUNT, 0, 0) : 0;
}

AdvMarshrut* DlgListAnalizMar::GetRowMarshrut(int i)
{
    if (!m_hList || i < 0 || i >= GetRowCount())
        return 0;
    LVITEMA item;
    memset(&item, 0, sizeof(item));
    item.mask = LVIF_PARAM;
    item.iItem = i;
    if (!SendMessageA(m_hList, LVM_GETITEMA, 0, (LPARAM)&item))
        return 0;
    return (AdvMarshrut*)item.lParam;
}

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

int DlgListAnalizMar::SetMarshrut(AdvMarshrut* route, TIME_ZONE_INFORMATION zone, int update)
{
    if (!route || !m_hList)
        return 0;
    m_Zone = zone;
    int row = update ? FindRow(route) : -1;
    if (row < 0) {
        LVITEMA item;
        memset(&item, 0, sizeof(item));
        item.mask = LVIF_PARAM | LVIF_STATE | LVIF_TEXT;
        item.iItem = 0;
        item.pszText = (char*)"";
        item.lParam = (LPARAM)route;
        row = (int)SendMessageA(m_hList, LVM_INSERTITEMA, 0, (LPARAM)&item);
        if (row < 0)
            return 0;
    }
    char cells[5][MAX_PATH];
    const OndrelDev* dev = route->GetOndrelDev();
    if (dev && dev->username[0])
        lstrcpynA(cells[0], dev->username, sizeof(dev->username));
    else
        RouteLabel(cells[0], sizeof(cells[0]), route);
    lstrcpynA(cells[1], route->deviceName, sizeof(route->deviceName));
    snprintf(cells[2], sizeof(cells[2]), "%d", route->deviceNumber);
    snprintf(cells[3], sizeof(cells[3]), "%lu", (unsigned long)route->GetKolToch());
    lstrcpynA(cells[4], route->fileName, sizeof(cells[4]));
    for (int c = 0; c < 5; ++c) {
        LVITEMA item;
        memset(&item, 0, sizeof(item));
        item.iSubItem = c;
        item.pszText = cells[c];
        SendMessageA(m_hList, LVM_SETITEMTEXTA, row, (LPARAM)&item);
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

void DlgListAnalizMar::DeleteMarshrut(AdvMarshrut* route)
{
    int row = FindRow(route);
    if (row >= 0)
        SendMessageA(m_hList, LVM_DELETEITEM, row, 0);
}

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
    for (int i = -1; found < n;) {
        i = (int)SendMessageA(m_hList, LVM_GETNEXTITEM, (WPARAM)i, LVNI_SELECTED);
        if (i < 0)
            break;
        routes[found++] = GetRowMarshrut(i);
    }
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
    SendMessageToParents(m_hWnd, message, (WPARAM)routes, (LPARAM)n);
    if (message == WM_SHOWROUTESTAT)
        for (int i = 0; i < n; ++i)
            SendMessageToParents(m_hWnd, WM_SELECTMARSHRUT, (WPARAM)routes[i], 0);
    delete[] routes;
}

void DlgListAnalizMar::OnDeleteItemsSelect()
{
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
        AdvMarshrut* r = GetRowMarshrut(act->iItem);
        if (r)
            SendMessageToParents(m_hWnd, WM_SELECTMARSHRUT, (WPARAM)r, 0);
        return 0;
    }
    case NM_RCLICK: {
        int selected = (int)SendMessageA(m_hList, LVM_GETSELECTEDCOUNT, 0, 0);
        HMENU menu = MakeMenu(selected);
        if (menu) {
            POINT pt;
            GetCursorPos(&pt);
            TrackPopupMenu(menu, TPM_LEFTALIGN | TPM_RIGHTBUTTON, pt.x, pt.y, 0, m_hWnd, 0);
            DestroyMenu(menu);
        }
        return 0;
    }
    default:
        return 0;
    }
}

void DlgListAnalizMar::OnCommand(unsigned short id, unsigned short, HWND)
{
    switch (id) {
    case ANALIZMAR_CMD_DELETE: OnDeleteItemsSelect(); break;
    case ANALIZMAR_CMD_STAT: OnViewStat(); break;
    case ANALIZMAR_CMD_SAVE: OnSaveMarsh(); break;
    default: break;
    }
}

ChildWndAnalizMar::ChildWndAnalizMar() {}

ChildWndAnalizMar::~ChildWndAnalizMar() {}

int ChildWndAnalizMar::OnCreate(CREATESTRUCTA* cs)
{
    if (!m_Dlg.Create(cs ? cs->hInstance : m_hInst, m_hWnd))
        return -1;
    SetWindowTextA(m_hWnd, "Анализируемые объекты");
    RECT rc;
    GetClientRect(m_hWnd, &rc);
    MoveWindow(m_Dlg.m_hWnd, 0, 0, rc.right, rc.bottom, FALSE);
    ShowWindow(m_Dlg.m_hWnd, SW_SHOW);
    return WndChild::OnCreate(cs);
}

void ChildWndAnalizMar::OnSize(int type, SIZE size)
{
    if (m_Dlg.m_hWnd)
        MoveWindow(m_Dlg.m_hWnd, 0, 0, size.cx, size.cy, TRUE);
    WndChild::OnSize(type, size);
}

int ChildWndAnalizMar::SetMarshrut(AdvMarshrut* route, TIME_ZONE_INFORMATION zone)
{
    if (!route)
        return 0;
    return m_Dlg.SetMarshrut(route, zone, 0);
}

void ChildWndAnalizMar::OnRouteAdded(AdvMarshrut* route, const TIME_ZONE_INFORMATION& zone)
{
    SetMarshrut(route, zone);
}

void ChildWndAnalizMar::OnRouteSelected(AdvMarshrut* route) { m_Dlg.SelectMarshrut(route); }

void ChildWndAnalizMar::OnRouteDeleted(AdvMarshrut* route) { m_Dlg.DeleteMarshrut(route); }
