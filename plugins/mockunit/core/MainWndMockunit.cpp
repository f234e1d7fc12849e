/*
 * Runs a window that lists the host's virtual devices beside the members of the selected one, and
 * turns the user's edits into command blocks for the host. List rows carry a record id, and the
 * record is read again by that id whenever it is needed. Selecting a device fetches its memory
 * image and hands it to the member pane, which rebuilds and sends the complete member list after a
 * change. The host's answers arrive as a window message and cause the device list to be read anew.
 * SetFolder has to run before CreateWin, because window creation uses the instance, folder and ini
 * path it stores.
 */
#include "MainWndMockunit.h"

#include <commctrl.h>
#include <stdio.h>
#include <string.h>

#include <memory>
#include <new>

#include "AllDevices.h"
#include "DlgSelectDevice.h"
#include "HostCalls.h"
#include "ZorbHelpers.h"

const char kMockunitTitle[] = "Объединённые объекты";

namespace {

// These titles also tell InsertItem and SetItemText which column is meant, so the headings and
// those calls must go on sharing the same constants.
const char kUser[] = "Пользователь";
const char kName[] = "Имя";
const char kNumber[] = "Серийный номер";
const char kCaption[] = "Внимание";
const char kMembersFullText[] = "Список объектов не помещается в память устройства (1024 байта).";
const int kBar = plugkit::ToolBarMain::kHeight;

const plugkit::ToolButton kDeviceButtons[] = {
    {IDT_MOCKUNIT_CREATE, "crvirt.bmp", "Создать", "Создать новое виртуальное устройство", false},
    {IDT_MOCKUNIT_DELETE, "delvirt.bmp", "Удалить", "Удалить виртуальное устройство", false},
};
// Uses the same command ids as the device buttons. They do not collide, because each bar is a
// child of its own window and OnCommand also compares the bar's handle.
const plugkit::ToolButton kMemberButtons[] = {
    {IDT_MOCKUNIT_CREATE, "crvirt.bmp", "Добавить", "Добавить устройство", false},
    {IDT_MOCKUNIT_DELETE, "delvirt.bmp", "Удалить", "Исключить устройство", false},
};

// A message naming a device by its name and number.
PluginMsg DeviceMsg(UINT32 id, const OndrelDev& d, void* data = nullptr, UINT32 len = 0)
{
    PluginMsg m = MakePluginMsg(id, (UINT_PTR)data, len);
    // The record's name may fill its array without a NUL, so it is copied into a buffer one byte
    // longer and ended there.
    char name[sizeof d.name + 1];
    memcpy(name, d.name, sizeof d.name);
    name[sizeof d.name] = 0;
    CopyText(m.name, sizeof m.name, name);
    m.number = d.number;
    return m;
}

std::string NameOf(const OndrelDev& d) { return std::string(d.name, strnlen(d.name, sizeof d.name)); }

// The message carries a pointer into the block, not a copy, so the block must live until the send
// returns. The temporaries passed by the callers do, as they last to the end of the full call.
void SendBlock(BYTE type, const std::string& block)
{
    PluginMsg m = MakePluginMsg(PM_SENDMASCMD, (UINT_PTR)block.data(), (UINT32)block.size());
    m.flags = type;
    SendPluginsMessage(m);
}

// A window's content under its bar, and its white background.
void PlaceUnderBar(plugkit::ToolBarMain& bar, HWND content, SIZE size)
{
    int top = bar.Place(size.cx);
    // In a window lower than its bar the height becomes 0 instead of negative: with a top of 30
    // and a height of 20 it would be -10.
    if (content)
        MoveWindow(content, 0, top, size.cx, size.cy > top ? size.cy - top : 0, TRUE);
}

void PaintWhite(HWND w)
{
    // BeginPaint also marks the area as painted; without it Windows would keep sending WM_PAINT.
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(w, &ps);
    FillRect(dc, &ps.rcPaint, (HBRUSH)GetStockObject(WHITE_BRUSH));
    EndPaint(w, &ps);
}

// Returns -1 when no row is selected.
int FirstSelected(HWND list) { return (int)SendMessageA(list, LVM_GETNEXTITEM, (WPARAM)-1, LVNI_SELECTED); }

}  // namespace

