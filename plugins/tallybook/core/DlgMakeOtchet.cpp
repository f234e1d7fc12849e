/*
 * Collects a device and a period, asks the host for the matching data through plug-in messages and
 * opens the report when a route is handed back. OnOk fetches the device's record and either sends
 * an events command or starts a read of points; the build button stays off from then until Go,
 * RouteFailed or EnableBuild turns it on. The period length m_span links the pickers: SetPeriod
 * loads it, OnNotify moves the end by it, ReadPeriod measures it anew and OnDestroy saves it.
 */
#include "DlgMakeOtchet.h"

#include <commctrl.h>

#include <stdio.h>
#include <string.h>

#include "DlgOtchet.h"
#include "HostCalls.h"
#include "ReportEnv.h"
#include "ReportText.h"
#include "Settings.h"
#include "ZorbHelpers.h"
#include "plugin.h"
#include "tallybookres.h"

namespace {

const char kFormat[] = "dd-MMM-yy HH:mm";
// A message of this dialog's own, posted by EnableBuildLater and caught in DlgCallBack.
const UINT kEnableMessage = WM_APP + 20;

SYSTEMTIME AtEight(SYSTEMTIME t)
{
    t.wHour = 8;
    t.wMinute = 0;
    t.wSecond = 0;
    t.wMilliseconds = 0;
    return t;
}

SYSTEMTIME PickerTime(HWND dlg, int id)
{
    // Zeroed first, so a picker that does not answer yields a zero time and not stack rubbish.
    SYSTEMTIME t = {};
    SendDlgItemMessageA(dlg, id, DTM_GETSYSTEMTIME, 0, (LPARAM)&t);
    return t;
}

void SetPicker(HWND dlg, int id, const SYSTEMTIME& t)
{
    SendDlgItemMessageA(dlg, id, DTM_SETSYSTEMTIME, GDT_VALID, (LPARAM)&t);
}

// Compares without regard to case by cutting a copy of the text to the prefix's length: "Bus 17"
// with prefix "bus" is cut to "Bus" and matches. An empty prefix would match any text, so
// FillDevices returns before calling this when no name is saved.
bool StartsWith(const char* text, const char* prefix)
{
    char a[64], b[64];
    CopyText(a, sizeof a, text);
    CopyText(b, sizeof b, prefix);
    size_t n = strlen(b);
    if (strlen(a) < n)
        return false;
    a[n] = 0;
    return lstrcmpiA(a, b) == 0;
}

}  // namespace

// For key K from 10 March 2024 08:00 to the next day this gives "get_hevent K 2024-03-10 08:00:00
// 2024-03-11 08:00:00;". With a key of 79 characters the command is 131 characters long, which
// fits the 160 bytes in AskEvents.
void EventsCommand(char* out, size_t size, const char* key, const SYSTEMTIME& s, const SYSTEMTIME& e)
{
    snprintf(out, size, "get_hevent %s %04d-%02d-%02d %02d:%02d:%02d %04d-%02d-%02d %02d:%02d:%02d;", key, s.wYear,
             s.wMonth, s.wDay, s.wHour, s.wMinute, s.wSecond, e.wYear, e.wMonth, e.wDay, e.wHour, e.wMinute,
             e.wSecond);
}

DlgMakeOtchet::DlgMakeOtchet() : m_selected(-1), m_awaiting(false), m_Mar1(0)
{
    memset(&m_span, 0, sizeof m_span);
    memset(&m_start, 0, sizeof m_start);
    memset(&m_end, 0, sizeof m_end);
}

void DlgMakeOtchet::SetParam(const OndrelDev* records, unsigned count)
{
    m_Valu.NDev.clear();
    // Null records count as an empty list, whatever the count says.
    for (unsigned i = 0; records && i < count; ++i) {
        const OndrelDev& r = records[i];
        DevName d;
        memset(&d, 0, sizeof d);
        char user[sizeof r.username + 1];
        CopyText(user, sizeof user, r.username);
        if (user[0]) {
            CopyText(d.text, sizeof d.text, user);
        } else {
            char key[80];
            DeviceKey(key, sizeof key, r.name, r.number);
            // 25 bytes hold 24 characters and the closing zero.
            CopyText(d.text, 25, key);
        }
        d.id = r.id;
        m_Valu.NDev.push_back(d);
    }
}

