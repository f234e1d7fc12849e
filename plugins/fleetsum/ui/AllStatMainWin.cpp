/*
 * Runs the fleet statistics window, which shows one of two faces: a search face with the device
 * list and period pickers, or a result face with the result list and a strip of total cells.
 * Records handed over on a foreign thread wait in an inbox under a lock, and a posted message
 * makes the window's own thread take them into the device or result table. Searches, refreshes and
 * code changes go to the host as plug-in messages, and their answers come back later through that
 * inbox. A burst of results leads to one redraw, and timer 1 works out the totals half a second
 * after the last one.
 */
#include "AllStatMainWin.h"

#include <commctrl.h>
#include <stdio.h>
#include <string.h>

#include "DlgSvoistvo.h"
#include "HostCalls.h"
#include "ZorbHelpers.h"

namespace fleetsum {

namespace {

// The search bar's buttons are split in two because MakeBars puts the date pickers between them.
// The last field is true for the buttons whose checked state OnCommand reads, here and in the
// result bar.
const plugkit::ToolButton kSearchHead[] = {
    {CMD_REFRESH, "allstref.bmp", "Обновить", "Обновить", false},
    {CMD_SELECT_ALL, "allstsel.bmp", "Выделить всё", "Выделить всё", true},
};
const plugkit::ToolButton kSearchTail[] = {
    {CMD_SEARCH, "allstsrc.bmp", "Найти", "Найти", false},
    {CMD_SHOW_RESULT, "allstres.bmp", "Результат", "Показать список результатов поиска", false},
    {CMD_RECALC, "allstres.bmp", "Пересчёт", "Пересчёт общей статистики устройств", false},
};
const plugkit::ToolButton kResultButtons[] = {
    {127, "allstexl.bmp", "Excel", "Импортировать в Excel", false},
    {130, "allstacs.bmp", "Access", "Сохранить в mdb", false},
    {156, "allstdbf.bmp", "dBase", "Сохранить в dbf", false},
    {204, "allstdbf.bmp", "dBase2", "Сохранить в dbf (т.тех.)", false},
    {131, "allsttxt.bmp", "Текст", "Сохранить в txt ", false},
    {CMD_BACK, "allstbck.bmp", "Поиск", "Вернуться к поиску", false},
    {CMD_CLEAR, "allsters.bmp", "Очистить", "Очистить", false},
    {CMD_SUM, "allstsum.bmp", "Сумма", "Показать по дням или суммарно", true},
};

// Height in pixels of the strip for the totals. OnSize keeps it free under the result list and
// PlaceCells fills it.
const int kCellHeight = 16;

// The local time of a UTC stamp as a SYSTEMTIME.
SYSTEMTIME LocalSystemTime(const TimeFun& tf, PackedTime utc)
{
    // UtcToLocal changes its argument in place, so it works on a copy.
    PackedTime t = utc;
    tf.UtcToLocal(t);
    return tf.UnpackToSystemTime(t);
}

}  // namespace

AllStatMainWin::AllStatMainWin()
    : PlugMainWnd(0, "Общая статистика", "allstat.bmp"), sum(0), m_waitTick(0), m_devices(0), m_topRow(0),
      m_lastSelected(-1), m_listOnShow(0), m_barOnShow(0), m_options(0), m_position(POS_BOTTOM),
      m_redrawPending(false), m_inboxPosted(false)
{
    // Needed even before there is a window: without one, Queue takes the record at once, and that
    // path enters the lock in DrainInbox.
    InitializeCriticalSection(&m_inboxLock);
}

AllStatMainWin::~AllStatMainWin()
{
    // The window must go before the lock, since OnDestroy enters the lock to empty the inbox.
    // IsWindow covers a handle that has already been destroyed, for instance along with the
    // parent.
    if (m_hWnd && IsWindow(m_hWnd))
        DestroyWindow(m_hWnd);
    DeleteCriticalSection(&m_inboxLock);
}

HWND AllStatMainWin::Make(HINSTANCE instance, HWND parent, const char* folder)
{
    // A second call returns the existing window and ignores the new parent and folder.
    if (m_hWnd)
        return m_hWnd;
    // Both paths must be set before Create: OnCreate runs inside it and hands them to the lists
    // and the button bars.
    m_folder = folder ? folder : "";
    m_ini = m_folder + "\\allstat.ini";
    RECT r = {0, 0, 200, 200};
    if (!Create(instance, parent, WS_CHILD | WS_CLIPCHILDREN, r, 0, 0))
        return 0;
    return m_hWnd;
}

void AllStatMainWin::SetOptions(BYTE* options)
{
    // The pointer is kept, so the array must outlive its use here. Byte 0 is copied now as the
    // dock position, while byte 1 is read at each SelectDevice. Null leaves the position as it was
    // and turns SelectDevice off.
    m_options = options;
    if (options)
        m_position = options[0];
}

int AllStatMainWin::OnCreate(CREATESTRUCTA* cs)
{
    // Returning -1 from here makes the creation of the window fail, so Make returns 0 when a list,
    // cell, picker or bar can't be made.
    KWnd::OnCreate(cs);
    INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_LISTVIEW_CLASSES | ICC_BAR_CLASSES | ICC_DATE_CLASSES};
    InitCommonControlsEx(&icc);
    sum = 0;
    SetWindowTextA(m_hWnd, "Общая статистика");
    if (!devices.Create(cs->hInstance, m_hWnd, m_ini.c_str()) || !results.Create(cs->hInstance, m_hWnd, m_ini.c_str()))
        return -1;
    // The device table may still be null here; SetDeviceTable binds the list again later. The
    // result list gets the address of sum, so it sees a change of mode without a new Bind.
    devices.Bind(m_devices, &m_time);
    results.Bind(&table, &m_time, &sum);
    m_listOnShow = devices.m_hWnd;
    RECT none = {0, 0, 0, 0};
    // One cell for each result column, created hidden; PlaceCells shows those whose column is in
    // the list.
    for (KWndCtrl& c : cells)
        if (!c.Create(cs->hInstance, m_hWnd, WS_CHILD, none, "Edit"))
            return -1;
    if (!MakeBars(cs->hInstance))
        return -1;
    return 0;
}

