// The people page: the list of the persons responsible for the object, edited through its menu
// and the person dialog. Cells are found by their column headers, so a reordered or hidden
// column never takes another column's text.
#include "CardPages.h"

#include <string.h>

#include "CardModule.h"
#include "ZorbHelpers.h"
#include "dossierres.h"

namespace {

// The arrays run in step: entry i is the edit field, the length limit and the header of person
// text i. The number takes at most 3 characters.
const int kEdits[CARD_PERSON_TEXTS] = {IDC_MAN_NAME, IDC_MAN_POST, IDC_MAN_PHONE, IDC_MAN_ADDRESS, IDC_MAN_NUMBER};
const int kLimits[CARD_PERSON_TEXTS] = {128, 128, 128, 128, 3};
// The header of each person text, in the person order.
const UINT kHeaders[CARD_PERSON_TEXTS] = {IDS_MAN_NAME, IDS_MAN_POST, IDS_MAN_PHONE, IDS_MAN_ADDRESS, IDS_MAN_NUMBER};
// The columns left to right.
const UINT kColumns[CARD_PERSON_TEXTS] = {IDS_MAN_NUMBER, IDS_MAN_NAME, IDS_MAN_POST, IDS_MAN_PHONE, IDS_MAN_ADDRESS};
const UINT kCommands[3] = {IDS_MAN_ADD, IDS_MAN_CHANGE, IDS_MAN_DELETE};

}  // namespace

void DlgAddMam::OnInit()
{
    for (int i = 0; i < CARD_PERSON_TEXTS; ++i) {
        SendDlgItemMessageA(m_hWnd, kEdits[i], EM_LIMITTEXT, kLimits[i], 0);
        SetDlgItemTextA(m_hWnd, kEdits[i], person.text[i]);
    }
}

void DlgAddMam::OnOk()
{
    // The texts are read before the base class handles OK, while the fields are sure to exist.
    for (int i = 0; i < CARD_PERSON_TEXTS; ++i)
        GetDlgItemTextA(m_hWnd, kEdits[i], person.text[i], CARD_TEXT_SIZE);
    KDialog::OnOk();
}

void ListMans::OnCreate()
{
    KListView::OnCreate();
    // The flag is read here once, so it must be set before the list is attached; later changes go
    // through SetCommands.
    SetCommands(!readOnly);
}

void ListMans::SetCommands(bool on)
{
    // Removing first makes repeated calls harmless: switching the commands on twice does not
    // double the entries.
    for (UINT id : kCommands)
        m_Menu.RemoveMenu(id);
    if (!on)
        return;
    for (int i = 0; i < 3; ++i) {
        char text[64];
        CardText(kCommands[i], text, sizeof text);
        // The loop index is the menu position, which puts the three commands at 0 to 2, ahead of
        // the list's own entries.
        m_Menu.InsertMenuA(i, 0, kCommands[i], text, 0, 0);
    }
}

void ListMans::GetPerson(int row, CardPerson* out)
{
    // Cleared first, so a row out of range or a missing window yields five empty texts.
    memset(out, 0, sizeof *out);
    if (!m_hWnd || row < 0 || row >= GetCountItems())
        return;
    for (int i = 0; i < CARD_PERSON_TEXTS; ++i) {
        char header[64];
        CardText(kHeaders[i], header, sizeof header);
        GetItemText(row, header, out->text[i], CARD_TEXT_SIZE);
    }
}

void ListMans::PutPerson(int row, const CardPerson& person)
{
    for (int i = 0; i < CARD_PERSON_TEXTS; ++i) {
        char header[64];
        CardText(kHeaders[i], header, sizeof header);
        SetItemText(row, header, (char*)person.text[i]);
    }
}

int ListMans::AddPerson(const CardPerson& person)
{
    if (!m_hWnd)
        return -1;
    char header[64];
    CardText(IDS_MAN_NUMBER, header, sizeof header);
    // The new row goes to the end with its number as the first text; PutPerson then fills all five
    // cells. The result is the row, or a negative value when nothing was added.
    int row = InsertItem(GetCountItems(), (char*)person.text[PERSON_NUMBER], header, 0);
    if (row >= 0)
        PutPerson(row, person);
    return row;
}

void ListMans::DeleteSelected()
{
    FillScope fill(this);
    // Runs from the bottom because a deletion moves the later rows up. With rows 1 and 2 selected,
    // deleting 1 first would bring row 2 to index 1, and an upward loop would step past it.
    for (int row = GetCountItems() - 1; row >= 0; --row)
        if (SendMessageA(m_hWnd, LVM_GETITEMSTATE, row, LVIS_SELECTED) & LVIS_SELECTED)
            SendMessageA(m_hWnd, LVM_DELETEITEM, row, 0);
}

void ListMans::OnCommand(unsigned short code, unsigned short id, HWND control)
{
    if (id == IDS_MAN_ADD) {
        DlgAddMam dlg;
        if (dlg.DoModal(CardInstance(), m_hWnd, IDD_CARD_MAN) == IDOK)
            AddPerson(dlg.person);
    } else if (id == IDS_MAN_DELETE) {
        DeleteSelected();
    } else if (id == IDS_MAN_CHANGE) {
        // With several rows selected only the first one is changed.
        int row = (int)SendMessageA(m_hWnd, LVM_GETNEXTITEM, (WPARAM)-1, LVNI_SELECTED);
        if (row >= 0) {
            DlgAddMam dlg;
            // Filled before DoModal, since the dialog's OnInit copies these texts into its fields;
            // a cancelled dialog leaves the row as it was.
            GetPerson(row, &dlg.person);
            if (dlg.DoModal(CardInstance(), m_hWnd, IDD_CARD_MAN) == IDOK)
                PutPerson(row, dlg.person);
        }
    }
    // The base class gets the command in every case, after the page's own handling.
    KListView::OnCommand(code, id, control);
}

DldMainMans::DldMainMans() : readOnly(0)
{
    ClearColumns(columns, CARD_PERSON_TEXTS);
}

void DldMainMans::OnInit()
{
    // The list's menu is made when it is attached, from this copy of the flag.
    list.readOnly = readOnly;
    // Widths follow kColumns, not the person order: 40 is the number, 160 the name.
    static const int widths[CARD_PERSON_TEXTS] = {40, 160, 110, 120, 180};
    AttachList("listmans", columns, kColumns, widths, CARD_PERSON_TEXTS);
}

// Stores the flag for a later attach and also rebuilds the commands at once, for a list that
// already has its menu.
void DldMainMans::SetMenuReadOnly(bool flag)
{
    readOnly = flag ? 1 : 0;
    list.readOnly = readOnly;
    list.SetCommands(!flag);
}

void DldMainMans::Clear()
{
    if (!list.m_hWnd)
        return;
    KListView::FillScope fill(&list);
    SendMessageA(list.m_hWnd, LVM_DELETEALLITEMS, 0, 0);
}
