/*
 * Passes the tree's requests to the client and the client's answers back to the tree, both through
 * WndProc. A request starts the wait, which runs a second thread that polls the client's progress
 * and posts percentages; an answer such as the years or a day, a failed send, a break or a cut
 * ends it. The two threads share m_stop, m_progress and the client pointer, while m_waiting is not
 * touched by the progress thread. SetClient has to come before a request, or the request is
 * reported as not sent.
 */
#include "HistoryMainWnd.h"

#include <stdio.h>
#include <string.h>

#include "HostCalls.h"
#include "ZorbHelpers.h"

const char* const HISTORY_NOTSENT_TEXT = "Нет связи с сервером: запрос не отправлен.";
const char* const HISTORY_CANCELLED_TEXT = "Загрузка прервана. Маршрут не добавлен.";
const char* const HISTORY_CUT_TEXT = "Связь с сервером прервалась во время загрузки. Маршрут не добавлен.";

namespace {

enum { PROGRESS_SHOW = 1 };
#define KWM_GETDOCKPLACE 10036
#define KWM_GETTABIMAGE 10041

}  // namespace

// The stop event is a manual-reset one: once set it stays set, so the thread sees it whenever it
// next waits, until StartWait resets it.
HistoryMainWnd::HistoryMainWnd()
    : m_client(0), m_position(3), m_sort(0), m_instance(0), m_waiting(false), m_stop(CreateEventA(0, TRUE, FALSE, 0))
{
    memset(&m_zone, 0, sizeof m_zone);
}

HistoryMainWnd::~HistoryMainWnd()
{
    // The event's handle is closed last: the progress thread waits on it, and destroying the
    // window leads to OnDestroy, which sets it once more.
    SetEvent(m_stop);
    m_progress.End(10000);
    if (m_hWnd && IsWindow(m_hWnd))
        DestroyWindow(m_hWnd);
    CloseHandle(m_stop);
}

int HistoryMainWnd::Make(HINSTANCE instance, HWND main)
{
    if (m_hWnd)
        return 1;
    // Stored before Create, because OnCreate already needs it to make the dialog.
    m_instance = instance;
    CopyText(m_szText, sizeof m_szText, "История маршрутов");
    RECT r = {0, 0, 200, 200};
    return Create(instance, main, WS_CHILD | WS_CLIPCHILDREN, r, 0, 0) ? 1 : 0;
}

int HistoryMainWnd::OnCreate(CREATESTRUCTA*)
{
    if (!m_dialog.Make(m_instance, m_hWnd)) {
            // For WM_CREATE, -1 means that the window is not to be made, so Make then returns 0.
            return -1;
    }
    // Without a client the tree starts empty and is filled by a later WM_PASTVIEW_TABLE or reset.
    if (m_client)
        FillTree(m_client->GetDevices());
    ShowWindow(m_dialog.Window(), SW_SHOW);
    return 0;
}

void HistoryMainWnd::OnSize(int, SIZE size)
{
    if (m_dialog.Window())
        MoveWindow(m_dialog.Window(), 0, 0, size.cx, size.cy, TRUE);
}

void HistoryMainWnd::OnDestroy()
{
    // The progress thread ends with the window, before the module may be unloaded.
    SetEvent(m_stop);
    m_progress.End(10000);
    m_waiting = false;
    KWnd::OnDestroy();
}

void HistoryMainWnd::SetTimeZone(const TIME_ZONE_INFORMATION& zone)
{
    // Kept here as well, since FillTree hands the zone to the dialog again at every filling.
    m_zone = zone;
    m_dialog.SetTimeZone(zone);
}

void HistoryMainWnd::SetSortMode(int mode)
{
    // Remembered even while there is no dialog window; FillTree applies it after adding the
    // devices.
    m_sort = (BYTE)mode;
    if (m_dialog.Window())
        m_dialog.SetSortMode(mode);
}

// --- the tree

void HistoryMainWnd::FillTree(OndDevices* table)
{
    HWND tree = m_dialog.Tree();
    if (!tree || !table)
        return;
    ShowWindow(tree, SW_HIDE);
    SendMessageA(tree, WM_SETREDRAW, FALSE, 0);
    m_dialog.DeleteAll();
    m_dialog.SetTimeZone(m_zone);
    unsigned long n = table->Count();
    for (unsigned long i = 0; i < n; ++i) {
        OndrelDev* rec = table->GetDev(i);
        if (!rec)
            continue;
        // The search runs only for a record with machinery text; one without it is added even if
        // its number repeats. With numbers 5, 7, 5 the third is dropped when its machinery is
        // filled and added when it is empty. The earlier record counts whatever its own machinery
        // holds.
        bool twin = false;
        for (unsigned long j = 0; rec->machinery[0] && j < i && !twin; ++j) {
            OndrelDev* earlier = table->GetDev(j);
            twin = earlier && earlier->number == rec->number;
        }
        if (!twin)
            m_dialog.AddDevice(rec);
    }
    m_dialog.SetSortMode(m_sort);
    SendMessageA(tree, WM_SETREDRAW, TRUE, 0);
    ShowWindow(tree, SW_SHOW);
}

