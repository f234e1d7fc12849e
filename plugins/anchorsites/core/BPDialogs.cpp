/*
 * Edits a base point and its vehicle tasks in two modal dialogs. DlfParamObject fills its controls
 * from the caller's record, and on OK ReadBack writes them back into it. Between the two the task
 * list holds the tasks as plain text, so the row formats written by ShowTask and AddTaskRow must
 * match what ReadBack parses. A new task passes through the vehicle choice and DlgEditParamDevice
 * before it becomes a row. Times are local on screen and UTC in the record.
 */
#include "BPDialogs.h"

#include <commctrl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "HostCalls.h"
#include "ReserveMemory.h"
#include "ZorbHelpers.h"
#include "peers.h"

// ReadBack finds the kind by comparing the drop-down's text with these names, so the names must
// differ from one another.
const BasePointKindName kBasePointKinds[6] = {
    {BASEPOINT_KIND_NONE, "Неопределён"},      {BASEPOINT_KIND_FUEL, "АЗС"},
    {BASEPOINT_KIND_LOADING, "Место погрузки"}, {BASEPOINT_KIND_UNLOADING, "Место разгрузки"},
    {BASEPOINT_KIND_BASE, "База"},              {BASEPOINT_STATIONARY, "Стационарный объект"},
};

namespace {

// The titles also serve as column keys when cells are written and read, so code refers to them by
// index: 3 is the planned arrival, 4 the stay.
const char* const kTaskTitles[5] = {"Имя", "Номер", "Имя пользователя", "Время", "Время нахождения"};
const int kTaskTypes[5] = {0, KLV_TYPE_INT, 0, 8, KLV_TYPE_INT};

void SetPicker(HWND dlg, int id, const char* format, const SYSTEMTIME& t)
{
    HWND picker = GetDlgItem(dlg, id);
    SendMessageA(picker, DTM_SETFORMATA, 0, (LPARAM)format);
    SendMessageA(picker, DTM_SETSYSTEMTIME, GDT_VALID, (LPARAM)&t);
}

// Zeroed first, because a picker without a valid time does not fill the structure.
SYSTEMTIME GetPicker(HWND dlg, int id)
{
    SYSTEMTIME t;
    memset(&t, 0, sizeof t);
    SendDlgItemMessageA(dlg, id, DTM_GETSYSTEMTIME, 0, (LPARAM)&t);
    return t;
}

// Fixed positions that ReadBack relies on: hour at 0, minute at 3, day at 6, month at 9, year at
// 12, as in "08:05 03-11-2024".
void TimeText(char* out, size_t size, int hour, int minute, int day, int month, int year)
{
    snprintf(out, size, "%02d:%02d %02d-%02d-%04d", hour, minute, day, month, year);
}

// The number that starts at a position. atoi stops at the separator, so position 6 of "08:05
// 03-11-2024" gives 3. A text too short gives 0 instead of a read past its end.
int Number(const char* text, size_t at)
{
    return strlen(text) > at ? atoi(text + at) : 0;
}

// The user name of a task's device from the history plug-in, or "" when it does not know it.
std::string TaskUser(const BasePointTask& t)
{
    std::vector<BYTE> buffer(ONDRELDEV_SIZE, 0);
    OndrelDev* d = (OndrelDev*)buffer.data();
    d->size = ONDRELDEV_SIZE;
    PluginMsg msg;
    memset(&msg, 0, sizeof msg);
    msg.msg = PM_GETONDRELDEV;
    msg.data = (UINT_PTR)d;
    // The task's name may fill its field without a closing zero, so it is copied into a buffer one
    // byte longer.
    char name[BASEPOINT_TASKNAMELEN + 1];
    memcpy(name, t.deviceName, BASEPOINT_TASKNAMELEN);
    name[BASEPOINT_TASKNAMELEN] = 0;
    CopyText(msg.name, sizeof msg.name, name);
    msg.number = (UINT32)t.deviceNumber;
    msg.flags = 1;
    SendPluginsMessage(msg);
    d->name[sizeof d->name - 1] = 0;
    // The send's result is not looked at: the buffer began as zeros, and the answer counts when
    // both number and name are those asked for.
    if ((INT32)d->number != t.deviceNumber || strcmp(d->name, name) != 0)
        return "";
    return DeviceUserText(*d);
}

}  // namespace

