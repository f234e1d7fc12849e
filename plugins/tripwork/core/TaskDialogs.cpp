/*
 * Fills and reads the controls of two modal dialogs and turns their answers into records and a
 * command text. The template dialog takes places and routes from two plug-in libraries, lets
 * routes be copied to an allowed list and stores everything in its own fields on OK; Record then
 * makes a TaskRecord of them. The assignment dialog works directly on the caller's record, which
 * must outlive it, and AssignmentCommand formats such a record for sending. List entries carry a
 * numeric id or index as item data, so the shown text needn't be parsed back.
 */
#include "TaskDialogs.h"

#include <commctrl.h>
#include <stdio.h>
#include <string.h>

#include <vector>

#include "Helpers.h"
#include "ZorbHelpers.h"
#include "packedtime.h"
#include "peers.h"
#include "records.h"

const char kTaskBadDate[] = "Неправильный ввод даты.";
const char kTaskBadName[] = "Название задания не должно содержать пробелов, \";\" и управляющих символов.";

namespace {

void AddChoice(HWND dlg, int id, bool list, const char* text, LPARAM data)
{
    UINT add = list ? LB_ADDSTRING : CB_ADDSTRING, set = list ? LB_SETITEMDATA : CB_SETITEMDATA;
    // A sorted box may insert the text anywhere, so the data goes to the index it returned; a
    // negative one means nothing was added.
    LRESULT at = SendDlgItemMessageA(dlg, id, add, 0, (LPARAM)text);
    if (at >= 0)
        SendDlgItemMessageA(dlg, id, set, (WPARAM)at, data);
}

SYSTEMTIME ReadPicker(HWND dlg, int id)
{
    SYSTEMTIME t;
    memset(&t, 0, sizeof t);
    SendDlgItemMessageA(dlg, id, DTM_GETSYSTEMTIME, 0, (LPARAM)&t);
    // TASK_DATE_FORMAT shows no seconds, so any the control holds would go along unseen.
    t.wSecond = 0;
    t.wMilliseconds = 0;
    return t;
}

void SetPicker(HWND dlg, int id, const SYSTEMTIME& t)
{
    SendDlgItemMessageA(dlg, id, DTM_SETFORMATA, 0, (LPARAM)TASK_DATE_FORMAT);
    if (t.wYear)
        SendDlgItemMessageA(dlg, id, DTM_SETSYSTEMTIME, GDT_VALID, (LPARAM)&t);
}

// The selected entry of a place box: its text and its base point id (-1 without a choice).
INT32 ReadPlace(HWND dlg, int id, char* text, size_t size)
{
    text[0] = 0;
    LRESULT at = SendDlgItemMessageA(dlg, id, CB_GETCURSEL, 0, 0);
    if (at < 0)
        return -1;
    char buffer[512] = "";
    // CB_GETLBTEXT takes no buffer size, so the length is asked first; it leaves out the NUL,
    // hence "<". A longer text is returned as empty, with its id still given.
    if (SendDlgItemMessageA(dlg, id, CB_GETLBTEXTLEN, (WPARAM)at, 0) < (LRESULT)sizeof buffer)
        SendDlgItemMessageA(dlg, id, CB_GETLBTEXT, (WPARAM)at, (LPARAM)buffer);
    CopyText(text, size, buffer);
    return (INT32)SendDlgItemMessageA(dlg, id, CB_GETITEMDATA, (WPARAM)at, 0);
}

// Converted because a SYSTEMTIME can't be compared as one value. Equal times aren't earlier, so
// OnOk accepts a shift that ends when it starts.
bool Earlier(const SYSTEMTIME& a, const SYSTEMTIME& b)
{
    FILETIME fa, fb;
    SystemTimeToFileTime(&a, &fa);
    SystemTimeToFileTime(&b, &fb);
    return CompareFileTime(&fa, &fb) < 0;
}

}  // namespace

DlgCreateTZ::DlgCreateTZ(HMODULE module) : idA(-1), idB(-1), m_module(module)
{
    // The date picker class must be registered before a dialog that uses it is created, or that
    // creation fails.
    INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_DATE_CLASSES};
    InitCommonControlsEx(&icc);
    memset(&shiftStart, 0, sizeof shiftStart);
    memset(&shiftEnd, 0, sizeof shiftEnd);
    pointA[0] = pointB[0] = name[0] = 0;
    for (INT32& r : routes)
        r = -1;
}

void DlgCreateTZ::OnInit()
{
    SendDlgItemMessageA(m_hWnd, IDC_TZ_NAME, EM_LIMITTEXT, TASK_TEXTLEN - 1, 0);
    SYSTEMTIME none;
    memset(&none, 0, sizeof none);
    SetPicker(m_hWnd, IDC_TZ_START, none);
    SetPicker(m_hWnd, IDC_TZ_END, none);
    FillPlaces();
}

