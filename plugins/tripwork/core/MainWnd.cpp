/*
 * Shows the task templates held by the link and the trips found by the analysis as two views under
 * one tool bar, and carries out the bar's commands. A trip arrives as a window message, ShowTrip
 * makes the trips dialog if needed, MatchTrip writes a template name into the record, and AddHod
 * appends it to the list of its track. The dialog ties each track pointer to one list and one tab,
 * whose lParam is the list pointer. SetFolder has to run before the window is created, because the
 * bar images and the ini path for the column layouts come from it.
 */
#include "MainWnd.h"

#include <commctrl.h>
#include <stdio.h>
#include <string.h>

#include <new>

#include "AllDevices.h"
#include "HostCalls.h"
#include "ZorbHelpers.h"
#include "advmarshrut.h"
#include "packedtime.h"

const char kNoTaskChosen[] = "Нет выбранного задания";
const char kCannotDelete[] = "Невозможно удалить задание.";

namespace {

// The titles double as column keys: SetItemText and GetItemText are called with these same
// strings, so a cell is addressed by title and not by index. Both tables need exactly five
// entries, the number the list constructor reads.
const char* const kTaskTitles[5] = {"Название", "Погрузка", "Разгрузка", "Начало смены", "Конец смены"};
const char* const kTripTitles[5] = {"Название", "Погрузка", "Разгрузка", "Время погрузки", "Время разгрузки"};
const int kBarHeight = plugkit::ToolBarMain::kHeight;

const plugkit::ToolButton kTaskButtons[] = {
    {IDT_ADD, "crhod.bmp", "Добавить", "Добавить новый шаблон задания ", false},
    {IDT_DELETE, "dlhod.bmp", "Удалить", "Удалить шаблон задания из базы", false},
    {IDT_ASSIGN, nullptr, "Назначить", "Назначить задание", false},
};
const plugkit::ToolButton kTripsButtons[] = {{IDT_TASKS, "crhod.bmp", "Задания", "", false}};

// Milliseconds and the day of the week are dropped, so shift limits compare with trip times at a
// resolution of one second.
PackedTime PackShift(const SYSTEMTIME& t)
{
    return TimeFun::PackTime(t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond);
}

// A year of zero marks a shift time that is not set and gives an empty cell instead of a formatted
// zero date.
void ShiftText(char* out, size_t size, const SYSTEMTIME& t)
{
    out[0] = 0;
    if (!t.wYear)
        return;
    TimeFun f;
    char text[TIMETEXT_SIZE + 8] = "";
    f.TimeToTextMon(text, PackShift(t), FALSE);
    CopyText(out, size, text);
}

// The new row goes after the last one: with 3 rows it is inserted at index 3. data becomes the
// row's parameter, which DeleteSelected tests to decide whether the link must be asked. Callers
// treat a negative result as a row that was not added.
int AppendRow(KListView& list, const char* first, const char* column, LPARAM data)
{
    return list.InsertItem(list.GetCountItems(), (char*)first, (char*)column, data);
}

}  // namespace

bool MatchTrip(const std::vector<TaskRecord>& tasks, TripRecord* trip, const TIME_ZONE_INFORMATION& zone)
{
    if (!trip)
        return false;
    TimeFun f;
    f.zone = zone;
    // The conversion works on copies, so the trip keeps its own times as they came.
    PackedTime load = trip->loadTime, unload = trip->unloadTime;
    f.UtcToLocal(load);
    f.UtcToLocal(unload);
    for (const TaskRecord& t : tasks) {
        PackedTime b = PackShift(t.shiftStart), c = PackShift(t.shiftEnd);
        // The limits themselves do not count. For a shift from 08:00:00 to 16:00:00, loading at
        // 08:00:00 fails, while loading at 08:00:01 and unloading at 15:59:59 pass. Each time is
        // tested against the shift on its own; their order relative to each other is not tested.
        if (!(b < load && load < c && b < unload && unload < c))
            continue;
        // The comparison is bounded by the template's field size, so it stays inside the field
        // even if the text fills it. The whole unloading text must equal point B; a text that
        // merely begins with point B does not match.
        if (strncmp(trip->loadPlace, t.pointA, sizeof t.pointA) != 0 ||
            strncmp(trip->unloadPlaces, t.pointB, sizeof t.pointB) != 0)
            continue;
        CopyText(trip->taskName, sizeof trip->taskName, t.name);
        return true;
    }
    return false;
}