HWND AllStatMainWin::MakePicker(HINSTANCE instance, unsigned id, DataTimeCtrl& wrapper)
{
    HWND h = CreateWindowExA(0, DATETIMEPICK_CLASSA, "", WS_CHILD | WS_VISIBLE | DTS_SHORTDATEFORMAT, 0, 0, 100,
                             plugkit::ToolBarMain::kHeight - 2, bar.m_hWnd, (HMENU)(INT_PTR)id, instance, 0);
    if (!h)
        return 0;
    SendMessageA(h, DTM_SETFORMATA, 0, (LPARAM) "dd-MMM-yy");
    // From here on the picker is no child of the bar and isn't hidden with it, so SwitchFaces has
    // to show and hide both pickers itself.
    SetParent(h, m_hWnd);  // its notifications come to the window
    wrapper.Attach(h);
    bar.AddWnd((int)id, h);
    return h;
}

bool AllStatMainWin::MakeBars(HINSTANCE instance)
{
    if (!bar.Make(instance, m_hWnd) || !resultBar.Make(instance, m_hWnd))
        return false;
    SetWindowLongPtrA(bar.m_hWnd, GWLP_ID, IDC_SEARCH_BAR);
    SetWindowLongPtrA(resultBar.m_hWnd, GWLP_ID, IDC_RESULT_BAR);
    bar.AddButtons(m_folder, kSearchHead);
    if (!MakePicker(instance, CMD_FROM, from) || !MakePicker(instance, CMD_TO, to))
        return false;
    bar.AddButtons(m_folder, kSearchTail);
    resultBar.AddButtons(m_folder, kResultButtons);
    // Matches m_listOnShow, which OnCreate has set to the device list. SwitchFaces toggles from
    // this state, so the two must agree at the start.
    ShowWindow(resultBar.m_hWnd, SW_HIDE);
    m_barOnShow = bar.m_hWnd;
    return true;
}

