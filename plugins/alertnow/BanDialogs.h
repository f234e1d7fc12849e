// The ban list's dialogs: "Добавление к запрещённым сообщениям" (106), where the operator
// adjusts a ban pre-filled from the selected event, and "Запрещённые события" (107), the list of
// every ban, whose popup menu entry "Разрешить" lifts one.
#pragma once

#include <windows.h>

#include <string>

#include "BanList.h"
#include "kdialog.h"
#include "klistview.h"

#define IDD_ADD_BAN 106
#define IDD_BAN_LIST 107
#define IDC_BAN_NUMBER 1009
#define IDC_BAN_SENSOR 1010
#define IDC_BAN_EVENT 1011
#define IDC_BAN_VALUE 1012
#define IDC_BAN_STATUS 1013
#define IDC_BAN_LIST 1001
#define BANCMD_ALLOW 124

class DlgAddBan : public KDialog {
public:
    explicit DlgAddBan(const BanRecord& ban) : ban(ban) {}
    void OnInit() override;
    void OnOk() override;
    // The edits back into ban.
    void ReadBack();
    BanRecord ban;
};

class ListBans : public KListView {
public:
    ListBans() : m_bans(0) {}
    void OnCreate() override;
    void OnCommand(unsigned short code, unsigned short id, HWND control) override;
    // Shows the bans (item data: the ban's index); file: where a change is written.
    void Show(StBanEvent* bans, const char* file);
    // Lifts the first selected ban; false when none is selected.
    bool AllowSelected();

private:
    StBanEvent* m_bans;
    std::string m_file;
};

class DlgBanList : public KDialog {
public:
    DlgBanList(StBanEvent& bans, const char* file, const char* listIni);
    void OnInit() override;
    void OnSize(int type, SIZE size) override;
    ListBans list;

private:
    StBanEvent& m_bans;
    std::string m_file, m_ini;
    KStList m_columns[4];
};
