/*
 * Edits a device record's twelve sensor inputs, its fuel settings and its service messages, in two
 * dialogs built on one list view class. SetDevice copies the caller's record into m_Dev, OnInit
 * builds the list and fills it from m_Dev, and a clicked cell or menu command runs the event
 * editor, whose result goes straight back into m_Dev. Check marks and exclusion marks live in the
 * list rows until Store moves them into the record, so Store has to run before a full refill and
 * while the list window still exists. On OK the sensor dialog first checks the typed numbers, then
 * offers a statistics recompute if a fuel value calls for one, and stores the list last.
 */
#include "sensordlgs.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "datch.h"
#include "devicecmds.h"
#include "eventdlg.h"
#include "hostlogic.h"
#include "kfiledlg.h"
#include "listpages.h"
#include "shellhelp.h"
#include "workdlgs.h"

namespace {

// These headings are also lookup keys: SetCell, Cell, Store and ClickAt find a column by its text,
// because a column's index shifts when the user hides another. A changed heading must be changed
// in those literals too.
const char* const kSensorColumns[4] = {"Тип датчика", "Название", "Свойство", "Характеристика"};
const char* const kMessageColumns[2] = {"Название", "Свойство"};
// The index of a message is its bit in serviceOn and its section in serviceEvents, so the order is
// fixed by the record. Speeding has to stay last, since Rows() drops it just by answering 5, and
// EditRow turns on service mode for index 2.
const char* const kMessages[6] = {"Li аккумулятор 4.33V", "GPS,Антенна GPS", "Сервис-менеджер",
                                  "Канал связи",          "Cигнал GSM",      "Превышение скорости"};
// The fuel approximation rows and the widths of their fields, in the record's order.
const char* const kApproxRows[7] = {"Интервал (сек.)", "Коэф. F",           "Время с/з (мин.)",  "Алгоритм",
                                    "Мин.заправка",    "Макс.расход в час", "Интер.расход(мин.)"};
// Byte widths of fields packed without gaps, 12 bytes in all: the fields start at offsets 0, 2, 3,
// 5, 6, 8 and 10. TakeValues also derives the largest accepted number from the width.
const int kApproxWidth[7] = {2, 1, 2, 1, 2, 2, 2};

// Right 2 covers names, events, check marks and fuel values; right 3 covers only the exclusion
// mark kept in inputsMask2.
bool RightToEdit() { return IsUserRight(2); }
bool RightToExclude() { return IsUserRight(3); }

// A name counts as empty when its first byte is zero; whatever follows that byte is ignored.
bool AllNamesEmpty(const OndrelDev& d)
{
    for (const auto& n : d.inputs)
        if (n[0])
            return false;
    return true;
}

// Takes the zero-based input index and shows it from one: 0 to 7 are digital, 8 and up analog, so
// index 8 gives number 9.
std::string SensorTitle(int index)
{
    char t[64];
    _snprintf(t, sizeof t - 1, "%s %d", index < 8 ? "Цифровой датчик" : "Аналоговый датчик", index + 1);
    // _snprintf writes no terminator when the text is cut, so the last byte is set by hand here
    // and after the other calls in this code.
    t[sizeof t - 1] = 0;
    return t;
}

// The child rectangle inside a group box (margins 5, 15, 5, 5), in the coordinates of `in`.
RECT InsideGroup(HWND dlg, int group, HWND in)
{
    RECT r = {0, 0, 10, 10};
    HWND g = GetDlgItem(dlg, group);
    if (!g)
        return r;
    GetWindowRect(g, &r);
    // GetWindowRect answers in screen coordinates, and the RECT is mapped as two points into the
    // window that will be the new control's parent: the dialog for the sensor list, the group box
    // itself for the text lists.
    MapWindowPoints(nullptr, in, (POINT*)&r, 2);
    r.left += 5;
    r.top += 15;
    r.right -= 5;
    r.bottom -= 5;
    return r;
}

// A typed whole number in lo..hi; false for anything else.
bool TypedWhole(const char* text, long lo, long hi, long* out) { return ParseWhole(text, lo, hi, out); }

// Adds up the widths before field i to find its offset, then reads one byte or two with the low
// byte first. Field 4 starts at 2+1+2+1 = 6, and the bytes 44, 1 there read as 44 + 256 = 300.
DWORD ApproxField(const OndrelDev& d, int i)
{
    const BYTE* a = (const BYTE*)d.set7448;
    int at = 0;
    for (int k = 0; k < i; ++k)
        at += kApproxWidth[k];
    return kApproxWidth[i] == 1 ? a[at] : (DWORD)(a[at] | a[at + 1] << 8);
}

// The reverse of ApproxField. The value is cut to the field's width without notice, so the range
// has to be checked beforehand, as TakeValues does.
void SetApproxField(OndrelDev* d, int i, DWORD v)
{
    BYTE* a = (BYTE*)d->set7448;
    int at = 0;
    for (int k = 0; k < i; ++k)
        at += kApproxWidth[k];
    a[at] = (BYTE)v;
    if (kApproxWidth[i] == 2)
        a[at + 1] = (BYTE)(v >> 8);
}

void ShowRefusal(HWND owner, const char* what)
{
    char text[400];
    _snprintf(text, sizeof text - 1, "Неверное значение: %s.\nЗначения не изменены.", what);
    text[sizeof text - 1] = 0;
    MessageBoxA(owner, text, "Ошибка данных", MB_ICONERROR);
}

// Makes a one-colour icon, used as a row background mark. The caller owns the result and must call
// DestroyIcon.
HICON PlainIcon(COLORREF colour, int w, int h)
{
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    // Compatible with the screen, not with the memory DC: a fresh memory DC holds a monochrome
    // bitmap, and a bitmap made from it would lose the colour.
    HBITMAP colourBmp = CreateCompatibleBitmap(screen, w, h);
    HBITMAP mask = CreateBitmap(w, h, 1, 1, nullptr);
    HGDIOBJ old = SelectObject(dc, colourBmp);
    HBRUSH b = CreateSolidBrush(colour);
    RECT r = {0, 0, w, h};
    FillRect(dc, &r, b);
    DeleteObject(b);
    SelectObject(dc, mask);
    // A black mask makes each pixel of the icon opaque.
    PatBlt(dc, 0, 0, w, h, BLACKNESS);
    SelectObject(dc, old);
    DeleteDC(dc);
    ReleaseDC(nullptr, screen);
    ICONINFO info = {TRUE, 0, 0, mask, colourBmp};
    HICON icon = CreateIconIndirect(&info);
    // CreateIconIndirect copies both bitmaps, so the originals are still ours to delete.
    DeleteObject(colourBmp);
    DeleteObject(mask);
    return icon;
}

}  // namespace