// ---- DeviceRows ------------------------------------------------------------------------------

DeviceRows::DeviceRows()
{
    static const char* const titles[3] = {kUser, kName, kNumber};
    static const int types[3] = {0, 0, KLV_TYPE_INT};
    ListColumns(m_columns, titles, types, 3);
}

bool DeviceRows::Make(HINSTANCE instance, HWND parent, int id, const std::string& ini, const char* section,
                      bool editable)
{
    RECT r = {0, 0, 100, 100};
    unsigned long style = WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_SHOWSELALWAYS | (editable ? LVS_EDITLABELS : 0);
    if (!Create(instance, parent, style, r, WC_LISTVIEWA))
        return false;
    SetWindowLongPtrA(m_hWnd, GWLP_ID, id);
    SendMessageA(m_hWnd, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
    SendMessageA(m_hWnd, LVM_SETBKCOLOR, 0, RGB(255, 255, 255));
    SendMessageA(m_hWnd, LVM_SETTEXTBKCOLOR, 0, RGB(255, 255, 255));
    Init((char*)ini.c_str(), (char*)section, m_columns, 3);
    // Without a kept layout the columns get room for their texts.
    char kept[16] = "";
    // The "siz" key is read just to learn whether a layout was saved; an empty result lets the
    // loop below set the widths.
    GetPrivateProfileStringA(section, "siz", "", kept, sizeof kept, ini.c_str());
    static const int kWidths[3] = {150, 110, 110};
    for (int i = 0; !kept[0] && i < 3; ++i)
        SendMessageA(m_hWnd, LVM_SETCOLUMNWIDTH, i, kWidths[i]);
    return true;
}

// Adds a row at the end and keeps the record's id as the item parameter, through which the other
// methods find the record again. SetOndrelDev also passes negative ids here for members without a
// record.
int DeviceRows::Append(const OndrelDev& d)
{
    char number[16];
    snprintf(number, sizeof number, "%u", (unsigned)d.number);
    int row = InsertItem(GetCountItems(), (char*)DeviceUserText(d).c_str(), (char*)kUser, (LPARAM)d.id);
    SetItemText(row, (char*)kName, (char*)NameOf(d).c_str());
    SetItemText(row, (char*)kNumber, number);
    return row;
}

// Asks the host for a record by id. The buffer is cleared first, so a number still 0 afterwards
// means that nothing was filled in; the former contents of out are lost in either case.
bool DeviceRows::ReadById(int id, OndrelDev* out)
{
    memset(out, 0, sizeof *out);
    out->size = ONDRELDEV_SIZE;
    PluginMsg m = MakePluginMsg(PM_GETONDRELDEVID, (UINT_PTR)out, ONDRELDEV_SIZE);
    m.number = (UINT32)id;
    SendPluginsMessage(m);
    return out->number != 0;
}

// ---- DevicePane ------------------------------------------------------------------------------

bool DevicePane::Make(HINSTANCE instance, HWND parent, HWND owner)
{
    m_owner = owner;
    RECT r = {0, 0, 100, 100};
    return Create(instance, parent, WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, r, 0, 0) != 0;
}

void DevicePane::OnSize(int type, SIZE size)
{
    KWnd::OnSize(type, size);
    // A size message can arrive before the list has been made.
    if (list.m_hWnd)
        MoveWindow(list.m_hWnd, 0, 0, size.cx, size.cy, TRUE);
}

// The list reports to its parent, which is this pane, while the handling is in the owner window.
// Passing the messages on, and the owner's result back, lets MainWndMockunit::OnNotify decide
// about label edits and selection.
LRESULT DevicePane::WndProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if ((message == WM_NOTIFY || message == WM_COMMAND) && m_owner)
        return SendMessageA(m_owner, message, wParam, lParam);
    return KWnd::WndProc(message, wParam, lParam);
}

// ---- WndParamMockunit ------------------------------------------------------------------------

bool WndParamMockunit::Make(HINSTANCE instance, HWND parent, const std::string& folder, const std::string& ini)
{
    m_ini = ini;
    RECT r = {0, 0, 100, 100};
    if (!Create(instance, parent, WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, r, 0, 0))
        return false;
    SetWindowLongPtrA(m_hWnd, GWLP_ID, IDC_MOCKUNIT_MEMBERS);
    // A bar that cannot be made does not stop the window; the result depends on the list.
    if (bar.Make(instance, m_hWnd))
        bar.AddButtons(folder, kMemberButtons);
    return list.Make(instance, m_hWnd, IDC_MOCKUNIT_LIST, ini, "as_alllist", false);
}