void AllStatMainWin::OnDestroy()
{
    KillTimer(m_hWnd, 1);
    for (KWndCtrl& c : cells)
        if (c.m_hWnd)
            DestroyWindow(c.m_hWnd);
    // Records still waiting are dropped. The flag is reset too, because the posted message is lost
    // with the window; left set, it would keep Queue from posting to a window made later.
    EnterCriticalSection(&m_inboxLock);
    m_inbox.clear();
    m_inboxPosted = false;
    LeaveCriticalSection(&m_inboxLock);
    KWnd::OnDestroy();
}

// --- the device list

void AllStatMainWin::SetDeviceTable(DeviceTable* t)
{
    // Null detaches the table. The scroll position is remembered first, so that the next table can
    // be shown at the same place.
    if (!t) {
        if (devices.m_hWnd)
            m_topRow = ListView_GetTopIndex(devices.m_hWnd);
        m_devices = 0;
        devices.Bind(0, &m_time);
        devices.ClearRows();
        return;
    }
    m_devices = t;
    devices.Bind(t, &m_time);
    KListView::FillScope fill(&devices);
    // Rows hold the entries' ids, not their indexes, so a row is turned back into an entry with
    // ById.
    devices.m_rows.clear();
    devices.Reserve(t->Count());
    for (unsigned long i = 0; i < t->Count(); ++i)
        devices.AddRow(t->At(i)->id);
    devices.Refresh();
    // EnsureVisible scrolls just far enough, so the last row of the wanted page is asked for. With
    // m_topRow 10 and 20 rows to a page, last is 29; a list standing at its top then scrolls until
    // row 10 is first. A shorter table is clamped to its last row.
    if (devices.m_hWnd && m_topRow > 0 && m_topRow < devices.RowCount()) {
        int last = ListView_GetCountPerPage(devices.m_hWnd) + m_topRow - 1;
        ListView_EnsureVisible(devices.m_hWnd, last < devices.RowCount() ? last : devices.RowCount() - 1, FALSE);
    }
}

void AllStatMainWin::UpdateDeviceRow(const InfoAllStat& entry, bool alwaysNew)
{
    // An entry just added to the table can't have a row yet, so the search is skipped. A known
    // entry without a row gets one as well.
    int row = alwaysNew ? -1 : devices.FindRow(entry.id);
    if (row < 0)
        row = devices.AddRow(entry.id);
    devices.Refresh(row);
}

