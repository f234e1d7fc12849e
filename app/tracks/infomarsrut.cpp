// The route statistics window: a summary line over a list of the route's start, its stops and
// its end. Activating a row tells the main window where to go.
#include "routewnds.h"
#include "routewndtext.h"

#include <commctrl.h>
#include <stdio.h>
#include <string.h>

#include "shellhelp.h"

namespace {

const char kTitle[] = "Статистика объекта";
const int kSummaryHeight = 20;

const RouteListColumn kColumns[] = {
    {"Стоянка", 150}, {"Продолжительность", 110}, {"Пробег, км", 80}, {"Место", 260},
};

// The object name of the route's device record, or empty.
void ObjectName(char* out, size_t size, AdvMarshrut* r)
{
    out[0] = 0;
    const OndrelDev* dev = r ? r->GetOndrelDev() : 0;
    if (dev)
        lstrcpynA(out, dev->username, (int)(size < sizeof(dev->username) ? size : sizeof(dev->username)));
}

}  // namespace

CWInfoMarsrut::CWInfoMarsrut() : m_pSettings(0), m_pRoute(0), m_pStat(0), m_hList(0)
{
    memset(&m_Zone, 0, sizeof(m_Zone));
    lstrcpynA(m_szText, kTitle, sizeof(m_szText));
}

CWInfoMarsrut::~CWInfoMarsrut() {}

int CWInfoMarsrut::OnCreate(CREATESTRUCTA* cs)
{
    HINSTANCE inst = cs ? cs->hInstance : m_hInst;
    INITCOMMONCONTROLSEX icc = {sizeof(icc), ICC_LISTVIEW_CLASSES};
    InitCommonControlsEx(&icc);
    SetWindowTextA(m_hWnd, kTitle);
    RECT rc;
    GetClientRect(m_hWnd, &rc);
    HWND summary = CreateWindowExA(0, "STATIC", "", WS_CHILD | WS_VISIBLE | SS_LEFT, 2, 2,
                                   rc.right - 4, kSummaryHeight - 4, m_hWnd,
                                   (HMENU)(INT_PTR)ROUTEWND_INFO_ID, inst, 0);
    m_hList = CreateWindowExA(WS_EX_CLIENTEDGE, WC_LISTVIEWA, "",
                              WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS,
                              0, kSummaryHeight, rc.right, rc.bottom - kSummaryHeight, m_hWnd,
                              (HMENU)(INT_PTR)ROUTEWND_LIST_ID, inst, 0);
    if (!summary || !m_hList)
        return -1;
    ListView_SetExtendedListViewStyle(m_hList, LVS_EX_FULLROWSELECT);
    InsertListColumns(m_hList, kColumns, (int)(sizeof(kColumns) / sizeof(kColumns[0])));
    return WndChild::OnCreate(cs);
}

void CWInfoMarsrut::OnSize(int type, SIZE size)
{
    HWND summary = GetDlgItem(m_hWnd, ROUTEWND_INFO_ID);
    if (summary)
        MoveWindow(summary, 2, 2, size.cx - 4, kSummaryHeight - 4, TRUE);
    if (m_hList)
        MoveWindow(m_hList, 0, kSummaryHeight, size.cx, size.cy - kSummaryHeight, TRUE);
    WndChild::OnSize(type, size);
}

int CWInfoMarsrut::SetMarshrut(AdvMarshrut* route, StatWndSettings* settings,
                               TIME_ZONE_INFORMATION zone)
{
    if (!route || !route->m_Stat)
        return 0;
    m_pRoute = route;
    m_pStat = route->m_Stat;
    m_pSettings = settings;
    m_Zone = zone;
    Refill();
    SetCaption();
    if (m_hWnd)
        SendMessageToParents(m_hWnd, KWM_CHILDACTIVATE, (WPARAM)m_hWnd, 0);
    return 1;
}

void CWInfoMarsrut::SetCaption()
{
    if (!m_hWnd)
        return;
    char text[600];
    if (!m_pRoute || !m_pStat) {
        SetWindowTextA(m_hWnd, kTitle);
        return;
    }
    char name[64];
    ObjectName(name, sizeof(name), m_pRoute);
    if (name[0]) {
        snprintf(text, sizeof(text), "%s '%s'", kTitle, name);
    } else {
        // The route's own span while its start and end records are not made.
        PackedTime start = m_pStat->startRecord.start ? m_pStat->startRecord.start
                                                      : m_pStat->m_WndDr.firstTime;
        PackedTime end = m_pStat->endRecord.end ? m_pStat->endRecord.end : m_pStat->m_WndDr.lastTime;
        char a[TIMETEXT_SIZE], b[TIMETEXT_SIZE];
        m_pStat->TimeText(a, start, 0);
        m_pStat->TimeText(b, end, 0);
        snprintf(text, sizeof(text), "%s %s %s %s", kTitle, m_pRoute->caption, a, b);
    }
    SetWindowTextA(m_hWnd, text);
}

