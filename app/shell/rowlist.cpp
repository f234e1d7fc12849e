/*
 * Keeps property rows in three parallel vectors (record, length limit, choices) and mirrors them
 * into a list view whose item index equals the row index. The selected row decides which of the
 * three editors is visible. A selection arrives through Select or the list's own notification;
 * edits arrive through OnCommand, go into the record first and are then redrawn in the value
 * column. Create has to come before AddRow, because it inserts no items for rows already held.
 */
#include "rowlist.h"

#include <commctrl.h>

#include <cstring>

RowList::RowList() : m_hList(nullptr), m_hCombo(nullptr), m_hEdit(nullptr), m_hButton(nullptr), m_nSelected(-1), m_bFilling(false) {}

bool RowList::Create(HWND page)
{
    HINSTANCE inst = (HINSTANCE)GetWindowLongPtrA(page, GWLP_HINSTANCE);
    m_hList = CreateWindowExA(WS_EX_CLIENTEDGE, WC_LISTVIEWA, "", WS_CHILD | WS_VISIBLE | WS_TABSTOP | LVS_REPORT |
                              LVS_SINGLESEL | LVS_SHOWSELALWAYS, 0, 0, 100, 100, page, (HMENU)IDC_ROWS_LIST, inst, nullptr);
    m_hCombo = CreateWindowExA(0, "COMBOBOX", "", WS_CHILD | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, 0, 0, 100, 200,
                               page, (HMENU)IDC_ROWS_COMBO, inst, nullptr);
    m_hEdit = CreateWindowExA(WS_EX_CLIENTEDGE, "EDIT", "", WS_CHILD | WS_TABSTOP | ES_AUTOHSCROLL, 0, 0, 100, 22, page,
                              (HMENU)IDC_ROWS_EDIT, inst, nullptr);
    m_hButton = CreateWindowExA(0, "BUTTON", "Изменить", WS_CHILD | WS_TABSTOP | BS_PUSHBUTTON, 0, 0, 100, 22, page,
                                (HMENU)IDC_ROWS_BUTTON, inst, nullptr);
    if (!m_hList || !m_hCombo || !m_hEdit || !m_hButton)
        return false;
    HFONT font = (HFONT)SendMessageA(page, WM_GETFONT, 0, 0);
    for (HWND w : {m_hList, m_hCombo, m_hEdit, m_hButton})
        SendMessageA(w, WM_SETFONT, (WPARAM)font, FALSE);
    SendMessageA(m_hList, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES,
                 LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
    SendMessageA(m_hList, LVM_SETBKCOLOR, 0, RGB(255, 255, 255));
    SendMessageA(m_hList, LVM_SETTEXTBKCOLOR, 0, RGB(255, 255, 255));
    LVCOLUMNA col = {};
    col.mask = LVCF_TEXT | LVCF_WIDTH;
    col.cx = 220;
    col.pszText = (char*)"Параметр";
    SendMessageA(m_hList, LVM_INSERTCOLUMNA, 0, (LPARAM)&col);
    col.cx = 200;
    col.pszText = (char*)"Значение";
    SendMessageA(m_hList, LVM_INSERTCOLUMNA, 1, (LPARAM)&col);
    return true;
}

void RowList::Layout(int x, int y, int w, int h)
{
    if (!m_hList)
        return;
    // The bottom 26 pixels go to the editor. With w 400 and h 200 the list is 174 high, the
    // editors start at y + 177, combo and edit are 290 wide, and the button is 105 wide at x +
    // 295.
    int lh = h > 30 ? h - 26 : h;
    MoveWindow(m_hList, x, y, w, lh, TRUE);
    int ew = w > 120 ? w - 110 : w;
    // For a drop-down combo the height includes the opened list, hence 200 and not 21.
    MoveWindow(m_hCombo, x, y + lh + 3, ew, 200, TRUE);
    MoveWindow(m_hEdit, x, y + lh + 3, ew, 21, TRUE);
    MoveWindow(m_hButton, x + ew + 5, y + lh + 3, w - ew - 5 > 40 ? w - ew - 5 : 100, 21, TRUE);
}

void RowList::Clear()
{
    m_Rows.clear();
    m_MaxLength.clear();
    m_Choices.clear();
    m_nSelected = -1;
    if (m_hList)
        SendMessageA(m_hList, LVM_DELETEALLITEMS, 0, 0);
    ShowEditor();
}

int RowList::AddRow(const char* name, const char* value, INT32 number, BYTE kind, int maxLength)
{
    PropRow r;
    memset(&r, 0, sizeof r);
    lstrcpynA(r.name, name ? name : "", sizeof r.name);
    lstrcpynA(r.value, value ? value : "", sizeof r.value);
    r.number = number;
    r.kind = kind;
    m_Rows.push_back(r);
    // The limit stays within 1 to 255 so that limit + 1, the buffer size passed when a value is
    // set or read from the edit, never exceeds the 256-byte field. The initial value above is cut
    // by the field alone.
    m_MaxLength.push_back(maxLength < 1 ? 1 : maxLength > 255 ? 255 : maxLength);
    m_Choices.emplace_back();
    int i = (int)m_Rows.size() - 1;
    if (m_hList) {
        LVITEMA it = {};
        it.mask = LVIF_TEXT;
        it.iItem = i;
        it.pszText = m_Rows[i].name;
        SendMessageA(m_hList, LVM_INSERTITEMA, 0, (LPARAM)&it);
        Redraw(i);
    }
    return i;
}

void RowList::SetChoices(int row, const std::vector<std::pair<std::string, INT32>>& choices)
{
    if (row < 0 || row >= Count())
        return;
    m_Choices[row] = choices;
    if (row == m_nSelected)
        ShowEditor();
}

void RowList::Redraw(int row)
{
    LVITEMA it = {};
    it.iSubItem = 1;
    it.pszText = m_Rows[row].value;
    SendMessageA(m_hList, LVM_SETITEMTEXTA, row, (LPARAM)&it);
}

void RowList::SetValue(int row, const char* value, INT32 number)
{
    if (row < 0 || row >= Count())
        return;
    lstrcpynA(m_Rows[row].value, value ? value : "", m_MaxLength[row] + 1);
    m_Rows[row].number = number;
    if (m_hList)
        Redraw(row);
    if (row == m_nSelected)
        ShowEditor();
}

void RowList::ShowEditor()
{
    if (!m_hList)
        return;
    BYTE kind = m_nSelected >= 0 ? m_Rows[m_nSelected].kind : ROW_NONE;
    m_bFilling = true;
    if (kind == ROW_LIST) {
        SendMessageA(m_hCombo, CB_RESETCONTENT, 0, 0);
        int sel = -1;
        const auto& choices = m_Choices[m_nSelected];
        for (size_t i = 0; i < choices.size(); ++i) {
            SendMessageA(m_hCombo, CB_ADDSTRING, 0, (LPARAM)choices[i].first.c_str());
            // The first choice with the row's text wins; when none matches, -1 leaves the combo
            // without a selection.
            if (sel < 0 && choices[i].first == m_Rows[m_nSelected].value)
                sel = (int)i;
        }
        SendMessageA(m_hCombo, CB_SETCURSEL, sel, 0);
    } else if (kind == ROW_EDIT) {
        SendMessageA(m_hEdit, EM_LIMITTEXT, m_MaxLength[m_nSelected], 0);
        SetWindowTextA(m_hEdit, m_Rows[m_nSelected].value);
    }
    m_bFilling = false;
    ShowWindow(m_hCombo, kind == ROW_LIST ? SW_SHOW : SW_HIDE);
    ShowWindow(m_hEdit, kind == ROW_EDIT ? SW_SHOW : SW_HIDE);
    ShowWindow(m_hButton, kind == ROW_BUTTON ? SW_SHOW : SW_HIDE);
}

int RowList::Select(int row)
{
    if (row < -1 || row >= Count())
        return -1;
    if (m_hList && row >= 0) {
        LVITEMA it = {};
        it.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
        it.state = LVIS_SELECTED | LVIS_FOCUSED;
        SendMessageA(m_hList, LVM_SETITEMSTATE, row, (LPARAM)&it);  // reports back through OnNotify
    }
    // When the page hands the list's notification on, OnNotify has already stored the row and
    // called onSelect during the message above, so this is skipped and the callback comes once. It
    // still serves row -1 and a control without its list window.
    if (m_nSelected != row) {
        m_nSelected = row;
        ShowEditor();
        if (onSelect)
            onSelect(owner, row);
    }
    return row;
}

bool RowList::OnNotify(int id, NMHDR* header)
{
    if (id != IDC_ROWS_LIST || !header || header->code != LVN_ITEMCHANGED)
        return false;
    NMLISTVIEW* lv = (NMLISTVIEW*)header;
    // Only a change from unselected to selected on another row counts. The notice about the row
    // losing its selection, and repeats for the current row, change nothing.
    if ((lv->uNewState & LVIS_SELECTED) && !(lv->uOldState & LVIS_SELECTED) && lv->iItem != m_nSelected) {
        // Commit writes into the row m_nSelected names, so it must run before the index moves;
        // afterwards the old edit text would land in the new row.
        Commit();
        m_nSelected = lv->iItem;
        ShowEditor();
        if (onSelect)
            onSelect(owner, m_nSelected);
    }
    return true;
}

bool RowList::OnCommand(unsigned short id, unsigned short code)
{
    // The editor shows the selected row's own value: what it reports while being filled is
    // that value again, so nothing needs holding back.
    if (m_nSelected < 0 || m_nSelected >= Count())
        return id == IDC_ROWS_COMBO || id == IDC_ROWS_EDIT || id == IDC_ROWS_BUTTON;
    PropRow& r = m_Rows[m_nSelected];
    if (id == IDC_ROWS_COMBO && code == CBN_SELCHANGE && r.kind == ROW_LIST) {
        int item = (int)SendMessageA(m_hCombo, CB_GETCURSEL, 0, 0);
        // The combo is created without sorting and filled in the order of m_Choices, so its item
        // index is also the index here.
        const auto& choices = m_Choices[m_nSelected];
        if (item >= 0 && item < (int)choices.size()) {
            lstrcpynA(r.value, choices[item].first.c_str(), sizeof r.value);
            r.number = choices[item].second;
            Redraw(m_nSelected);
            // Called after the record holds the new text and number, so the page can read them
            // from Row. The references into the rows are not used after the callback.
            if (onChoice)
                onChoice(owner, m_nSelected, item);
        }
        return true;
    }
    if (id == IDC_ROWS_EDIT && code == EN_CHANGE && r.kind == ROW_EDIT) {
        GetWindowTextA(m_hEdit, r.value, m_MaxLength[m_nSelected] + 1);
        Redraw(m_nSelected);
        return true;
    }
    if (id == IDC_ROWS_BUTTON && code == BN_CLICKED && r.kind == ROW_BUTTON) {
        if (onButton)
            onButton(owner, m_nSelected);
        return true;
    }
    return id == IDC_ROWS_COMBO || id == IDC_ROWS_EDIT || id == IDC_ROWS_BUTTON;
}

void RowList::Commit()
{
    // Only edit rows have text to collect; a list row's value was stored when the choice was made.
    if (m_nSelected < 0 || m_nSelected >= Count() || m_Rows[m_nSelected].kind != ROW_EDIT || !m_hEdit)
        return;
    GetWindowTextA(m_hEdit, m_Rows[m_nSelected].value, m_MaxLength[m_nSelected] + 1);
    Redraw(m_nSelected);
}

void RowList::Enable(bool on)
{
    // Hidden editors are switched too, so selecting another row later shows its editor in the same
    // enabled or disabled state.
    for (HWND w : {m_hList, m_hCombo, m_hEdit, m_hButton})
        if (w)
            EnableWindow(w, on);
}