// Runs once, from OnInit, so SetParam has to be called before the dialog is opened.
void DlgMakeOtchet::FillDevices(const char* ini)
{
    HWND box = GetDlgItem(m_hWnd, IDC_DEVICE);
    SendMessageA(box, CB_RESETCONTENT, 0, 0);
    for (const DevName& d : m_Valu.NDev) {
        // The id is attached at the index the box returns and not at the loop's position, because
        // a sorting box may place the line elsewhere.
        LRESULT at = SendMessageA(box, CB_ADDSTRING, 0, (LPARAM)d.text);
        if (at >= 0)
            SendMessageA(box, CB_SETITEMDATA, (WPARAM)at, (LPARAM)d.id);
    }
    // The first device is the fallback; it stays selected when no line matches the saved name.
    SendMessageA(box, CB_SETCURSEL, 0, 0);
    char saved[64] = "";
    GetPrivateProfileStringA("DEVICE", "DEVICE", "", saved, sizeof saved, ini);
    if (!saved[0])
        return;
    int n = (int)SendMessageA(box, CB_GETCOUNT, 0, 0);
    for (int i = 0; i < n; ++i) {
        char text[64] = "";
        // CB_GETLBTEXT takes no buffer size, so the length is asked first. A line that is too long
        // leaves the text empty, and an empty text cannot match a saved name.
        if (SendMessageA(box, CB_GETLBTEXTLEN, (WPARAM)i, 0) < (LRESULT)sizeof text)
            SendMessageA(box, CB_GETLBTEXT, (WPARAM)i, (LPARAM)text);
        if (StartsWith(text, saved)) {
            SendMessageA(box, CB_SETCURSEL, (WPARAM)i, 0);
            return;
        }
    }
}

void DlgMakeOtchet::SetPeriod(const char* ini)
{
    // Read before the start picker is changed, because the default start and end are both derived
    // from it. Opened on 11 March at 15:20 with nothing saved, the dialog offers 10 March 08:00 to
    // 11 March 08:00.
    SYSTEMTIME now = PickerTime(m_hWnd, IDC_START);
    SYSTEMTIME start;
    if (!plugkit::LoadRecord(ini, "TIME", "STARTTIME", &start))
        start = AtEight(TimeFun::SubDays(now, 1));
    SetPicker(m_hWnd, IDC_START, start);
    DateOffset span;
    if (plugkit::LoadRecord(ini, "TIME", "DELTATIME", &span)) {
        m_span = span;
        SetPicker(m_hWnd, IDC_END, TimeFun::AddDateTime(start, m_span));
    } else {
        memset(&m_span, 0, sizeof m_span);
        m_span.days = 1;
        SetPicker(m_hWnd, IDC_END, AtEight(now));
    }
}

void DlgMakeOtchet::OnInit()
{
    char ini[MAX_PATH] = "";
    DialogIni(ini, sizeof ini);
    SendDlgItemMessageA(m_hWnd, IDC_START, DTM_SETFORMATA, 0, (LPARAM)kFormat);
    SendDlgItemMessageA(m_hWnd, IDC_END, DTM_SETFORMATA, 0, (LPARAM)kFormat);
    FillDevices(ini);
    SetPeriod(ini);
}

// Moving the start drags the end along at the kept distance: with a span of one day, a start of 5
// March 08:00 puts the end at 6 March 08:00. A changed end is not measured here; ReadPeriod does
// that on OK.
LRESULT DlgMakeOtchet::OnNotify(int id, NMHDR* header)
{
    if (id == IDC_START && header && header->code == DTN_DATETIMECHANGE) {
        SetPicker(m_hWnd, IDC_END, TimeFun::AddDateTime(PickerTime(m_hWnd, IDC_START), m_span));
        return 0;
    }
    return KDialog::OnNotify(id, header);
}

void DlgMakeOtchet::OnCommand(unsigned short id, unsigned short code, HWND control)
{
    if (id == IDC_DEVICE && code == CBN_SELENDCANCEL) {
        char ini[MAX_PATH] = "", text[64] = "";
        GetDlgItemTextA(m_hWnd, IDC_DEVICE, text, sizeof text);
        if (DialogIni(ini, sizeof ini))
            WritePrivateProfileStringA("DEVICE", "DEVICE", text, ini);
        return;
    }
    KDialog::OnCommand(id, code, control);
}

// Stores both times and the distance between them. An end before the start shows up as negative
// years; then the end picker is set back to the start and m_span keeps its last good value.
bool DlgMakeOtchet::ReadPeriod()
{
    m_start = PickerTime(m_hWnd, IDC_START);
    m_end = PickerTime(m_hWnd, IDC_END);
    DateOffset span = TimeFun::DiffSystemTime(m_end, m_start);
    if (span.years < 0) {
        MessageBoxA(m_hWnd, "Неправильный ввод даты.", "Ошибка", MB_OK | MB_ICONERROR);
        SetPicker(m_hWnd, IDC_END, m_start);
        return false;
    }
    m_span = span;
    return true;
}

bool DlgMakeOtchet::AskEvents(const OndrelDev& rec)
{
    char key[80], command[160];
    DeviceKey(key, sizeof key, rec.name, rec.number);
    EventsCommand(command, sizeof command, key, m_start, m_end);
    // The message carries the address of a buffer on this stack frame, valid until the function
    // returns. The size counts the closing zero.
    PluginMsg m = MakePluginMsg(PM_SENDCMDHIST, (UINT_PTR)command, (UINT32)strlen(command) + 1);
    m.number = (UINT32)m_selected;
    SendPluginsMessage(m);
    return true;
}

