/*
 * Shows the event history as a tree of devices and opens one day's events in a modal dialog. The
 * main window sits between the tree and the client: history requests reach OnRequest, which asks
 * the client, and the WM_EVENTLOG messages make WndProc fill the tree, end the wait or open the
 * day. Two timers in the tree drive the wait display. Bit 0 of the client's format decides whether
 * devices without a server id are marked, so the format has to be set before the tree is filled.
 */
#include "EventLogWnd.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <new>

#include "EventAttr.h"
#include "EventRow.h"
#include "Helpers.h"
#include "ZorbHelpers.h"
#include "kmenu.h"

const char* const EVENTLOG_TITLE = "История событий";
const char* const EVENTLOG_WAIT_TEXT = "Ожидание";
const char* const EVENTLOG_NOID_TEXT = " (онлайн не знает устройство: запросы невозможны)";

namespace {

#define KWM_GETTABIMAGE 10041

// Fill addresses the cells by these same texts, so columns and cells match only while both take
// them from this array. Index 3, the value, also gets its own type in the table's constructor.
const char* const kColumnTitles[6] = {"Время срабатывания", "Датчик", "Событие", "Значение", "Оператор", "Время"};

}  // namespace

// --- the tree

LRESULT EventTree::Request(UINT message, OndrelDev* record, const void* arg)
{
    // An accepted request starts a 3 second delay before the wait window appears; if StopWait
    // comes sooner, the window is not shown. An answer other than 1 starts no timer.
    LRESULT answer = DlgHistory::Request(message, record, arg);
    bool waits = message == WM_HISTORY_OPENDEVICE || message == WM_HISTORY_OPENMONTH || message == WM_HISTORY_READDAY;
    if (waits && answer == 1 && m_hWnd)
        SetTimer(m_hWnd, EVENTLOG_TIMER_WAIT, 3000, 0);
    return answer;
}

void EventTree::StopWait()
{
    // Either timer can be the running one: the delay before the window is shown, or the tick after
    // it.
    if (m_hWnd) {
        KillTimer(m_hWnd, EVENTLOG_TIMER_TICK);
        KillTimer(m_hWnd, EVENTLOG_TIMER_WAIT);
    }
    HideWaitWindow();
    m_progress = 0;
}

// The delay timer is killed on its first firing, which makes it a one-shot, and hands over to a
// tick each second. Cancel starts disabled and is enabled at the 100th tick, about 103 seconds
// after the request was accepted. The progress then starts again from 0 and Cancel stays enabled,
// since the ticks do not disable it.
void EventTree::OnTimerTick(UINT_PTR id)
{
    if (id == EVENTLOG_TIMER_WAIT) {
        KillTimer(m_hWnd, EVENTLOG_TIMER_WAIT);
        m_progress = 0;
        ShowWaitWindow(EVENTLOG_WAIT_TEXT, 0);
        if (WaitWindow() && WaitWindow()->CancelButton())
            EnableWindow(WaitWindow()->CancelButton(), FALSE);
        SetTimer(m_hWnd, EVENTLOG_TIMER_TICK, 1000, 0);
        return;
    }
    if (!WaitWindow())
        return;
    m_progress += 1;
    if (m_progress >= 100) {
        // A reply that does not come: the operator may give up now.
        m_progress = 0;
        if (WaitWindow()->CancelButton())
            EnableWindow(WaitWindow()->CancelButton(), TRUE);
    }
    WaitWindow()->SetProgress(m_progress);
}

LRESULT EventTree::PreDlgCallBack(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_TIMER && (wParam == EVENTLOG_TIMER_WAIT || wParam == EVENTLOG_TIMER_TICK)) {
        OnTimerTick(wParam);
        return 1;
    }
    return DlgHistory::PreDlgCallBack(hwnd, message, wParam, lParam);
}

void EventTree::FormatMenu()
{
    HWND owner = GetParent(m_hWnd);
    if (!owner)
        return;
    KMenu menu;
    char text[] = "Новый формат";
    menu.AppendMenuA(0, EVENTLOG_CMD_FORMAT, text, 0, 0);
    // Bit 0 of the format decides the check mark. Without a client the main window answers 0 and
    // the item stays unchecked.
    if (SendMessageA(owner, WM_EVENTLOG_GETFORMAT, 0, 0) & 1)
        menu.CheckMenuItem(EVENTLOG_CMD_FORMAT, MF_CHECKED);
    menu.TrackPopupMenu((HINSTANCE)GetWindowLongPtrA(m_hWnd, GWLP_HINSTANCE), m_hWnd);
}

