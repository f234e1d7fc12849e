/*
 * Runs the base point window: a button bar with a search field above a list of the stored points,
 * and the editing of shapes on the map. Each row carries its point's id as item data, and that id,
 * not the row number, is what the delete, show and mark actions work with. Menu commands climb
 * from the list through its dialog to the main window, which turns them into its own WMA_
 * messages. Pressing a mode button starts the editor, map mouse events feed it, and releasing the
 * button opens the parameter dialog and hands the shape to the link.
 */
#include "MainWndAnchorsites.h"

#include <algorithm>

#include <commctrl.h>
#include <stdio.h>
#include <string.h>

#include "BPDialogs.h"
#include "HostCalls.h"
#include "ZorbHelpers.h"

namespace {

// Also the keys by which Refill addresses the cells, so the columns and the rows must use these
// same strings.
const char* const kTitles[3] = {"Идентификационный номер", "Название", "Свойство"};

// The bar: the two mode buttons, then the search field, then the search button.
const plugkit::ToolButton kModeButtons[] = {
    {CMDA_CREATE, "newpnt.bmp", "Создать пункт", "Создать на карте область", true},
    {CMDA_EDIT, "editpnt.bmp", "Редактировать", "Редактировать", true},
};
const plugkit::ToolButton kFindButton[] = {{CMDA_FINDNEXT, "allstsrc.bmp", "", "Найти", false}};

}  // namespace

// Passes the two added menu commands up to the dialog, which passes them on to the main window.
// The code comes before the id here, the other way round than in DlgMain::OnCommand.
void PointList::OnCommand(unsigned short code, unsigned short id, HWND control)
{
    if (id == CMDA_LIST_DELETE || id == CMDA_LIST_SHOW)
        SendMessageA(GetParent(m_hWnd), WM_COMMAND, MAKEWPARAM(id, 0), 0);
    else
        KListView::OnCommand(code, id, control);
}

std::string BasePointKindText(int kind)
{
    std::string text;
    for (const BasePointKindName& k : kBasePointKinds) {
        // An entry with no bits can never match and is skipped; the first entry's text serves
        // below when nothing matched. Two matching bits give both texts with a comma between.
        if (!k.kind || !(kind & k.kind))
            continue;
        if (!text.empty())
            text += ",";
        text += k.text;
    }
    return text.empty() ? kBasePointKinds[0].text : text;
}

// Binds the list object to the dialog's control. OnCreate relies on this having happened by the
// time CreateDlg returns.
void DlgMain::OnInit()
{
    HWND control = GetDlgItem(m_hWnd, IDA_LIST);
    if (control)
        m_list->Attach(control);
}

void DlgMain::OnSize(int type, SIZE size)
{
    KDialog::OnSize(type, size);
    // A size message may arrive before the list is attached.
    if (m_list->m_hWnd)
        MoveWindow(m_list->m_hWnd, 0, 0, size.cx, size.cy, TRUE);
}

void DlgMain::OnCommand(unsigned short id, unsigned short code, HWND control)
{
    if (id == CMDA_LIST_DELETE || id == CMDA_LIST_SHOW)
        SendMessageA(GetParent(m_hWnd), WM_COMMAND, MAKEWPARAM(id, 0), 0);
    else
        KDialog::OnCommand(id, code, control);
}

LRESULT DlgMain::OnNotify(int id, NMHDR* header)
{
    if (header && header->hwndFrom == m_list->m_hWnd && header->code == LVN_COLUMNCLICK) {
        m_list->SetSort(((NMLISTVIEW*)header)->iSubItem);
        return 0;
    }
    return KDialog::OnNotify(id, header);
}

void DlgMain::OnDrawItem(unsigned short id, unsigned short high, DRAWITEMSTRUCT* item)
{
    // Windows sends the drawing request of an owner-drawn control to its parent, so it is handed
    // back to the list, which does the drawing.
    if (item && item->hwndItem == m_list->m_hWnd)
        SendMessageA(m_list->m_hWnd, KWM_DRAWITEM, (WPARAM)item, 0);
    else
        KDialog::OnDrawItem(id, high, item);
}

MainWndAnchorsites::MainWndAnchorsites()
    : PlugMainWnd(4850, "Базовые пункты", "basepnt.bmp"), listDialog(&list), find(0), m_searchAt(0)
{
    memset(&m_zone, 0, sizeof m_zone);
    memset(m_columns, 0, sizeof m_columns);
    for (int i = 0; i < 3; ++i) {
        m_columns[i].number = i;
        m_columns[i].column = -1;
        m_columns[i].type = i == 0 ? KLV_TYPE_INT : 0;
        CopyText(m_columns[i].text, sizeof m_columns[i].text, kTitles[i]);
    }
}

