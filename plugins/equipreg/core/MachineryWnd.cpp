/*
 * Shows the machinery register as a list, turns toolbar commands into dialogs and requests, and
 * handles the server's replies. A command sends a block and returns; the reply comes later through
 * OnReply, whose first byte repeats the operation of the request. A list reply replaces the
 * register, refills the rows and tells the other plug-ins. The add or edit dialog and the act
 * dialog are members, so replies can enable, correct or close them while they are open. A
 * follow-up act is prepared first and opened through a posted message, once the dialog before it
 * has ended.
 */
#include "MachineryWnd.h"

#include <commctrl.h>
#include <stdio.h>
#include <string.h>

#include "DictFrame.h"
#include "HostCalls.h"
#include "MakeMasCmd.h"
#include "ZorbHelpers.h"

namespace equipreg {

namespace {

// Fill addresses the cells by these header texts and by position, so reordering the entries means
// changing Fill as well.
const dictframe::Column kColumns[] = {
    {104, "Уникальное имя", 10, 110}, {105, "Наименование", 10, 190}, {127, "Тип", 10, 80},
    {128, "Инвентарный номер", KLV_TYPE_INT, 120}, {129, "Гос.номер", 10, 90}, {106, "Имя Ondrel", 10, 100},
    {107, "Номер Ondrel", KLV_TYPE_INT, 100},
};

const plugkit::ToolButton kButtons[] = {
    {CMD_REFRESH, "tankref.bmp", "Обновить", "Обновить список техники ", false},
    {CMD_CREATE, "tankref.bmp", "Создать", "Добавление новой техники", false},
    {CMD_EDIT, "tankref.bmp", "Изменить", "Изменить параметры техники", false},
    {CMD_DELETE, "delvirt.bmp", "Удалить из базы", "Удаляем технику и все данные связанные с ней.", false},
    {CMD_PARAMS, "tankref.bmp", "Параметры", "Настраиваемые коэффициенты техники", false},
};

// The 7 and the 5 are the lengths of the two arrays above and must follow when an entry is added
// or removed.
const dictframe::WndLayout kLayout = {kListId, "machinery", "tn_listtankres", kColumns, 7, kButtons, 5};

const char kCaption[] = "Техника";

std::string Number(unsigned long v)
{
    // Zero gives an empty cell, so a machine without an inventory or device number shows nothing
    // instead of "0".
    char text[16] = "";
    if (v)
        snprintf(text, sizeof text, "%lu", v);
    return text;
}

std::string RestText(MakeMasCmd& m, unsigned long size)
{
    // Filled with zeros, so a reply without a text gives an empty string.
    std::vector<char> text(size, 0);
    m.GetStr(text.data(), size);
    return text.data();
}

}  // namespace

void MachineryList::OnDrawItem(DRAWITEMSTRUCT* dis)
{
    // The item data is the key Fill gave the row, so the lookup tells whether its machine has no
    // device number; such rows get a pale red background.
    COLORREF face = dis && bare.count((LPARAM)dis->itemData) ? RGB(255, 230, 230) : RGB(255, 255, 255);
    COLORREF old = SetBkgrColor(face);
    KListView::OnDrawItem(dis);
    // Puts the previous colour back, since it was changed for this one row.
    SetBkgrColor(old);
}

MachineryWnd::MachineryWnd() : DictWnd(kCaption, "machinery.bmp", kLayout)
{
    list = &rows;
    // A sink is a plain function pointer, which is why SendBlock can't depend on a window object.
    addEdit.sink = SendBlock;
    act.sink = SendBlock;
}

int MachineryWnd::SendBlock(const std::string& block)
{
    return dictframe::SendRequest(block.data(), (unsigned)block.size());
}

// Picks the owner for message boxes about replies. An open dialog comes first, so that the box
// lies above it and blocks it until answered.
HWND MachineryWnd::Owner() const
{
    if (addEdit.m_hWnd)
        return addEdit.m_hWnd;
    if (act.m_hWnd)
        return act.m_hWnd;
    return dictframe::TheFrame().main;
}

std::string MachineryWnd::HiddenText()
{
    return version.Supports() ? "" : "Сервер не поддерживает данные действия.";
}

void MachineryWnd::ApplyVersion(const ServerVersion& v)
{
    version = v;
    LayoutSoon();   // 57 comes on the online plug-in's connection thread
}

void MachineryWnd::RequestList()
{
    SendBlock(ListRequest());
}

void MachineryWnd::Fill()
{
    // Works on a copy, so queries from other threads aren't held up while the list is filled.
    std::vector<MachineryRecord> records = reg.Snapshot();
    std::string caption = std::string(kCaption) + (records.empty() ? " (нет техники)" : "");
    // Without a list window the register keeps its data, but neither the rows nor the caption are
    // touched.
    if (!rows.m_hWnd)
        return;
    {
        KListView::FillScope fill(&rows);
        SendMessageA(rows.m_hWnd, LVM_DELETEALLITEMS, 0, 0);
        // Emptied together with the rows, as its keys belong to the old list and could match a
        // different machine in the new one.
        rows.bare.clear();
        for (const MachineryRecord& r : records) {
            std::string name = FieldText(r.name, sizeof r.name);
            // The device id, or the substitute for a machine without a device, becomes the row's
            // key; Selected finds the record again by it.
            int row = rows.InsertItem(rows.GetCountItems(), (char*)name.c_str(), (char*)kColumns[0].header, r.deviceId);
            if (row < 0)
                continue;
            if (r.number == 0)
                rows.bare.insert(r.deviceId);
            rows.SetItemText(row, (char*)kColumns[1].header, (char*)FieldText(r.text, sizeof r.text).c_str());
            rows.SetItemText(row, (char*)kColumns[2].header, (char*)"Бензовоз");
            rows.SetItemText(row, (char*)kColumns[3].header, (char*)Number(r.inventory).c_str());
            rows.SetItemText(row, (char*)kColumns[4].header, (char*)FieldText(r.plate, sizeof r.plate).c_str());
            rows.SetItemText(row, (char*)kColumns[5].header, (char*)FieldText(r.device, sizeof r.device).c_str());
            rows.SetItemText(row, (char*)kColumns[6].header, (char*)Number(r.number).c_str());
        }
    }
    SetCaption(caption.c_str());
}

void MachineryWnd::OnList(const BYTE* p, unsigned n)
{
    std::vector<MachineryRecord> records = ReadMachineryList(p, n);
    // The register is replaced before anyone is told, so a plug-in that asks back during the
    // message already gets the new list. It receives a copy, because records is needed again
    // below.
    reg.Replace(records);
    Fill();
    // The message points into the local vector, so the pointer is good only until this method
    // returns. An empty list goes out as 0 with a count of 0.
    PluginMsg m = MakePluginMsg(PM_MACHINERYCHANGED, records.empty() ? 0 : (UINT_PTR)records.data(),
                                (UINT32)records.size());
    SendPluginsMessage(m);
}

void MachineryWnd::OnReply(UINT32 id, const BYTE* data, unsigned length)
{
    // An empty block has no operation byte, and without this check length - 1 would wrap round to
    // a huge number.
    if (id != PM_MACHINERYREPLY || !length)
        return;
    const BYTE* p = data + 1;
    unsigned n = length - 1;
    switch (data[0]) {
    case 1: OnList(p, n); break;
    case 2: OnAddResult(p, n); break;
    case 3: OnActResult(false, p, n); break;
    case 4: OnEditResult(p, n); break;
    case 6: OnActResult(true, p, n); break;
    case 7: OnDeleteResult(p, n); break;
    default: break;
    }
}

void MachineryWnd::OnAddResult(const BYTE* p, unsigned n)
{
    MakeMasCmd m;
    if (m.AttachMas(p, n) != 0)
        return;
    unsigned long length = 0;
    unsigned char code = 0;
    if (m.GetInt(&length) != 0 || m.GetByte(&code) != 0)
        return;
    // The length counts itself, the code and what follows.
    unsigned long end = length < n ? length : n;
    // Codes 3 and 4 mean that an act has to follow: 3 for an installation, 4 for a removal.
    switch (code) {
    case 0:
        MessageBoxA(Owner(), RestText(m, 512).c_str(), "Ошибка создания техники", MB_OK | MB_ICONERROR);
        // The dialog stays open with its entries, so that the user can correct them and send
        // again.
        addEdit.EnableOk();
        return;
    case 1:
        // Asked for before the box, which waits for the user.
        RequestList();
        MessageBoxA(Owner(), "Техника успешно добавлена.", "Выполнено", MB_OK | MB_ICONWARNING);
        if (addEdit.m_hWnd)
            addEdit.OnOkClose();
        return;
    case 3:
    case 4: {
        RequestList();
        bool removal = code == 4;
        MessageBoxA(Owner(), removal ? "Заполните акт демонтажа устройства Ondrel!" : "Заполните акт установки устройства Ondrel!",
                    "Выполнено", MB_OK | MB_ICONWARNING);
        MachineryRecord mr;
        memset(&mr, 0, sizeof mr);
        char device[40] = "";
        UINT32 number = 0;
        m.GetInt(&mr.id);
        m.GetStr(mr.name, sizeof mr.name);
        m.GetStr(device, sizeof device);
        m.GetInt(&number);
        // These fields may be missing. They are read only while the offset lies before end, and
        // keep their zeros otherwise.
        if (m.GetOffset() < end) {
            m.GetInt(&mr.mounting);
            m.GetInt(&mr.inventory);
            m.GetStr(mr.plate, sizeof mr.plate);
        }
        UINT32 actNumber = 1;
        if (m.GetOffset() < end)
            m.GetInt(&actNumber);
        // The act dialog shows these members when it opens, so they must all be set before it
        // does.
        act.machinery = mr;
        CopyText(act.deviceName, sizeof act.deviceName, device);
        act.deviceNumber = number;
        // A missing number leaves the 1 set above, and a 0 from the server becomes 1 too.
        act.actNumber = actNumber ? actNumber : 1;
        act.flags = removal ? 1 : 0;
        act.zone = dictframe::TheFrame().zone;
        if (addEdit.m_hWnd)
            addEdit.OnOkClose();
        m_actPending = true;
        // Posted rather than opened on the spot, because the add or edit dialog has only been told
        // to end and its modal loop may still be running.
        PostMessageA(m_hWnd, MACHINERY_WM_OPENACT, 0, 0);
        return;
    }
    default:
        return;
    }
}

void MachineryWnd::OnEditResult(const BYTE* p, unsigned n)
{
    MakeMasCmd m;
    unsigned long skip = 0;
    unsigned char code = 0;
    // The length is read just to reach the code behind it; its value isn't used.
    if (m.AttachMas(p, n) != 0 || m.GetInt(&skip) != 0 || m.GetByte(&code) != 0)
        return;
    // Code 0 carries an error text and lets the user try again; code 1 closes the dialog without a
    // message. Other codes change nothing.
    if (code == 0) {
        MessageBoxA(Owner(), RestText(m, 512).c_str(), "Ошибка!", MB_OK | MB_ICONERROR);
        addEdit.EnableOk();
    } else if (code == 1) {
        RequestList();
        if (addEdit.m_hWnd)
            addEdit.OnOkClose();
    }
}

void MachineryWnd::OnActResult(bool removal, const BYTE* p, unsigned n)
{
    MakeMasCmd m;
    unsigned char code = 0;
    if (m.AttachMas(p, n) != 0 || m.GetByte(&code) != 0)
        return;
    const char* caption = "Ошибка добавления в базу";
    // Zero means success here, whereas the add and edit replies use 0 for failure.
    if (code == 0) {
        // A removal that succeeds is confirmed like an installation.
        MessageBoxA(Owner(), "Акт успешно добавлен в базу.", "Выполнено", MB_OK | MB_ICONWARNING);
        if (act.m_hWnd)
            act.OnOkClose();
        RequestList();
    } else if (code == 2) {
        // The act number is taken, and the server sends another. It is put into the member and, if
        // the dialog is open, into its box, so that the user can check it and press OK again.
        UINT32 number = 0;
        m.GetInt(&number);
        act.EnableOk();
        MessageBoxA(Owner(), "Акт с таким номером уже существует!\nНомер акта заменён.Проверте правильность номера.",
                    caption, MB_OK | MB_ICONERROR);
        act.actNumber = number;
        if (act.m_hWnd) {
            char text[16];
            snprintf(text, sizeof text, "%lu", (unsigned long)number);
            SetDlgItemTextA(act.m_hWnd, IDC_A_NUMBER, text);
        }
    } else if (code == 3 && !removal) {
        act.EnableOk();
        MessageBoxA(Owner(), "На этой технике уже установлено устройство Ondrel!", caption, MB_OK | MB_ICONERROR);
    } else if (code == 3) {
        // The server sends a UTC time along with the refusal. It is converted to the act's zone
        // and put into the picker; if the conversion fails, the UTC time is shown as it is.
        SYSTEMTIME utc = {}, local = {};
        m.GetMas(&utc, sizeof utc);
        MessageBoxA(Owner(), "Некорректное время!", caption, MB_OK | MB_ICONERROR);
        act.EnableOk();
        TIME_ZONE_INFORMATION z = act.zone;
        if (!SystemTimeToTzSpecificLocalTime(&z, &utc, &local))
            local = utc;
        if (act.m_hWnd)
            act.SetPicker(local);
    } else if (code == 4 && !removal) {
        // Code 4 for an installation: the device is still on another machine, whose id and name
        // follow in the reply.
        MachineryRecord other;
        memset(&other, 0, sizeof other);
        m.GetInt(&other.id);
        m.GetStr(other.name, sizeof other.name);
        act.EnableOk();
        char text[160];
        snprintf(text, sizeof text, "Устройство Ondrel уже установлено на технике %s\nПроизвести демонтаж устройства?",
                 other.name);
        if (MessageBoxA(Owner(), text, caption, MB_YESNO | MB_ICONERROR) != IDYES)
            return;
        // "Да": the removal act of the device from the other machine.
        MachineryRecord known;
        // The reply brings only the id and name. The register's record adds the inventory number
        // and plate that the removal dialog shows; if the name isn't found, those stay empty.
        if (reg.FindByName(other.name, &known))
            other = known;
        // Only the machine and the kind of act change. The device name and number stay, since it
        // is the same device that must now come off the other machine.
        act.machinery = other;
        act.flags = 1;
        if (act.m_hWnd)
            act.OnOkClose();
        m_actPending = true;
        PostMessageA(m_hWnd, MACHINERY_WM_OPENACT, 0, 0);
    }
}

void MachineryWnd::OnDeleteResult(const BYTE* p, unsigned n)
{
    MakeMasCmd m;
    unsigned char result = 0;
    if (m.AttachMas(p, n) != 0 || m.GetByte(&result) != 0)
        return;
    // Zero is success. Any other value is an error code, shown together with the server's text.
    if (result == 0) {
        char name[41] = "";
        m.GetStr(name, sizeof name);
        MachineryRecord r;
        // The row is found through the record's key, so this search has to run before the record
        // leaves the register.
        for (const MachineryRecord& x : reg.Snapshot())
            if (lstrcmpiA(FieldText(x.name, sizeof x.name).c_str(), name) == 0) {
                r = x;
                int row = RowOfKey(r.deviceId);
                if (row >= 0)
                    SendMessageA(rows.m_hWnd, LVM_DELETEITEM, row, 0);
                break;
            }
        // Row and record are removed here, so no new list is requested after a deletion.
        reg.RemoveByName(name);
        MessageBoxA(Owner(), "Техника успешно удалена из базы.", "Результат удаления", MB_OK | MB_ICONWARNING);
        return;
    }
    char text[300];
    int k = snprintf(text, sizeof text, "Ошибка удаления техники код %d\n", (int)result);
    // snprintf returned the length of the first part, so the server's text is added right behind
    // its line break, within what is left of the buffer.
    CopyText(text + k, sizeof text - k, RestText(m, 128).c_str());
    MessageBoxA(Owner(), text, "Результат удаления", MB_OK | MB_ICONWARNING);
}

// Gives false without a selection, and also when the register no longer holds the row's key. The
// warning covers only the first case.
bool MachineryWnd::Selected(MachineryRecord* r, bool warn)
{
    LPARAM key = 0;
    if (!SelectedKey(&key)) {
        if (warn)
            MessageBoxA(m_hWnd, "Выделите технику в списке!", "Ошибка", MB_OK | MB_ICONERROR);
        return false;
    }
    // The record of the row, as the other plug-ins ask for it (827 by device id).
    memset(r, 0, sizeof *r);
    PluginMsg m = MakePluginMsg(PM_GETMACHINERY, (UINT_PTR)r, sizeof *r);
    m.number = (UINT32)key;
    return reg.AnswerGet(m) != 0;
}

// A null pointer means adding. The dialog object is used again and again, so its record must be
// overwritten each time, or values from the last use would show up.
void MachineryWnd::OpenEdit(const MachineryRecord* r)
{
    addEdit.edit = r ? 1 : 0;
    if (r)
        addEdit.record = *r;
    else
        memset(&addEdit.record, 0, sizeof addEdit.record);
    if (!r)
        addEdit.record.id = 1;
    addEdit.DoModal(m_hInst, m_hWnd, IDD_MACHINERY);
}

void MachineryWnd::OpenParams()
{
    MachineryRecord r;
    if (!Selected(&r, true))
        return;
    DlgTankerParams dlg;
    // The dialog works on its own copy; the register changes only when a new list arrives from the
    // server.
    dlg.record = r;
    dlg.sink = SendBlock;
    // Opening the parameters needs no right to edit: without it the dialog shows the values and
    // sends nothing.
    dlg.mayEdit = dictframe::MayEdit();
    dlg.DoModal(m_hInst, m_hWnd, IDD_TANKERPARAMS);
}

void MachineryWnd::Delete()
{
    MachineryRecord r;
    if (!Selected(&r, true))
        return;
    // A device number or a device name alone is enough to refuse, so the removal act has to come
    // first.
    if (r.number || r.device[0]) {
        MessageBoxA(m_hWnd, "Перед удалением техники проведите демонтаж устройства Ondrel.", "Внимание!",
                    MB_OK | MB_ICONWARNING);
        return;
    }
    if (MessageBoxA(m_hWnd, "Удалить из базы технику?", "Внимание!", MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;
    if (MessageBoxA(m_hWnd, "Из базы будут удалены все данные, ведомости, накладные связанные с этой техникой.\nВы уверены?",
                    "Внимание!", MB_YESNO | MB_ICONWARNING) != IDYES)
        return;
    // Nothing is removed at this point; the row disappears when OnDeleteResult gets the server's
    // confirmation.
    SendBlock(DeleteRequest(r));
}

void MachineryWnd::OnTool(unsigned id, unsigned)
{
    if (id < CMD_REFRESH || id > CMD_PARAMS || id == 2)
        return;
    // Applies to all commands, even the refresh: an unsupported version sends no request from
    // here.
    if (!version.Supports()) {
        MessageBoxA(m_hWnd, "Сервер не поддерживает данные функции!", "Внимание", MB_OK | MB_ICONERROR);
        return;
    }
    MachineryRecord r;
    switch (id) {
    case CMD_REFRESH: RequestList(); break;
    case CMD_CREATE:
        if (dictframe::MayEdit())
            OpenEdit(0);
        break;
    case CMD_EDIT:
        // The right is checked first, so a user without it isn't asked to select a row.
        if (dictframe::MayEdit() && Selected(&r, true))
            OpenEdit(&r);
        break;
    case CMD_DELETE:
        if (dictframe::MayEdit())
            Delete();
        break;
    case CMD_PARAMS: OpenParams(); break;
    default: break;
    }
}

LRESULT MachineryWnd::WndProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == MACHINERY_WM_OPENACT) {
        // Posts the message to itself again until both dialogs have lost their windows, because
        // act can't be opened a second time while it is still ending.
        if (m_actPending && (act.m_hWnd || addEdit.m_hWnd)) {
            PostMessageA(m_hWnd, MACHINERY_WM_OPENACT, 0, 0);   // the last dialog is still ending
            return 0;
        }
        // Cleared before the dialog runs. A second posted message then finds nothing to do, and a
        // reply that arrives while the dialog is open can set it again for the next act.
        if (m_actPending) {
            m_actPending = false;
            act.DoModal(m_hInst, m_hWnd, act.flags & 1 ? IDD_UNMOUNT : IDD_MOUNT);
        }
        return 0;
    }
    return DictWnd::WndProc(message, wParam, lParam);
}

}  // namespace equipreg