LRESULT EventTree::OnNotify(int id, NMHDR* header)
{
    if (header && id == DLGHISTORY_TREE && header->code == NM_RCLICK) {
        FormatMenu();
        return 1;
    }
    return DlgHistory::OnNotify(id, header);
}

void EventTree::OnCommand(unsigned short id, unsigned short code, HWND control)
{
    if (id == EVENTLOG_CMD_FORMAT) {
        HWND owner = GetParent(m_hWnd);
        // The XOR flips bit 0 and keeps the other bits: 3 becomes 2, and 2 becomes 3 again.
        LRESULT flag = SendMessageA(owner, WM_EVENTLOG_GETFORMAT, 0, 0);
        SendMessageA(owner, WM_EVENTLOG_SETFORMAT, (WPARAM)(flag ^ 1), 0);
        return;
    }
    if (id == DLGHISTORY_WAIT && code == 2) {
        StopWait();
        return;
    }
    DlgHistory::OnCommand(id, code, control);
}

// --- the table of the record layout

HWndListEvents::HWndListEvents()
{
    memset(m_columns, 0, sizeof m_columns);
    for (int i = 0; i < 6; ++i) {
        m_columns[i].number = i;
        m_columns[i].column = -1;
        CopyText(m_columns[i].text, sizeof m_columns[i].text, kColumnTitles[i]);
        m_columns[i].type = i == 3 ? 4 : 0;
    }
}

void HWndListEvents::Fill(const std::vector<EventDayRow>& rows)
{
    KListView::FillScope fill(this);
    // The rows have to stay after the fill: each item carries just its row's key, and DrawRow
    // looks the row up in m_rows whenever the item is drawn.
    m_rows = rows;
    for (const EventDayRow& r : m_rows) {
        char value[16];
        snprintf(value, sizeof value, "%lu", (unsigned long)r.value);
        int row = InsertItem((char*)r.timeText, (char*)kColumnTitles[0], (LPARAM)r.key);
        if (row < 0)
            continue;
        SetItemText(row, (char*)kColumnTitles[1], (char*)r.sensor);
        SetItemText(row, (char*)kColumnTitles[2], (char*)r.event);
        SetItemText(row, (char*)kColumnTitles[3], value);
        SetItemText(row, (char*)kColumnTitles[4], (char*)r.op);
        SetItemText(row, (char*)kColumnTitles[5], (char*)r.secondText);
    }
}

// Finds a row by key and not by position, so the list's order does not matter. Keys start at 1, so
// 0 gives null. The pointer leads into m_rows and must not be kept across the next Fill.
const EventDayRow* HWndListEvents::Row(int key) const
{
    for (const EventDayRow& r : m_rows)
        if (r.key == key)
            return &r;
    return 0;
}

void HWndListEvents::DrawRow(DRAWITEMSTRUCT* dis)
{
    const EventDayRow* r = dis ? Row((int)GetItemParam((int)dis->itemID)) : 0;
    // An item without a known row is still handed to DrawEventRow, with a null look in place of
    // attributes.
    if (!r) {
        DrawEventRow(*this, dis, 0);
        return;
    }
    DlgAtributeEvent attr(m_attrFile.empty() ? 0 : m_attrFile.c_str(), "");
    attr.SetKey(r->sensor, r->event);
    EventRowLook look;
    look.back = (COLORREF)attr.GetAttrNumber("colorbkgr");
    look.text = (COLORREF)attr.GetAttrNumber("colorfont");
    // The masks keep bits 0 to 2 of typefont and bit 1 of sizefont: a stored 13 gives 5, a stored
    // 3 gives 2.
    look.typefont = (unsigned)attr.GetAttrNumber("typefont") & 7;
    look.sizefont = (unsigned)attr.GetAttrNumber("sizefont") & 2;
    DrawEventRow(*this, dis, &look);
}

// --- the day view