MainWndAnchorsites::~MainWndAnchorsites()
{
    // The callback goes first, so that closing the link cannot call into a window that is being
    // taken down.
    link.SetListCallback(nullptr);
    link.Close();
    if (m_hWnd && IsWindow(m_hWnd))
        DestroyWindow(m_hWnd);
}

// Belongs before the window's creation: OnCreate loads the button pictures from this folder and
// gives the ini path to the list. A null folder counts as empty.
void MainWndAnchorsites::SetFolder(const char* folder)
{
    m_folder = folder ? folder : "";
    m_ini = m_folder + "\\dlgparam.ini";
}

int MainWndAnchorsites::OnCreate(CREATESTRUCTA* cs)
{
    INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_LISTVIEW_CLASSES | ICC_BAR_CLASSES | ICC_DATE_CLASSES};
    InitCommonControlsEx(&icc);
    // A missing bar is not fatal: find stays 0, which Search allows for. Without the list, further
    // down, creation fails with -1.
    if (bar.Make(cs->hInstance, m_hWnd)) {
        bar.AddButtons(m_folder, kModeButtons);
        find = CreateWindowExA(0, "COMBOBOX", "",
                               WS_CHILD | WS_VISIBLE | WS_VSCROLL | CBS_DROPDOWN | CBS_SORT | CBS_AUTOHSCROLL, 0, 0, 120,
                               200, bar.m_hWnd, (HMENU)(INT_PTR)CMDA_FIND, cs->hInstance, 0);
        if (find) {
            SendMessageA(find, WM_SETFONT, SendMessageA(bar.m_hWnd, WM_GETFONT, 0, 0), 0);
            SetParent(find, m_hWnd);  // its notifications come to the window
            bar.AddWnd(CMDA_FIND, find);
        }
        bar.AddButtons(m_folder, kFindButton);
    }
    if (!listDialog.CreateDlg(cs->hInstance, m_hWnd, IDD_POINT_LIST) || !list.m_hWnd)
        return -1;
    // Leaves 24 pixels for the bar until OnSize places the dialog; a window lower than that gets
    // height 0, not a negative one.
    MoveWindow(listDialog.m_hWnd, 0, 24, cs->cx, cs->cy > 24 ? cs->cy - 24 : 0, FALSE);
    ShowWindow(listDialog.m_hWnd, SW_SHOW);
    SendMessageA(list.m_hWnd, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
    list.Init((char*)m_ini.c_str(), (char*)"DLGPNTS", m_columns, 3);
    // Each insertion goes to position 0 and pushes the earlier ones down, so the menu reads
    // delete, show, separator and then the entries it had before.
    list.m_Menu.InsertMenuA(0, MF_BYPOSITION | MF_SEPARATOR, 0, 0, 0, 0);
    list.m_Menu.InsertMenuA(0, MF_BYPOSITION, CMDA_LIST_SHOW, (char*)"Показать", 0, 0);
    list.m_Menu.InsertMenuA(0, MF_BYPOSITION, CMDA_LIST_DELETE, (char*)"Удалить", 0, 0);
    // Comes after Init, because the cells are filled by the titles of the columns set up there.
    Refill();
    return 0;
}

void MainWndAnchorsites::OnSize(int type, SIZE size)
{
    KWnd::OnSize(type, size);
    PlaceUnderBar(listDialog.m_hWnd, size);
}

// Rebuilds all rows from the store, so the old rows and their selection are lost. Records are
// copied out one index at a time until the store has no more.
void MainWndAnchorsites::Refill()
{
    if (!list.m_hWnd)
        return;
    KListView::FillScope fill(&list);
    SendMessageA(list.m_hWnd, LVM_DELETEALLITEMS, 0, 0);
    BasePointRecord r;
    for (size_t i = 0; link.Store().CopyAt(i, &r); ++i) {
        char id[16];
        snprintf(id, sizeof id, "%d", (int)r.id);
        // The row first, its cells by their columns' titles: a hidden column is skipped.
        LVITEMA item = {};
        item.mask = LVIF_TEXT | LVIF_PARAM;
        item.iItem = list.GetCountItems();
        item.pszText = (char*)"";
        item.lParam = (LPARAM)r.id;
        // The row number the control answers is used for the cells, not the one asked for, as a
        // list may place a new row elsewhere.
        int row = (int)SendMessageA(list.m_hWnd, LVM_INSERTITEMA, 0, (LPARAM)&item);
        if (row < 0)
            continue;
        list.SetItemText(row, (char*)kTitles[0], id);
        list.SetItemText(row, (char*)kTitles[1], r.name);
        list.SetItemText(row, (char*)kTitles[2], (char*)BasePointKindText(r.kind).c_str());
    }
}

