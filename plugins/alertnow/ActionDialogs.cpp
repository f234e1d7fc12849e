/*
 * Runs the operator's choice of an action as a modal dialog and leaves the chosen text in
 * `result`. The caller sets the mode, the team arrays and the file names before RunChoice, because
 * OnInit reads them as the dialog opens. OnOk then takes either the selected row or, through a
 * second modal box, a typed comment; both ways end with return value 1.
 */
#include "ActionDialogs.h"

#include <string.h>

#include "EventList.h"
#include "OperatorCommands.h"
#include "ZorbHelpers.h"

namespace {

const char kColumn[] = "Действия";
const char kComment[] = "Комментарий оператора";
ChoiceProc g_choice = 0;

bool IsTeam(const char (*teams)[ALARM_TEAMLEN], const char* text)
{
    // Unused slots are empty strings and are skipped, so an empty text never counts as a team.
    // Case is ignored.
    for (int i = 0; i < ALARM_TEAMS; ++i)
        if (teams[i][0] && lstrcmpiA(teams[i], text) == 0)
            return true;
    return false;
}

}  // namespace

void DlgAddAction::OnOk()
{
    GetDlgItemTextA(m_hWnd, 1009, comment, 256);
    m_nRetValue = 1;
    EndDialog(m_hWnd, 1);
}

DlgPodAction::DlgPodAction() : mode(CHOICE_SECTION)
{
    result[0] = 0;
    memset(deviceTeams, 0, sizeof deviceTeams);
    memset(busyTeams, 0, sizeof busyTeams);
    file[0] = section[0] = listIni[0] = 0;
    memset(&m_column, 0, sizeof m_column);
    m_column.column = -1;
    CopyText(m_column.text, sizeof m_column.text, kColumn);
}

void DlgPodAction::AddRow(const char* text)
{
    choiceList.InsertItem(choiceList.GetCountItems(), (char*)text, (char*)kColumn, 0);
}

void DlgPodAction::OnInit()
{
    HWND control = GetDlgItem(m_hWnd, 1001);
    SetWindowTextA(m_hWnd, section);
    if (!control || !choiceList.Attach(control))
        return;
    SendMessageA(control, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
    choiceList.Init(listIni, (char*)"listpact", &m_column, 1);
    KListView::FillScope fill(&choiceList);
    if (mode == CHOICE_DEVICE_TEAMS) {
        for (int i = 0; i < ALARM_TEAMS; ++i)
            if (deviceTeams[i][0])
                AddRow(deviceTeams[i]);
        return;
    }
    // Section lines that name a team of the device or a busy team are left out; the other lines
    // become rows in file order.
    for (const std::string& line : SectionLines(file, section))
        if (!IsTeam(deviceTeams, line.c_str()) && !IsTeam(busyTeams, line.c_str()))
            AddRow(line.c_str());
}

int DlgPodAction::RunComment(DlgAddAction& box)
{
    return box.DoModal(CurEventMainWnd::DialogModule(), m_hWnd, IDD_ACTION_COMMENT);
}

void DlgPodAction::OnOk()
{
    // Starting from -1 gives the first selected row, or -1 when nothing is selected; both that
    // case and the comment row lead to the comment box.
    int row = (int)SendMessageA(choiceList.m_hWnd, LVM_GETNEXTITEM, (WPARAM)-1, LVNI_SELECTED);
    if (row >= 0) {
        choiceList.GetItemText(row, (char*)kColumn, result, sizeof result);
        if (lstrcmpiA(result, kComment) != 0) {
            m_nRetValue = 1;
            EndDialog(m_hWnd, 1);
            return;
        }
    } else {
        CopyText(result, sizeof result, "без названия");
    }
    DlgAddAction box;
    if (RunComment(box) != 1)
        return;  // the choice stays open
    CopyText(result, sizeof result, box.comment);
    m_nRetValue = 1;
    EndDialog(m_hWnd, 1);
}

void DlgPodAction::OnDrawItem(unsigned short id, unsigned short high, DRAWITEMSTRUCT* item)
{
    (void)id;
    (void)high;
    // The list's drawing request arrives here at its parent and is handed back. It must be sent,
    // not posted, since `item` is valid only during this call.
    if (item && choiceList.m_hWnd && item->hwndItem == choiceList.m_hWnd)
        SendMessageA(choiceList.m_hWnd, KWM_DRAWITEM, (WPARAM)item, 0);
}

int RunChoice(HWND owner, DlgPodAction& dlg)
{
    // With a replacement set no window is created and OnInit does not run, so the replacement has
    // to fill `result` itself.
    if (g_choice)
        return g_choice(owner, dlg);
    return dlg.DoModal(CurEventMainWnd::DialogModule(), owner, IDD_ACTION_CHOICE);
}

void SetChoiceProc(ChoiceProc proc) { g_choice = proc; }