// ---- EditText ---------------------------------------------------------------------------------

LRESULT EditText::WndProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // Losing the focus ends the in-place edit. The visibility test keeps an already hidden edit
    // from reporting again. The message is posted, so the list reads the text once the focus
    // change is over; a hidden edit keeps its text.
    if (message == WM_KILLFOCUS && m_hWnd && IsWindowVisible(m_hWnd)) {
        ShowWindow(m_hWnd, SW_HIDE);
        HWND list = GetParent(m_hWnd);
        if (list)
            PostMessageA(list, XM_EDITDONE, 0, 0);
    }
    return KWndCtrl::WndProc(message, wParam, lParam);
}

// ---- ListParamDatch ---------------------------------------------------------------------------

ListParamDatch::ListParamDatch()
    : m_pDev(nullptr), m_hLarge(nullptr), m_hSmall(nullptr), m_nHitRow(-1), m_nHitCol(-1), m_bWanted(false)
{
    memset(m_Cols, 0, sizeof m_Cols);
    m_szIni[0] = 0;
}

ListParamDatch::~ListParamDatch()
{
    // The parent's destruction may have taken the window already, hence IsWindow. The window goes
    // before the image lists it draws with, and LVS_SHAREIMAGELISTS leaves those lists for this
    // object to free.
    if (m_hWnd && IsWindow(m_hWnd))
        DestroyWindow(m_hWnd);
    if (m_hLarge)
        ImageList_Destroy(m_hLarge);
    if (m_hSmall)
        ImageList_Destroy(m_hSmall);
}

void ListParamDatch::SetIniPath(const char* path) { lstrcpynA(m_szIni, path ? path : "", sizeof m_szIni); }

int ListParamDatch::CreateList(HINSTANCE instance, HWND parent, RECT rect, bool checkBoxes)
{
    // Only an unset path gets the default, so SetIniPath has to be called before CreateList to
    // have effect.
    if (!m_szIni[0]) {
        // "listprdat.ini" in the program folder.
        char dir[MAX_PATH] = "";
        GetModuleFileNameA(nullptr, dir, sizeof dir);
        char* slash = strrchr(dir, '\\');
        if (slash)
            slash[1] = 0;
        _snprintf(m_szIni, sizeof m_szIni - 1, "%slistprdat.ini", dir);
        m_szIni[sizeof m_szIni - 1] = 0;
    }
    unsigned long style = WS_CHILD | WS_TABSTOP | LVS_REPORT | LVS_SHAREIMAGELISTS | LVS_OWNERDRAWFIXED;
    if (!Create(instance, parent, style, rect, WC_LISTVIEWA))
        return 0;
    // The owner-draw request reaches the parent with this id, and SensorListDlg::OnDrawItem
    // compares it before passing the item on.
    SetWindowLongPtrA(m_hWnd, GWLP_ID, IDC_PD_LIST);
    DWORD ex = LVS_EX_FULLROWSELECT | (checkBoxes ? LVS_EX_CHECKBOXES : 0);
    SendMessageA(m_hWnd, LVM_SETEXTENDEDLISTVIEWSTYLE, ex, ex);
    // Made once and kept by the object, so a second CreateList reuses the same image lists.
    if (!m_hLarge) {
        m_hLarge = ImageList_Create(32, 32, ILC_COLOR24 | ILC_MASK, 2, 0);
        m_hSmall = ImageList_Create(GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON),
                                    ILC_COLOR24 | ILC_MASK, 2, 0);
        // The order gives the image index its meaning: 0, white, is an ordinary sensor and 1,
        // pink, an excluded one. RowImage and Store rely on that.
        const COLORREF colours[2] = {RGB(255, 255, 255), RGB(255, 200, 255)};
        for (COLORREF c : colours) {
            HICON big = PlainIcon(c, 32, 32);
            HICON small = PlainIcon(c, GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON));
            ImageList_AddIcon(m_hLarge, big);
            ImageList_AddIcon(m_hSmall, small);
            DestroyIcon(big);
            DestroyIcon(small);
        }
    }
    SendMessageA(m_hWnd, LVM_SETIMAGELIST, LVSIL_NORMAL, (LPARAM)m_hLarge);
    SendMessageA(m_hWnd, LVM_SETIMAGELIST, LVSIL_SMALL, (LPARAM)m_hSmall);
    const char* const* names = Columns() == 4 ? kSensorColumns : kMessageColumns;
    for (int i = 0; i < Columns(); ++i) {
        memset(&m_Cols[i], 0, sizeof m_Cols[i]);
        m_Cols[i].number = i;
        m_Cols[i].column = -1;
        lstrcpynA(m_Cols[i].text, names[i], sizeof m_Cols[i].text);
    }
    Init(m_szIni, (char*)Section(), m_Cols, (unsigned long)Columns());
    // The in-place edit: hidden until a cell is edited.
    RECT er = {0, 0, 10, 10};
    // The edit is a child of the list, so the GetParent call in EditText::WndProc finds the list
    // to notify.
    if (m_Edit.Create(instance, m_hWnd, WS_CHILD | WS_BORDER | ES_AUTOHSCROLL | ES_NOHIDESEL, er, "EDIT")) {
        SetWindowLongPtrA(m_Edit.m_hWnd, GWLP_ID, IDC_LIST_EDIT);
        SendMessageA(m_Edit.m_hWnd, WM_SETFONT, SendMessageA(m_hWnd, WM_GETFONT, 0, 0), 0);
    }
    return 1;
}