void DlgCreateTZ::FillPlaces()
{
    HMODULE library = LoadProgramLibrary(m_module, "anchorsites.dll");
    PFN_PGetPoint get = library ? (PFN_PGetPoint)GetProcAddress(library, "PGetPoint") : 0;
    if (!get) {
        if (library)
            FreeLibrary(library);
        return;   // without base points the routes are not offered either
    }
    // The bound ends the loop even if the library never reports the end.
    for (int i = 0; i < 100000; ++i) {
        BasePointInfo p;
        memset(&p, 0, sizeof p);
        p.size = sizeof p;
        if (!get(i, &p))
            break;
        p.name[sizeof p.name - 1] = 0;
        // A point with both bits, flags 6, is offered in both boxes.
        if (p.flags & 2)
            AddChoice(m_hWnd, IDC_TZ_POINTA, false, p.name, p.id);
        if (p.flags & 4)
            AddChoice(m_hWnd, IDC_TZ_POINTB, false, p.name, p.id);
    }
    FreeLibrary(library);
    FillRoutes();
}

bool DlgCreateTZ::FillRoutes()
{
    HMODULE library = LoadProgramLibrary(m_module, "routebook.dll");
    PFN_PGetLMarsh get = library ? (PFN_PGetLMarsh)GetProcAddress(library, "PGetLMarsh") : 0;
    if (get) {
        std::vector<char> buffer(LMARSH_HEAD_BYTES + 16, 0);
        for (int i = 0; i < 100000 && get(i, buffer.data()); ++i) {
            const LMarshRecord* r = (const LMarshRecord*)buffer.data();
            char text[LMARSH_NAMELEN];
            CopyText(text, sizeof text, r->name);
            AddChoice(m_hWnd, IDC_TZ_ROUTES, true, text, r->id);
        }
    }
    if (library)
        FreeLibrary(library);
    // True means the function was found, even if it gave no route.
    return get != 0;
}

void DlgCreateTZ::OnCommand(unsigned short id, unsigned short code, HWND control)
{
    if (id == IDC_TZ_ADD) {
        LRESULT at = SendDlgItemMessageA(m_hWnd, IDC_TZ_ROUTES, LB_GETCURSEL, 0, 0);
        LRESULT held = SendDlgItemMessageA(m_hWnd, IDC_TZ_ALLOWED, LB_GETCOUNT, 0, 0);
        // LB_GETCURSEL gives a negative value without a selection. With 19 routes held a further
        // one is refused, so that the last slot keeps the closing -1.
        if (at < 0 || held >= TASK_ROUTES_SENT)
            return;
        char text[LMARSH_NAMELEN + 8] = "";
        if (SendDlgItemMessageA(m_hWnd, IDC_TZ_ROUTES, LB_GETTEXTLEN, (WPARAM)at, 0) < (LRESULT)sizeof text)
            SendDlgItemMessageA(m_hWnd, IDC_TZ_ROUTES, LB_GETTEXT, (WPARAM)at, (LPARAM)text);
        AddChoice(m_hWnd, IDC_TZ_ALLOWED, true, text,
                  SendDlgItemMessageA(m_hWnd, IDC_TZ_ROUTES, LB_GETITEMDATA, (WPARAM)at, 0));
        return;
    }
    if (id == IDC_TZ_REMOVE) {
        LRESULT at = SendDlgItemMessageA(m_hWnd, IDC_TZ_ALLOWED, LB_GETCURSEL, 0, 0);
        if (at >= 0)
            SendDlgItemMessageA(m_hWnd, IDC_TZ_ALLOWED, LB_DELETESTRING, (WPARAM)at, 0);
        return;
    }
    KDialog::OnCommand(id, code, control);
}

void DlgCreateTZ::OnOk()
{
    SYSTEMTIME start = ReadPicker(m_hWnd, IDC_TZ_START), end = ReadPicker(m_hWnd, IDC_TZ_END);
    // Both checks come before any field is written: a refused OK leaves the dialog open and the
    // former answers untouched.
    if (Earlier(end, start)) {
        SendDlgItemMessageA(m_hWnd, IDC_TZ_END, DTM_CLOSEMONTHCAL, 0, 0);
        MessageBoxA(m_hWnd, kTaskBadDate, "Ошибка", MB_OK | MB_ICONERROR);
        return;
    }
    // The buffer is longer than a valid name, so that a name too long is seen and refused rather
    // than cut.
    char text[256] = "";
    GetDlgItemTextA(m_hWnd, IDC_TZ_NAME, text, sizeof text);
    if (!IsSafeTaskName(text)) {
        MessageBoxA(m_hWnd, kTaskBadName, "Ошибка", MB_OK | MB_ICONERROR);
        return;
    }
    CopyText(name, sizeof name, text);
    idA = ReadPlace(m_hWnd, IDC_TZ_POINTA, pointA, sizeof pointA);
    idB = ReadPlace(m_hWnd, IDC_TZ_POINTB, pointB, sizeof pointB);
    shiftStart = start;
    shiftEnd = end;
    // Reset first, so that the slots past the allowed entries end the list: ids 5 and 7 leave -1
    // from routes[2] on.
    for (INT32& r : routes)
        r = -1;
    LRESULT n = SendDlgItemMessageA(m_hWnd, IDC_TZ_ALLOWED, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < n && i < TASK_ROUTES_SENT; ++i)
        routes[i] = (INT32)SendDlgItemMessageA(m_hWnd, IDC_TZ_ALLOWED, LB_GETITEMDATA, (WPARAM)i, 0);
    m_nRetValue = 1;
    EndDialog(m_hWnd, 1);
}

