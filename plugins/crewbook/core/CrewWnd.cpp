/*
 * Shows the employees in a list, lets the user add, edit or delete them, and keeps list and table
 * in step with the server. A tool command opens the person dialog or a question box and then sends
 * a request block; table and list change only when the server's reply arrives through OnReply.
 * Each row on screen carries its record's rowKey, which links the list to the table in both
 * directions. The dialog object is kept after its window closes, so that a refused add can be
 * opened again with the values typed.
 */
#include "CrewWnd.h"

#include <commctrl.h>
#include <stdio.h>
#include <string.h>

#include "BookReply.h"
#include "DictFrame.h"
#include "HostCalls.h"
#include "KMultiStruct.h"
#include "ZorbHelpers.h"

namespace crewbook {

namespace {

// ShowRow picks these by index (0 name, 1 number, 2 position, 3 zone), so a new order here needs
// the same order there.
const dictframe::Column kColumns[] = {
    {108, "Ф.И.О.", 10, 220}, {109, "Табельный номер", KLV_TYPE_INT, 110}, {111, "Должность", 10, 140},
    {112, "Участок", 10, 180}};

const plugkit::ToolButton kButtons[] = {
    {CMD_ADD, "tankref.bmp", "Добавить", "Добавить нового служащего", false},
    {CMD_DELETE, nullptr, "Удалить", "Удалить из базы служащего", false},
    {CMD_EDIT, nullptr, "Изменить", "Изменить параметры служащего", false},
};

// The 4 and the 3 are the sizes of kColumns and kButtons, written by hand; they must change with
// the arrays.
const dictframe::WndLayout kLayout = {kListId, "peoples", "dp_listpeop", kColumns, 4, kButtons, 3};

// Blocks hold zero bytes inside, so the size goes along with the data.
int Send(const std::string& block) { return dictframe::SendRequest(block.data(), (unsigned)block.size()); }

void Warn(HWND owner, const char* text) { MessageBoxA(owner, text, "Внимание", MB_OK | MB_ICONWARNING); }

// The item of the combo found by prefix, -1 none.
int FindItem(HWND dlg, int id, const char* text)
{
    return (int)SendDlgItemMessageA(dlg, id, CB_FINDSTRING, (WPARAM)-1, (LPARAM)text);
}

}  // namespace

std::vector<ZoneRecord> DlgEditPeople::AskZones()
{
    std::vector<ZoneRecord> out;
    // Two calls are made: the first brings only the count, the second, with flags 1, hands over an
    // array to be filled.
    PluginMsg m = MakePluginMsg(PM_GETZONES);
    int count = SendPluginsMessage(m);
    if (count <= 0)
        return out;
    KMultiStruct array;
    array.Init(sizeof(ZoneRecord), (unsigned long)count + 10, 10);
    m = MakePluginMsg(PM_GETZONES, (UINT_PTR)&array, (UINT32)count);
    m.flags = 1;
    SendPluginsMessage(m);
    // The loop is bound by what the array really received, not by the count announced before.
    for (unsigned long i = 0; i < array.GetCount(); ++i)
        out.push_back(*(const ZoneRecord*)array.GetStruct(i));
    return out;
}

void DlgEditPeople::FillZones(const std::vector<ZoneRecord>& zones)
{
    if (!m_hWnd)
        return;
    HWND combo = GetDlgItem(m_hWnd, IDC_P_ZONE);
    // CB_RESETCONTENT also empties the combo's edit field, so the text is saved here and put back
    // at the end; a refill while the dialog is open does not lose what the user typed.
    char typed[128] = "";
    GetWindowTextA(combo, typed, sizeof typed);
    SendMessageA(combo, CB_RESETCONTENT, 0, 0);
    for (const ZoneRecord& z : zones) {
        int item = (int)SendMessageA(combo, CB_ADDSTRING, 0, (LPARAM)z.name);
        // The id travels as item data, so OnOk gets the right one whatever order the combo keeps
        // its items in.
        SendMessageA(combo, CB_SETITEMDATA, item, (LPARAM)z.id);
    }
    SetWindowTextA(combo, typed);
}

void DlgEditPeople::OnInit()
{
    // 63 characters and the ending zero fill the 64 bytes OnOk reads into; 10 digits are enough
    // for the largest 32-bit number, 4294967295.
    SendDlgItemMessageA(m_hWnd, IDC_P_NAME, EM_LIMITTEXT, 63, 0);
    SendDlgItemMessageA(m_hWnd, IDC_P_NUMBER, EM_LIMITTEXT, 10, 0);
    SetDlgItemTextA(m_hWnd, IDC_P_NAME, record.name);
    char number[16] = "";
    // Number 0 stands for no number: the field stays blank, and OnOk refuses 0 as well.
    if (record.personnel)
        snprintf(number, sizeof number, "%lu", (unsigned long)record.personnel);
    SetDlgItemTextA(m_hWnd, IDC_P_NUMBER, number);
    SetDlgItemTextA(m_hWnd, IDC_P_ZONE, "");
    FillZones(AskZones());
    SetDlgItemTextA(m_hWnd, IDC_P_ZONE, record.zoneName);
    HWND positions = GetDlgItem(m_hWnd, IDC_P_POSITION);
    for (INT32 i = 1; i <= 4; ++i) {
        int item = (int)SendMessageA(positions, CB_ADDSTRING, 0, (LPARAM)PositionName(i));
        SendMessageA(positions, CB_SETITEMDATA, item, i);
    }
    SetWindowTextA(positions, PositionName(record.position));
}

// All checks come before the first write to the record, so a refused OK leaves it as it was and
// the dialog open. Name and number are required; zone and position may be blank, but text that
// matches no item is refused.
void DlgEditPeople::OnOk()
{
    char name[64] = "", number[16] = "", zone[128] = "", position[64] = "";
    GetDlgItemTextA(m_hWnd, IDC_P_NAME, name, sizeof name);
    GetDlgItemTextA(m_hWnd, IDC_P_NUMBER, number, sizeof number);
    GetDlgItemTextA(m_hWnd, IDC_P_ZONE, zone, sizeof zone);
    GetDlgItemTextA(m_hWnd, IDC_P_POSITION, position, sizeof position);
    unsigned long personnel = StrToUInt(number);
    // The match is by beginning and ignores letter case: "Урал" finds "Уральский участок". A blank
    // field skips the search and counts as no choice.
    int zoneItem = zone[0] ? FindItem(m_hWnd, IDC_P_ZONE, zone) : -1;
    int positionItem = position[0] ? FindItem(m_hWnd, IDC_P_POSITION, position) : -1;
    if (!name[0])
        return Warn(m_hWnd, "Введите Ф.И.О.");
    if (!personnel)
        return Warn(m_hWnd, "Введите табельный номер");
    if (zone[0] && zoneItem < 0)
        return Warn(m_hWnd, "В базе нет такого участка.");
    if (position[0] && positionItem < 0)
        return Warn(m_hWnd, "В базе нет такой должности.");
    INT32 id = record.id;
    // Only the id survives the clearing. A blank zone or position therefore ends up as 0 and empty
    // text, not as the value from before.
    memset(&record, 0, sizeof record);
    record.id = id;
    CopyText(record.name, sizeof record.name, name);
    record.personnel = personnel;
    if (zoneItem >= 0) {
        // The zone found keeps its whole name, not the prefix typed.
        HWND combo = GetDlgItem(m_hWnd, IDC_P_ZONE);
        // The length leaves out the ending zero, hence the strict "less than" below; a name that
        // would not fit is replaced by the text typed.
        int length = (int)SendMessageA(combo, CB_GETLBTEXTLEN, zoneItem, 0);
        if (length >= 0 && length < (int)sizeof record.zoneName)
            SendMessageA(combo, CB_GETLBTEXT, zoneItem, (LPARAM)record.zoneName);
        else
            CopyText(record.zoneName, sizeof record.zoneName, zone);
        record.zoneId = (INT32)SendMessageA(combo, CB_GETITEMDATA, zoneItem, 0);
    }
    if (positionItem >= 0)
        record.position = (INT32)SendDlgItemMessageA(m_hWnd, IDC_P_POSITION, CB_GETITEMDATA, positionItem, 0);
    KDialog::OnOk();
}

CrewWnd::CrewWnd() : DictWnd("Персонал", "", kLayout) {}

void CrewWnd::RequestList() { Send(ListRequest()); }

void CrewWnd::OnMade()
{
    // If the base is not ready yet, the PM_SETBASE handler asks for the list instead. It does so
    // only when the window exists, so the later of the two events sends the request.
    if (dictframe::TheFrame().baseReady)
        RequestList();
}

// A negative row appends a new line that carries p.rowKey; any other row is rewritten in place and
// keeps the key it has.
void CrewWnd::ShowRow(int row, const PersonRecord& p)
{
    if (!list->m_hWnd)
        return;
    if (row < 0)
        row = list->InsertItem(list->GetCountItems(), (char*)p.name, (char*)kColumns[0].header, p.rowKey);
    else
        list->SetItemText(row, (char*)kColumns[0].header, (char*)p.name);
    if (row < 0)
        return;
    char number[16];
    snprintf(number, sizeof number, "%lu", (unsigned long)p.personnel);
    list->SetItemText(row, (char*)kColumns[1].header, number);
    list->SetItemText(row, (char*)kColumns[2].header, (char*)PositionName(p.position));
    list->SetItemText(row, (char*)kColumns[3].header, (char*)p.zoneName);
}

void CrewWnd::OnList(const BYTE* p, unsigned n)
{
    std::vector<PersonRecord> rows = ReadPeopleList(p, n);
    // The table is filled even when the list has no window, because other plug-ins query it
    // through PM_GETPEOPLE.
    table.Replace(rows);
    KListView::FillScope fill(list);
    if (list->m_hWnd)
        SendMessageA(list->m_hWnd, LVM_DELETEALLITEMS, 0, 0);
    for (const PersonRecord& r : rows)
        ShowRow(-1, r);
}

// Applies the server's answer to an add (op 2), edit (3) or delete (4). A refusal is only shown,
// and table and list stay untouched.
void CrewWnd::OnChange(const BYTE* p, unsigned n)
{
    MakeMasCmd m;
    dictframe::ChangeResult head;
    if (m.AttachMas(p, n) != 0 || !dictframe::ReadChangeHead(m, &head))
        return;
    if (head.error) {
        std::string text = dictframe::ChangeErrorText(
            head.code, head.text.c_str(), "Служащий с таким табельным номером уже существует!",
            "Нельзя удалить служащего!\nТак как его имя используется в других документах.");
        MessageBoxA(m_hWnd, text.c_str(), "Внимание!", MB_OK | MB_ICONWARNING);
        // A duplicate number: the add dialog again with what was typed.
        if (head.code == 1062 && head.op == 2)
            PostMessageA(m_hWnd, WM_COMMAND, MAKEWPARAM(CMD_ADD, kRepeat), 0);
        return;
    }
    PersonRecord r;
    if (head.op == 2) {
        ReadAddedPerson(m, &r);
        table.Append(r);
        ShowRow(-1, r);
        if (MessageBoxA(m_hWnd, "Cотрудник успешно добавлен в базу.\nХотите добавить ещё нового сотрудника?", "Добавление",
                        MB_YESNO | MB_ICONQUESTION) == IDYES)
            PostMessageA(m_hWnd, WM_COMMAND, MAKEWPARAM(CMD_ADD, 0), 0);
    } else if (head.op == 3) {
        // The reply leads with the id and number the record had before the edit; they find the row
        // even if the edit changed the number.
        INT32 oldId = 0;
        UINT32 oldPersonnel = 0;
        m.GetInt(&oldId);
        m.GetInt(&oldPersonnel);
        ReadEditedPerson(m, &r);
        INT32 key = table.Replace(oldId, oldPersonnel, r);
        int row = key ? RowOfKey(key) : -1;
        if (row >= 0) {
            // An edit reply carries no row key, so the key of the replaced record is put in.
            r.rowKey = key;
            ShowRow(row, r);
        }
    } else if (head.op == 4) {
        INT32 id = 0;
        UINT32 personnel = 0;
        m.GetInt(&id);
        m.GetInt(&personnel);
        PersonRecord gone;
        // The row on screen is found through the record's rowKey, so the record is looked up
        // before it is removed from the table.
        std::vector<PersonRecord> rows = table.Snapshot();
        for (const PersonRecord& x : rows)
            if (x.id == id && x.personnel == personnel) {
                gone = x;
                int row = RowOfKey(gone.rowKey);
                if (row >= 0)
                    SendMessageA(list->m_hWnd, LVM_DELETEITEM, row, 0);
                break;
            }
        table.Remove(id, personnel);
    }
}

void CrewWnd::OnReply(UINT32 id, const BYTE* data, unsigned length)
{
    if (!length)
        return;
    if (id == PM_DICREPLY) {
        // Only the zones' list, and only for an open person dialog.
        if (data[0] == 1 && dialog && dialog->m_hWnd)
            dialog->FillZones(dictframe::ReadZoneList(data + 1, length - 1));
        return;
    }
    if (id != PM_PEOPLEREPLY)
        return;
    if (data[0] == 1)
        OnList(data + 1, length - 1);
    else if (data[0] == 0)
        OnChange(data + 1, length - 1);
}

void CrewWnd::Add(bool repeat)
{
    // A repeat keeps the old dialog with its record, from which OnInit fills the fields; otherwise
    // a blank one replaces it.
    if (!repeat || !dialog) {
        dialog.reset(new DlgEditPeople());
        dialog->record.id = 1;
    }
    // 2 is IDCANCEL: a cancelled dialog sends nothing.
    if (dialog->DoModal(m_hInst, m_hWnd, IDD_PERSON) != 2)
        Send(AddRequest(dialog->record));
}

void CrewWnd::OnTool(unsigned id, unsigned notifyCode)
{
    if (!dictframe::MayEdit())
        return;
    LPARAM key = 0;
    PersonRecord p;
    if (id == CMD_ADD) {
        Add(notifyCode == kRepeat);
    } else if (id == CMD_DELETE && SelectedKey(&key) && table.FindByKey((INT32)key, &p)) {
        char text[200];
        snprintf(text, sizeof text, "Удалить из базы служащего?\nФ.И.О: %s\nТабельный номер: %lu", p.name,
                 (unsigned long)p.personnel);
        if (MessageBoxA(m_hWnd, text, "Внимание!", MB_YESNO | MB_ICONWARNING) == IDYES)
            Send(DeleteRequest(p.id, p.personnel));
    } else if (id == CMD_EDIT && SelectedKey(&key) && table.FindByKey((INT32)key, &p)) {
        // p keeps the old id and number while the dialog edits its own copy. The request needs
        // both, the old pair to name the record and the copy for its new values.
        dialog.reset(new DlgEditPeople());
        dialog->record = p;
        if (dialog->DoModal(m_hInst, m_hWnd, IDD_PERSON) != 2)
            Send(EditRequest(p.id, p.personnel, dialog->record));
    }
}

}  // namespace crewbook