DlgViewEventDay::DlgViewEventDay(const EventDayData& data, const TIME_ZONE_INFORMATION& zone, const char* listIni,
                                 const char* attrFile)
    : m_data(data.bytes, data.length), m_layout(data.layout), m_zone(zone), m_ini(listIni ? listIni : "")
{
    // m_data already holds its own copy of the bytes, so the caller may free the day's data as
    // soon as the constructor returns, as ShowDay does.
    if (m_layout == EVENTDAY_TEXT) {
        // The text layout shows byte 1 as a comma and byte 2 as a line break.
        m_texts = EventDayLines(m_data.c_str(), (unsigned long)m_data.size());
    } else {
        m_texts = EventDayRecordTexts(m_data.c_str(), (unsigned long)m_data.size());
    }
    m_table.SetAttrFile(attrFile);
}

// The plain list is filled for both layouts. With records it is the fallback: it is hidden only
// once the table has been created, otherwise the raw record texts stay visible.
void DlgViewEventDay::OnInit()
{
    HWND list = GetDlgItem(m_hWnd, EVENTLOG_DAYVIEW_LIST);
    for (const std::string& t : m_texts)
        SendMessageA(list, LB_ADDSTRING, 0, (LPARAM)t.c_str());
    if (m_layout == EVENTDAY_RECORDS) {
        // Made at its size: the columns without a saved width are fitted when made.
        RECT c;
        GetClientRect(m_hWnd, &c);
        // A RECT holds edges while MoveWindow in LayOut takes a width and height, yet both give
        // the same place: a client area of 300 by 200 gives edges 2, 2, 298, 198 here and a size
        // of 296 by 196 there.
        RECT r = {2, 2, c.right - 2, c.bottom - 2};
        unsigned long style = WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_OWNERDRAWFIXED | LVS_SHOWSELALWAYS;
        HINSTANCE inst = (HINSTANCE)GetWindowLongPtrA(m_hWnd, GWLP_HINSTANCE);
        if (m_table.Create(inst, m_hWnd, style, r, WC_LISTVIEWA)) {
            // OnDrawItem recognises the table by this id, so it is set before Fill adds rows that
            // need drawing.
            SetWindowLongPtrA(m_table.m_hWnd, GWLP_ID, EVENTLOG_DAYVIEW_TABLE);
            SendMessageA(m_table.m_hWnd, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
            m_table.Init(m_ini.empty() ? 0 : (char*)m_ini.c_str(), (char*)"HEList", m_table.m_columns, 6);
            m_table.Fill(EventDayRows(m_data.c_str(), (unsigned long)m_data.size(), &m_zone));
            ShowWindow(list, SW_HIDE);
        }
    }
    LayOut();
}

void DlgViewEventDay::LayOut()
{
    RECT c;
    GetClientRect(m_hWnd, &c);
    // The table takes the list's place whenever it exists; the hidden list is then not resized.
    HWND shown = m_table.m_hWnd ? m_table.m_hWnd : GetDlgItem(m_hWnd, EVENTLOG_DAYVIEW_LIST);
    if (shown)
        MoveWindow(shown, 2, 2, c.right - 4, c.bottom - 4, TRUE);
}

void DlgViewEventDay::OnSize(int, SIZE)
{
    LayOut();
}

void DlgViewEventDay::OnDrawItem(unsigned short id, unsigned short high, DRAWITEMSTRUCT* item)
{
    if (id == EVENTLOG_DAYVIEW_TABLE && m_table.m_hWnd) {
        m_table.DrawRow(item);
        return;
    }
    KDialog::OnDrawItem(id, high, item);
}

// --- the main window

HEventMainWnd::HEventMainWnd() : m_client(0), m_instance(0)
{
    memset(&m_zone, 0, sizeof m_zone);
    m_settings[0] = m_attrFile[0] = 0;
}

HEventMainWnd::~HEventMainWnd()
{
    // The window may already be gone together with its parent, hence IsWindow. Destroying it here,
    // in the destructor's body, lets the last messages still find m_dialog alive.
    if (m_hWnd && IsWindow(m_hWnd))
        DestroyWindow(m_hWnd);
}

void HEventMainWnd::SetFiles(const char* settings, const char* attrFile)
{
    // Null is kept as an empty string, which the other methods read as "no file": the format then
    // defaults to 1 and is not saved, and the day view gets a null attribute file.
    CopyText(m_settings, sizeof m_settings, settings ? settings : "");
    CopyText(m_attrFile, sizeof m_attrFile, attrFile ? attrFile : "");
}

void HEventMainWnd::SetTimeZone(const TIME_ZONE_INFORMATION& zone)
{
    m_zone = zone;
    m_dialog.SetTimeZone(zone);
}

// Gives 1 when there is no file, no key or an empty value. Otherwise the decimal number counts, so
// "0" gives 0, and so does text that does not start with a number.
unsigned long HEventMainWnd::ReadFormat(const char* settings)
{
    char text[32] = "";
    if (settings && settings[0])
        GetPrivateProfileStringA("main", "fastfind", "1", text, sizeof text, settings);
    return text[0] ? strtoul(text, 0, 10) : 1;
}

int HEventMainWnd::Make(HINSTANCE instance, HWND main)
{
    // A repeated call succeeds without making a second window.
    if (m_hWnd)
        return 1;
    // Set before Create, because OnCreate runs inside that call and needs the instance to make the
    // dialog.
    m_instance = instance;
    CopyText(m_szText, sizeof m_szText, EVENTLOG_TITLE);
    RECT r = {0, 0, 200, 200};
    return Create(instance, main, WS_CHILD | WS_CLIPCHILDREN, r, 0, 0) ? 1 : 0;
}

int HEventMainWnd::OnCreate(CREATESTRUCTA*)
{
    SetWindowTextA(m_hWnd, EVENTLOG_TITLE);
    // The format comes before FillTree, which reads bit 0 of it to mark devices.
    if (m_client)
        m_client->SetFormat(ReadFormat(m_settings));
    // Returning -1 from WM_CREATE makes the window's creation fail, so Make returns 0.
    if (!m_dialog.Make(m_instance, m_hWnd))
        return -1;
    // The zone may have been set before the dialog had a window, so it is handed over again here.
    m_dialog.SetTimeZone(m_zone);
    if (m_client)
        FillTree(m_client->GetDevices());
    ShowWindow(m_dialog.Window(), SW_SHOW);
    return 0;
}

void HEventMainWnd::OnSize(int, SIZE size)
{
    if (m_dialog.Window())
        MoveWindow(m_dialog.Window(), 0, 0, size.cx, size.cy, TRUE);
}

void HEventMainWnd::FillTree(OndDevices* table)
{
    HWND tree = m_dialog.Tree();
    if (!tree || !table)
        return;
    // Hidden and with redrawing off, the tree does not repaint for each node. Both are turned back
    // on at the end, so an early return added in between would leave the tree hidden.
    ShowWindow(m_dialog.Window(), SW_HIDE);
    SendMessageA(tree, WM_SETREDRAW, FALSE, 0);
    m_dialog.DeleteAll();
    unsigned long n = table->Count();
    bool byId = m_client && (m_client->Format() & 1);
    for (unsigned long i = 0; i < n; ++i) {
        OndrelDev* rec = table->GetDev(i);
        if (!rec)
            continue;
        m_dialog.AddDevice(rec);
        // A machinery-linked node: the register's entry gives it its machinery text.
        MachineryRecord entry;
        if (DlgHistory::AskMachinery(*rec, &entry))
            m_dialog.RelabelMachinery((const BYTE*)&entry, 1);
        // This comes after the machinery text on purpose of order: the label built here from the
        // display name and the notice is the last one set, so it replaces the machinery text.
        if (byId && !m_client->HasServerId(rec)) {
            // The node says why it cannot be opened.
            HTREEITEM node = m_dialog.FindDevice(rec);
            char text[160], name[96];
            DlgHistory::DisplayName(*rec, true, name, sizeof name);
            snprintf(text, sizeof text, "%s%s", name, EVENTLOG_NOID_TEXT);
            DlgHistory::SetItemText(tree, node, text);
        }
    }
    SendMessageA(tree, WM_SETREDRAW, TRUE, 0);
    ShowWindow(m_dialog.Window(), SW_SHOW);
}

void HEventMainWnd::EmptyTree()
{
    HWND tree = m_dialog.Tree();
    if (!tree)
        return;
    SendMessageA(tree, WM_SETREDRAW, FALSE, 0);
    m_dialog.DeleteAll();
    SendMessageA(tree, WM_SETREDRAW, TRUE, 0);
}

// Answers 1 when the client took the request and 0 when it refused or when the client, the record
// or a needed argument is missing. What arg points to depends on the message: a HistoryMonth for a
// month, a SYSTEMTIME for a day; opening a device does not use it.
LRESULT HEventMainWnd::OnRequest(UINT message, OndrelDev* record, LPARAM arg)
{
    TCPEvents* client = m_client;
    if (!client || !record)
        return 0;
    switch (message) {
    case WM_HISTORY_OPENDEVICE:
        return client->RequestYears(record) ? 1 : 0;
    case WM_HISTORY_OPENMONTH: {
        const HistoryMonth* m = (const HistoryMonth*)arg;
        return m && client->RequestMonth(record, m->year, m->month) ? 1 : 0;
    }
    case WM_HISTORY_READDAY: {
        // The device the machinery register named comes as a bare name and number: the table's
        // record of it carries its server id.
        char name[sizeof record->name + 1];
        CopyText(name, sizeof name, record->name);
        if (OndrelDev* known = client->GetDevices()->Find(name, record->number))
            record = known;
        // Just the year, month and day are used; the time of day in the structure is ignored.
        const SYSTEMTIME* d = (const SYSTEMTIME*)arg;
        return d && client->RequestDay(record, d->wYear, d->wMonth, d->wDay) ? 1 : 0;
    }
    }
    return 0;
}

void HEventMainWnd::ShowDay(EventDayData* data)
{
    // Takes over data and frees it before the dialog opens, since the view has its own copy and
    // DoModal does not return until the dialog is closed. The caller must not touch data
    // afterwards.
    if (!data)
        return;
    DlgViewEventDay view(*data, m_zone, m_settings, m_attrFile[0] ? m_attrFile : 0);
    FreeDayData(data);
    view.DoModal(m_instance, m_hWnd, EVENTLOG_DAYVIEW_DIALOG);
}

LRESULT HEventMainWnd::WndProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // WM_EVENTLOG_YEARS ends the wait itself, while WM_EVENTLOG_DAY only opens the view and leaves
    // ending the wait to WM_EVENTLOG_DAYDONE.
    switch (message) {
    case WM_EVENTLOG_TABLE:
        FillTree((OndDevices*)wParam);
        return 0;
    case WM_EVENTLOG_EMPTY:
        EmptyTree();
        return 0;
    case WM_EVENTLOG_YEARS:
        m_dialog.StopWait();
        m_dialog.ShowYears((OndrelDev*)wParam);
        return 0;
    case WM_EVENTLOG_DAYDONE:   // also the tree's Cancel (WM_HISTORY_BREAK)
        m_dialog.StopWait();
        return 0;
    case WM_EVENTLOG_DAY:
        ShowDay((EventDayData*)lParam);
        return 0;
    case WM_EVENTLOG_GETFORMAT:
        return m_client ? (LRESULT)m_client->Format() : 0;
    case WM_EVENTLOG_SETFORMAT:
        if (m_client)
            SetFormat((unsigned long)wParam);
        return 0;
    case WM_EVENTLOG_WAITWINDOW:
        return m_dialog.WaitWindow() ? (LRESULT)m_dialog.WaitWindow()->m_hWnd : 0;
    case KWM_GETTABIMAGE:
        // wParam is the caller's buffer and must hold at least 260 bytes; it is set to an empty
        // string when no path could be made.
        if (wParam && !ModuleFolderPath(m_instance, "imgs\\historye.bmp", (char*)wParam, 260))
            ((char*)wParam)[0] = 0;
        return 0;
    case WM_HISTORY_OPENDEVICE:
    case WM_HISTORY_OPENMONTH:
    case WM_HISTORY_READDAY:
        return OnRequest(message, (OndrelDev*)wParam, lParam);
    }
    return KWnd::WndProc(message, wParam, lParam);
}

// WM_EVENTLOG_SETFORMAT: the link's new format, kept in the settings ("fastfind"), the tree
// filled again.
void HEventMainWnd::SetFormat(unsigned long format)
{
    // Needs a client, which WndProc checks before calling. The client gets the format first
    // because FillTree asks it for bit 0 when it marks the devices again.
    m_client->SetFormat(format);
    char text[32];
    snprintf(text, sizeof text, "%lu", format);
    // Written in decimal, as ReadFormat reads it back. Without a settings file the choice is not
    // kept, and the next window created starts from 1 again.
    if (m_settings[0])
        WritePrivateProfileStringA("main", "fastfind", text, m_settings);
    FillTree(m_client->GetDevices());
}