// ---- lists -----------------------------------------------------------------------------------

ListZadanie::ListZadanie() : ListZadanie(kTaskTitles, "ListZ") {}

// The titles are copied into the columns, but the section name is kept as a pointer and must live
// as long as the list. String literals meet that. Separate sections keep the layouts of the two
// kinds of list apart in one ini file.
ListZadanie::ListZadanie(const char* const* titles, const char* section) : m_section(section)
{
    memset(m_columns, 0, sizeof m_columns);
    for (int i = 0; i < 5; ++i) {
        m_columns[i].number = i;
        m_columns[i].column = -1;
        CopyText(m_columns[i].text, sizeof m_columns[i].text, titles[i]);
    }
}

bool ListZadanie::Make(HINSTANCE instance, HWND parent, RECT rect, const char* ini)
{
    unsigned long style = WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_SHOWSELALWAYS;
    if (!Create(instance, parent, style, rect, WC_LISTVIEWA))
        return false;
    SendMessageA(m_hWnd, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
    Init((char*)ini, (char*)m_section, m_columns, 5);
    // Without a kept layout the columns get room for their texts (the list may be made small).
    char kept[16] = "";
    GetPrivateProfileStringA(m_section, "siz", "", kept, sizeof kept, ini);
    static const int kWidths[5] = {110, 160, 200, 130, 200};
    for (int i = 0; !kept[0] && i < 5; ++i)
        SendMessageA(m_hWnd, LVM_SETCOLUMNWIDTH, i, kWidths[i]);
    return true;
}

ListHodki::ListHodki() : ListZadanie(kTripTitles, "ListH") {}

// ---- DlgMain ---------------------------------------------------------------------------------

DlgMain::~DlgMain()
{
    for (Entry& e : m_entries)
        delete e.list;
}

ListHodki* DlgMain::ListOf(AdvMarshrut* track)
{
    for (Entry& e : m_entries)
        if (e.track == track)
            return e.list;
    return 0;
}

// The list is a child of the tab control, so the position is in the control's own client
// coordinates, below the row of tabs. With a tab 20 high in a client area of 400 by 300, the list
// gets x 2, y 23, width 396 and height 275. Without a tab the item rectangle stays zero.
void DlgMain::Place(ListHodki* list)
{
    HWND tabs = GetDlgItem(m_hWnd, IDC_TRIPS_TABS);
    if (!tabs || !list || !list->m_hWnd)
        return;
    RECT r;
    GetClientRect(tabs, &r);
    RECT item = {0, 0, 0, 0};
    TabCtrl_GetItemRect(tabs, 0, &item);
    int tab = item.bottom - item.top;
    MoveWindow(list->m_hWnd, r.left + 2, r.top + tab + 3, r.right - r.left - 4, r.bottom - r.top - tab - 5, TRUE);
}

// The first trip of a track creates its list and tab; later ones just add a row. The record's
// texts are handed to the list here, so taskName must already be filled in.
void DlgMain::AddHod(const TripRecord& r)
{
    if (!r.track || !m_hWnd)
        return;
    HWND tabs = GetDlgItem(m_hWnd, IDC_TRIPS_TABS);
    ListHodki* list = ListOf(r.track);
    if (!list) {
        list = new (std::nothrow) ListHodki;
        if (!list)
            return;
        RECT rect = {0, 0, 10, 10};
        // A list whose window could not be made is freed before it enters m_entries, so entries
        // start out with a working window.
        if (!list->Make((HINSTANCE)GetWindowLongPtrA(m_hWnd, GWLP_HINSTANCE), tabs, rect, m_ini.c_str())) {
            delete list;
            return;
        }
        m_entries.push_back({list, r.track});
        char caption[96];
        // The device name is cut to 24 characters and the number padded to six digits: number 42
        // ends the caption with "_000042".
        snprintf(caption, sizeof caption, "%.24s_%06lu", r.track->deviceName, (unsigned long)r.track->deviceNumber);
        TCITEMA item = {};
        item.mask = TCIF_TEXT | TCIF_PARAM;
        item.pszText = caption;
        item.lParam = (LPARAM)list;
        int at = (int)SendMessageA(tabs, TCM_INSERTITEMA, (WPARAM)TabCtrl_GetItemCount(tabs), (LPARAM)&item);
        // Setting the selection from code sends no TCN_SELCHANGING or TCN_SELCHANGE, so the swap
        // that OnNotify does for a click is done by hand. The old list has to be hidden while its
        // tab is still the selected one.
        ShowSelected(false);
        TabCtrl_SetCurSel(tabs, at);
        Place(list);
        ShowSelected(true);
    }
    int row = AppendRow(*list, r.taskName, kTripTitles[0], 1);
    if (row < 0)
        return;
    list->SetItemText(row, (char*)kTripTitles[1], (char*)r.loadPlace);
    list->SetItemText(row, (char*)kTripTitles[2], (char*)r.unloadPlaces);
    list->SetItemText(row, (char*)kTripTitles[3], (char*)r.loadTimeText);
    list->SetItemText(row, (char*)kTripTitles[4], (char*)r.unloadTimeTexts);
}

// Removes the tab, the list window, the list object and the entry, in that order. The tab is found
// by the list pointer in its lParam, so this must happen while that pointer still identifies the
// entry. An unknown track changes nothing.
void DlgMain::DeleteRoute(AdvMarshrut* track)
{
    HWND tabs = m_hWnd ? GetDlgItem(m_hWnd, IDC_TRIPS_TABS) : 0;
    for (size_t i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i].track != track)
            continue;
        ListHodki* list = m_entries[i].list;
        if (tabs)
            for (int t = TabCtrl_GetItemCount(tabs) - 1; t >= 0; --t) {
                // Counting down keeps the indexes still to be visited valid after a tab is
                // deleted.
                TCITEMA item = {};
                item.mask = TCIF_PARAM;
                if (SendMessageA(tabs, TCM_GETITEMA, t, (LPARAM)&item) && item.lParam == (LPARAM)list)
                    TabCtrl_DeleteItem(tabs, t);
            }
        if (list->m_hWnd)
            DestroyWindow(list->m_hWnd);
        delete list;
        m_entries.erase(m_entries.begin() + (long)i);
        // The removed tab may have been the selected one, so the first remaining tab is selected
        // and its list shown.
        if (tabs && TabCtrl_GetItemCount(tabs) > 0) {
            TabCtrl_SetCurSel(tabs, 0);
            ShowSelected(true);
        }
        // The erase has shifted the vector, and a track has a single entry, so the search ends
        // here.
        return;
    }
}