std::vector<int> MainWndAnchorsites::SelectedIds()
{
    std::vector<int> ids;
    int n = list.m_hWnd ? list.GetCountItems() : 0;
    for (int row = 0; row < n; ++row)
        if (SendMessageA(list.m_hWnd, LVM_GETITEMSTATE, row, LVIS_SELECTED) & LVIS_SELECTED)
            ids.push_back((int)list.GetItemParam(row));
    return ids;
}

// Asks once for the whole batch, then deletes one by one. An id the link refuses is reported and
// the rest go on, so three ids with one refused answer 2. Declining the question answers 0.
int MainWndAnchorsites::DeleteIds(const int* ids, int count)
{
    if (!ids || count <= 0)
        return 0;
    if (MessageBoxA(m_hWnd, count == 1 ? "Удалить объект" : "Удалить объекты", "Внимание!",
                    MB_YESNO | MB_ICONWARNING) != IDYES)
        return 0;
    int done = 0;
    for (int i = 0; i < count; ++i) {
        if (!link.Delete(ids[i])) {
            MessageBoxA(m_hWnd, "Невозможно удалить объект", "Ошибка", MB_OK | MB_ICONERROR);
            continue;
        }
        ++done;
        int n = list.GetCountItems();
        // Looked up anew for each id, since every removed row shifts the ones below it.
        for (int row = 0; row < n; ++row)
            if ((int)list.GetItemParam(row) == ids[i]) {
                SendMessageA(list.m_hWnd, LVM_DELETEITEM, row, 0);
                break;
            }
    }
    RedrawAllWndMap();
    return done;
}

// Centres the maps on a point: a polygon by the middle of its bounding box, a circle or a single
// point by its first vertex, which is the circle's centre. Latitudes 50, 52 and 51 give 51, not an
// average weighted by the vertices.
bool MainWndAnchorsites::Show(int id)
{
    BasePointRecord r;
    if (!link.Store().Find(id, &r) || r.count == 0 || r.count > BASEPOINT_MAXPOINTS)
        return false;
    float lat = r.points[0][0], lon = r.points[0][1];
    if (r.count > 2) {
        // Order: lowest latitude, lowest longitude, highest latitude, highest longitude.
        float box[4] = {lat, lon, lat, lon};
        for (int i = 1; i < r.count; ++i) {
            box[0] = std::min(box[0], r.points[i][0]);
            box[1] = std::min(box[1], r.points[i][1]);
            box[2] = std::max(box[2], r.points[i][0]);
            box[3] = std::max(box[3], r.points[i][1]);
        }
        lat = (box[0] + box[2]) / 2;
        lon = (box[1] + box[3]) / 2;
    }
    CenterMaps(lat, lon);
    return true;
}