void CWInfoMarsrut::Refill()
{
    if (!m_hList)
        return;
    SendMessageA(m_hList, LVM_DELETEALLITEMS, 0, 0);
    HWND summary = m_hWnd ? GetDlgItem(m_hWnd, ROUTEWND_INFO_ID) : 0;
    if (!m_pRoute || !m_pStat) {
        if (summary)
            SetWindowTextA(summary, "");
        return;
    }
    Stat* s = m_pStat;
    char line[512], label[64];
    RouteLabel(label, sizeof(label), m_pRoute);
    snprintf(line, sizeof(line), "%s: точек %lu, пробег %0.1f км, стоянок %lu", label,
             (unsigned long)m_pRoute->GetKolToch(), s->totalKm, (unsigned long)s->count);
    if (summary)
        SetWindowTextA(summary, line);

    int row = 0;
    auto add = [&](Stoianka* st, const char* first) {
        LVITEMA item;
        memset(&item, 0, sizeof(item));
        item.mask = LVIF_TEXT | LVIF_PARAM;
        item.iItem = row;
        char cells[4][260];
        if (first) {
            lstrcpynA(cells[0], first, sizeof(cells[0]));
        } else {
            s->TimeText(cells[0], st->start, 0);
        }
        if (!first)
            s->StoiankaDuration(cells[1], st, sizeof(cells[1]));
        else
            cells[1][0] = 0;
        snprintf(cells[2], sizeof(cells[2]), "%0.1f", st->kmFromStart);
        lstrcpynA(cells[3], st->place, sizeof(st->place));
        item.pszText = cells[0];
        item.lParam = (LPARAM)st;
        int at = (int)SendMessageA(m_hList, LVM_INSERTITEMA, 0, (LPARAM)&item);
        if (at < 0)
            return;
        for (int c = 1; c < 4; ++c) {
            LVITEMA sub;
            memset(&sub, 0, sizeof(sub));
            sub.iSubItem = c;
            sub.pszText = cells[c];
            SendMessageA(m_hList, LVM_SETITEMTEXTA, at, (LPARAM)&sub);
        }
        ++row;
    };
    add(&s->startRecord, "Начало");
    for (DWORD i = 0; i < s->count; ++i)
        add(&s->Stoi[i], 0);
    add(&s->endRecord, "Конец");
}

void CWInfoMarsrut::ClearMarshrut(AdvMarshrut* route)
{
    if (!route || route != m_pRoute)
        return;
    m_pRoute = 0;
    m_pStat = 0;
    Refill();
    SetCaption();
}

void CWInfoMarsrut::OnStatReady(AdvMarshrut* route)
{
    ClearMarshrut(route);
}

int CWInfoMarsrut::FindStopRow(const Stoianka* stop)
{
    if (!m_hList || !stop)
        return -1;
    int n = (int)SendMessageA(m_hList, LVM_GETITEMCOUNT, 0, 0);
    for (int i = 0; i < n; ++i) {
        LVITEMA item;
        memset(&item, 0, sizeof(item));
        item.mask = LVIF_PARAM;
        item.iItem = i;
        if (SendMessageA(m_hList, LVM_GETITEMA, 0, (LPARAM)&item) && item.lParam == (LPARAM)stop)
            return i;
    }
    return -1;
}

void CWInfoMarsrut::SelectStoianka(const Stoianka* stop, AdvMarshrut* route)
{
    if (!route || route != m_pRoute)
        return;
    int row = FindStopRow(stop);
    if (row < 0)
        return;
    FocusListRow(m_hList, row);
    SendMessageA(m_hList, LVM_ENSUREVISIBLE, row, FALSE);
}

void CWInfoMarsrut::UpdateMarshrut(AdvMarshrut* route, LPARAM value)
{
    SelectStoianka((const Stoianka*)value, route);
}

void CWInfoMarsrut::OnRouteDeleted(AdvMarshrut* route) { OnStatReady(route); }

void CWInfoMarsrut::OnRouteActivated(AdvMarshrut* route, LPARAM value) { UpdateMarshrut(route, value); }

void CWInfoMarsrut::OnRouteStatRenewed(AdvMarshrut* route) { OnStatReady(route); }

void CWInfoMarsrut::OnRouteStatReady(AdvMarshrut* route, StatWndSettings* settings,
                                     const TIME_ZONE_INFORMATION& zone)
{
    if (route && GetStat() == route->m_Stat)
        SetMarshrut(route, settings, zone);
}

void CWInfoMarsrut::ActivateRow(int i)
{
    if (!m_hList || !m_pRoute || !m_pStat)
        return;
    LVITEMA item;
    memset(&item, 0, sizeof(item));
    item.mask = LVIF_PARAM;
    item.iItem = i;
    if (!SendMessageA(m_hList, LVM_GETITEMA, 0, (LPARAM)&item) || !item.lParam)
        return;
    Stoianka* st = (Stoianka*)item.lParam;
    if (st == &m_pStat->startRecord || st == &m_pStat->endRecord)
        SendMessageToParents(m_hWnd, WM_CENTERMAPSAT, (WPARAM)&st->lat, (LPARAM)&st->lon);
    else
        SendMessageToParents(m_hWnd, WM_CENTERMARSHRUT, (WPARAM)m_pRoute, (LPARAM)st);
}

LRESULT CWInfoMarsrut::OnNotify(int id, NMHDR* header)
{
    if (id == ROUTEWND_LIST_ID && header && header->code == LVN_ITEMACTIVATE)
        ActivateRow(((NMITEMACTIVATE*)header)->iItem);
    return WndChild::OnNotify(id, header);
}

void CWInfoMarsrut::OnGetShortText(char* buffer, int size)
{
    if (!m_pRoute) {
        WndChild::OnGetShortText(buffer, size);
        return;
    }
    if (!buffer || size <= 0)
        return;
    char name[64], quoted[80];
    ObjectName(name, sizeof(name), m_pRoute);
    if (name[0])
        snprintf(quoted, sizeof(quoted), "'%s'", name);
    else
        RouteLabel(quoted, sizeof(quoted), m_pRoute);
    snprintf(buffer, size, "СО %s", quoted);
}