// Empties the rows but keeps the tab and the list, so a repeated analysis fills the same tab
// again.
void DlgMain::ClearRoute(AdvMarshrut* track)
{
    ListHodki* list = ListOf(track);
    if (list && list->m_hWnd) {
        KListView::FillScope fill(list);
        SendMessageA(list->m_hWnd, LVM_DELETEALLITEMS, 0, 0);
    }
}

// Acts on the list of the tab selected at the time of the call, so callers hide before the
// selection moves and show after it. The lParam is just compared with the known list pointers and
// not dereferenced, so a tab without an entry is ignored.
void DlgMain::ShowSelected(bool show)
{
    HWND tabs = GetDlgItem(m_hWnd, IDC_TRIPS_TABS);
    int at = tabs ? TabCtrl_GetCurSel(tabs) : -1;
    if (at < 0)
        return;
    TCITEMA item = {};
    item.mask = TCIF_PARAM;
    if (!SendMessageA(tabs, TCM_GETITEMA, at, (LPARAM)&item))
        return;
    for (Entry& e : m_entries)
        if ((LPARAM)e.list == item.lParam && e.list->m_hWnd)
            ShowWindow(e.list->m_hWnd, show ? SW_SHOW : SW_HIDE);
}

void DlgMain::OnSize(int type, SIZE size)
{
    KDialog::OnSize(type, size);
    HWND tabs = GetDlgItem(m_hWnd, IDC_TRIPS_TABS);
    if (tabs)
        MoveWindow(tabs, 0, 0, size.cx, size.cy, TRUE);
    for (Entry& e : m_entries)
        Place(e.list);
}

