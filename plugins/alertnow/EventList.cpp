/*
 * Shows the stored events as a virtual list, later times on top, where a row is just an event id
 * and its time. Rows come through AddEventRow, which drops banned events, and go through
 * DeleteEventRow; SyncCount then gives the control the new row count, held back while a batch is
 * open. The control keeps no text: it asks for cells by LVN_GETDISPINFO and has rows drawn by
 * WM_DRAWITEM, and the parent window answers both from the store by id. A row whose event has left
 * the store therefore has empty cells until it is deleted.
 */
#include "EventList.h"

#include <stdio.h>
#include <string.h>

#include "BanDialogs.h"
#include "DlgOptiEvent.h"
#include "Helpers.h"
#include "HostCalls.h"
#include "ZorbHelpers.h"
#include "packedtime.h"

namespace {

// Column titles, left to right.
const char* const kTitles[EVLIST_COLUMNS] = {"Время срабатывания", "Пользователь", "Имя Ondrel", "Номер Ondrel",
                                             "Датчик", "Событие", "Значение"};
// Must keep the order of kTitles: an index there becomes the descriptor number that GetDispInfo
// hands on as the column.
enum { COL_TIME, COL_USER, COL_NAME, COL_NUMBER, COL_SENSOR, COL_EVENT, COL_VALUE };

TIME_ZONE_INFORMATION g_zone;  // the host's zone (PSetGrinwich)

void CellOf(const CurEventRecord& r, int column, char* out, size_t size)
{
    switch (column) {
    case COL_TIME:
        EventTimeText(r.time, &g_zone, out, size);
        return;
    case COL_USER:
        CopyText(out, size, r.user);
        return;
    case COL_NAME:
        CopyText(out, size, r.devName);
        return;
    case COL_NUMBER:
        snprintf(out, size, "%d", r.devNumber);
        return;
    case COL_SENSOR:
        CopyText(out, size, r.sensor);
        return;
    case COL_EVENT:
        CopyText(out, size, r.event);
        return;
    case COL_VALUE:
        snprintf(out, size, "%d", r.value);
        return;
    default:
        out[0] = 0;
    }
}

}  // namespace

void SetEventListZone(const TIME_ZONE_INFORMATION* zone)
{
    // No zone gives an all-zero one: a bias of 0 and no daylight dates, so times stay in UTC.
    if (zone)
        g_zone = *zone;
    else
        memset(&g_zone, 0, sizeof g_zone);
}

// Points at the live zone, so a later SetEventListZone shows through it.
const TIME_ZONE_INFORMATION* EventListZone() { return &g_zone; }

void EventTimeText(PackedTime utc, const TIME_ZONE_INFORMATION* zone, char* out, size_t size)
{
    TimeFun tf;
    if (zone)
        tf.zone = *zone;
    PackedTime t = utc;
    tf.UtcToLocal(t);
    // Formatted locally first, since TimeToTextMon is not told the size of the caller's buffer;
    // CopyText is.
    char text[TIMETEXT_SIZE + 8];
    tf.TimeToTextMon(text, t, TRUE);
    CopyText(out, size, text);
}

WndListCurEvent::WndListCurEvent()
{
    memset(m_columns, 0, sizeof m_columns);
    for (int i = 0; i < EVLIST_COLUMNS; ++i) {
        m_columns[i].number = i;
        m_columns[i].column = -1;
        CopyText(m_columns[i].text, sizeof m_columns[i].text, kTitles[i]);
        m_columns[i].type = i == COL_NUMBER || i == COL_VALUE ? KLV_TYPE_INT : 0;
    }
}