void HistoryMainWnd::EmptyTree()
{
    HWND tree = m_dialog.Tree();
    if (!tree)
        return;
    ShowWindow(tree, SW_HIDE);
    SendMessageA(tree, WM_SETREDRAW, FALSE, 0);
    m_dialog.DeleteAll();
    SendMessageA(tree, WM_SETREDRAW, TRUE, 0);
    ShowWindow(tree, SW_SHOW);
}

void HistoryMainWnd::SelectDevice(const char* name, unsigned long number)
{
    m_dialog.SelectDevice(name, number);
}

void HistoryMainWnd::RelabelMachinery(const BYTE* entries, unsigned long count)
{
    m_dialog.RelabelMachinery(entries, count);
}

// --- the wait and its progress

void HistoryMainWnd::StartWait()
{
    // The old thread has to be ended before the event is reset, or it could miss the stop. The
    // reset in turn has to come before Run, or the new thread would find the event set and leave
    // at once.
    SetEvent(m_stop);
    m_progress.End(10000);
    ResetEvent(m_stop);
    m_waiting = true;
    m_dialog.ShowInfo(0);
    m_progress.Run(this, PROGRESS_SHOW, "pastview progress");
}

void HistoryMainWnd::StopWait()
{
    // Works without a running wait too, so answers call it unconditionally. Clearing m_waiting
    // makes Progress drop percentages still in the queue.
    SetEvent(m_stop);
    m_progress.End(10000);
    m_waiting = false;
    m_dialog.HideWaitWindow();
}

unsigned long HistoryMainWnd::Thread(long kind)
{
    if (kind != PROGRESS_SHOW)
        return 0;
    // The first text after 2.5 seconds, then one a second.
    DWORD start = GetTickCount();
    // The time since the start at which the next text is due: 2500, 3500, 4500 ms. The loop looks
    // about every 500 ms, and adding to the due time rather than to the current time keeps delays
    // from piling up. The unsigned subtraction below also holds when the tick count wraps: from
    // 0xFFFFFF00 to 0x100 is 512 ms.
    DWORD next = 2500;
    while (!m_progress.IsEnding() && m_client) {
        if (WaitForSingleObject(m_stop, 500) == WAIT_OBJECT_0)
            break;
        if (GetTickCount() - start < next)
            continue;
        next += 1000;
        // Read once, so that the null test and the call use the same pointer even if SetClient
        // changes it in between.
        TCPastview* client = m_client;
        int percent = client ? (int)client->GetProgress() : 0;
        if (percent > 100)
            percent = 100;
        if (percent < 0)
            percent = 0;
        // Posted, not sent: the window thread may be inside m_progress.End for this very thread,
        // and a sent message would then leave each waiting for the other.
        PostMessageA(m_hWnd, WM_HISTORY_PROGRESS, 0, percent);
    }
    return 0;
}

void HistoryMainWnd::Progress(const char* text, int percent)
{
    // A percentage posted before the wait ended is late.
    if (!m_waiting)
        return;
    // Declared outside the branch because text still points into it when ShowWaitWindow is called.
    char own[64];
    if (!text) {
        snprintf(own, sizeof own, "Загрузка\n\r%d%%", percent);
        text = own;
    }
    m_dialog.ShowWaitWindow(text, (float)percent);
}

// --- requests and answers

LRESULT HistoryMainWnd::Sent(int result)
{
    // A nonzero result leaves the wait running; OnAnswer or a break ends it later.
    if (!result) {
        StopWait();
        m_dialog.ShowInfo(HISTORY_NOTSENT_TEXT);
    }
    return result;
}

LRESULT HistoryMainWnd::OnRequest(UINT message, OndrelDev* record, LPARAM arg)
{
    TCPastview* client = m_client;
    // Handled before the record is checked, as a break needs no record and must end the wait even
    // without a client.
    if (message == WM_HISTORY_BREAK) {
        if (client)
            client->BreakDownload();
        StopWait();
        m_dialog.ShowInfo(HISTORY_CANCELLED_TEXT);
        return 0;
    }
    if (!record || !client)
        return Sent(0);
    char name[61];
    CopyText(name, sizeof name, record->name);
    unsigned long number = record->number;
    // Started before the request goes out; a null argument or a failed send then ends it through
    // Sent.
    StartWait();
    switch (message) {
    case WM_HISTORY_OPENDEVICE:
        return Sent(client->RequestYears(name, number));
    case WM_HISTORY_OPENMONTH: {
        const HistoryMonth* m = (const HistoryMonth*)arg;
        return Sent(m ? client->RequestMonth(name, number, m->year, m->month) : 0);
    }
    case WM_HISTORY_OPENDAY: {
        const SYSTEMTIME* d = (const SYSTEMTIME*)arg;
        return Sent(d ? client->RequestDay(name, number, d->wYear, d->wMonth, d->wDay) : 0);
    }
    case WM_HISTORY_READDAY: {
        const SYSTEMTIME* d = (const SYSTEMTIME*)arg;
        return Sent(d ? client->ReadDay(name, number, *d) : 0);
    }
    case WM_HISTORY_READPERIOD: {
        // The argument must point to two times in a row, the two ends of the period.
        const SYSTEMTIME* p = (const SYSTEMTIME*)arg;
        return Sent(p ? client->ReadPointsTimes(name, number, p[0], p[1]) : 0);
    }
    }
    return Sent(0);
}