// ---- DlgEditParamDevice ----------------------------------------------------------------------

DlgEditParamDevice::DlgEditParamDevice(const OndrelDev* d) : staySeconds(0)
{
    // Without a device the fields stay zero and the dialog shows an empty name and number 0.
    memset(&device, 0, sizeof device);
    if (d)
        memcpy(&device, d, sizeof device);
    device.name[sizeof device.name - 1] = 0;
    GetLocalTime(&arrival);
}

void DlgEditParamDevice::OnInit()
{
    char number[16];
    snprintf(number, sizeof number, "%d", (int)device.number);
    SetDlgItemTextA(m_hWnd, IDC_ED_NAME, device.name);
    SetDlgItemTextA(m_hWnd, IDC_ED_NUMBER, number);
    SetDlgItemTextA(m_hWnd, IDC_ED_USER, DeviceUserText(device).c_str());
    SetDlgItemTextA(m_hWnd, IDC_ED_STAY, "30");
    SetPicker(m_hWnd, IDC_ED_ARRIVAL, "HH:mm dd-MMM-yy", arrival);
}

void DlgEditParamDevice::ReadBack()
{
    arrival = GetPicker(m_hWnd, IDC_ED_ARRIVAL);
    // The field is in minutes: the preset 30 becomes 1800 seconds. Text that is not a number
    // counts as 0.
    staySeconds = (int)GetDlgItemInt(m_hWnd, IDC_ED_STAY, 0, FALSE) * 60;
}

void DlgEditParamDevice::OnOk()
{
    ReadBack();
    m_nRetValue = 1;
    EndDialog(m_hWnd, 1);
}

// ---- DlfParamObject --------------------------------------------------------------------------

DlfParamObject::DlfParamObject(BasePointRecord* record, const TIME_ZONE_INFORMATION& zone, const char* ini)
    : m_record(record), m_ini(ini ? ini : "")
{
    // The zone serves both ways, UTC to local in ShowTask and back in ReadBack, so an untouched
    // arrival returns to the same minute.
    m_time.zone = zone;
    ListColumns(m_columns, kTaskTitles, kTaskTypes, 5);
}

void DlfParamObject::ShowTask(const BasePointTask& t)
{
    char name[BASEPOINT_TASKNAMELEN + 1], number[16], when[40], stay[24];
    memcpy(name, t.deviceName, BASEPOINT_TASKNAMELEN);
    name[BASEPOINT_TASKNAMELEN] = 0;
    snprintf(number, sizeof number, "%d", (int)t.deviceNumber);
    // Converted in a copy, because UtcToLocal changes its argument and the record must keep UTC.
    // Seconds are not shown, and ReadBack packs 0 for them.
    PackedTime local = t.plannedArrival;
    m_time.UtcToLocal(local);
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    m_time.UnpackTime(local, &y, &mo, &d, &h, &mi, &s);
    TimeText(when, sizeof when, h, mi, d, mo, y);
    snprintf(stay, sizeof stay, "%2d мин.", (int)t.stayMinutes);
    int row = list.InsertItem(list.GetCountItems(), name, (char*)kTaskTitles[0], 0);
    list.SetItemText(row, (char*)kTaskTitles[1], number);
    list.SetItemText(row, (char*)kTaskTitles[2], (char*)TaskUser(t).c_str());
    list.SetItemText(row, (char*)kTaskTitles[3], when);
    list.SetItemText(row, (char*)kTaskTitles[4], stay);
}