void WndListCurEvent::OnCreate()
{
    KListView::OnCreate();
    // The parent recognises the list by this id, in WM_DRAWITEM and when a row is activated.
    SetWindowLongPtrA(m_hWnd, GWLP_ID, EVLIST_ID);
    SendMessageA(m_hWnd, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
    m_filter.DeleteAllStruct();
    m_filter.AppendMenuA(0, EVCMD_BAN, (char*)"Запретить", 0, 0);
    m_filter.AppendMenuA(0, EVCMD_BANLIST, (char*)"Список запрещённых", 0, 0);
    m_Menu.InsertMenuA(0, 0, EVCMD_FILTER, (char*)"Фильтр событий", &m_filter, 0);
    m_Menu.InsertMenuA(1, 0, EVCMD_ATTR, (char*)"Атрибуты события", 0, 0);
}

void WndListCurEvent::OnCommand(unsigned short code, unsigned short id, HWND control)
{
    if (id == EVCMD_BAN || id == EVCMD_BANLIST || id == EVCMD_ATTR) {
        // The window that holds the rows and the bans answers these.
        SendMessageA(GetParent(m_hWnd), WM_COMMAND, MAKEWPARAM(id, 0), (LPARAM)m_hWnd);
        return;
    }
    KListView::OnCommand(code, id, control);
}

// Clears just what the rows do not cover, as they paint themselves: the part right of them, the
// strip between header and first visible row, and the part below the last row. With the last row
// ending at 220 in a client area 300 high, the third fill covers 220 to 300.
long WndListCurEvent::OnEraseBkGnd(HDC dc)
{
    if (!m_hWnd || (GetWindowLongA(m_hWnd, GWL_STYLE) & LVS_TYPEMASK) != LVS_REPORT)
        return 0;
    RECT client;
    GetClientRect(m_hWnd, &client);
    HBRUSH white = (HBRUSH)GetStockObject(WHITE_BRUSH);
    int rows = GetCountItems();
    if (rows <= 0) {
        FillRect(dc, &client, white);
        return 1;
    }
    int top = (int)SendMessageA(m_hWnd, LVM_GETTOPINDEX, 0, 0);
    // LVM_GETITEMRECT reads the wanted part from the left member, so it must be set before the
    // call.
    RECT first = {LVIR_BOUNDS, 0, 0, 0}, last = {LVIR_BOUNDS, 0, 0, 0};
    SendMessageA(m_hWnd, LVM_GETITEMRECT, top, (LPARAM)&first);
    SendMessageA(m_hWnd, LVM_GETITEMRECT, rows - 1, (LPARAM)&last);
    RECT r = {first.right, client.top, client.right, client.bottom};
    FillRect(dc, &r, white);
    RECT header = {0, 0, 0, 0};
    HWND h = (HWND)SendMessageA(m_hWnd, LVM_GETHEADER, 0, 0);
    if (h)
        GetWindowRect(h, &header);
    // The header rectangle is in screen coordinates, but only its height is used, so it needs no
    // conversion. Without a header the height is 0.
    r = RECT{client.left, client.top + (header.bottom - header.top), first.right, first.top};
    FillRect(dc, &r, white);
    r = RECT{client.left, last.bottom, first.right, client.bottom};
    FillRect(dc, &r, white);
    return 1;
}

void WndListCurEvent::DrawRow(DRAWITEMSTRUCT* dis, const CurEventRecord* r)
{
    EventRowLook look;
    if (r) {
        // Bits 0 to 2 hold typefont and bits 3 and 4 sizefont: flags of 21 give 5 and 2.
        unsigned flags = r->ext.fontFlags;
        look.text = (COLORREF)r->ext.textColor;
        look.back = (COLORREF)r->ext.backColor;
        look.typefont = flags & 7;
        look.sizefont = (flags >> 3) & 3;
    }
    DrawEventRow(*this, dis, r ? &look : 0);
}

CurEventMainWnd::CurEventMainWnd(CurSensorEvent& store, const char* banFile, const char* listIni) : m_store(store)
{
    CopyText(m_banFile, sizeof m_banFile, banFile ? banFile : "");
    CopyText(m_listIni, sizeof m_listIni, listIni ? listIni : "");
}

CurEventMainWnd::~CurEventMainWnd() {}

int CurEventMainWnd::OnCreate(CREATESTRUCTA* cs)
{
    char caption[256];
    SetWindowTextA(m_hWnd, EventString(IDS_EVENTS_CAPTION, caption, sizeof caption));
    RECT rect = {0, 0, cs->cx, cs->cy};
    // LVS_OWNERDATA makes the control ask for each cell instead of storing it, so LVM_SETITEMCOUNT
    // is all it needs to learn of rows; LVS_OWNERDRAWFIXED brings WM_DRAWITEM to this window.
    unsigned long style = WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_OWNERDRAWFIXED | LVS_OWNERDATA | LVS_SHOWSELALWAYS;
    // An answer of -1 to WM_CREATE makes the creation of this window fail too.
    if (!m_list.Create(cs->hInstance, m_hWnd, style, rect, WC_LISTVIEWA))
        return -1;
    m_list.Init(m_listIni, (char*)"CurEList", m_list.m_columns, EVLIST_COLUMNS);
    if (m_banFile[0])
        m_bans.Load(m_banFile);
    ShowWindow(m_list.m_hWnd, SW_SHOW);
    return 0;
}

void CurEventMainWnd::OnSize(int type, SIZE size)
{
    KWnd::OnSize(type, size);
    if (m_list.m_hWnd)
        MoveWindow(m_list.m_hWnd, 0, 0, size.cx, size.cy, TRUE);
}

int CurEventMainWnd::RowOfId(UINT32 id) const
{
    // Trimmed rows are the oldest ones, at the bottom: look from there.
    for (int i = (int)m_ids.size() - 1; i >= 0; --i)
        if (m_ids[i] == id)
            return i;
    return -1;
}

void CurEventMainWnd::AddEventRow(const CurEventRecord& r)
{
    // Bans are matched on text, so the numbers are written out just as CellOf and BanSelected
    // write them. A refused event gets no row at all.
    if (m_bans.Count()) {
        char number[16], value[16], state[16];
        snprintf(number, sizeof number, "%d", r.devNumber);
        snprintf(value, sizeof value, "%d", r.value);
        snprintf(state, sizeof state, "%d", r.state);
        if (!m_bans.IsAllowed(number, r.sensor, r.event, value, state))
            return;
    }
    // Rows of later events stay above; the walk stops at the first row that is not later, or at
    // a row whose event has left the store.
    size_t i = 0;
    // With rows at 10:05, 10:03 and 10:01, an event of 10:04 passes the first and goes in at index
    // 1. One of equal time goes above the row it meets. Events arriving in time order stop at
    // index 0.
    while (i < m_ids.size() && m_tf.CompareTime(r.time, m_times[i]) < 0 && m_store.Holds(m_ids[i]))
        ++i;
    // The two vectors run in parallel, so both must change at the same index.
    m_ids.insert(m_ids.begin() + i, r.id);
    m_times.insert(m_times.begin() + i, r.time);
    m_changed = true;
    SyncCount();
}

void CurEventMainWnd::SyncCount()
{
    // Within a batch the change is only remembered in m_changed; EndRows calls here again once the
    // batch count is back to 0.
    if (m_batch > 0 || !m_changed)
        return;
    m_changed = false;
    if (m_list.m_hWnd) {
        KListView::FillScope fill(&m_list);
        // LVSICF_NOSCROLL keeps the operator's scroll position when the count changes.
        SendMessageA(m_list.m_hWnd, LVM_SETITEMCOUNT, m_ids.size(), LVSICF_NOSCROLL);
    }
}

void CurEventMainWnd::EndRows()
{
    // Batches may nest: just the outermost end reaches 0 and updates the control. An unmatched
    // call cannot push the count below 0.
    if (m_batch > 0)
        --m_batch;
    SyncCount();
}

void CurEventMainWnd::DeleteEventRow(UINT32 id)
{
    int row = RowOfId(id);
    // Normal for a banned event: it never had a row, yet its id still comes here when the store
    // trims it.
    if (row < 0)
        return;
    m_ids.erase(m_ids.begin() + row);
    m_times.erase(m_times.begin() + row);
    m_changed = true;
    SyncCount();
}

void CurEventMainWnd::DeleteAllRows()
{
    KListView::FillScope fill(&m_list);
    m_ids.clear();
    m_times.clear();
    // Goes to the control at once, even inside a batch.
    if (m_list.m_hWnd)
        SendMessageA(m_list.m_hWnd, LVM_SETITEMCOUNT, 0, 0);
}

bool CurEventMainWnd::CellText(int row, int column, char* out, size_t size)
{
    out[0] = 0;
    if (column < 0 || column >= EVLIST_COLUMNS)
        return false;
    UINT32 id = RowId(row);
    // While a row is being drawn its cells come from the one copy made in WndProc, not from a new
    // store copy per cell. An id of 0 must not match, as m_drawnId is 0 when no row is being
    // drawn.
    if (id && id == m_drawnId) {
        CellOf(m_drawn, column, out, size);
        return true;
    }
    CurEventRecord r;
    if (!m_store.CopyById(id, &r))
        return false;
    CellOf(r, column, out, size);
    return true;
}

void CurEventMainWnd::GetDispInfo(LVITEMA& item)
{
    if (item.mask & LVIF_PARAM)
        item.lParam = (LPARAM)RowId(item.iItem);
    if ((item.mask & LVIF_TEXT) && item.pszText && item.cchTextMax > 0) {
        item.pszText[0] = 0;
        // The control's column, through the descriptor it shows, to the title's cell.
        unsigned long n = m_list.FindNumberKStList(item.iSubItem);
        // If the control's column 1 shows descriptor 4, the cell gets the sensor. A number out of
        // range leaves the text empty.
        if (n < EVLIST_COLUMNS)
            CellText(item.iItem, (int)n, item.pszText, (size_t)item.cchTextMax);
    }
}

LRESULT CurEventMainWnd::OnNotify(int id, NMHDR* header)
{
    if (header && header->code == LVN_GETDISPINFOA) {
        GetDispInfo(((NMLVDISPINFOA*)header)->item);
        return 0;
    }
    if (header && header->code == LVN_ITEMACTIVATE && header->idFrom == EVLIST_ID) {
        FocusEventDevice(m_store, RowId(((NMITEMACTIVATE*)header)->iItem));
        return 0;
    }
    return KWnd::OnNotify(id, header);
}

void CurEventMainWnd::BanSelected(HWND owner)
{
    int row = -1;
    for (int i = 0; i < (int)m_ids.size(); ++i)
        if (SendMessageA(m_list.m_hWnd, LVM_GETITEMSTATE, i, LVIS_SELECTED) & LVIS_SELECTED)
            row = i;  // the last selected row wins
    if (row < 0) {
        MessageBoxA(owner, "Нет выбранного сообщения", "Ошибка", MB_OK | MB_ICONERROR);
        return;
    }
    char cells[EVLIST_COLUMNS][128];
    // The ban starts from the text the list shows. If the event has left the store, the cells and
    // the state stay empty.
    for (int c = 0; c < EVLIST_COLUMNS; ++c)
        CellText(row, c, cells[c], sizeof cells[c]);
    CurEventRecord r;
    char state[16] = "";
    if (m_store.CopyById(RowId(row), &r))
        snprintf(state, sizeof state, "%d", r.state);
    DlgAddBan dlg(MakeBan(cells[COL_NUMBER], cells[COL_SENSOR], cells[COL_EVENT], cells[COL_VALUE], state));
    if (dlg.DoModal(DialogModule(), owner, IDD_ADD_BAN) != 1)
        return;
    // Works on events offered from now on; rows already in the list stay.
    m_bans.Add(dlg.ban);
    m_bans.Save(m_banFile);
}

HINSTANCE CurEventMainWnd::DialogModule()
{
    HMODULE self = 0;
    // Looks the module up by an address inside it, because a null name would give the host's
    // executable, which does not hold these dialogs. The reference count is unchanged, so the
    // handle must not be freed.
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       (LPCSTR)&FocusEventDevice, &self);
    return self;
}