LRESULT HistoryMainWnd::OnAnswer(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_HISTORY_ADDDEVICE:
        StopWait();
        m_dialog.AddDeviceOnce((OndrelDev*)wParam);
        return 0;
    case WM_PASTVIEW_LOADING:
        StopWait();
        EmptyTree();
        return 0;
    case WM_PASTVIEW_YEARS:
        StopWait();
        m_dialog.ShowYears((OndrelDev*)wParam);
        return 0;
    // The one answer here that leaves a running wait alone and returns 1.
    case WM_PASTVIEW_TABLE:
        FillTree((OndDevices*)wParam);
        return 1;
    case WM_PASTVIEW_ROUTE:
        StopWait();
        return 0;
    case WM_PASTVIEW_DAY:
        StopWait();
        if (lParam)
            m_dialog.ShowDayBlocks((OndrelDev*)wParam, *(const PastviewDay*)lParam);
        return 0;
    case WM_PASTVIEW_CUT:
        // A link that closes while nothing is awaited leaves the information pane as it is.
        if (m_waiting) {
            StopWait();
            m_dialog.ShowInfo(HISTORY_CUT_TEXT);
        }
        return 0;
    }
    return 0;
}

LRESULT HistoryMainWnd::WndProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_HISTORY_PROGRESS:
        Progress((const char*)wParam, (int)lParam);
        // The messages that break out of the switch still go on to the base window procedure.
        break;
    case KWM_GETDOCKPLACE:
        return m_position;
    case WM_HISTORY_INFOTEXT:
        return (LRESULT)m_dialog.InfoText();
    case WM_HISTORY_RESET:
        Reset(wParam);
        return 0;
    case WM_HISTORY_WAITWINDOW:
        return m_dialog.WaitWindow() ? (LRESULT)m_dialog.WaitWindow()->m_hWnd : 0;
    case KWM_GETTABIMAGE:
        if (wParam)
            TabImage((char*)wParam);
        break;
    case WM_HISTORY_ADDDEVICE:
    case WM_PASTVIEW_LOADING:
    case WM_PASTVIEW_YEARS:
    case WM_PASTVIEW_TABLE:
    case WM_PASTVIEW_ROUTE:
    case WM_PASTVIEW_DAY:
    case WM_PASTVIEW_CUT:
        return OnAnswer(message, wParam, lParam);
    case WM_HISTORY_OPENDEVICE:
    case WM_HISTORY_OPENMONTH:
    case WM_HISTORY_READDAY:
    case WM_HISTORY_BREAK:
    case WM_HISTORY_OPENDAY:
    case WM_HISTORY_READPERIOD:
        return OnRequest(message, (OndrelDev*)wParam, lParam);
    }
    return KWnd::WndProc(message, wParam, lParam);
}

// WM_HISTORY_RESET: the window's place, sort and view mode from the packed word, the tree
// filled again from the link's devices (empty without a link).
void HistoryMainWnd::Reset(WPARAM packed)
{
    StopWait();
    // Undoes PackOptions: position 3, sort 1 and view 1 arrive as 0x010103 and come apart as 3, 1
    // and 1.
    SetPosition((int)(packed & 0xFF));
    m_sort = (BYTE)((packed >> 8) & 0xFF);
    SetViewMode((int)((packed >> 16) & 0xFF));
    if (m_client && m_client->IsLinkAlive())
        FillTree(m_client->GetDevices());
    else
        EmptyTree();
}

// KWM_GETTABIMAGE: the tab's picture beside the module (out holds 260 characters).
void HistoryMainWnd::TabImage(char* out)
{
    char folder[MAX_PATH] = "";
    GetModuleFileNameA(m_instance, folder, sizeof folder);
    // Cuts the module's file name off: C:\host\a.dll gives C:\host\imgs\historym.bmp.
    char* slash = strrchr(folder, '\\');
    if (slash)
        *slash = 0;
    snprintf(out, 260, "%s%s", folder, "\\imgs\\historym.bmp");
}