// Writes nothing when the column is not in the list, which happens when the user hid it.
void ListParamDatch::SetCell(int row, const char* column, const char* text)
{
    int c = FindColumn((char*)column);
    if (c >= 0)
        SetItemText(row, c, (char*)text);
}

// An absent column reads as an empty string, the same as an empty cell. A caller that writes the
// text back must ask FindColumn first, as Store does, or it would wipe the stored name.
std::string ListParamDatch::Cell(int row, const char* column)
{
    char t[256] = "";
    if (FindColumn((char*)column) < 0)
        return std::string();
    GetItemText(row, (char*)column, t, sizeof t);
    return t;
}

// Unpacks the events of one sensor from the packed block and joins their names with commas: events
// A and B give "A,B", and no events give an empty string.
std::string ListParamDatch::EventNames(const BYTE* block, int index)
{
    EventSensor events[EVENTSENSOR_MAS_MAX];
    int n = UnpackEventSensorMas(events, block, (BYTE)index, EVENTBLOCK_SIZE);
    std::string out;
    for (int i = 0; i < n; ++i) {
        if (i)
            out += ",";
        // strnlen bounds the read, so a name that fills its whole field without a terminator is
        // still taken correctly.
        out.append(events[i].name, strnlen(events[i].name, sizeof events[i].name));
    }
    return out;
}

// The list view keeps the check box as a state image index in bits 12 to 15, where 1 is clear and
// 2 is checked: state 0x2000 shifted right by 12 gives 2.
bool ListParamDatch::RowChecked(int row)
{
    UINT state = (UINT)SendMessageA(m_hWnd, LVM_GETITEMSTATE, row, LVIS_STATEIMAGEMASK);
    return ((state & LVIS_STATEIMAGEMASK) >> 12) == 2;
}

void ListParamDatch::SetRowChecked(int row, bool on)
{
    LVITEMA item;
    memset(&item, 0, sizeof item);
    item.stateMask = LVIS_STATEIMAGEMASK;
    item.state = INDEXTOSTATEIMAGEMASK(on ? 2 : 1);
    SendMessageA(m_hWnd, LVM_SETITEMSTATE, row, (LPARAM)&item);
}

int ListParamDatch::RowImage(int row)
{
    LVITEMA item;
    memset(&item, 0, sizeof item);
    item.mask = LVIF_IMAGE;
    item.iItem = row;
    SendMessageA(m_hWnd, LVM_GETITEMA, 0, (LPARAM)&item);
    return item.iImage;
}

void ListParamDatch::SetRowImage(int row, int image)
{
    LVITEMA item;
    memset(&item, 0, sizeof item);
    item.mask = LVIF_IMAGE;
    item.iItem = row;
    item.iImage = image;
    SendMessageA(m_hWnd, LVM_SETITEMA, 0, (LPARAM)&item);
}

// Keeps the pointer, not a copy, so the record must outlive the list's use of it. A full fill
// rebuilds the rows and sets the check marks from the record; a refresh keeps the rows and the
// check marks the user has set, and rewrites texts and images.
void ListParamDatch::Fill(OndrelDev* device, bool refreshOnly)
{
    m_pDev = device;
    if (!m_hWnd || !device)
        return;
    FillScope fill(this);
    int rows = RowCount();
    if (!refreshOnly) {
        SendMessageA(m_hWnd, LVM_DELETEALLITEMS, 0, 0);
        for (int i = 0; i < rows; ++i)
            InsertItem(i, (char*)"", nullptr, i);
    }
    for (int i = 0; i < rows; ++i)
        FillRow(i, *device, refreshOnly);
}

// Only inputs 0 to 7 have event names to show. The image is set from inputsMask2 on a refresh as
// well, so an exclusion mark not yet stored would be lost here; EditRow stores first for that
// reason.
void ListParamDatch::FillRow(int i, const OndrelDev& device, bool refreshOnly)
{
    SetCell(i, "Тип датчика", SensorTitle(i).c_str());
    SetCell(i, "Название", std::string(device.inputs[i], strnlen(device.inputs[i], 25)).c_str());
    SetCell(i, "Свойство", i < 8 ? EventNames(device.inputEvents, i).c_str() : "");
    const char* kind = GetDatchName(device.set432[i]);
    SetCell(i, "Характеристика", kind ? kind : "");
    if (!refreshOnly)
        SetRowChecked(i, (device.inputsOn >> i) & 1);
    SetRowImage(i, (device.inputsMask2 >> i) & 1 ? 1 : 0);
}

void ListParamDatch::Store(OndrelDev* device)
{
    if (!m_hWnd || !device)
        return;
    bool edit = RightToEdit(), exclude = RightToExclude();
    // The mask is rebuilt from nothing out of the row images below. Without right 3 neither this
    // line nor the later one runs, and the stored exclusions stay.
    if (exclude)
        device->inputsMask2 = 0;
    for (int i = 0; i < 12 && i < GetCountItems(); ++i) {
        // A column the user hid keeps the stored name.
        if (FindColumn((char*)"Название") >= 0) {
            std::string name = Cell(i, "Название");
            memset(device->inputs[i], 0, sizeof device->inputs[i]);
            // Keeps at most 24 characters and a terminator. The field was zeroed first, so no tail
            // of a longer old name remains in the record.
            lstrcpynA(device->inputs[i], name.c_str(), 25);
        }
        // Clears bit i and sets it again only for a checked row, leaving the other bits alone:
        // with row 3 checked, 0x01 becomes 0x09.
        if (edit)
            device->inputsOn = (device->inputsOn & ~(1u << i)) | (RowChecked(i) ? 1u << i : 0);
        if (exclude && RowImage(i) == 1)
            device->inputsMask2 |= 1u << i;
    }
}