void WndParamMockunit::SetOndrelDev(const OndrelDev& device, const BYTE* image, size_t length)
{
    m_device = device;
    // The copied pointer refers to a buffer this object does not own, so it is dropped; the image
    // itself is copied in the next step.
    m_device.eprom = nullptr;
    m_image.assign(image, image + length);
    // Negative row ids index this vector, so it is emptied together with the rows.
    m_unknown.clear();
    m_shown = true;
    KListView::FillScope fill(&list);
    SendMessageA(list.m_hWnd, LVM_DELETEALLITEMS, 0, 0);
    std::unique_ptr<OndrelDev> member(new (std::nothrow) OndrelDev);
    if (!member)
        return;
    for (const VirtualMember& v : ReadMembers(m_image.data(), m_image.size())) {
        memset(member.get(), 0, sizeof *member);
        member->size = ONDRELDEV_SIZE;
        PluginMsg m = MakePluginMsg(PM_GETONDRELDEV, (UINT_PTR)member.get(), ONDRELDEV_SIZE);
        CopyText(m.name, sizeof m.name, v.name.c_str());
        m.number = v.number;
        m.flags = 1;
        SendPluginsMessage(m);
        // The record was cleared before the request, so a non-zero number means the host knows the
        // member.
        if (member->number) {
            list.Append(*member);
            continue;
        }
        // No record of it: the row shows the image's entry and keeps it.
        CopyText(member->name, sizeof member->name, v.name.c_str());
        member->number = v.number;
        m_unknown.push_back(v);
        // The id is the negated position counted from one, which keeps it apart from real ids and
        // from 0. The second unknown member gets -2, and Entries turns that back into index 1.
        member->id = -(int)m_unknown.size();
        list.Append(*member);
    }
}

// Rebuilds the member list from the rows in their present order. A row with a positive id is read
// from the host again for its name and number; a negative id takes the entry kept from the image,
// so a member without a record is not lost on a write.
std::vector<VirtualMember> WndParamMockunit::Entries()
{
    std::vector<VirtualMember> entries;
    std::unique_ptr<OndrelDev> member(new (std::nothrow) OndrelDev);
    int n = list.GetCountItems();
    for (int row = 0; member && row < n; ++row) {
        int id = (int)list.GetItemParam(row);
        if (id < 0 && -id <= (int)m_unknown.size())
            entries.push_back(m_unknown[(size_t)(-id - 1)]);
        else if (id > 0 && DeviceRows::ReadById(id, member.get()))
            entries.push_back({NameOf(*member), member->number});
    }
    return entries;
}

// Sends the whole list as it stands in the rows, not the single change, so the rows must be
// updated before the call. Until a device has been shown there is nothing to write to and it
// returns.
void WndParamMockunit::WriteChange()
{
    if (!m_shown)
        return;
    std::vector<VirtualMember> entries = Entries();
    // Entries are cut from the end until the rest fits the image; Add refuses an entry that is too
    // much before it gets here.
    while (!entries.empty() && !MembersFit(entries))
        entries.pop_back();
    // The user text may lack a NUL too, so it is ended in a longer buffer.
    char user[sizeof m_device.username + 1];
    memcpy(user, m_device.username, sizeof m_device.username);
    user[sizeof m_device.username] = 0;
    SendBlock(VIRTDEV_BLOCK_WRITE, WriteBlock(NameOf(m_device).c_str(), m_device.number, user, entries));
}

void WndParamMockunit::Add()
{
    DlgSelectDevice dlg(m_ini.c_str());
    if (dlg.DoModal(m_hInst, m_hWnd, IDD_SELECT_DEVICE) != 1 || !dlg.Chosen())
        return;
    std::vector<VirtualMember> entries = Entries();
    entries.push_back({NameOf(*dlg.Chosen()), dlg.Chosen()->number});
    // The fit is tested with the new entry included but before its row is added, so a refusal
    // leaves the list as it was.
    if (!MembersFit(entries)) {
        MessageBoxA(m_hWnd, kMembersFullText, kCaption, MB_ICONWARNING | MB_OK);
        return;
    }
    list.Append(*dlg.Chosen());
    WriteChange();
}