// Finds the next row whose text contains the typed one, ignoring case. After a hit in row 4 the
// next call starts at row 5; when no further row matches it answers false and resets m_searchAt,
// so the call after that starts from the top.
bool MainWndAnchorsites::Search()
{
    char text[128] = "";
    if (find) {
        GetWindowTextA(find, text, sizeof text);
        SendMessageA(find, CB_SHOWDROPDOWN, FALSE, 0);
    }
    if (!text[0] || !list.m_hWnd)
        return false;
    CharLowerA(text);
    // Index -1 addresses all rows, so the hit ends up as the only selected one.
    ListView_SetItemState(list.m_hWnd, -1, 0, LVIS_SELECTED | LVIS_FOCUSED);
    int n = list.GetCountItems();
    for (int row = m_searchAt < 0 ? 0 : m_searchAt; row < n; ++row) {
        char cell[256] = "";
        ListView_GetItemText(list.m_hWnd, row, 1, cell, sizeof cell);
        CharLowerA(cell);
        if (!strstr(cell, text))
            continue;
        ListView_SetItemState(list.m_hWnd, row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
        ListView_EnsureVisible(list.m_hWnd, row, FALSE);
        m_searchAt = row + 1;
        int id = (int)list.GetItemParam(row);
        // Only asks whether the id is still stored, as the row may be older than the store's
        // present state.
        if (link.Store().Find(id, nullptr)) {
            // SendMessage returns after the handler has run, so the point is already marked when
            // the maps are redrawn.
            SendMessageA(m_hWnd, WMA_MARK, id, 0);
            SendMessageA(m_hWnd, WMA_SHOW, id, 0);
            RedrawAllWndMap();
        }
        return true;
    }
    m_searchAt = -1;
    return false;
}

int MainWndAnchorsites::OnMapMouse(const PluginMouseRecord& m)
{
    int changed = editor.OnMouse(m);
    if (changed)
        RedrawAllWndMap();
    return changed;
}

// Ends an editing session through the parameter dialog. A failed add reports and opens the dialog
// again; leaving it with any answer but 1 drops the shape. Either way the editor is then emptied
// and the maps are redrawn without the handles.
void MainWndAnchorsites::FinishEditing()
{
    if (editor.Mode() == BPEDIT_OFF)
        return;
    for (;;) {
        DlfParamObject dlg(&editor.Work(), m_zone, m_ini.c_str());
        if (dlg.DoModal(m_hInst, m_hWnd, IDD_PARAM_OBJECT) != 1)
            break;
        // The link gets a copy, so nothing it does to the record shows up in the work record when
        // the dialog opens again.
        BasePointRecord r = editor.Work();
        if (link.AddObject(&r)) {
            Refill();
            break;
        }
        MessageBoxA(m_hWnd, "Невозможно добавить объект", "Ошибка", MB_OK | MB_ICONERROR);
    }
    editor.End();
    RedrawAllWndMap();
}

void MainWndAnchorsites::OnCommand(unsigned short notifyCode, unsigned short id, HWND control)
{
    switch (id) {
    case CMDA_CREATE:
    case CMDA_EDIT:
        ToggleEditing(id);
        return;
    case CMDA_FIND:
        // A changed text starts the search from the top. Opening the drop-down counts as a search
        // too, and Search closes it again at once.
        if (notifyCode == CBN_EDITCHANGE)
            m_searchAt = -1;
        else if (notifyCode == CBN_DROPDOWN)
            Search();
        return;
    case CMDA_FINDNEXT:
        Search();
        return;
    case CMDA_LIST_DELETE: {
        std::vector<int> ids = SelectedIds();
        // The message carries a bare pointer into ids, so it must be sent, not posted: the vector
        // has to outlive the handling.
        if (!ids.empty())
            SendMessageA(m_hWnd, WMA_DELETE, (WPARAM)ids.data(), (LPARAM)ids.size());
        return;
    }
    case CMDA_LIST_SHOW:
        // With several rows selected the maps jump to each in turn and stay at the last one that
        // can be shown.
        for (int i : SelectedIds())
            SendMessageA(m_hWnd, WMA_SHOW, i, 0);
        return;
    default:
        KWnd::OnCommand(notifyCode, id, control);
    }
}

// The create and edit buttons: pressed, a new point or the first selected one is edited on
// the map; released, the editing ends.
void MainWndAnchorsites::ToggleEditing(unsigned short id)
{
    // The bar has toggled the button already: checked means just pressed.
    if (!bar.IsChecked(id)) {
        // Unchecked means released: the dialog runs now, and the button is already up while it
        // does.
        bar.SetCheck(id, 0);
        FinishEditing();
        return;
    }
    if (id == CMDA_CREATE) {
        editor.StartCreate();
    } else {
        std::vector<int> ids = SelectedIds();
        BasePointRecord r;
        // With nothing selected, or a selected id no longer stored, there is nothing to edit; the
        // button, already toggled by the bar, is put back up.
        if (ids.empty() || !link.Store().Find(ids[0], &r)) {
            bar.SetCheck(id, 0);
            return;
        }
        // The editor works on its own copy; the stored point stays as it is until FinishEditing
        // hands the result to the link.
        editor.StartEdit(r);
        SendMessageA(m_hWnd, WMA_SHOW, ids[0], 0);
    }
    bar.SetCheck(id, 1);
    RedrawAllWndMap();
}

LRESULT MainWndAnchorsites::WndProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WMA_REFILL:
        Refill();
        return 0;
    case WMA_DELETE:
        // wParam points to the ids and lParam is their count, so the sender must be in this
        // process and keep the array alive during the call.
        DeleteIds((const int*)wParam, (int)lParam);
        return 1;
    case WMA_SHOW:
        Show((int)wParam);
        // Showing and marking go on to the base class after their own work, while refilling and
        // deleting end here with their own answer.
        break;
    case WMA_MARK:
        link.Store().Select((int)wParam);
        break;
    default:
        break;
    }
    return PlugMainWnd::WndProc(message, wParam, lParam);
}