LRESULT DlgMain::OnNotify(int id, NMHDR* header)
{
    if (header && header->idFrom == IDC_TRIPS_TABS) {
        // The old tab is still selected during this notification, and the new one is by the time
        // of TCN_SELCHANGE. Returning 0 allows the change.
        if (header->code == TCN_SELCHANGING) {
            ShowSelected(false);
            return 0;
        }
        if (header->code == TCN_SELCHANGE) {
            ShowSelected(true);
            return 0;
        }
    }
    return KDialog::OnNotify(id, header);
}

void DlgMain::OnDestroy()
{
    for (Entry& e : m_entries)
        delete e.list;
    // Emptying the vector keeps the destructor from deleting the same lists again, and lets a
    // dialog created later start without entries.
    m_entries.clear();
    KDialog::OnDestroy();
}

// ---- MainWnd -------------------------------------------------------------------------

MainWnd::MainWnd() : PlugMainWnd(4861, "Задания", "task.bmp"), m_module(0), m_tripsShown(false)
{
    memset(&zone, 0, sizeof zone);
}

MainWnd::~MainWnd()
{
    // The change callback is detached before the analysis and the link are shut down. The window
    // is destroyed last, while the members its handlers use still exist.
    link.SetTasksChanged(0, 0);
    analysis.Free();
    link.Close();
    if (m_hWnd && IsWindow(m_hWnd))
        DestroyWindow(m_hWnd);
}

// A null folder is taken as an empty string. The ini path goes to the trips dialog here because
// its lists are made later, on the first trip of each track.
void MainWnd::SetFolder(HMODULE module, const char* folder)
{
    m_module = module;
    m_folder = folder ? folder : "";
    m_ini = m_folder + "\\kctrl.ini";
    trips.SetIni(m_ini);
    analysis.SetModule(module);
}

int MainWnd::OnCreate(CREATESTRUCTA* cs)
{
    INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_LISTVIEW_CLASSES | ICC_BAR_CLASSES | ICC_TAB_CLASSES | ICC_DATE_CLASSES};
    InitCommonControlsEx(&icc);
    // A missing tool bar is tolerated, since SetButtons checks for it, but without the task list
    // the result is -1, which makes window creation fail.
    if (bar.Make(cs->hInstance, m_hWnd))
        SetButtons(false);
    RECT rect = {0, kBarHeight, cs->cx, cs->cy};
    if (!tasks.Make(cs->hInstance, m_hWnd, rect, m_ini.c_str()))
        return -1;
    // The list was created without a control id, so it is given one afterwards.
    SetWindowLongPtrA(tasks.m_hWnd, GWLP_ID, IDT_TASKLIST);
    analysis.SetWindow(m_hWnd);
    RefillTasks();
    return 0;
}

void MainWnd::OnDestroy()
{
    // The analysis loses its target window before it is freed, and the trips dialog goes after
    // that.
    analysis.SetWindow(0);
    analysis.Free();
    if (trips.m_hWnd)
        DestroyWindow(trips.m_hWnd);
    KWnd::OnDestroy();
}

void MainWnd::SetButtons(bool tripsView)
{
    if (!bar.m_hWnd)
        return;
    bar.RemoveButtons();
    if (tripsView)
        bar.AddButtons(m_folder, kTripsButtons);
    else
        bar.AddButtons(m_folder, kTaskButtons);
}

// Runs the resize code with the current client size, for changes that bring no size message, such
// as a switch of view or a newly made trips dialog.
void MainWnd::Layout()
{
    RECT r;
    GetClientRect(m_hWnd, &r);
    SIZE size = {r.right, r.bottom};
    OnSize(SIZE_RESTORED, size);
}

void MainWnd::OnSize(int type, SIZE size)
{
    KWnd::OnSize(type, size);
    int top = bar.Place(size.cx);
    // A window lower than the bar gives height 0 instead of a negative one: 20 high with a bar of
    // 30 gives 0. Both views are moved, the hidden one too, so either has the right size when
    // shown.
    int height = size.cy > top ? size.cy - top : 0;
    if (tasks.m_hWnd)
        MoveWindow(tasks.m_hWnd, 0, top, size.cx, height, TRUE);
    if (trips.m_hWnd)
        MoveWindow(trips.m_hWnd, 0, top, size.cx, height, TRUE);
}