void DlgMakeOtchet::OnOk()
{
    if (!ReadPeriod())
        return;
    HWND box = GetDlgItem(m_hWnd, IDC_DEVICE);
    LRESULT at = SendMessageA(box, CB_GETCURSEL, 0, 0);
    // With no device selected the method leaves before the button is switched off, so OK can be
    // pressed again.
    if (at == CB_ERR)
        return;
    // The item data is the device's id, not its place in the list; it is sent as the number of
    // both requests.
    m_selected = (int)SendMessageA(box, CB_GETITEMDATA, (WPARAM)at, 0);
    OndrelDev* rec = new OndrelDev;
    memset(rec, 0, sizeof *rec);
    // The record tells its size before the host is asked to fill it.
    rec->size = ONDRELDEV_SIZE;
    PluginMsg m = MakePluginMsg(PM_GETONDRELDEVID, (UINT_PTR)rec, ONDRELDEV_SIZE);
    m.number = (UINT32)m_selected;
    SendPluginsMessage(m);
    // The report reads the name, the number and the flags; the copy's own blocks are not used.
    rec->myear = 0;
    rec->dmemtune = rec->eprom = rec->dmemtune_key = rec->dmemtune_namekey = 0;
    HWND build = GetDlgItem(m_hWnd, IDOK);
    // Switched off before the request goes out, so an answer that arrives during the call is not
    // undone afterwards.
    EnableWindow(build, FALSE);
    // A fixed-position device takes the events path even with the box unticked. If the read of
    // points does not start, no route will follow, so the button comes back at once.
    bool events = (rec->flags & ONDRELDEV_FIXEDPOS) || IsDlgButtonChecked(m_hWnd, IDC_EVENTS) == BST_CHECKED;
    if (events)
        AskEvents(*rec);
    else if (StartReadPointsTimes(m_selected, m_start, m_end))
        m_awaiting = true;
    else
        EnableWindow(build, TRUE);
    delete rec;
}

void DlgMakeOtchet::EnableBuild()
{
    if (m_hWnd)
        EnableWindow(GetDlgItem(m_hWnd, IDOK), TRUE);
}

void DlgMakeOtchet::EnableBuildLater()
{
    // The handle is copied once, so the test and the post use the same value even if the dialog
    // closes in between.
    HWND w = m_hWnd;
    if (w)
        PostMessageA(w, kEnableMessage, 0, 0);
}

LRESULT DlgMakeOtchet::DlgCallBack(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == kEnableMessage) {
        EnableBuild();
        return 1;
    }
    return KDialog::DlgCallBack(hwnd, message, wParam, lParam);
}

// DoModal returns when the report is closed, so the route and its statistics must stay alive until
// then.
void DlgMakeOtchet::ShowReport(AdvMarshrut* route)
{
    ReportParam p;
    p.stat2 = 0;
    p.stat = route->m_Stat;
    p.start = m_start;
    p.end = m_end;
    p.route = route;
    DlgOtchet report;
    report.SetParam(p);
    report.DoModal(Env().self, m_hWnd, IDD_REPORT);
}

void DlgMakeOtchet::Go(AdvMarshrut* route)
{
    m_awaiting = false;
    m_Mar1 = route;
    // The pickers are read again, so the report carries the period they show when the route
    // arrives. If the dialog is gone, the times stored by ReadPeriod are used.
    if (m_hWnd) {
        m_start = PickerTime(m_hWnd, IDC_START);
        m_end = PickerTime(m_hWnd, IDC_END);
    }
    if (route && route->m_Stat)
        ShowReport(route);
    else
        MessageBoxA(m_hWnd, "Нет данных", "Внимание", MB_OK | MB_ICONERROR);
    // Reached after the modal report has closed, so the button stays off while the report is open.
    EnableBuild();
}

void DlgMakeOtchet::RouteFailed(AdvMarshrut*)
{
    m_awaiting = false;
    MessageBoxA(m_hWnd, "Статистика маршрута не построена.", "Внимание", MB_OK | MB_ICONWARNING);
    EnableBuild();
}

// The pickers still exist here, so the start can be read from them. The length saved is m_span, so
// an end that was edited but never confirmed with OK is not remembered.
void DlgMakeOtchet::OnDestroy()
{
    m_awaiting = false;
    char ini[MAX_PATH] = "";
    if (DialogIni(ini, sizeof ini)) {
        SYSTEMTIME start = PickerTime(m_hWnd, IDC_START);
        plugkit::SaveRecord(ini, "TIME", "STARTTIME", start);
        plugkit::SaveRecord(ini, "TIME", "DELTATIME", m_span);
    }
    KDialog::OnDestroy();
}

void DlgMakeOtchet::OnCancel()
{
    HWND main = Env().main;
    // The main window is enabled before the dialog goes, because Windows cannot activate a
    // disabled window and would pass the focus elsewhere.
    if (main) {
        EnableWindow(main, TRUE);
        SetForegroundWindow(main);
    }
    KDialog::OnCancel();
}