void DlfParamObject::OnInit()
{
    if (!m_record)
        return;
    BasePointRecord& r = *m_record;
    // Closes the name in the caller's record itself, before it is used as a C string.
    r.name[BASEPOINT_NAMELEN - 1] = 0;
    SendDlgItemMessageA(m_hWnd, IDC_BP_NAME, EM_LIMITTEXT, BASEPOINT_NAMEEDIT, 0);
    SetDlgItemTextA(m_hWnd, IDC_BP_NAME, r.name);
    HWND kinds = GetDlgItem(m_hWnd, IDC_BP_KIND);
    for (const BasePointKindName& k : kBasePointKinds) {
        int at = (int)SendMessageA(kinds, CB_ADDSTRING, 0, (LPARAM)k.text);
        // The index comes from the drop-down, not from the table. A kind missing from the table
        // selects nothing, and ReadBack then leaves r.kind unchanged.
        if (k.kind == r.kind)
            SendMessageA(kinds, CB_SETCURSEL, at, 0);
    }
    // Bit i belongs to box IDC_BP_SENSOR1 + i: a mask of 5 (bits 0 and 2) checks the first and
    // third boxes.
    for (int i = 0; i < 8; ++i)
        CheckDlgButton(m_hWnd, IDC_BP_SENSOR1 + i, (r.sensors >> i) & 1 ? BST_CHECKED : BST_UNCHECKED);
    SYSTEMTIME stay;
    // The picker wants a complete valid date, so today's is borrowed. The remainders keep the time
    // in range, for an hour of 25 gives 1.
    GetLocalTime(&stay);
    stay.wHour = r.stayHour % 24;
    stay.wMinute = r.stayMinute % 60;
    stay.wSecond = r.staySecond % 60;
    stay.wMilliseconds = 0;
    SetPicker(m_hWnd, IDC_BP_STAY, "HH:mm:ss", stay);
    ShowWindow(GetDlgItem(m_hWnd, IDC_BP_CHANGE), SW_HIDE);
    if (!AttachList(list, m_hWnd, IDC_BP_TASKS, m_ini, "as_adddevices", m_columns, 5))
        return;
    KListView::FillScope fill(&list);
    // Limits the count from the record to the size of the tasks array.
    unsigned n = r.taskCount < BASEPOINT_MAXTASKS ? r.taskCount : BASEPOINT_MAXTASKS;
    for (unsigned i = 0; i < n; ++i)
        ShowTask(r.tasks[i]);
}

// The arrival is already local, so it is not converted as in ShowTask. The record is not touched
// here; the row reaches it in ReadBack.
void DlfParamObject::AddTaskRow(const OndrelDev& device, const SYSTEMTIME& arrival, int stayMinutes)
{
    char name[sizeof device.name + 1], number[16], when[40], stay[24];
    memcpy(name, device.name, sizeof device.name);
    name[sizeof device.name] = 0;
    snprintf(number, sizeof number, "%d", (int)device.number);
    TimeText(when, sizeof when, arrival.wHour, arrival.wMinute, arrival.wDay, arrival.wMonth, arrival.wYear);
    snprintf(stay, sizeof stay, "%2d мин.", stayMinutes);
    int row = list.InsertItem(list.GetCountItems(), name, (char*)kTaskTitles[0], (LPARAM)device.id);
    list.SetItemText(row, (char*)kTaskTitles[1], number);
    list.SetItemText(row, (char*)kTaskTitles[2], (char*)DeviceUserText(device).c_str());
    list.SetItemText(row, (char*)kTaskTitles[3], when);
    list.SetItemText(row, (char*)kTaskTitles[4], stay);
}

void DlfParamObject::AddByDialogs()
{
    DlgSelectDevice choice(m_ini.c_str());
    if (choice.DoModal(m_hModule, m_hWnd, IDD_SELECT_DEVICE) != 1 || !choice.Chosen())
        return;
    // Chosen() belongs to the choice dialog, but the constructor copies the device, so edit keeps
    // its own.
    DlgEditParamDevice edit(choice.Chosen());
    if (edit.DoModal(m_hModule, m_hWnd, IDD_EDIT_DEVICE) != 1)
        return;
    AddTaskRow(edit.device, edit.arrival, edit.staySeconds / 60);
}