void WndParamMockunit::Remove()
{
    int row = FirstSelected(list.m_hWnd);
    if (row < 0)
        return;
    SendMessageA(list.m_hWnd, LVM_DELETEITEM, row, 0);
    WriteChange();
}

void WndParamMockunit::OnCommand(unsigned short notifyCode, unsigned short id, HWND control)
{
    // The test for a null control matters: menu and accelerator commands have none, and it would
    // equal the handle of a bar that was not made.
    if (control && control == bar.m_hWnd && id == IDT_MOCKUNIT_CREATE)
        Add();
    else if (control && control == bar.m_hWnd && id == IDT_MOCKUNIT_DELETE)
        Remove();
    else
        KWnd::OnCommand(notifyCode, id, control);
}

void WndParamMockunit::OnSize(int type, SIZE size)
{
    KWnd::OnSize(type, size);
    PlaceUnderBar(bar, list.m_hWnd, size);
}

void WndParamMockunit::OnPaint() { PaintWhite(m_hWnd); }

// ---- MainWndMockunit -------------------------------------------------------------------------

void MainWndMockunit::SetFolder(HINSTANCE instance, const std::string& folder)
{
    m_instance = instance;
    m_folder = folder;
    m_ini = folder + "\\mockunit.ini";
}

HWND MainWndMockunit::CreateWin(HWND main)
{
    // A repeated call returns the existing window instead of making a second one.
    if (m_hWnd)
        return m_hWnd;
    RECT r = {0, 0, 200, 200};
    if (!Create(m_instance, main, WS_CHILD | WS_CLIPCHILDREN, r, 0, 0))
        return 0;
    SetWindowTextA(m_hWnd, kMockunitTitle);
    return m_hWnd;
}

// Builds the children from the outside in: the splitter is the parent of the pane and the member
// window, and the pane is the parent of the device list. Returning -1 makes Windows give up
// creating the window.
int MainWndMockunit::OnCreate(CREATESTRUCTA* cs)
{
    INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_LISTVIEW_CLASSES | ICC_BAR_CLASSES};
    InitCommonControlsEx(&icc);
    if (bar.Make(cs->hInstance, m_hWnd))
        bar.AddButtons(m_folder, kDeviceButtons);
    RECT r = {0, kBar, cs->cx, cs->cy};
    if (!split.Create(cs->hInstance, m_hWnd, WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0, r, IDC_MOCKUNIT_SPLIT))
        return -1;
    if (!pane.Make(cs->hInstance, split.m_hWnd, m_hWnd) ||
        !devices.Make(cs->hInstance, pane.m_hWnd, IDC_MOCKUNIT_LIST, m_ini, "as_curlist", true) ||
        !members.Make(cs->hInstance, split.m_hWnd, m_folder, m_ini))
        return -1;
    split.AddWnd(pane.m_hWnd, 0);
    split.AddWnd(members.m_hWnd, 0);
    split.LoadPosition((char*)m_ini.c_str(), (char*)"split");
    return 0;
}

void MainWndMockunit::OnDestroy()
{
    // Windows sends WM_DESTROY to a parent before its children go, so the splitter still has its
    // position here.
    if (split.m_hWnd)
        split.SavePosition((char*)m_ini.c_str(), (char*)"split");
    KWnd::OnDestroy();
}

void MainWndMockunit::OnSize(int type, SIZE size)
{
    KWnd::OnSize(type, size);
    PlaceUnderBar(bar, split.m_hWnd, size);
}

void MainWndMockunit::OnPaint() { PaintWhite(m_hWnd); }

void MainWndMockunit::FillDevices(const OndrelDev* records, int count)
{
    if (!devices.m_hWnd)
        return;
    // Disabled during the fill, so that the user cannot select or edit a row of a half-filled
    // list.
    EnableWindow(m_hWnd, FALSE);
    {
        // The inner braces end this scope before the window is enabled again.
        KListView::FillScope fill(&devices);
        SendMessageA(devices.m_hWnd, LVM_DELETEALLITEMS, 0, 0);
        for (int i = 0; i < count; ++i)
            if (records[i].number > VIRTDEV_MIN_NUMBER)
                devices.Append(records[i]);
    }
    EnableWindow(m_hWnd, TRUE);
}

