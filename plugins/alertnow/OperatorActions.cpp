// The alarm window's operator actions: executing an action of the actions file (a response team,
// arming), cancelling the alarm of the shown device and cancelling every alarm. Each action is
// logged on the server as an operator event of the device.
#include <stdio.h>
#include <string.h>

#include <algorithm>

#include "DlgMsg.h"
#include "EventList.h"
#include "HostCalls.h"
#include "OperatorCommands.h"
#include "Settings.h"
#include "ZorbHelpers.h"

namespace {

const char kTrailing[] = "CurEvent";
const char kAttentionText[] = "Внимание";

// Adds text to the union of teams unless it is there (compared without regard to case).
void AddTeam(char (*teams)[ALARM_TEAMLEN], const char* text)
{
    if (!text[0])
        return;
    for (int i = 0; i < ALARM_TEAMS; ++i)
        if (teams[i][0] && lstrcmpiA(teams[i], text) == 0)
            return;
    // The first free place takes the text; when every place is taken the text is left out.
    for (int i = 0; i < ALARM_TEAMS; ++i)
        if (!teams[i][0]) {
            CopyText(teams[i], ALARM_TEAMLEN, text);
            return;
        }
}

bool HasTeam(const AlarmDevice& d)
{
    // Every place is looked at, since a released team can leave a gap before one still booked.
    for (int i = 0; i < ALARM_TEAMS; ++i)
        if (d.teams[i][0])
            return true;
    return false;
}

}  // namespace

void DlgMsg::Refused()
{
    AlarmAsk(m_hWnd, "Команда длиннее 512 символов: она не отправлена.", "Ошибка", MB_OK | MB_ICONERROR);
}

// The result tells of the history command alone; what came of showing the text is not reported.
bool DlgMsg::SendLogged(const char* command, const char* devName, int devNumber, bool alsoShow)
{
    bool sent = SendHistoryCommand(command, devName, devNumber) != 0;
    if (alsoShow) {
        PluginMsg m = DeviceMsg(PM_SHOWONLINEDEV, devName, devNumber, (UINT_PTR)command, (UINT32)strlen(command) + 1);
        SendPluginsMessage(m, (void*)kTrailing);
    }
    return sent;
}

// Empty when the list is not there or no row is selected, which Execute takes as no choice made.
std::string DlgMsg::SelectedAction()
{
    if (!m_actionList.m_hWnd)
        return std::string();
    int row = (int)SendMessageA(m_actionList.m_hWnd, LVM_GETNEXTITEM, (WPARAM)-1, LVNI_SELECTED);
    char text[256] = "";
    if (row >= 0)
        m_actionList.GetItemText(row, (char*)"Действия", text, sizeof text);
    return text;
}

void DlgMsg::Execute()
{
    StopSound();
    std::string action = SelectedAction();
    if (action.empty()) {
        AlarmAsk(m_hWnd, "Выберите действие!", "Ошибка", MB_OK | MB_ICONERROR);
        return;
    }
    AlarmDevice* d = CurrentDevice();
    if (!d)
        return;
    // The arming name is matched exactly; any other text goes to OtherAction, which uses it as a
    // section name unless it is one of the two releasing actions.
    if (action == kActionArm)
        Arm(*d);
    else
        OtherAction(*d, action);
}