// Either view window may be missing, as the trips dialog does not exist until a trip has arrived.
// The flag and the buttons change regardless.
void MainWnd::ShowTripsView(bool show)
{
    m_tripsShown = show;
    SetButtons(show);
    if (trips.m_hWnd)
        ShowWindow(trips.m_hWnd, show ? SW_SHOW : SW_HIDE);
    if (tasks.m_hWnd)
        ShowWindow(tasks.m_hWnd, show ? SW_HIDE : SW_SHOW);
    Layout();
}

// Rebuilds the rows from the link's current tasks, which also drops the selection. A row that
// cannot be added is skipped and the rest still go in.
void MainWnd::RefillTasks()
{
    if (!tasks.m_hWnd)
        return;
    std::vector<TaskRecord> list = link.Tasks();
    KListView::FillScope fill(&tasks);
    SendMessageA(tasks.m_hWnd, LVM_DELETEALLITEMS, 0, 0);
    for (const TaskRecord& t : list) {
        int row = AppendRow(tasks, t.name, kTaskTitles[0], 1);
        if (row < 0)
            continue;
        char start[64], end[64];
        ShiftText(start, sizeof start, t.shiftStart);
        ShiftText(end, sizeof end, t.shiftEnd);
        tasks.SetItemText(row, (char*)kTaskTitles[1], (char*)t.pointA);
        tasks.SetItemText(row, (char*)kTaskTitles[2], (char*)t.pointB);
        tasks.SetItemText(row, (char*)kTaskTitles[3], start);
        tasks.SetItemText(row, (char*)kTaskTitles[4], end);
    }
}

// Takes a record that belongs to the sender and copies its texts into the list, so the record has
// to stay valid just for this call.
void MainWnd::ShowTrip(TripRecord* r)
{
    if (!r || !r->track)
        return;
    if (!trips.m_hWnd) {
        if (!trips.CreateDlg(m_hInst, m_hWnd, IDD_TRIPS))
            return;
        ShowTripsView(true);
    } else if (!m_tripsShown) {
        ShowTripsView(true);
    }
    // Matching comes before AddHod, which writes taskName into the first column. The shift is
    // compared in the track's own time zone, not in the window's zone member. Without a match,
    // taskName stays as it arrived.
    MatchTrip(link.Tasks(), r, r->track->m_Grinwitch);
    trips.AddHod(*r);
}

void MainWnd::AddTask()
{
    DlgCreateTZ dlg(m_module);
    if (dlg.DoModal(m_hInst, m_hWnd, IDD_CREATE_TASK) != 1)
        return;
    // The list is refilled only if the link accepted the task; a cancelled dialog or a refusal
    // leaves it as it was.
    TaskRecord t = dlg.Record();
    if (link.AddTask(t))
        RefillTasks();
}