void AllStatMainWin::SelectDevice(const char* name, INT32 number)
{
    if (!m_devices || !m_options || !devices.m_hWnd)
        return;
    // With option byte 1 at zero the new device replaces the selection, otherwise it joins it.
    // Index -1 addresses every row. The clearing comes before the lookup, so an unknown device
    // leaves nothing selected in the first case.
    if (!m_options[1])
        ListView_SetItemState(devices.m_hWnd, -1, 0, LVIS_SELECTED);
    InfoAllStat* e = m_devices->Find(number, name ? name : "");
    int row = e ? devices.FindRow(e->id) : -1;
    if (row < 0)
        return;
    ListView_SetItemState(devices.m_hWnd, row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    // Remembered so that OnSize can bring the row back into view after a resize.
    m_lastSelected = row;
    ListView_EnsureVisible(devices.m_hWnd, row, FALSE);
}

void AllStatMainWin::SelectAllDevices(bool on)
{
    if (!devices.m_hWnd)
        return;
    if (on)
        SetFocus(devices.m_hWnd);
    ListView_SetItemState(devices.m_hWnd, -1, on ? LVIS_SELECTED : 0, LVIS_SELECTED);
}

// --- arriving records

void AllStatMainWin::ReceiveDevice(DeviceTable* t, const InfoAllStat* rec)
{
    if (rec)
        Queue(t, true, rec, sizeof *rec);
}

void AllStatMainWin::ReceiveResult(DeviceTable* t, const AllStatResult* rec)
{
    if (rec)
        Queue(t, false, rec, sizeof *rec);
}

// The record is copied, so rec need only last for the call. The table is kept as a bare pointer
// and must stay valid until the inbox has been drained.
void AllStatMainWin::Queue(DeviceTable* t, bool device, const void* rec, size_t size)
{
    Arrival a;
    memset(&a, 0, sizeof a);
    a.table = t;
    a.device = device;
    memcpy(device ? (void*)&a.entry : (void*)&a.result, rec, size);
    Queue(a);
}

void AllStatMainWin::Queue(const Arrival& a)
{
    HWND w = m_hWnd;
    // On the window's own thread, or without a window, the record is taken at once instead of
    // being posted.
    if (!w || !IsWindow(w) || GetWindowThreadProcessId(w, 0) == GetCurrentThreadId()) {
        Arrival copy = a;
        DrainInbox();  // what came before goes first
        Take(copy);
        return;
    }
    EnterCriticalSection(&m_inboxLock);
    m_inbox.push_back(a);
    // Only the arrival that finds the flag clear posts a message; later ones ride on it. If 300
    // records come before the window gets to run, one WM_FS_INBOX takes them together.
    bool post = !m_inboxPosted;
    m_inboxPosted = true;
    LeaveCriticalSection(&m_inboxLock);
    // When the post fails the record stays in the inbox, and the cleared flag lets the next
    // arrival try again.
    if (post && !PostMessageA(w, WM_FS_INBOX, 0, 0)) {
        EnterCriticalSection(&m_inboxLock);
        m_inboxPosted = false;
        LeaveCriticalSection(&m_inboxLock);
    }
}

void AllStatMainWin::DrainInbox()
{
    std::vector<Arrival> batch;
    EnterCriticalSection(&m_inboxLock);
    // The swap keeps the lock short: Take runs without it, so the delivering thread doesn't wait
    // for list updates. The flag is cleared in the same section, so a record pushed right after
    // the swap gets a message of its own.
    batch.swap(m_inbox);
    m_inboxPosted = false;
    LeaveCriticalSection(&m_inboxLock);
    for (Arrival& a : batch)
        Take(a);
}

void AllStatMainWin::Take(Arrival& a)
{
    // A device record is useless without its table, whereas a result is still listed without one
    // and merely misses FillResult.
    if (a.device) {
        if (!a.table)
            return;
        bool added = false;
        InfoAllStat* stored = a.table->Arrive(a.entry, &added);
        // The list is touched only if the record belongs to the table on show; another table is
        // updated silently.
        if (stored && a.table == m_devices && m_hWnd)
            UpdateDeviceRow(*stored, added);
        return;
    }
    if (a.table)
        a.table->FillResult(a.result);
    AddResult(&a.result);
}

void AllStatMainWin::AddResult(const AllStatResult* rec)
{
    // A null record is the request to empty the results, which CMD_CLEAR uses. ReceiveResult drops
    // null, so it can't come in by that way.
    if (!rec) {
        Clear();
        return;
    }
    // The first result turns the window to the result face. The test is needed because SwitchFaces
    // toggles and would turn back at the second record.
    if (m_hWnd && m_listOnShow != results.m_hWnd)
        SwitchFaces();
    AddOutcome o = table.Add(*rec, sum != 0);
    // The row's data is the index in the result table, unlike the ids in the device list. A record
    // that needs no new row, such as one replacing its twin, shows up through the redraw alone.
    if (o.addRow)
        results.AddRow((LPARAM)o.row);
    // The rows are redrawn and the totals' timer restarted once the burst is taken: the
    // window's message comes after every record that waited with it.
    ScheduleRedraw();
}

void AllStatMainWin::ScheduleRedraw()
{
    if (!m_hWnd || m_redrawPending)
        return;
    // If the message can't be posted, its work is done here at once. Setting timer 1 again
    // restarts its 500 ms, so the totals wait until the records pause.
    m_redrawPending = PostMessageA(m_hWnd, WM_FS_REDRAW, 0, 0) != 0;
    if (!m_redrawPending) {
        results.Refresh();
        SetTimer(m_hWnd, 1, 500, 0);
    }
}

void AllStatMainWin::Clear()
{
    table.Clear();
    // UpdateTotals returns early on an empty table and may leave the old texts standing, so they
    // are wiped here.
    EmptyCells();
    results.ClearRows();
}

// --- requests

void AllStatMainWin::Refresh()
{
    if (!m_devices)
        return;
    // At gives out single entries, but the request is built from one contiguous array, hence the
    // copy.
    std::vector<InfoAllStat> all;
    all.reserve(m_devices->Count());
    for (unsigned long i = 0; i < m_devices->Count(); ++i)
        all.push_back(*m_devices->At(i));
    MakeMasCmd m;
    if (!DeviceRequest(m, all.empty() ? 0 : &all[0], (unsigned long)all.size()))
        return;
    // The message points into m, so the bytes are valid only until this method returns.
    PluginMsg msg = MakePluginMsg(PM_SENDMASCMD, (UINT_PTR)m.GetData(), m.GetLength());
    msg.flags = BLOCK_DEVICES;
    ::SendPluginsMessage(msg);
}

void AllStatMainWin::Search()
{
    if (!m_devices)
        return;
    int row = devices.GetFirstSelect();
    if (row < 0) {
        MessageBoxA(m_hWnd, "Выделите объекты в списке", "Ошибка", MB_ICONERROR);
        return;
    }
    std::vector<const InfoAllStat*> chosen;
    // A selected row whose id is no longer in the table is passed over.
    for (; row >= 0; row = devices.GetNextSelect())
        if (const InfoAllStat* e = m_devices->ById((INT32)devices.RowData(row)))
            chosen.push_back(e);
    SYSTEMTIME a, b;
    memset(&a, 0, sizeof a);
    memset(&b, 0, sizeof b);
    DateTime_GetSystemtime(from.m_hWnd, &a);
    DateTime_GetSystemtime(to.m_hWnd, &b);
    MakeMasCmd m;
    if (!PeriodRequest(m, &m_time.zone, a, b, chosen.empty() ? 0 : &chosen[0], (unsigned long)chosen.size()))
        return;
    // Makes room ahead for about one row per day, counting 32 days to a month: a span of 1 year, 2
    // months and 5 days gives (12 + 2) * 32 + 5 = 453. A negative month or day count would turn
    // into a huge size_t, so nothing is reserved then. The request goes out either way.
    DateOffset span = TimeFun::DiffSystemTime(b, a);
    if (span.months >= 0 && span.days >= 0)
        results.Reserve(results.m_rows.size() + (size_t)(span.years * 12 + span.months) * 32 + (size_t)span.days);
    PluginMsg msg = MakePluginMsg(PM_SENDMASCMD, (UINT_PTR)m.GetData(), m.GetLength());
    msg.flags = BLOCK_PERIOD;
    ::SendPluginsMessage(msg);
}

bool AllStatMainWin::SendCodeChange(const InfoAllStat& stored, const InfoAllStat& changed)
{
    // Only the code and the day start can be sent, so a difference in another field counts as no
    // change.
    if (stored.code == changed.code && stored.dayStart == changed.dayStart)
        return false;
    MakeMasCmd m;
    if (!CodeRequest(m, changed.code, changed.dayStart))
        return false;
    PluginMsg msg = MakePluginMsg(PM_SENDCMDWAIT, (UINT_PTR)m.GetData(), m.GetLength());
    CopyText(msg.name, sizeof msg.name, stored.name);
    msg.number = (UINT32)stored.number;
    msg.flags = BLOCK_CODE;
    ::SendPluginsMessage(msg);
    // True means the request was handed to the host. The stored entry isn't changed here; the row
    // follows when the server's fresh entry arrives.
    return true;
}

void AllStatMainWin::Properties()
{
    // With several devices selected, the dialog opens for the first.
    int row = devices.GetFirstSelect();
    InfoAllStat* e = m_devices && row >= 0 ? m_devices->ById((INT32)devices.RowData(row)) : 0;
    if (!e)
        return;
    DlgSvoistvo dlg(*e);
    if (dlg.DoModal(m_hInst, m_hWnd, DlgSvoistvo::kId) == IDOK)
        SendCodeChange(*e, dlg.entry);
}

// --- faces, sum mode, totals

void AllStatMainWin::SwitchFaces()
{
    // This toggles rather than sets, so a caller that wants a certain face must look at
    // m_listOnShow first.
    bool toResult = m_listOnShow == devices.m_hWnd;
    ShowWindow(results.m_hWnd, toResult ? SW_SHOW : SW_HIDE);
    ShowWindow(resultBar.m_hWnd, toResult ? SW_SHOW : SW_HIDE);
    for (KWndCtrl& c : cells)
        ShowWindow(c.m_hWnd, toResult ? SW_SHOW : SW_HIDE);
    ShowWindow(devices.m_hWnd, toResult ? SW_HIDE : SW_SHOW);
    for (HWND h : {bar.m_hWnd, from.m_hWnd, to.m_hWnd})
        ShowWindow(h, toResult ? SW_HIDE : SW_SHOW);
    m_listOnShow = toResult ? results.m_hWnd : devices.m_hWnd;
    m_barOnShow = toResult ? resultBar.m_hWnd : bar.m_hWnd;
    // The bar on show has changed, so the layout is run again with the unchanged client size.
    RECT r;
    GetClientRect(m_hWnd, &r);
    SIZE s = {r.right, r.bottom};
    OnSize(SIZE_RESTORED, s);
}

void AllStatMainWin::Relist()
{
    std::vector<unsigned long> rows;
    // The table decides which rows the mode needs, as indexes into itself: one per record by day,
    // one per device in sum mode.
    table.Relist(sum != 0, rows);
    KListView::FillScope fill(&results);
    results.m_rows.assign(rows.begin(), rows.end());
    results.Refresh();
}

void AllStatMainWin::SetSumMode(bool on)
{
    // Must be set before Relist, which reads it.
    sum = on ? 1 : 0;
    Relist();
    if (m_hWnd) {
        RedrawWindow(results.m_hWnd, 0, 0, RDW_FRAME | RDW_INVALIDATE | RDW_ALLCHILDREN);
        SetTimer(m_hWnd, 1, 500, 0);
    }
}

void AllStatMainWin::EmptyCells()
{
    for (KWndCtrl& c : cells)
        if (c.m_hWnd)
            SetWindowTextA(c.m_hWnd, "");
}

void AllStatMainWin::UpdateTotals()
{
    // A window timer repeats until it is killed, so this makes the recalculation happen once per
    // restart.
    if (m_hWnd)
        KillTimer(m_hWnd, 1);
    // A column for which TotalCellText returns false keeps its text, so in sum mode the cells are
    // wiped before they are filled.
    bool sumDown = resultBar.IsChecked(CMD_SUM) != 0;
    if (sumDown)
        EmptyCells();
    AllStatResult t;
    unsigned days = 0;
    if (table.Count() == 0)
        return;
    // By day the totals stand for a single device. Two devices with 27:00:00 hours each leave the
    // cells empty here, while sum mode shows 54:00:00.
    if (!sumDown && table.DeviceCount() > 1) {
        EmptyCells();
        return;
    }
    if (!table.Totals(sumDown, &t, &days))
        return;
    for (int c = 0; c < RESULT_COLUMNS; ++c) {
        char text[300];
        if (TotalCellText(c, t, days, sumDown, text, sizeof text) && cells[c].m_hWnd)
            SetWindowTextA(cells[c].m_hWnd, text);
    }
}

// --- the wait window

void AllStatMainWin::EnableAll(bool on)
{
    for (HWND h : {devices.m_hWnd, results.m_hWnd, bar.m_hWnd, resultBar.m_hWnd})
        if (h)
            EnableWindow(h, on);
}

void AllStatMainWin::ShowWait()
{
    if (wait.m_hWnd)
        return;
    if (!wait.Show(m_hInst, m_hWnd, "Загрузка...", MsgWnd::kChild))
        return;
    EnableAll(false);
    wait.SetText("\nОжидание");
    // The start time from which OnProgressShown counts its two seconds.
    m_waitTick = GetTickCount();
    wait.SetProgress(0);
    // This timer belongs to the wait window, not to the totals' timer 1 of the main window. It
    // runs until the first progress arrives.
    SetTimer(wait.m_hWnd, 1, 100, 0);
}

// May run on the download's thread, so it touches no control and only posts to the window.
void AllStatMainWin::ReceiveProgress(const PluginProgress* p)
{
    HWND w = m_hWnd;
    if (!p || !w || !IsWindow(w) || !IsWindowVisible(w) || (p->kind != 16 && p->kind != 61))
        return;
    UINT32 total = (UINT32)p->total, done = (UINT32)p->done;
    // Small downloads are not reported, and a total of zero never reaches the division below.
    if (total < 100)
        return;
    // The product needs 64 bits: 50,000,000 of 100,000,000 gives 5,000,000,000, more than 32 bits
    // hold, and then 50 percent.
    unsigned long long percent = (unsigned long long)done * 100ULL / total;
    PostMessageA(w, WM_FS_PROGRESS, (WPARAM)percent, (LPARAM)p->kind);
    // Posted after the progress, so 100 percent is handled before the window closes. Kind 16
    // reaching its total leaves the wait window open.
    if (done == total && p->kind == 61)
        PostMessageA(w, WM_COMMAND, MAKEWPARAM(CMD_CLOSE_WAIT, 2), 0);
}

void AllStatMainWin::OnProgressShown(int percent, int kind)
{
    if (!wait.m_hWnd)
        return;
    // The unsigned difference stays right when the tick count wraps around to zero.
    if (GetTickCount() - m_waitTick > 2000)
        ShowWindow(wait.m_hWnd, SW_SHOW);
    wait.SetText(kind == 16 ? "\nИсходные данные" : "\nКоррекция");
    KillTimer(wait.m_hWnd, 1);
    wait.SetProgress((float)percent);
}

void AllStatMainWin::OnActivateResult(int item)
{
    // A sum row covers several days and has no single period to load a track for.
    if (sum) {
        MessageBoxA(m_hWnd, "Маршрут загружать только по дням.", "Внимание!", MB_ICONWARNING);
        return;
    }
    unsigned long index = (unsigned long)results.RowData(item);
    if (item < 0 || index >= table.Count())
        return;
    const AllStatResult* rec = table.At(index);
    // The record's stamps are UTC, while the request carries its period in local time.
    SYSTEMTIME period[2] = {LocalSystemTime(m_time, rec->start), LocalSystemTime(m_time, rec->end)};
    PluginMsg msg = MakePluginMsg(PM_GETDEVRECORD, (UINT_PTR)period, sizeof period);
    msg.len = 0;
    CopyText(msg.name, sizeof msg.name, rec->name);
    msg.number = (UINT32)rec->number;
    ::SendPluginsMessage(msg);
    ShowWait();
}

// --- messages

void AllStatMainWin::OnCommand(unsigned short code, unsigned short id, HWND control)
{
    if (id > CMD_CLOSE_WAIT)
        return;
    switch (id) {
    case CMD_CLOSE_WAIT:
        // Done even when no wait window is up, so this command always gives the lists and bars
        // back.
        EnableAll(true);
        if (wait.m_hWnd)
            DestroyWindow(wait.m_hWnd);
        m_waitTick = 0;
        break;
    case CMD_REFRESH: Refresh(); break;
    case CMD_SELECT_ALL: SelectAllDevices(bar.IsChecked(CMD_SELECT_ALL) != 0); break;
    case CMD_SEARCH: Search(); break;
    case CMD_SHOW_RESULT:
    case CMD_BACK: SwitchFaces(); break;
    case CMD_CLEAR:
        // Empties the table, list and cells. The button sits on the result bar, so the toggle
        // after it leads back to the search face.
        AddResult(0);
        SwitchFaces();
        break;
    case CMD_PROPERTIES: Properties(); break;
    case CMD_SUM: SetSumMode(resultBar.IsChecked(CMD_SUM) != 0); break;
    default: KWnd::OnCommand(code, id, control); break;
    }
}

LRESULT AllStatMainWin::OnNotify(int id, NMHDR* h)
{
    if (!h)
        return 0;
    LRESULT answer = 0;
    // Each list first gets the chance to answer the notification itself; what neither answers is
    // handled below.
    if (devices.AnswerNotify(h, &answer) || results.AnswerNotify(h, &answer))
        return answer;
    bool list = h->hwndFrom == devices.m_hWnd || h->hwndFrom == results.m_hWnd;
    if (list && h->code == LVN_COLUMNCLICK) {
        StatListBase& l = h->hwndFrom == devices.m_hWnd ? (StatListBase&)devices : (StatListBase&)results;
        l.SetSort(((NMLISTVIEW*)h)->iSubItem);
        return 0;
    }
    if (h->hwndFrom == results.m_hWnd && h->code == LVN_ITEMACTIVATE) {
        OnActivateResult(((NMITEMACTIVATE*)h)->iItem);
        return 0;
    }
    return KWnd::OnNotify(id, h);
}

// Lines up the total cells with the result list's columns, from left to right in list order.
void AllStatMainWin::PlaceCells(int w, int h)
{
    // The first row's left edge already includes the horizontal scroll. An empty list has no row
    // to measure, so the scroll position is used: scrolled by 40, the cells start at -40.
    int x = 0;
    RECT first;
    if (results.RowCount() > 0 && ListView_GetItemRect(results.m_hWnd, 0, &first, LVIR_BOUNDS))
        x = first.left;
    else
        x = -GetScrollPos(results.m_hWnd, SB_HORZ);
    std::vector<bool> placed(RESULT_COLUMNS, false);
    int n = results.GetCountColumn();
    for (int c = 0; c < n; ++c) {
        // The list's column c need not be result column c, so the cell is looked up. Cells whose
        // column isn't in the list stay unplaced and are hidden at the end.
        unsigned long d = results.FindNumberKStList(c);
        if (d >= RESULT_COLUMNS || !cells[d].m_hWnd)
            continue;
        int width = ListView_GetColumnWidth(results.m_hWnd, c);
        // The last cell is stretched to the window's edge: with w 900, x 700 and a column of 80,
        // it becomes 200 wide.
        if (c == n - 1 && x + width < w)
            width = w - x;
        MoveWindow(cells[d].m_hWnd, x, h - kCellHeight, width, kCellHeight, TRUE);
        placed[d] = true;
        x += width;
    }
    bool shown = m_listOnShow == results.m_hWnd;
    for (int d = 0; d < RESULT_COLUMNS; ++d)
        if (cells[d].m_hWnd)
            ShowWindow(cells[d].m_hWnd, shown && placed[d] ? SW_SHOWNA : SW_HIDE);
}

void AllStatMainWin::OnSize(int type, SIZE size)
{
    KWnd::OnSize(type, size);
    int w = size.cx, h = size.cy;
    int y0 = 0;
    // Place returns where the lists begin. In a window 400 high with a bar of 30, the result list
    // gets 400 - 30 - 16 = 354 and the cells start at 384; the device list takes the full 370.
    if (m_barOnShow == bar.m_hWnd)
        y0 = bar.Place(w);
    else if (m_barOnShow == resultBar.m_hWnd)
        y0 = resultBar.Place(w);
    if (results.m_hWnd)
        MoveWindow(results.m_hWnd, 0, y0, w, h - y0 - kCellHeight, TRUE);
    if (devices.m_hWnd)
        MoveWindow(devices.m_hWnd, 0, y0, w, h - y0, TRUE);
    PlaceCells(w, h);
    if (m_lastSelected >= 0 && m_lastSelected < devices.RowCount())
        ListView_EnsureVisible(devices.m_hWnd, m_lastSelected, FALSE);
}

void AllStatMainWin::OnTimer(UINT_PTR id, void*)
{
    if (id == 1)
        UpdateTotals();
}

LRESULT AllStatMainWin::WndProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_FS_PROGRESS: OnProgressShown((int)wParam, (int)lParam); return 0;
    case WM_FS_INBOX: DrainInbox(); return 0;
    case WM_FS_REDRAW:
        // Cleared before the refresh, so that a record added later posts a new redraw.
        m_redrawPending = false;
        results.Refresh();
        SetTimer(m_hWnd, 1, 500, 0);
        return 0;
    case KWM_GETDOCKPLACE: return m_position;
    default: return PlugMainWnd::WndProc(message, wParam, lParam);
    }
}

}  // namespace fleetsum