LRESULT CurEventMainWnd::WndProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_DRAWITEM) {
        DRAWITEMSTRUCT* dis = (DRAWITEMSTRUCT*)lParam;
        if (dis && dis->CtlID == EVLIST_ID) {
            UINT32 id = RowId((int)dis->itemID);
            // A failed copy leaves 0, and DrawRow then gets no record.
            m_drawnId = id && m_store.CopyById(id, &m_drawn) ? id : 0;
            m_list.DrawRow(dis, m_drawnId ? &m_drawn : 0);
            // Cleared so that later cell requests read the store again: ids can restart from 1
            // after a reset, and an old copy would then answer for another event.
            m_drawnId = 0;
        }
        return 1;
    }
    if (message == WM_COMMAND && LOWORD(wParam) == EVCMD_BAN) {
        BanSelected(m_hWnd);
        return 0;
    }
    if (message == WM_COMMAND && LOWORD(wParam) == EVCMD_BANLIST) {
        DlgBanList dlg(m_bans, m_banFile, m_listIni);
        dlg.DoModal(DialogModule(), m_hWnd, IDD_BAN_LIST);
        return 0;
    }
    if (message == KWM_GETTABIMAGE && wParam) {
        // The tab's picture: the plug-in's folder, "\imgs\" and the file (260 characters).
        char folder[MAX_PATH];
        if (ModuleFolderPath(DialogModule(), "imgs\\", folder, sizeof folder))
            snprintf((char*)wParam, MAX_PATH, "%s%s", folder, EVLIST_TAB_IMAGE);
    }
    return KWnd::WndProc(message, wParam, lParam);
}