// Runs the modal event editor on one sensor's part of the block. Name and kind are written only
// after the events were accepted, so a cancelled or refused edit leaves both as they were. False
// means the caller has nothing new to show.
bool ListParamDatch::RunEditor(BYTE* block, int index, char* name, int nameSize, BYTE* kind, bool serviceMode)
{
    DlgEventSensor dlg;
    dlg.LoadEvents(block, index, name, *kind, EVENTBLOCK_SIZE);
    dlg.m_bServiceMode = serviceMode ? 1 : 0;
    dlg.m_bHideSound = 1;
    HWND owner = GetParent(m_hWnd);
    if (dlg.DoModal(GetModuleHandleA(nullptr), owner, IDD_EVENTSENSOR) != 1)
        return false;
    std::vector<BYTE> section(EVENTBLOCK_SIZE + 2, 0);
    // Events that do not fit the record's block are refused whole: nothing past the block.
    if (dlg.PackedSize() > EVENTBLOCK_SIZE || !dlg.PackEvents(section.data(), (DWORD)section.size()) ||
        !RebuildSensorEventBlock(block, EVENTBLOCK_SIZE, index, section.data(), (DWORD)section.size())) {
        MessageBoxA(owner,
                    "События датчиков не помещаются в запись устройства.\nУменьшите число событий или длину их "
                    "названий.",
                    "Ошибка", MB_ICONERROR);
        return false;
    }
    // An emptied name does not count as a change: the old one stays.
    if (dlg.m_szName[0]) {
        memset(name, 0, nameSize);
        lstrcpynA(name, dlg.m_szName, nameSize);
    }
    *kind = dlg.m_nKind;
    return true;
}

bool ListParamDatch::EditRow(int row)
{
    int index = ItemOfRow(row);
    if (!m_pDev || index < 0 || !RightToEdit())
        return false;
    // What the list shows now (a check mark set, a name typed) is kept through the editor.
    Store(m_pDev);
    if (!RunEditor(m_pDev->inputEvents, index, m_pDev->inputs[index], sizeof m_pDev->inputs[index],
                   &m_pDev->set432[index], false))
        return false;
    // After a click on a cell a refresh is enough. After the menu command m_bWanted is true and
    // the rows are built anew, which is possible without loss because Store has just saved the
    // marks.
    Fill(m_pDev, !m_bWanted);
    return true;
}

// Flips only the row's image; inputsMask2 follows at the next Store. The range test also rejects
// the -1 that stands for no selected row.
void ListParamDatch::ToggleExcluded(int row)
{
    if (row < 0 || row >= GetCountItems() || !RightToExclude())
        return;
    SetRowImage(row, RowImage(row) == 1 ? 0 : 1);
    InvalidateRect(m_hWnd, nullptr, TRUE);
}

void ListParamDatch::ClickAt(POINT client)
{
    LVHITTESTINFO hit;
    memset(&hit, 0, sizeof hit);
    hit.pt = client;
    SendMessageA(m_hWnd, LVM_SUBITEMHITTEST, 0, (LPARAM)&hit);
    // Remembered beyond this call: XM_EDITDONE writes the edited text into this row and column. A
    // click outside the items gives row -1, which that handler ignores.
    m_nHitRow = hit.iItem;
    m_nHitCol = hit.iSubItem;
    if (hit.iItem < 0)
        return;
    char text[256] = "";
    LVCOLUMNA col;
    memset(&col, 0, sizeof col);
    col.mask = LVCF_TEXT;
    col.pszText = text;
    col.cchTextMax = sizeof text;
    // The heading is read back from the control because the column's index alone does not tell
    // which column it is once some are hidden.
    SendMessageA(m_hWnd, LVM_GETCOLUMNA, hit.iSubItem, (LPARAM)&col);
    // The type column and the check box only select; the other cells open the editor.
    bool opens = Columns() == 4 ? !strcmp(text, "Название") || !strcmp(text, "Свойство") || !strcmp(text, "Характеристика")
                                : !strcmp(text, "Свойство");
    if (opens) {
        m_bWanted = false;
        EditRow(hit.iItem);
    }
}

void ListParamDatch::OnRButtonUp(int, POINT point)
{
    HMENU menu = CreatePopupMenu();
    if (!menu)
        return;
    if (RightToEdit())
        AppendMenuA(menu, MF_STRING, IDM_PD_EVENTS, "Название,свойства");
    if (RightToExclude() && Columns() == 4)
        AppendMenuA(menu, MF_STRING, IDM_PD_EXCLUDE, "Исключить");
    // With no item allowed by the rights the popup is not shown at all.
    if (GetMenuItemCount(menu) > 0) {
        // TrackPopupMenu wants screen coordinates, while the mouse message gave client ones. The
        // chosen command comes back to this window as WM_COMMAND and ends in MenuCommand.
        ClientToScreen(m_hWnd, &point);
        TrackPopupMenu(menu, TPM_LEFTALIGN | TPM_RIGHTBUTTON, point.x, point.y, 0, m_hWnd, nullptr);
    }
    DestroyMenu(menu);
}

LRESULT ListParamDatch::WndProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    LRESULT answer = 0;
    switch (message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
    case WM_RBUTTONUP:
        // True means the message is finished and the answer is valid; false lets the list view
        // handle it as usual.
        if (ButtonMessage(message, wParam, lParam, &answer))
            return answer;
        break;
    case WM_COMMAND:
        if (MenuCommand(LOWORD(wParam)))
            return 0;
        break;
    case XM_EDITDONE:
        // Sent by EditText when the in-place edit loses the focus. Only the cell changes here; a
        // name gets into the record with the next Store.
        if (m_Edit.m_hWnd && m_nHitRow >= 0 && m_nHitCol >= 0) {
            char t[256] = "";
            GetWindowTextA(m_Edit.m_hWnd, t, sizeof t);
            SetItemText(m_nHitRow, m_nHitCol, t);
        }
        return 0;
    }
    return KListView::WndProc(message, wParam, lParam);
}