void MainWndMockunit::ReadAll()
{
    // Must stay alive during the fill, which gets a bare pointer to its records.
    AllDevices all = AskAllDevices();
    FillDevices(all.records.data(), (int)all.records.size());
}

// Starts a new device as an empty row with the parameter 0, which marks it as having no record
// yet. Nothing is sent until EndEdit. The bar is disabled meanwhile, so no second device can be
// started or deleted during the edit, and the list gets the focus first because label editing
// requires it.
void MainWndMockunit::CreateDevice()
{
    int row = devices.InsertItem(devices.GetCountItems(), (char*)"", (char*)kUser, 0);
    SetFocus(devices.m_hWnd);
    EnableWindow(bar.m_hWnd, FALSE);
    SendMessageA(devices.m_hWnd, LVM_EDITLABELA, row, 0);
}

void MainWndMockunit::EndEdit(NMLVDISPINFOA* info)
{
    // Done first, so that every early return below leaves the bar usable.
    EnableWindow(bar.m_hWnd, TRUE);
    int row = info->item.iItem;
    int id = (int)devices.GetItemParam(row);
    std::unique_ptr<OndrelDev> rec(new (std::nothrow) OndrelDev);
    if (!rec)
        return;
    // For a new device the record stays all zero, so the block sent at the end has an empty name
    // and the number 0.
    memset(rec.get(), 0, sizeof *rec);
    if (id && !DeviceRows::ReadById(id, rec.get()))
        return;
    // The text pointer is null when the edit was cancelled.
    if (!info->item.pszText || !info->item.pszText[0]) {
        // A new device left without a label is not made; an existing one keeps its label.
        if (!id)
            SendMessageA(devices.m_hWnd, LVM_DELETEITEM, row, 0);
        else
            devices.SetItemText(row, 0, (char*)DeviceUserText(*rec).c_str());
        return;
    }
    char label[sizeof rec->username];
    CopyText(label, sizeof label, info->item.pszText);
    // OnNotify answers the list with 0, which makes it discard the edited text, so the label is
    // set here by hand.
    devices.SetItemText(row, 0, label);
    SendBlock(VIRTDEV_BLOCK_WRITE, RenameBlock(NameOf(*rec).c_str(), rec->number, label));
}

void MainWndMockunit::DeleteDevice()
{
    EnableWindow(m_hWnd, FALSE);
    int row = FirstSelected(devices.m_hWnd);
    std::unique_ptr<OndrelDev> rec(new (std::nothrow) OndrelDev);
    if (row >= 0 && rec && DeviceRows::ReadById((int)devices.GetItemParam(row), rec.get())) {
        std::string name = NameOf(*rec);
        char question[160];
        snprintf(question, sizeof question, "Удалить из базы устройство %s?",
                 DeviceKeyLabel(name.c_str(), rec->number).c_str());
        if (MessageBoxA(m_hWnd, question, kCaption, MB_ICONQUESTION | MB_YESNO) == IDYES) {
            // Remembered before the send, as Deleted compares the answer with this record. The row
            // stays in the list until that answer reports success.
            m_deleting = *rec;
            m_deleting.eprom = nullptr;
            SendBlock(VIRTDEV_BLOCK_DELETE, DeleteBlock(name.c_str(), rec->number));
        }
    }
    EnableWindow(m_hWnd, TRUE);
}

void MainWndMockunit::SelectDevice(int id)
{
    std::unique_ptr<OndrelDev> rec(new (std::nothrow) OndrelDev);
    if (!rec || !DeviceRows::ReadById(id, rec.get()))
        return;
    std::vector<BYTE> image(VIRTDEV_IMAGE, 0);
    // The request is a copy that points at the local image buffer, so *rec keeps its own fields
    // unchanged for SetOndrelDev.
    OndrelDev asked = *rec;
    asked.eprom = image.data();
    asked.leneprom = VIRTDEV_IMAGE;
    PluginMsg m = DeviceMsg(PM_GETEPROM, *rec, &asked, ONDRELDEV_SIZE);
    m.flags = 1;
    SendPluginsMessage(m);
    if (!asked.number || !asked.eprom || !asked.leneprom)
        return;
    // The returned length is limited to the buffer, so a larger value cannot lead the copy past
    // its end.
    size_t length = asked.leneprom < image.size() ? asked.leneprom : image.size();
    members.SetOndrelDev(*rec, image.data(), length);
}

