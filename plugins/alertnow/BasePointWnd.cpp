/*
 * Shows one window per base point event and edits the watched task behind it through messages to
 * the other plug-ins. BasePointWindowSet::Open creates the dialog, then fills it with SetEvent,
 * which also fetches the task (key) and the base point record (point). Apply and Release read the
 * base point again through FindTask, change the task in that copy and send the whole record back
 * with Store. A closing window just sets closed; its object lives on until SweepClosed, because
 * the closing handlers still run inside it.
 */
#include "BasePointWnd.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "EventList.h"
#include "HostCalls.h"
#include "OperatorCommands.h"
#include "Sound.h"
#include "ZorbHelpers.h"
#include "packedtime.h"

namespace {

const char kAttention[] = "Внимание";


}  // namespace

DlgInfoBasePoint::DlgInfoBasePoint() : closed(0)
{
    // Zeroed as raw bytes because FindTask compares whole tasks with memcmp, padding included.
    memset(&key, 0, sizeof key);
    memset(&point, 0, sizeof point);
    m_pointName[0] = 0;
}

// Needs the window to exist already, since the texts go straight into its controls.
void DlgInfoBasePoint::SetEvent(const CurEventRecord& r, BYTE kind)
{
    char device[64], name[sizeof r.devName + 1], event[sizeof r.event + 1];
    CopyText(name, sizeof name, r.devName);
    snprintf(device, sizeof device, "%s_%06lu", name, (unsigned long)r.devNumber);
    // The label is held to 24 characters; name "AB" with number 42 gives "AB_000042".
    device[24] = 0;
    SetDlgItemTextA(m_hWnd, 1014, device);
    CopyText(m_pointName, sizeof m_pointName, r.sensor);
    SetDlgItemTextA(m_hWnd, 1015, m_pointName);
    CopyText(event, sizeof event, r.event);
    char caption[256];
    snprintf(caption, sizeof caption, "%s (%s)", "Сигнальное окно", event);
    SetWindowTextA(m_hWnd, caption);
    // For a late or an overstaying vehicle the event's own time is no arrival time, so dots stand
    // in its place.
    std::string actual = kind == EVKIND_BP_LATE || kind == EVKIND_BP_IDLE ? std::string("...") : HostTimeText(r.time);
    if (kind == EVKIND_BP_LEFT)
        SetDlgItemTextA(m_hWnd, 1018, "Выехал");
    SetDlgItemTextA(m_hWnd, 1017, actual.c_str());
    SetDlgItemTextA(m_hWnd, 1016, HostTimeText((PackedTime)r.value).c_str());
    memset(&key, 0, sizeof key);
    CopyText(key.deviceName, 20, name);
    key.deviceNumber = r.devNumber;
    // The event's value carries the planned arrival as a packed time; with name and number it
    // tells this task from others of the same vehicle.
    key.plannedArrival = (PackedTime)r.value;
    SendPluginsMessage(DeviceMsg(PM_GETBASEPOINTS, m_pointName, r.devNumber, (UINT_PTR)&key, (UINT32)sizeof key));
    char stay[32];
    // Read after the message, which gets the address of key to fill; if it is left unfilled, the
    // stay shows as 0.
    snprintf(stay, sizeof stay, "%d мин.", (int)key.stayMinutes);
    SetDlgItemTextA(m_hWnd, 1009, stay);
    memset(&point, 0, sizeof point);
    SendPluginsMessage(DeviceMsg(PM_FINDBASEPOINT, m_pointName, r.devNumber, (UINT_PTR)&point, (UINT32)sizeof point));
}

void DlgInfoBasePoint::PlaySignal(const char* folder)
{
    std::string path = std::string(folder ? folder : "") + "\\action.wav";
    Sounds()->PlayLoop(path.c_str());
}

// Reads the base point afresh, so the index is valid for point as it now stands and a later Store
// does not send back an old copy.
int DlgInfoBasePoint::FindTask()
{
    char name[BASEPOINT_NAMELEN + 1];
    CopyText(name, sizeof name, point.name[0] ? point.name : m_pointName);
    // Name and id are taken out before the memset wipes them, as they are what the new request
    // asks by.
    INT32 id = point.id;
    memset(&point, 0, sizeof point);
    SendPluginsMessage(DeviceMsg(PM_FINDBASEPOINT, name, id, (UINT_PTR)&point, (UINT32)sizeof point));
    int count = point.taskCount < BASEPOINT_MAXTASKS ? point.taskCount : BASEPOINT_MAXTASKS;
    for (int i = 0; i < count; ++i)
        if (memcmp(&point.tasks[i], &key, sizeof key) == 0)
            return i;
    return -1;
}

bool DlgInfoBasePoint::Store()
{
    return SendPluginsMessage(MakePluginMsg(PM_ADDBASEPOINT, (UINT_PTR)&point, (UINT32)sizeof point)) != 0;
}