// The mouse buttons: eaten without the right to edit sensors (the list is shown, not touched);
// the right button's release opens the menu, the left's goes to the list and then to the cell.
bool ListParamDatch::ButtonMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* answer)
{
    *answer = 0;
    if (!RightToEdit())
        return true;
    // The casts to short keep the sign: with the mouse captured, a point left of the window
    // arrives as 0xFFFF and must become -1, not 65535.
    POINT pt = {(short)LOWORD(lParam), (short)HIWORD(lParam)};
    if (message == WM_RBUTTONUP) {
        OnRButtonUp((int)wParam, pt);
        return true;
    }
    if (message == WM_LBUTTONUP) {
        *answer = KListView::WndProc(message, wParam, lParam);
        ClickAt(pt);
        return true;
    }
    return false;
}

// The popup's commands on the selected row; false for any other.
bool ListParamDatch::MenuCommand(unsigned short id)
{
    if (id == IDM_PD_EVENTS) {
        // Searching from -1 finds the first selected row, or gives -1 when nothing is selected.
        int row = (int)SendMessageA(m_hWnd, LVM_GETNEXTITEM, (WPARAM)-1, LVNI_SELECTED);
        // Asks EditRow for a full refill instead of a refresh.
        m_bWanted = true;
        EditRow(row);
        return true;
    }
    if (id == IDM_PD_EXCLUDE) {
        ToggleExcluded((int)SendMessageA(m_hWnd, LVM_GETNEXTITEM, (WPARAM)-1, LVNI_SELECTED));
        return true;
    }
    return false;
}

// ---- ListWorkMsg ------------------------------------------------------------------------------

int ListWorkMsg::Rows() const
{
    // A stationary object does not move: no speeding message.
    return m_pDev && (m_pDev->flags & ONDRELDEV_FIXEDPOS) ? 5 : 6;
}

// Bit i of serviceOn is the check mark of message i. A refresh leaves the marks alone, as in the
// sensor list.
void ListWorkMsg::FillRow(int i, const OndrelDev& device, bool refreshOnly)
{
    SetCell(i, "Название", kMessages[i]);
    SetCell(i, "Свойство", EventNames(device.serviceEvents, i).c_str());
    if (!refreshOnly)
        SetRowChecked(i, (device.serviceOn >> i) & 1);
}

void ListWorkMsg::Store(OndrelDev* device)
{
    if (!m_hWnd || !device || !RightToEdit())
        return;
    // Only the bits of rows on show are touched. For a stationary object that is 0 to 4, so the
    // stored speeding bit 5 survives.
    for (int i = 0; i < Rows() && i < GetCountItems(); ++i)
        device->serviceOn = (device->serviceOn & ~(1u << i)) | (RowChecked(i) ? 1u << i : 0);
}

bool ListWorkMsg::EditRow(int row)
{
    int index = ItemOfRow(row);
    if (!m_pDev || index < 0 || !RightToEdit())
        return false;
    Store(m_pDev);
    // The editor may write into the name and the kind, so both are local copies. They are dropped
    // afterwards, since message names are fixed and only the events are kept.
    char name[40];
    lstrcpynA(name, kMessages[index], sizeof name);
    BYTE kind = 0;
    if (!RunEditor(m_pDev->serviceEvents, index, name, sizeof name, &kind, index == 2))
        return false;
    Fill(m_pDev, false);
    return true;
}

// ---- SensorListDlg ----------------------------------------------------------------------------

SensorListDlg::SensorListDlg(ListParamDatch* list) : m_pList(list)
{
    // The derived dialogs pass the address of their own m_List, which is not constructed yet at
    // this point. It may only be stored here, not used.
    memset(&m_Dev, 0, sizeof m_Dev);
    m_Dev.size = ONDRELDEV_SIZE;
}

// Takes a copy, so editing does not touch the caller's record. A null pointer leaves the present
// contents in place.
void SensorListDlg::SetDevice(const OndrelDev* device)
{
    if (device)
        m_Dev = *device;
}