// Asks the operator, naming the zones to be left out, and then sends the form that fits the
// answer. After a yes, both commands must fit before the device is told anything, so an over-long
// one stops the arming.
void DlgMsg::Arm(AlarmDevice& d)
{
    LastTo e;
    OnlineState(d.devName, d.devNumber, &e);
    if (e.state & 2) {
        AlarmAsk(m_hWnd, "Объект уже под охраной", "Внимание!", MB_OK | MB_ICONERROR);
        return;
    }
    OndrelDev dev;
    memset(&dev, 0, sizeof dev);
    dev.size = (INT32)sizeof dev;
    SendPluginsMessage(DeviceMsg(PM_GETONDRELDEV, d.devName, d.devNumber, (UINT_PTR)&dev, (UINT32)sizeof dev));
    std::string names, question;
    BYTE mask = 0;
    ArmingZones(e, dev, &names, &mask, &question);
    char command[OPCMD_MAX + 1], param[OPCMD_MAX + 1];
    bool fits = GuardParamCommand(param, sizeof param, d.devName, d.devNumber);
    if (AlarmAsk(m_hWnd, question.c_str(), "Внимание!", MB_YESNO | MB_ICONQUESTION) == IDYES) {
        if (!ArmingEventCommand(command, sizeof command, d.devName, d.devNumber, question.c_str()) || !fits) {
            Refused();
            return;
        }
        // The exclusions of this arming only: what an earlier arming switched off comes back on.
        dev.inputsMask2 = mask;
        SendPluginsMessage(MakePluginMsg(PM_SETWRITEDOPINFO, (UINT_PTR)&dev, (UINT32)sizeof dev));
        SendDeviceText(ArmingDeviceText((BYTE)(dev.inputsMask2 & 0xFF)), d.devName, d.devNumber);
        SendLogged(command, d.devName, d.devNumber, false);
    } else {
        // Answering no is more than backing out: the device is still sent kDisarmDeviceText, and
        // the set_param command follows below when it fits.
        SendDeviceText(kDisarmDeviceText, d.devName, d.devNumber);
    }
    if (fits)
        SendOnlineCommand(param);
}

// Gets a choice from the dialog, logs the action with it, and then books the team to the device or
// frees it. When there is nothing to choose from, the dialog is skipped and the action is logged
// with an empty choice.
void DlgMsg::OtherAction(AlarmDevice& d, const std::string& action)
{
    DlgPodAction dlg;
    for (const AlarmDevice& other : m_devices)
        for (int i = 0; i < ALARM_TEAMS; ++i)
            AddTeam(dlg.busyTeams, other.teams[i]);
    bool call = action == kActionCall, release = action == kActionCallOff || action == kActionArrived;
    // Calling off and arrival work on the teams booked to this device, under the calling action's
    // section name.
    const char* section = release ? kActionCall : action.c_str();
    dlg.mode = release ? CHOICE_DEVICE_TEAMS : CHOICE_SECTION;
    memcpy(dlg.deviceTeams, d.teams, sizeof d.teams);
    CopyText(dlg.file, sizeof dlg.file, m_actionsFile.c_str());
    CopyText(dlg.section, sizeof dlg.section, section);
    CopyText(dlg.listIni, sizeof dlg.listIni, m_paramIni.c_str());
    bool empty = release ? !HasTeam(d) : SectionLines(m_actionsFile.c_str(), section).empty();
    if (!empty && RunChoice(m_hWnd, dlg) != 1)
        return;
    const char* choice = empty ? "" : dlg.result;
    const CurEventRecord* newest = NewestCopy(d.devNumber);
    char command[OPCMD_MAX + 1];
    // Without a stored copy of the device's events there is no name to log under, and the action
    // ends here without a message.
    if (!newest || !ActionEventCommand(command, sizeof command, newest->devName, newest->devNumber, action.c_str(), choice)) {
        if (newest)
            Refused();
        return;
    }
    // Booked once the command is built, so a refused command leaves the teams as they were.
    for (int i = 0; i < ALARM_TEAMS && call && choice[0]; ++i)
        if (!d.teams[i][0]) {
            CopyText(d.teams[i], ALARM_TEAMLEN, choice);
            break;
        }
    for (int i = 0; i < ALARM_TEAMS && release; ++i)
        if (d.teams[i][0] && lstrcmpiA(d.teams[i], choice) == 0)
            d.teams[i][0] = 0;
    SendLogged(command, newest->devName, newest->devNumber, false);
}

void DlgMsg::SavePlacement()
{
    WINDOWPLACEMENT wp = {};
    wp.length = sizeof wp;
    if (Exists() && GetWindowPlacement(m_hWnd, &wp))
        plugkit::SaveRecord(m_curEventIni.c_str(), "dlgmsg", "wp", wp);
    SaveShares();
}

