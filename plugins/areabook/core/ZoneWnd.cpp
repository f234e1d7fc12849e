/*
 * Keeps the zones window in step with the server. The list is asked for once the base is ready,
 * and the replies fill both the table and the list view, which are tied together by row keys. The
 * tool buttons open the zone dialog or a question and then only send a request; the table and the
 * rows change when the server's reply arrives in OnReply. The system's time zones are loaded once
 * into zones, and both the time-zone column and the dialog use them.
 */
#include "ZoneWnd.h"

#include <commctrl.h>
#include <string.h>

#include "BookReply.h"
#include "DictFrame.h"
#include "MakeMasCmd.h"
#include "ZorbHelpers.h"

namespace areabook {

namespace {

// ShowRow names the column it fills by these header texts, so entry 0 must stay the name and entry
// 1 the time zone.
const dictframe::Column kColumns[] = {{109, "Название", 10, 200}, {110, "Часовой пояс", 10, 300}};

const plugkit::ToolButton kButtons[] = {
    {CMD_ADD, "tankref.bmp", "Добавить", "Добавить в базу новый участок", false},
    {CMD_DELETE, nullptr, "Удалить", "Удалить участок из базы", false},
    {CMD_EDIT, nullptr, "Изменить", "Редактировать параметры участка", false},
};

// The 2 and the 3 are the lengths of kColumns and kButtons and must change with them.
const dictframe::WndLayout kLayout = {kListId, "diczone", "dz_listzone", kColumns, 2, kButtons, 3};

// The size goes along because the blocks contain zero bytes.
int Send(const std::string& block) { return dictframe::SendRequest(block.data(), (unsigned)block.size()); }

}  // namespace

void DlgNewStation::OnInit()
{
    // 255 characters and the terminator fill the 256-byte buffer in OnOk.
    SendDlgItemMessageA(m_hWnd, IDC_ZONENAME, EM_LIMITTEXT, 255, 0);
    if (record.rowKey)
        SetDlgItemTextA(m_hWnd, IDC_ZONENAME, record.name);
    if (!zones)
        return;
    HWND combo = GetDlgItem(m_hWnd, IDC_ZONETZ);
    // The combo is in west-to-east order while zones keeps list order, so each item carries its
    // index in zones as item data; OnOk reads it back.
    for (size_t k : OrderByBias(*zones)) {
        int item = (int)SendMessageA(combo, CB_ADDSTRING, 0, (LPARAM)(*zones)[k].display.c_str());
        SendMessageA(combo, CB_SETITEMDATA, item, (LPARAM)k);
    }
    // A row key of 0 means a new zone, as keys start at 1; it is offered the computer's own time
    // zone.
    TIME_ZONE_INFORMATION wanted = record.zone;
    if (!record.rowKey)
        GetTimeZoneInformation(&wanted);
    // The first match in list order is also the first in the combo: equal matches share a bias.
    int at = FindZoneChoice(*zones, wanted);
    int n = (int)SendMessageA(combo, CB_GETCOUNT, 0, 0);
    for (int i = 0; at >= 0 && i < n; ++i)
        if (SendMessageA(combo, CB_GETITEMDATA, i, 0) == at) {
            SendMessageA(combo, CB_SETCURSEL, i, 0);
            break;
        }
}

void DlgNewStation::OnOk()
{
    char name[256] = "";
    GetDlgItemTextA(m_hWnd, IDC_ZONENAME, name, sizeof name);
    CopyText(record.name, sizeof record.name, name);
    HWND combo = GetDlgItem(m_hWnd, IDC_ZONETZ);
    int sel = (int)SendMessageA(combo, CB_GETCURSEL, 0, 0);
    // Without a selection record.zone stays as it was, so an edited zone whose time zone matched
    // no entry keeps it.
    if (sel >= 0 && zones) {
        size_t k = (size_t)SendMessageA(combo, CB_GETITEMDATA, sel, 0);
        // CB_ERR turns into the largest size_t and fails this test too.
        if (k < zones->size())
            record.zone = (*zones)[k].info;
    }
    KDialog::OnOk();
}

ZoneWnd::ZoneWnd() : DictWnd("Участки", "", kLayout) {}

void ZoneWnd::RequestList() { Send(ListRequest()); }

void ZoneWnd::OnMade()
{
    if (zones.empty())
        zones = SystemZones();
    // A list that came before the list control existed went into the table without being shown, so
    // it is asked for again here.
    if (dictframe::TheFrame().baseReady)
        RequestList();
}

void ZoneWnd::ShowRow(int row, const ZoneRecord& z)
{
    if (!list->m_hWnd)
        return;
    if (row < 0)
        row = list->InsertItem(list->GetCountItems(), (char*)z.name, (char*)kColumns[0].header, z.rowKey);
    else
        list->SetItemText(row, (char*)kColumns[0].header, (char*)z.name);
    // A failed insert leaves row negative and the second cell is skipped.
    if (row >= 0)
        list->SetItemText(row, (char*)kColumns[1].header, (char*)ZoneColumnText(zones, z.zone).c_str());
}

void ZoneWnd::OnList(const BYTE* p, unsigned n)
{
    std::vector<ZoneRecord> rows = dictframe::ReadZoneList(p, n);
    // Clear restarts the keys at 1, so the old rows must leave the list view as well, or an old
    // and a new row could share a key. The table is filled even while there is no list control.
    table.Clear();
    KListView::FillScope fill(list);
    if (list->m_hWnd)
        SendMessageA(list->m_hWnd, LVM_DELETEALLITEMS, 0, 0);
    for (ZoneRecord& z : rows) {
        z.rowKey = table.Append(z);
        ShowRow(-1, z);
    }
}

void ZoneWnd::OnChange(const BYTE* p, unsigned n)
{
    MakeMasCmd m;
    dictframe::ChangeResult head;
    if (m.AttachMas(p, n) != 0 || !dictframe::ReadChangeHead(m, &head))
        return;
    // A refused change leaves the table and the rows untouched.
    if (head.error) {
        std::string text = dictframe::ChangeErrorText(head.code, head.text.c_str(), "Такой участок уже существует!",
                                                      "Нельзя удалить участок!\nТак как он используется в других документах.");
        MessageBoxA(m_hWnd, text.c_str(), "Внимание!", MB_OK | MB_ICONWARNING);
        return;
    }
    ZoneRecord z;
    if (head.op == 2) {
        dictframe::ReadZone(m, &z, 128);
        z.rowKey = table.Append(z);
        ShowRow(-1, z);
    } else if (head.op == 3) {
        // The old id and name come first in the reply and must be read before the zone's new
        // values.
        INT32 oldId = 0;
        char oldName[128] = "";
        m.GetInt(&oldId);
        m.GetStr(oldName, sizeof oldName);
        dictframe::ReadZone(m, &z, 128);
        // The key is 0 when the table holds no such zone; the reply is then ignored rather than
        // appended.
        INT32 key = table.Replace(oldId, oldName, z);
        if (key) {
            z.rowKey = key;
            int row = RowOfKey(key);
            // ShowRow would append on a negative row.
            if (row >= 0)
                ShowRow(row, z);
        }
    } else if (head.op == 4) {
        INT32 id = 0;
        char name[128] = "";
        m.GetInt(&id);
        m.GetStr(name, sizeof name);
        INT32 key = table.Remove(id, name);
        int row = key ? RowOfKey(key) : -1;
        if (row >= 0)
            SendMessageA(list->m_hWnd, LVM_DELETEITEM, row, 0);
    }
}

void ZoneWnd::OnReply(UINT32 id, const BYTE* data, unsigned length)
{
    // The length is tested first because data[0] selects the kind of reply: 1 a whole list, 0 the
    // result of a change.
    if (id != PM_DICREPLY || !length)
        return;
    if (data[0] == 1)
        OnList(data + 1, length - 1);
    else if (data[0] == 0)
        OnChange(data + 1, length - 1);
}

// Fails with no row selected and also when the key is no longer in the table.
bool ZoneWnd::Selected(ZoneRecord* z)
{
    LPARAM key = 0;
    return SelectedKey(&key) && table.FindByKey((INT32)key, z);
}

void ZoneWnd::OnTool(unsigned id, unsigned)
{
    if (!dictframe::MayEdit())
        return;
    if (zones.empty())
        zones = SystemZones();
    ZoneRecord z;
    if (id == CMD_ADD) {
        DlgNewStation dlg;
        dlg.zones = &zones;
        if (dlg.DoModal(m_hInst, m_hWnd, IDD_ZONE) != 2)
            Send(AddRequest(dlg.record));
    } else if (id == CMD_DELETE && Selected(&z)) {
        char text[320];
        snprintf(text, sizeof text, "Удалить из базы участок '%s'?", z.name);
        if (MessageBoxA(m_hWnd, text, "Внимание!", MB_YESNO | MB_ICONQUESTION) == IDYES)
            Send(DeleteRequest(z.id, z.name));
    } else if (id == CMD_EDIT && Selected(&z)) {
        DlgNewStation dlg;
        dlg.zones = &zones;
        // The dialog works on a copy and has no field for the id, so z still holds the old values
        // and both ids in the request are equal.
        dlg.record = z;
        char oldName[256];
        CopyText(oldName, sizeof oldName, z.name);
        if (dlg.DoModal(m_hInst, m_hWnd, IDD_ZONE) == 1)
            Send(EditRequest(z.id, oldName, dlg.record));
    }
}

}  // namespace areabook