bool DlgInfoBasePoint::Apply()
{
    int task = FindTask();
    char text[32];
    GetDlgItemTextA(m_hWnd, 1009, text, sizeof text);
    // atoi stops at the first non-digit, so the text "30 мин." set by SetEvent reads as 30; text
    // without a leading number reads as 0.
    UINT16 stay = (UINT16)atoi(text);
    if (task < 0) {
        AlarmAsk(m_hWnd, "Ошибка изменения времени стоянки!", kAttention, MB_OK | MB_ICONERROR);
        return false;
    }
    if (point.tasks[task].stayMinutes == stay)
        return true;
    point.tasks[task].stayMinutes = stay;
    if (!Store()) {
        AlarmAsk(m_hWnd, "Ошибка изменения времени стоянки!", kAttention, MB_OK | MB_ICONERROR);
        return false;
    }
    // The window keeps the stored value: a second change finds the task again.
    key.stayMinutes = stay;
    // Reached only after a successful Store; on failure key keeps the old stay and still matches
    // the stored task.
    return true;
}

bool DlgInfoBasePoint::Release()
{
    int task = FindTask();
    if (task < 0) {
        AlarmAsk(m_hWnd, "Ошибка снятия слежения!", kAttention, MB_OK | MB_ICONERROR);
        return false;
    }
    int count = point.taskCount < BASEPOINT_MAXTASKS ? point.taskCount : BASEPOINT_MAXTASKS;
    // Closes the gap and blanks the freed last slot: with three tasks and task 1 removed, task 2
    // moves to slot 1, slot 2 is zeroed and the count becomes 2. For the last task nothing moves.
    memmove(&point.tasks[task], &point.tasks[task + 1], sizeof point.tasks[0] * (size_t)(count - task - 1));
    memset(&point.tasks[count - 1], 0, sizeof point.tasks[0]);
    if (point.taskCount)
        --point.taskCount;
    if (!Store()) {
        AlarmAsk(m_hWnd, "Ошибка снятия слежения!", kAttention, MB_OK | MB_ICONERROR);
        return false;
    }
    return true;
}

void DlgInfoBasePoint::OnCommand(unsigned short id, unsigned short code, HWND control)
{
    (void)code;
    (void)control;
    if (id == 3)
        Apply();
}

// The window stays open when the operator declines or the task could not be removed; the sound
// stops in either case.
void DlgInfoBasePoint::OnCancel()
{
    Sounds()->Stop();
    if (AlarmAsk(m_hWnd, "Снять машину со слежения по данной Зоне?", kAttention, MB_YESNO | MB_ICONWARNING) != IDYES)
        return;
    if (!Release())
        return;
    closed = 1;
    DestroyWindow(m_hWnd);
}

// Closes the window and leaves the vehicle on the watch.
void DlgInfoBasePoint::OnOk()
{
    Sounds()->Stop();
    closed = 1;
    DestroyWindow(m_hWnd);
}

// Also catches a window destroyed by another route, such as with its owner.
void DlgInfoBasePoint::OnDestroy() { closed = 1; }

BasePointWindowSet::BasePointWindowSet(HWND parent, const char* soundFolder) : m_parent(parent)
{
    CopyText(m_soundFolder, sizeof m_soundFolder, soundFolder ? soundFolder : "");
}

BasePointWindowSet::~BasePointWindowSet()
{
    // The windows go first, while the objects that receive their messages still exist.
    for (auto& w : m_windows)
        if (w->m_hWnd && IsWindow(w->m_hWnd))
            DestroyWindow(w->m_hWnd);
}

bool BasePointWindowSet::Open(const CurEventRecord& r, BYTE kind, bool sound)
{
    std::unique_ptr<DlgInfoBasePoint> w(new (std::nothrow) DlgInfoBasePoint);
    if (!w || !w->CreateDlg(CurEventMainWnd::DialogModule(), m_parent, IDD_BASEPOINT_EVENT))
        return false;
    w->SetEvent(r, kind);
    // Shown without activation, so typing elsewhere is not interrupted.
    ShowWindow(w->m_hWnd, SW_SHOWNOACTIVATE);
    if (sound)
        w->PlaySignal(m_soundFolder);
    m_windows.push_back(std::move(w));
    return true;
}

int BasePointWindowSet::SweepClosed()
{
    int swept = 0;
    for (size_t i = 0; i < m_windows.size();) {
        // After an erase the next window has moved into slot i, so i advances only past a window
        // that stays.
        if (m_windows[i]->closed || !m_windows[i]->m_hWnd) {
            m_windows.erase(m_windows.begin() + (long)i);
            ++swept;
        } else {
            ++i;
        }
    }
    return swept;
}