// Ignores a payload that cannot be read. For a deletion (kind 2) the row is removed before the
// message box opens; afterwards the list is read anew, as it is for the other kinds.
void MainWndMockunit::Answer(const BYTE* payload, size_t length)
{
    VirtualAnswer a;
    if (!ReadVirtualAnswer(payload, length, &a))
        return;
    if (a.kind == 2) {
        Deleted(a);
        bool warning = false;
        std::string text = DeleteResultText(a, &warning);
        std::string label = DeviceKeyLabel(a.name.c_str(), a.number);
        MessageBoxA(m_hWnd, text.c_str(), warning ? kCaption : label.c_str(),
                    warning ? MB_ICONWARNING | MB_OK : MB_ICONINFORMATION | MB_OK);
    }
    ReadAll();
}

void MainWndMockunit::Deleted(const VirtualAnswer& a)
{
    // The answer has to match the pending deletion by number and name; otherwise that deletion
    // goes on waiting.
    if (!m_deleting.number || a.number != m_deleting.number || a.name != NameOf(m_deleting))
        return;
    OndrelDev gone = m_deleting;
    // Cleared before the result code is looked at, so a failed deletion is no longer pending
    // either.
    m_deleting = OndrelDev();
    if (a.code)
        return;
    // Runs backwards because deleting a row moves the later ones up.
    for (int row = devices.GetCountItems() - 1; row >= 0; --row)
        if ((int)devices.GetItemParam(row) == gone.id)
            SendMessageA(devices.m_hWnd, LVM_DELETEITEM, row, 0);
    SendPluginsMessage(DeviceMsg(PM_ADDONLINEDEV, gone));
}

void MainWndMockunit::OnCommand(unsigned short notifyCode, unsigned short id, HWND control)
{
    if (control && control == bar.m_hWnd && id == IDT_MOCKUNIT_CREATE)
        CreateDevice();
    else if (control && control == bar.m_hWnd && id == IDT_MOCKUNIT_DELETE)
        DeleteDevice();
    else
        KWnd::OnCommand(notifyCode, id, control);
}

LRESULT MainWndMockunit::OnNotify(int id, NMHDR* header)
{
    if (!header || header->hwndFrom != devices.m_hWnd)
        return KWnd::OnNotify(id, header);
    if (header->code == LVN_ENDLABELEDITA) {
        EndEdit((NMLVDISPINFOA*)header);
        return 0;
    }
    if (header->code == LVN_ITEMCHANGING) {
        NMLISTVIEW* change = (NMLISTVIEW*)header;
        const UINT both = LVIS_SELECTED | LVIS_FOCUSED;
        // Acts when a row goes from no state to selected and focused at once, so a mere loss of
        // selection or focus does not fetch an image. The item parameter in lParam is the record
        // id.
        if ((change->uNewState & both) == both && change->uOldState == 0)
            SelectDevice((int)change->lParam);
    }
    if (header->code == LVN_COLUMNCLICK)
        devices.SetSort(((NMLISTVIEW*)header)->iSubItem);
    return 0;
}

LRESULT MainWndMockunit::WndProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case MOCKUNIT_WM_ANSWER: {
        // Takes ownership of the string, which must have been made with new and is freed here; the
        // sender must not use it after handing it over.
        std::unique_ptr<std::string> payload((std::string*)lParam);
        if (payload)
            Answer((const BYTE*)payload->data(), payload->size());
        return 0;
    }
    case 10036:  // the frame's placing question: no docking command, not a document
        return 2;
    case 10041:  // the tab's picture
        // wParam is the address of a text buffer that must have room for MAX_PATH characters.
        if (wParam) {
            std::string path = m_folder + "\\imgs\\virtual.bmp";
            CopyText((char*)wParam, MAX_PATH, path.c_str());
        }
        return 0;
    default:
        return KWnd::WndProc(message, wParam, lParam);
    }
}