void SensorListDlg::PlaceList(bool checkBoxes)
{
    // The list becomes a sibling of the group box, not its child, so the rectangle is in dialog
    // coordinates and the list has to be raised above the box. It is created hidden; OnInit shows
    // it after filling.
    RECT r = InsideGroup(m_hWnd, IDC_PD_NAMESGROUP, m_hWnd);
    m_pList->CreateList(m_hModule, m_hWnd, r, checkBoxes);
    SetWindowPos(m_pList->m_hWnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

void SensorListDlg::OnOk()
{
    // Store reads the rows through the list's window, so it must come before the base class ends
    // the dialog.
    m_pList->Store(&m_Dev);
    KDialog::OnOk();
}

void SensorListDlg::OnDrawItem(unsigned short id, unsigned short high, DRAWITEMSTRUCT* item)
{
    if (id == IDC_PD_LIST && item && item->hwndItem == m_pList->m_hWnd) {
        m_pList->OnDrawItem(item);
        return;
    }
    KDialog::OnDrawItem(id, high, item);
}

void SensorListDlg::OnDestroy()
{
    // The column widths are read from the live control, so they are saved before it is destroyed.
    if (m_pList->m_hWnd) {
        m_pList->SaveInIniWidthList();
        DestroyWindow(m_pList->m_hWnd);
    }
    KDialog::OnDestroy();
}

// ---- DlgParamDatch ----------------------------------------------------------------------------

DlgParamDatch::DlgParamDatch() : SensorListDlg(&m_List) { m_szIni[0] = 0; }

DlgParamDatch::~DlgParamDatch() {}

void DlgParamDatch::SetIniPath(const char* path) { lstrcpynA(m_szIni, path ? path : "", sizeof m_szIni); }

void DlgParamDatch::MakeTextList(TextList& list, int group, int id)
{
    HWND g = GetDlgItem(m_hWnd, group);
    if (!g)
        return;
    // OnInit runs again after a file is loaded. A list that exists is then emptied and reused; a
    // second one would lie on top of the first.
    if (list.m_hWnd && IsWindow(list.m_hWnd)) {
        list.CloseEditor(false);
        list.DeleteAll();
        return;
    }
    RECT r = InsideGroup(m_hWnd, group, g);
    list.Create(m_hModule, g, WS_CHILD | WS_VISIBLE, r, (unsigned)id);
    list.SetBkGraund(RGB(255, 255, 255));
}

void DlgParamDatch::OnInit()
{
    // An empty path is accepted: AskSensorFile then neither reads nor writes the last used folder.
    if (!m_szIni[0] && !GetIniFileName(m_szIni, nullptr, 103))
        m_szIni[0] = 0;
    // Bit 0 of set7516 is the litre box and bit 1 the decilitre box.
    CheckDlgButton(m_hWnd, IDC_PD_LITRE, m_Dev.set7516 & 1 ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(m_hWnd, IDC_PD_DECILITRE, m_Dev.set7516 & 2 ? BST_CHECKED : BST_UNCHECKED);
    bool usable = true;
    // A data error is told over the dialog on screen, not over nothing.
    if (m_Dev.number == 0 || AllNamesEmpty(m_Dev))
        ShowWindow(m_hWnd, SW_SHOW);
    if (m_Dev.number == 0) {
        MessageBoxA(m_hWnd, "Error code 1", "Ошибка данных", MB_ICONERROR);
        usable = false;
    }
    MakeTextList(m_Names, IDC_PD_NAMESGROUP, IDC_PD_NAMES);
    MakeTextList(m_Coefs, IDC_PD_COEFGROUP, IDC_PD_COEFS);
    MakeTextList(m_Approx, IDC_PD_APPROXGROUP, IDC_PD_APPROX);
    if (usable && AllNamesEmpty(m_Dev)) {
        MessageBoxA(m_hWnd, "Error code 2", "Ошибка данных", MB_ICONERROR);
        usable = false;
    }
    // A record without a number or without any input name can be looked at but not accepted. This
    // is decided on each run, so loading a file that brings names enables OK again.
    EnableWindow(GetDlgItem(m_hWnd, IDOK), usable);
    for (int i = 0; i < 12; ++i)
        m_Names.AddItem(SensorTitle(i).c_str(), std::string(m_Dev.inputs[i], strnlen(m_Dev.inputs[i], 25)).c_str(),
                        0, TL_EDIT_FIELD);
    // Both fields are used as four single bytes, one for each analog input, the rows 8 to 11 of
    // the list.
    const BYTE* coef = (const BYTE*)&m_Dev.set122;
    const BYTE* combine = (const BYTE*)&m_Dev.set444;
    for (int k = 0; k < 4; ++k) {
        char v[16];
        _snprintf(v, sizeof v - 1, "%u", coef[k]);
        v[sizeof v - 1] = 0;
        m_Coefs.AddItem(SensorTitle(8 + k).c_str(), v, 0, TL_EDIT_FIELD);
        for (int row = 0; row < 3; ++row)
            CheckDlgButton(m_hWnd, IDC_PD_COMBINE + row * 4 + k, BST_UNCHECKED);
        // The stored values 1, 2 and 4 stand for button rows 0, 1 and 2; any other value ticks no
        // box. For k = 2 and value 4 the button is IDC_PD_COMBINE + 2*4 + 2, that is base + 10.
        int row = combine[k] == 1 ? 0 : combine[k] == 2 ? 1 : combine[k] == 4 ? 2 : -1;
        if (row >= 0)
            CheckDlgButton(m_hWnd, IDC_PD_COMBINE + row * 4 + k, BST_CHECKED);
    }
    // Created on the first run only; a later run just refills it.
    if (!m_List.m_hWnd)
        PlaceList(true);
    m_List.Fill(&m_Dev, false);
    // m_Names shares the group box with the sensor list and stays hidden, but it must still be
    // filled: TakeValues reads the twelve names from it.
    ShowWindow(m_Names.m_hWnd, SW_HIDE);
    ShowWindow(m_List.m_hWnd, SW_SHOW);
    if (!RightToEdit()) {
        const int ids[] = {IDC_PD_LOAD, IDC_PD_SAVE, IDC_PD_COEFGROUP, IDC_PD_APPROXGROUP, IDC_PD_LITRE,
                           IDC_PD_DECILITRE};
        for (int id : ids)
            EnableWindow(GetDlgItem(m_hWnd, id), FALSE);
        // Twelve consecutive ids: three rows of buttons for four analog inputs.
        for (int id = IDC_PD_COMBINE; id < IDC_PD_COMBINE + 12; ++id)
            EnableWindow(GetDlgItem(m_hWnd, id), FALSE);
        EnableWindow(m_Approx.m_hWnd, FALSE);
        EnableWindow(m_Coefs.m_hWnd, FALSE);
    }
    for (int i = 0; i < 7; ++i) {
        char v[16];
        _snprintf(v, sizeof v - 1, "%lu", (unsigned long)ApproxField(m_Dev, i));
        v[sizeof v - 1] = 0;
        m_Approx.AddItem(kApproxRows[i], v, 0, TL_EDIT_FIELD);
    }
}

void DlgParamDatch::FuelBox(int id)
{
    // The two boxes exclude each other, but both may be clear. The sensors are switched off only
    // in that case.
    int other = id == IDC_PD_LITRE ? IDC_PD_DECILITRE : IDC_PD_LITRE;
    bool on = IsDlgButtonChecked(m_hWnd, id) == BST_CHECKED;
    // A fuel meter reads on the sensors 9 and 12 (rows 8 and 11).
    if (on) {
        // CheckDlgButton sends no BN_CLICKED, so clearing the other box does not call this method
        // again.
        CheckDlgButton(m_hWnd, other, BST_UNCHECKED);
        m_List.SetRowChecked(8, true);
        m_List.SetRowChecked(11, true);
    } else if (IsDlgButtonChecked(m_hWnd, other) != BST_CHECKED) {
        m_List.SetRowChecked(8, false);
        m_List.SetRowChecked(11, false);
    }
}

void DlgParamDatch::OnCommand(unsigned short id, unsigned short code, HWND control)
{
    if ((id == IDC_PD_LITRE || id == IDC_PD_DECILITRE) && code == BN_CLICKED) {
        FuelBox(id);
        return;
    }
    if (id == IDC_PD_SAVE && code == BN_CLICKED) {
        Save();
        return;
    }
    if (id == IDC_PD_LOAD && code == BN_CLICKED) {
        Load();
        return;
    }
    KDialog::OnCommand(id, code, control);
}

DWORD SensorFileDialogFlags(bool save)
{
    // Saving makes a new file: only the folder must exist, an existing file is asked about.
    return OFN_EXPLORER | OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | (save ? OFN_OVERWRITEPROMPT : OFN_FILEMUSTEXIST);
}

bool DlgParamDatch::AskPath(bool save, char* path, int size)
{
    char folder[MAX_PATH];
    // The path buffer carries the starting folder in and the chosen file out, so the folder is
    // copied aside before the buffer is cleared.
    lstrcpynA(folder, path, sizeof folder);
    path[0] = 0;
    OPENFILENAMEA ofn;
    memset(&ofn, 0, sizeof ofn);
    ofn.hwndOwner = m_hWnd;
    ofn.lpstrInitialDir = folder[0] ? folder : nullptr;
    ofn.lpstrDefExt = "fst";
    ofn.Flags = SensorFileDialogFlags(save);
    // The filter is a list of strings ended by a double zero; the literal's own terminator
    // supplies the second one.
    char filter[] = "FileSensor (*.fst)\0*.fst\0";
    KOpenSaveFile dlg;
    int r = save ? dlg.OpenSaveFileName(&ofn, path, size, filter, nullptr, nullptr)
                 : dlg.OpenLoadFileName(&ofn, path, size, filter, nullptr, nullptr);
    return r != 0 && path[0];
}

// The date is handed back after a refusal too, so the caller must look at the return value before
// using it.
bool DlgParamDatch::AskRecomputeDate(SYSTEMTIME* date)
{
    DlgWarningMakeAllStat dlg;
    bool yes = dlg.DoModal(m_hModule, m_hWnd, IDD_MAKEALLSTAT) == IDOK;
    *date = dlg.m_Date;
    return yes;
}

bool DlgParamDatch::AskSensorFile(bool save, char* path, int size)
{
    path[0] = 0;
    if (m_szIni[0])
        GetPrivateProfileStringA("Main", "dirsavesensors", "", path, (DWORD)size, m_szIni);
    if (!AskPath(save, path, size))
        return false;
    char folder[MAX_PATH];
    lstrcpynA(folder, path, sizeof folder);
    // Cuts the file name off, so "D:\sets\car.fst" is remembered as "D:\sets". A cancelled dialog
    // returned earlier and leaves the remembered folder unchanged.
    char* slash = strrchr(folder, '\\');
    if (slash)
        *slash = 0;
    if (m_szIni[0])
        WritePrivateProfileStringA("Main", "dirsavesensors", folder, m_szIni);
    return true;
}

void DlgParamDatch::Save()
{
    char path[MAX_PATH];
    if (!AskSensorFile(true, path, sizeof path))
        return;
    if (SaveSensorFile(path, m_Dev) != SENSORFILE_OK)
        MessageBoxA(m_hWnd, "Ошибка записи файла!", "Ошибка", MB_ICONERROR);
}

void DlgParamDatch::Load()
{
    char path[MAX_PATH];
    if (!AskSensorFile(false, path, sizeof path))
        return;
    // Read into a copy, so a failed load leaves m_Dev and what the dialog shows untouched.
    OndrelDev loaded = m_Dev;
    int r = LoadSensorFile(path, &loaded);
    if (r != SENSORFILE_OK) {
        MessageBoxA(m_hWnd,
                    r == SENSORFILE_EVENTS_BAD ? "Ошибка чтения файла!\nСобытия датчиков в файле повреждены."
                                               : "Ошибка чтения файла!",
                    "Ошибка", MB_ICONERROR);
        return;
    }
    m_Dev = loaded;
    // Fills every control from the new record, and decides anew whether OK is enabled.
    OnInit();
}

// Moves the typed values into m_Dev; false means a message was shown and the dialog should stay
// open. It sets *recompute to true when needed but never to false, so the caller has to initialise
// it.
bool DlgParamDatch::TakeValues(bool* recompute)
{
    m_Names.CloseEditor(false);
    m_Coefs.CloseEditor(false);
    m_Approx.CloseEditor(false);
    // Everything is checked before anything is taken: a refused value changes nothing.
    long coef[4], approx[7];
    char t[256];
    for (int k = 0; k < 4; ++k) {
        m_Coefs.GetItemText(k, t);
        // Each coefficient is stored in one byte, hence the limit of 255.
        if (!TypedWhole(t, 0, 255, &coef[k])) {
            ShowRefusal(m_hWnd, SensorTitle(8 + k).c_str());
            return false;
        }
    }
    for (int i = 0; i < 7; ++i) {
        m_Approx.GetItemText(i, t);
        if (!TypedWhole(t, 0, kApproxWidth[i] == 1 ? 255 : 65535, &approx[i])) {
            ShowRefusal(m_hWnd, kApproxRows[i]);
            return false;
        }
    }
    UINT32 fuel = (IsDlgButtonChecked(m_hWnd, IDC_PD_LITRE) == BST_CHECKED ? 1u : 0u) |
                  (IsDlgButtonChecked(m_hWnd, IDC_PD_DECILITRE) == BST_CHECKED ? 2u : 0u);
    // True only for a box that was clear in the record and is ticked now. From litre (1) to
    // decilitre (2), 2 & ~1 gives 2 and asks for a recompute; switching litre off gives 0 and does
    // not.
    if (fuel & ~m_Dev.set7516 & 3)
        *recompute = true;
    m_Dev.set7516 = (m_Dev.set7516 & ~3u) | fuel;
    // The sensor list's Store runs after this and writes its own names over these, unless its name
    // column is hidden.
    for (int i = 0; i < 12; ++i) {
        m_Names.GetItemText(i, t);
        memset(m_Dev.inputs[i], 0, sizeof m_Dev.inputs[i]);
        lstrcpynA(m_Dev.inputs[i], t, 25);
    }
    BYTE* c = (BYTE*)&m_Dev.set122;
    BYTE* combine = (BYTE*)&m_Dev.set444;
    for (int k = 0; k < 4; ++k) {
        c[k] = (BYTE)coef[k];
        // 8 is stored when no box of the column is ticked. Otherwise the last ticked row wins: row
        // 1 alone stores 2, rows 0 and 2 together store 4.
        combine[k] = 8;
        for (int row = 0; row < 3; ++row)
            if (IsDlgButtonChecked(m_hWnd, IDC_PD_COMBINE + row * 4 + k) == BST_CHECKED)
                combine[k] = (BYTE)(1 << row);
    }
    for (int i = 0; i < 7; ++i) {
        // Compared before the new value is written, otherwise a change could not be seen. One
        // differing field is enough.
        if (ApproxField(m_Dev, i) != (DWORD)approx[i])
            *recompute = true;
        SetApproxField(&m_Dev, i, (DWORD)approx[i]);
    }
    return true;
}

namespace {
// Shared by the dialog and its worker thread. The text buffer holds the command on the way in and
// the server's answer on the way out; the dialog reads text and result only after the thread has
// ended, so no lock is needed.
struct CommandRun {
    std::function<int(char*, int)> send;
    char text[256];
    int result;
    static DWORD WINAPI Run(void* arg)
    {
        CommandRun* r = (CommandRun*)arg;
        r->result = r->send(r->text, sizeof r->text);
        r->text[sizeof r->text - 1] = 0;
        return 0;
    }
};
}  // namespace

void DlgParamDatch::Recompute()
{
    SYSTEMTIME date;
    memset(&date, 0, sizeof date);
    // Refusing the date gives a warning only; OnOk goes on and the changed values are kept.
    if (!AskRecomputeDate(&date)) {
        MessageBoxA(m_hWnd, "Без пересчёта статистики,данные будут некорректны.", "Внимание", MB_ICONERROR);
        return;
    }
    CommandRun run;
    run.send = m_SendCommand;
    run.result = 0;
    bool sent = false;
    char name[sizeof m_Dev.name + 1];
    lstrcpynA(name, m_Dev.name, sizeof m_Dev.name);
    // An unset send function or a command text that cannot be made skips the thread, and the user
    // gets the failure message below.
    if (run.send && MakeRecomputeText(run.text, sizeof run.text, date, name, m_Dev.number)) {
        // The server's answer is waited for off this thread; the dialog keeps painting.
        HANDLE t = CreateThread(nullptr, 0, &CommandRun::Run, &run, 0, nullptr);
        if (t) {
            // Messages are still dispatched during the wait, so the dialog is disabled to keep the
            // user from pressing OK a second time.
            EnableWindow(m_hWnd, FALSE);
            // The result WAIT_OBJECT_0 + 1 means messages are waiting, and WAIT_OBJECT_0 that the
            // thread has ended. There must be no early exit or timeout: the thread works on run,
            // which lives on this stack frame.
            while (MsgWaitForMultipleObjects(1, &t, FALSE, INFINITE, QS_ALLINPUT) == WAIT_OBJECT_0 + 1) {
                MSG msg;
                while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
                    TranslateMessage(&msg);
                    DispatchMessageA(&msg);
                }
            }
            CloseHandle(t);
            EnableWindow(m_hWnd, TRUE);
            sent = run.result != 0;
        }
    }
    // Success needs both a non-zero result from the send function and the answer "Ok", in any
    // letter case.
    if (sent && lstrcmpiA(run.text, "Ok") == 0)
        MessageBoxA(m_hWnd, "Команда успешно добавлена на сервер", "Результат", MB_ICONWARNING);
    else
        MessageBoxA(m_hWnd, "Команда не добавлена!", "Ошибка", MB_ICONERROR);
}

void DlgParamDatch::OnOk()
{
    bool recompute = false;
    // After a refused value the dialog stays open and m_Dev is unchanged.
    if (!TakeValues(&recompute))
        return;
    // The result of the recompute is not looked at: the edited record is accepted whether or not
    // the server took the command.
    if (recompute)
        Recompute();
    SensorListDlg::OnOk();
}

// ---- DlgWorkMsg -------------------------------------------------------------------------------

DlgWorkMsg::DlgWorkMsg() : SensorListDlg(&m_List) {}

void DlgWorkMsg::OnInit()
{
    SetWindowTextA(m_hWnd, "Служебные сообщения");
    m_List.m_pDev = &m_Dev;
    // Check boxes appear only with the right to edit, the same right that Store demands before it
    // writes the marks back.
    PlaceList(RightToEdit());
    m_List.Fill(&m_Dev, false);
    ShowWindow(m_List.m_hWnd, SW_SHOW);
}
