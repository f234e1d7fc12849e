/*
 * Edits one ban record through a table of controls and fields, and lists the bans with a command
 * that lifts one. DlgBanList attaches the list, sets up its columns and hands it the caller's ban
 * store by pointer, so that store must outlive the dialog. Lifting a ban changes the store
 * directly, saves it if a file was named, and fills the list again.
 */
#include "BanDialogs.h"

#include <string.h>

#include "ZorbHelpers.h"

namespace {

struct Edit {
    int id;
    size_t offset, size;
};
// The sizes are written by hand and bound the copy back into the record, so they must change
// together with the BanRecord arrays.
const Edit kEdits[5] = {
    {IDC_BAN_NUMBER, offsetof(BanRecord, number), 40}, {IDC_BAN_SENSOR, offsetof(BanRecord, sensor), 128},
    {IDC_BAN_EVENT, offsetof(BanRecord, event), 128},  {IDC_BAN_VALUE, offsetof(BanRecord, value), 128},
    {IDC_BAN_STATUS, offsetof(BanRecord, status), 128},
};
const char* const kBanTitles[4] = {"Номер Ondrel", "Датчик", "Событие", "Значение"};

}  // namespace

void DlgAddBan::OnInit()
{
    for (const Edit& e : kEdits) {
        // One place is kept for the terminating null: the 40-byte number takes 39 typed
        // characters.
        SendDlgItemMessageA(m_hWnd, e.id, EM_LIMITTEXT, e.size - 1, 0);
        SetDlgItemTextA(m_hWnd, e.id, (const char*)&ban + e.offset);
    }
}

void DlgAddBan::ReadBack()
{
    for (const Edit& e : kEdits)
        GetDlgItemTextA(m_hWnd, e.id, (char*)&ban + e.offset, (int)e.size);
}

void DlgAddBan::OnOk()
{
    ReadBack();
    EndDialog(m_hWnd, 1);
}

void ListBans::OnCreate()
{
    KListView::OnCreate();
    m_Menu.InsertMenuA(0, 0, BANCMD_ALLOW, (char*)"Разрешить", 0, 0);
}

void ListBans::Show(StBanEvent* bans, const char* file)
{
    m_bans = bans;
    m_file = file ? file : "";
    KListView::FillScope fill(this);
    SendMessageA(m_hWnd, LVM_DELETEALLITEMS, 0, 0);
    for (size_t i = 0; bans && i < bans->Count(); ++i) {
        const BanRecord& b = bans->At(i);
        // Item data is the index plus one, so that 0 can mean no data: the first ban carries 1,
        // and AllowSelected turns it back into index 0. The column titles serve as keys here and
        // must match those given to Init.
        int row = InsertItem((int)i, (char*)b.number, (char*)kBanTitles[0], (LPARAM)(i + 1));
        SetItemText(row, (char*)kBanTitles[1], (char*)b.sensor);
        SetItemText(row, (char*)kBanTitles[2], (char*)b.event);
        SetItemText(row, (char*)kBanTitles[3], (char*)b.value);
    }
}

bool ListBans::AllowSelected()
{
    if (!m_bans)
        return false;
    int n = GetCountItems();
    for (int i = 0; i < n; ++i) {
        if (!(SendMessageA(m_hWnd, LVM_GETITEMSTATE, i, LVIS_SELECTED) & LVIS_SELECTED))
            continue;
        LPARAM data = GetItemParam(i);
        // A row without data or a refused deletion is passed over, and the next selected row is
        // tried.
        if (!data || !m_bans->Delete((size_t)data - 1))
            continue;
        if (!m_file.empty())
            m_bans->Save(m_file.c_str());
        // Deleting can shift the indices of later bans, so the rows are rebuilt with fresh item
        // data; the loop must not go on with the old ones.
        Show(m_bans, m_file.c_str());
        return true;
    }
    return false;
}

void ListBans::OnCommand(unsigned short code, unsigned short id, HWND control)
{
    if (id == BANCMD_ALLOW)
        AllowSelected();
    KListView::OnCommand(code, id, control);
}

DlgBanList::DlgBanList(StBanEvent& bans, const char* file, const char* listIni)
    : m_bans(bans), m_file(file ? file : ""), m_ini(listIni ? listIni : "")
{
    memset(m_columns, 0, sizeof m_columns);
    for (int i = 0; i < 4; ++i) {
        m_columns[i].number = i;
        m_columns[i].column = -1;
        CopyText(m_columns[i].text, sizeof m_columns[i].text, kBanTitles[i]);
    }
}

void DlgBanList::OnInit()
{
    HWND control = GetDlgItem(m_hWnd, IDC_BAN_LIST);
    if (!control || !list.Attach(control))
        return;
    SendMessageA(control, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
    list.Init((char*)m_ini.c_str(), (char*)"banlist", m_columns, 4);
    list.Show(&m_bans, m_file.c_str());
}

void DlgBanList::OnSize(int type, SIZE size)
{
    (void)type;
    // A size message can come before OnInit has attached the list.
    if (list.m_hWnd)
        MoveWindow(list.m_hWnd, 0, 0, size.cx, size.cy, TRUE);
}