TaskRecord DlgCreateTZ::Record() const
{
    TaskRecord t = EmptyTask();
    // The dialog's fields hold 255 bytes, the record's 40, so a longer place name is cut here.
    CopyText(t.name, sizeof t.name, name);
    CopyText(t.pointA, sizeof t.pointA, pointA);
    CopyText(t.pointB, sizeof t.pointB, pointB);
    t.idA = idA;
    t.idB = idB;
    t.shiftStart = shiftStart;
    t.shiftEnd = shiftEnd;
    // The fields are public and may be set without ReadPicker, so the seconds are cleared again.
    t.shiftStart.wSecond = t.shiftEnd.wSecond = 0;
    t.shiftStart.wMilliseconds = t.shiftEnd.wMilliseconds = 0;
    memcpy(t.routes, routes, sizeof t.routes);
    return t;
}

void DlgAddTask::OnInit()
{
    if (!m_record)
        return;
    SetPicker(m_hWnd, IDC_AT_START, m_record->start);
    SetPicker(m_hWnd, IDC_AT_END, m_record->end);
    m_record->task[sizeof m_record->task - 1] = 0;
    SetDlgItemTextA(m_hWnd, IDC_AT_NAME, m_record->task);
    for (INT32 i = 0; m_record->devices && i < m_record->count; ++i) {
        OndrelDev& d = m_record->devices[i];
        char text[96];
        // Device "A" with number 42 is shown as "A_000042"; at most 59 characters of the name are
        // read.
        snprintf(text, sizeof text, "%.59s_%06lu", d.name, (unsigned long)d.number);
        // The index, not the number, is kept, so the device array must not change while the dialog
        // is open.
        AddChoice(m_hWnd, IDC_AT_DEVICE, false, text, (LPARAM)i);
    }
}

void DlgAddTask::OnOk()
{
    if (!m_record)
        return;
    LRESULT at = SendDlgItemMessageA(m_hWnd, IDC_AT_DEVICE, CB_GETCURSEL, 0, 0);
    if (at < 0) {
        // No device: no assignment can go out; the dialog waits for the choice.
        MessageBeep(MB_ICONWARNING);
        SetFocus(GetDlgItem(m_hWnd, IDC_AT_DEVICE));
        return;
    }
    INT32 i = (INT32)SendDlgItemMessageA(m_hWnd, IDC_AT_DEVICE, CB_GETITEMDATA, (WPARAM)at, 0);
    if (i < 0 || i >= m_record->count || !m_record->devices)
        return;
    const OndrelDev& d = m_record->devices[i];
    char name[sizeof d.name + 1];
    CopyText(name, sizeof name, d.name);
    CopyText(m_record->device, sizeof m_record->device, name);
    m_record->number = (INT32)d.number;
    m_record->start = ReadPicker(m_hWnd, IDC_AT_START);
    m_record->end = ReadPicker(m_hWnd, IDC_AT_END);
    m_nRetValue = 1;
    EndDialog(m_hWnd, 1);
}

std::string AssignmentCommand(const TaskAssignment& a)
{
    char text[512];
    const SYSTEMTIME &s = a.start, &e = a.end;
    char device[sizeof a.device + 1], task[sizeof a.task + 1];
    CopyText(device, sizeof device, a.device);
    CopyText(task, sizeof task, a.task);
    // Unlike in the device list, the number isn't padded: device "A", number 42, goes out as
    // "A_42". The longest parts together stay under the 512 bytes.
    snprintf(text, sizeof text,
             "set_device_task %s_%d %04d-%02d-%02d %02d:%02d:%02d %04d-%02d-%02d %02d:%02d:%02d %s;", device,
             (int)a.number, s.wYear, s.wMonth, s.wDay, s.wHour, s.wMinute, s.wSecond, e.wYear, e.wMonth, e.wDay,
             e.wHour, e.wMinute, e.wSecond, task);
    return text;
}