void MainWnd::DeleteSelected()
{
    if (!tasks.m_hWnd)
        return;
    UINT selected = (UINT)SendMessageA(tasks.m_hWnd, LVM_GETSELECTEDCOUNT, 0, 0);
    if (!selected)
        return;
    const char* question = selected == 1 ? "Удалить выделенное задание?" : "Удалить выделенные задания?";
    if (MessageBoxA(m_hWnd, question, "Внимание", MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;
    // The index moves on only past unselected rows, because a deletion pulls the next row into the
    // same place. With rows 0 to 3 and 1 and 2 selected, index 1 is deleted twice and then holds
    // the old row 3.
    for (int row = 0; row < tasks.GetCountItems();) {
        if (!(SendMessageA(tasks.m_hWnd, LVM_GETITEMSTATE, row, LVIS_SELECTED) & LVIS_SELECTED)) {
            ++row;
            continue;
        }
        if (tasks.GetItemParam(row)) {
            char name[TASK_TEXTLEN + 8] = "";
            tasks.GetItemText(row, (char*)kTaskTitles[0], name, sizeof name);
            // The row is removed after the link has agreed. The first refusal ends the command;
            // rows deleted before it stay deleted, and the others stay in the list.
            if (!link.DelTask(name)) {
                MessageBoxA(m_hWnd, kCannotDelete, "Ошибка", MB_OK | MB_ICONERROR);
                return;
            }
        }
        SendMessageA(tasks.m_hWnd, LVM_DELETEITEM, row, 0);
    }
}

bool MainWnd::FetchDevices(std::vector<OndrelDev>* out)
{
    // A first answer of none opens the choice empty; a second answer that differs from the
    // first ends the command.
    AllDevices all = AskAllDevices();
    if (all.noMemory || (!all.matched && !(all.asks == 1 && all.answer == 0)))
        return false;
    // The caller's vector is changed only on success.
    out->swap(all.records);
    return true;
}

void MainWnd::Assign()
{
    // Searching from -1 finds the first selected row; further selected rows are not assigned.
    int row = tasks.m_hWnd ? (int)SendMessageA(tasks.m_hWnd, LVM_GETNEXTITEM, (WPARAM)-1, LVNI_SELECTED) : -1;
    if (row < 0) {
        MessageBoxA(m_hWnd, kNoTaskChosen, "Внимание", MB_OK | MB_ICONERROR);
        return;
    }
    TaskAssignment a;
    memset(&a, 0, sizeof a);
    tasks.GetItemText(row, (char*)kTaskTitles[0], a.task, sizeof a.task);
    std::vector<OndrelDev> devices;
    if (!FetchDevices(&devices))
        return;
    // The assignment borrows the vector's storage, so devices must stay alive and unchanged while
    // the dialog uses it.
    a.devices = devices.data();
    a.count = (INT32)devices.size();
    GetLocalTime(&a.start);
    a.end = TimeFun::AddTime(a.start, 0, 8, 0);
    DlgAddTask dlg(&a);
    // The record was zeroed above, so an empty device field after the dialog means none was
    // chosen, and nothing is sent.
    if (dlg.DoModal(m_hInst, m_hWnd, IDD_ASSIGN_TASK) != 1 || !a.device[0])
        return;
    std::string text = AssignmentCommand(a);
    // The message holds a pointer into text, which therefore has to outlive the send. The size
    // leaves out the closing zero.
    PluginMsg msg = MakePluginMsg(PM_SENDCMDHIST, (UINT_PTR)text.c_str(), (UINT32)text.size());
    SendPluginsMessage(msg);
}

void MainWnd::Analyse(AdvMarshrut* track)
{
    if (!track)
        return;
    // Old rows go before a new run so that its trips are not listed twice. If the track is already
    // being analysed, its rows are kept, since they belong to the run in progress.
    if (!analysis.IsRunning(track))
        trips.ClearRoute(track);
    if (trips.m_hWnd)
        ShowTripsView(true);
    analysis.SetWindow(m_hWnd);
    analysis.Make(track);
}

void MainWnd::DeleteRoute(AdvMarshrut* track)
{
    trips.DeleteRoute(track);
}

void MainWnd::OnCommand(unsigned short notifyCode, unsigned short id, HWND control)
{
    switch (id) {
    case IDT_ADD:
        AddTask();
        return;
    case IDT_DELETE:
        DeleteSelected();
        return;
    case IDT_ASSIGN:
        Assign();
        return;
    case IDT_TRIPS:
        ShowTripsView(true);
        return;
    case IDT_TASKS:
        ShowTripsView(false);
        return;
    default:
        KWnd::OnCommand(notifyCode, id, control);
    }
}

LRESULT MainWnd::WndProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case TRIPS_WM_TRIP:
        // Handled within the call, so a sender that waits for the result can reuse or free the
        // record afterwards.
        ShowTrip((TripRecord*)wParam);
        return 0;
    case TASKS_WM_CLOSETRIPS:
        if (trips.m_hWnd)
            DestroyWindow(trips.m_hWnd);
        ShowTripsView(false);
        return 0;
    // Unlike the two messages above, this one also goes on to the base class after the refill.
    case TASKS_WM_CHANGED:
        RefillTasks();
        break;
    default:
        break;
    }
    return PlugMainWnd::WndProc(message, wParam, lParam);
}