void DlfParamObject::DeleteSelected()
{
    KListView::FillScope fill(&list);
    // From the last row up, since a deletion moves the later rows. Going down with rows 1 and 2
    // selected, deleting 1 would move 2 into its place and skip it.
    for (int row = list.GetCountItems() - 1; row >= 0; --row)
        if (SendMessageA(list.m_hWnd, LVM_GETITEMSTATE, row, LVIS_SELECTED) & LVIS_SELECTED)
            SendMessageA(list.m_hWnd, LVM_DELETEITEM, row, 0);
}

void DlfParamObject::OnCommand(unsigned short id, unsigned short code, HWND control)
{
    if (id == IDC_BP_ADD && code == BN_CLICKED)
        AddByDialogs();
    else if (id == IDC_BP_DELETE && code == BN_CLICKED)
        DeleteSelected();
    else
        KDialog::OnCommand(id, code, control);
}

void DlfParamObject::ReadBack()
{
    if (!m_record)
        return;
    BasePointRecord& r = *m_record;
    char text[256] = "";
    GetDlgItemTextA(m_hWnd, IDC_BP_NAME, text, BASEPOINT_NAMEEDIT + 1);
    // The whole field is cleared so that a shorter name leaves no tail of the old one.
    memset(r.name, 0, sizeof r.name);
    CopyText(r.name, BASEPOINT_NAMEEDIT + 1, text);
    text[0] = 0;
    GetDlgItemTextA(m_hWnd, IDC_BP_KIND, text, sizeof text);
    for (const BasePointKindName& k : kBasePointKinds)
        if (strcmp(text, k.text) == 0) {
            r.kind = k.kind;
            break;
        }
    // Rebuilt from the eight boxes alone; higher bits end up clear.
    r.sensors = 0;
    for (int i = 0; i < 8; ++i)
        if (IsDlgButtonChecked(m_hWnd, IDC_BP_SENSOR1 + i) == BST_CHECKED)
            r.sensors |= (UINT16)(1u << i);
    SYSTEMTIME stay = GetPicker(m_hWnd, IDC_BP_STAY);
    r.stayHour = (BYTE)stay.wHour;
    r.stayMinute = (BYTE)stay.wMinute;
    r.staySecond = (BYTE)stay.wSecond;
    // Tasks are rewritten from the rows, so deleted ones leave nothing behind. Rows past
    // BASEPOINT_MAXTASKS are not stored. The user column is not read back; it is looked up again
    // for display.
    memset(r.tasks, 0, sizeof r.tasks);
    int rows = list.m_hWnd ? list.GetCountItems() : 0;
    r.taskCount = (UINT16)(rows < BASEPOINT_MAXTASKS ? rows : BASEPOINT_MAXTASKS);
    for (int i = 0; i < r.taskCount; ++i) {
        BasePointTask& t = r.tasks[i];
        char cell[64] = "";
        list.GetItemText(i, (char*)kTaskTitles[0], cell, sizeof cell);
        CopyText(t.deviceName, sizeof t.deviceName, cell);
        // Emptied before each read, so that a read that writes nothing yields empty text instead
        // of the previous column's.
        cell[0] = 0;
        list.GetItemText(i, (char*)kTaskTitles[1], cell, sizeof cell);
        t.deviceNumber = atoi(cell);
        cell[0] = 0;
        list.GetItemText(i, (char*)kTaskTitles[3], cell, sizeof cell);
        // "08:05 03-11-2024" is packed as year 2024, month 11, day 3, 08:05, and then turned from
        // local time into UTC.
        PackedTime when = TimeFun::PackTime(Number(cell, 12), Number(cell, 9), Number(cell, 6), Number(cell, 0),
                                            Number(cell, 3), 0);
        m_time.LocalToUtc(when);
        t.plannedArrival = when;
        cell[0] = 0;
        list.GetItemText(i, (char*)kTaskTitles[4], cell, sizeof cell);
        // atoi skips the padding and stops at the unit, so " 5 мин." gives 5.
        t.stayMinutes = (UINT16)atoi(cell);
    }
}

void DlfParamObject::OnOk()
{
    ReadBack();
    // The 1 is what tells OK from cancel, as AddByDialogs checks after its own dialogs.
    m_nRetValue = 1;
    EndDialog(m_hWnd, 1);
}
