// The operator's choice of an action (dialog 104): the lines of the action's section of the
// actions file, or the response teams called for the device; and the free comment (dialog 105).
#pragma once

#include <windows.h>

#include "ListEvent.h"
#include "kdialog.h"
#include "klistview.h"

#define IDD_ACTION_CHOICE 104
#define IDD_ACTION_COMMENT 105
#define ALARM_TEAMS 20
#define ALARM_TEAMLEN 40

enum { CHOICE_SECTION = 0, CHOICE_DEVICE_TEAMS = 2 };

class DlgAddAction : public KDialog {
public:
    DlgAddAction() { comment[0] = 0; }
    void OnOk() override;
    char comment[256];
};

class DlgPodAction : public KDialog {
public:
    DlgPodAction();
    void OnInit() override;
    void OnOk() override;
    void OnDrawItem(unsigned short id, unsigned short high, DRAWITEMSTRUCT* item) override;
    // The comment box, run modal (a test answers it through the choice seam below).
    virtual int RunComment(DlgAddAction& box);

    char result[256];
    char deviceTeams[ALARM_TEAMS][ALARM_TEAMLEN];
    char busyTeams[ALARM_TEAMS][ALARM_TEAMLEN];
    int mode;
    char file[MAX_PATH];
    char section[MAX_PATH];
    char listIni[MAX_PATH];  // the list settings file
    ListEvent choiceList;

private:
    void AddRow(const char* text);
    KStList m_column;
};

// The modal run of the choice dialog; a test puts its own answer in (null: the dialog itself).
typedef int (*ChoiceProc)(HWND owner, DlgPodAction& dlg);
int RunChoice(HWND owner, DlgPodAction& dlg);
void SetChoiceProc(ChoiceProc proc);