// Cancels in stages with early ends: a device with booked teams, a choice not confirmed or an
// over-long command keeps its alarm. Otherwise the device is removed, even when no copy of its
// events is left to log the cancel under.
void DlgMsg::CancelCurrent()
{
    AlarmDevice* d = CurrentDevice();
    if (!d)
        return;
    LastTo e;
    OnlineState(d->devName, d->devNumber, &e);
    char command[OPCMD_MAX + 1];
    // These go out before the team check and the choice, so ending early at either does not take
    // them back.
    if ((e.state & 4) && GuardParamCommand(command, sizeof command, d->devName, d->devNumber)) {
        SendOnlineCommand(command);
        SendDeviceText(kDisarmDeviceText, d->devName, d->devNumber);
    }
    SavePlacement();
    if (m_alarmList.GetCountItems() > 0)
        FocusEventDevice(m_intake.Store(), (UINT32)m_alarmList.GetItemParam(0));
    if (HasTeam(*d)) {
        AlarmAsk(m_hWnd, "Оперативные группы выполняют задание!", kAttentionText, MB_OK | MB_ICONWARNING);
        return;
    }
    DlgPodAction dlg;
    CopyText(dlg.file, sizeof dlg.file, m_actionsFile.c_str());
    CopyText(dlg.section, sizeof dlg.section, kSectionCancel);
    CopyText(dlg.listIni, sizeof dlg.listIni, m_paramIni.c_str());
    if (RunChoice(m_hWnd, dlg) != 1)
        return;
    const CurEventRecord* newest = NewestCopy(d->devNumber);
    if (newest && !CancelEventCommand(command, sizeof command, newest->devName, newest->devNumber, kSectionCancel,
                                      dlg.result)) {
        Refused();
        return;
    }
    if (newest)
        SendLogged(command, newest->devName, newest->devNumber, true);
    ClearShown();
    RemoveDevice(IndexOf(d->devNumber));
}

void DlgMsg::RemoveDevice(int index)
{
    if (index < 0)
        return;
    // Both are read before the erase, because the tab order and the intake are keyed by them and
    // not by the index.
    int devNumber = m_devices[(size_t)index].devNumber;
    UINT32 serial = m_devices[(size_t)index].serial;
    m_copies.erase(std::remove_if(m_copies.begin(), m_copies.end(), [&](const Copy& c) { return c.r.devNumber == devNumber; }),
                   m_copies.end());
    m_tabOrder.erase(std::remove(m_tabOrder.begin(), m_tabOrder.end(), serial), m_tabOrder.end());
    m_devices.erase(m_devices.begin() + index);
    m_intake.ReleaseDevice(devNumber);
    if (!m_devices.empty()) {
        // The device that moved into the place becomes current, or else the new last one: removing
        // index 2 of three leaves two, and min(2, 1) gives index 1.
        m_current = m_devices[(size_t)std::min(index, (int)m_devices.size() - 1)].devNumber;
        ShowCurrent();
        return;
    }
    m_current = -1;
    RebuildTabs();
    RefreshAlarmRows();
    if (m_copies.empty()) {
        ShowWindow(m_hWnd, SW_HIDE);
        m_copies.clear();
    }
}

// Logs one cancel for each stored event copy rather than for each device, and does not stop for
// booked teams as CancelCurrent does.
void DlgMsg::CancelAll()
{
    if (AlarmAsk(m_hWnd, "Отменить всё тревоги по всем объектам?", kAttentionText, MB_YESNO | MB_ICONERROR) != IDYES)
        return;
    ClearShown();
    while (!m_copies.empty()) {
        const CurEventRecord& r = m_copies.front().r;
        char command[OPCMD_MAX + 1];
        if (CancelEventCommand(command, sizeof command, r.devName, r.devNumber, kCancelAll, ""))
            SendLogged(command, r.devName, r.devNumber, true);
        // The reference r points at the front copy, so the pop has to come after its last use.
        m_copies.pop_front();
    }
    // The intake is told device by device, which needs the list before it is cleared.
    for (const AlarmDevice& d : m_devices)
        m_intake.ReleaseDevice(d.devNumber);
    m_devices.clear();
    m_tabOrder.clear();
    m_current = -1;
    RebuildTabs();
    ShowWindow(m_hWnd, SW_HIDE);
}