bool EventPosition(const CurEventRecord& r, float* lat, float* lon)
{
    const LastTo& e = r.entry;
    if (!e.number && !e.name[0])
        return false;  // the event came without an online entry: there is no position
    // The current point counts only with a fix of 1; otherwise the entry's valid point is taken.
    // Both coordinates at 0 mean no position, while a single 0, such as latitude 0 and longitude
    // 30, is accepted. On false the outputs are left untouched.
    const _MTochka& p = e.cur.fix == 1 ? e.cur : e.valid;
    if (p.lat == 0 && p.lon == 0)
        return false;
    *lat = p.lat;
    *lon = p.lon;
    return true;
}

int FocusEventDevice(CurSensorEvent& store, UINT32 id)
{
    CurEventRecord r;
    if (!store.CopyById(id, &r))
        return 0;
    float lat, lon;
    // Without a position the maps stay where they are, but the device is still announced by the
    // message below.
    if (EventPosition(r, &lat, &lon))
        CenterMaps(lat, lon);
    PluginMsg msg = MakePluginMsg(PM_SETCURDEVONLINE, (UINT_PTR)r.id, 0);
    CopyText(msg.name, sizeof msg.name, r.devName);
    msg.number = (UINT32)r.devNumber;
    static char empty[1] = "";
    return SendPluginsMessage(msg, empty);
}
