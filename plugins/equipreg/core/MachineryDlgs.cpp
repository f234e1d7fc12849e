/*
 * Runs the dialogs that edit a machine, its tanker parameters and its device acts, and the edit
 * box that filters names and plates. Each dialog fills its controls from a public record in
 * OnInit, reads them back in OnOk and hands a request block to its sink, which the owner sets
 * before opening it. The add or edit dialog and the act dialog stay open with OK disabled after
 * sending, until their owner calls EnableOk or OnOkClose on the server's reply. The parameters
 * dialog instead closes first and sends afterwards, and only when something changed.
 */
#include "MachineryDlgs.h"

#include <commctrl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "HostCalls.h"
#include "Machinery.h"
#include "ZorbHelpers.h"
#include "plugin.h"

namespace equipreg {

namespace {

// Mode 0 uses this set and any other mode the larger one below. Neither has small letters: Typed
// converts them before looking, Allowed refuses them.
const char kSet0[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ1234567890_";
const char kSet1[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ1234567890!@#%_:()<>+-=";

std::string ItemText(HWND dlg, int id, int room = 512)
{
    // One byte more than the characters wanted, zero-filled, so a missing control gives an empty
    // text. Longer text is cut to room characters.
    std::vector<char> text((size_t)room + 1, 0);
    GetDlgItemTextA(dlg, id, text.data(), room + 1);
    return text.data();
}

void SetNumber(HWND dlg, int id, unsigned long v, bool emptyForZero = false)
{
    // Stays empty only when the value is 0 and the caller asked for that; by default 0 is shown as
    // "0".
    char text[16] = "";
    if (v || !emptyForZero)
        snprintf(text, sizeof text, "%lu", v);
    SetDlgItemTextA(dlg, id, text);
}

void Limit(HWND dlg, int id, int n) { SendDlgItemMessageA(dlg, id, EM_LIMITTEXT, n, 0); }

// Without a sink nothing is sent and the result is 0, which callers read as not sent.
int Send(RequestSink sink, const std::string& block) { return sink ? sink(block) : 0; }

}  // namespace

unsigned char BoxEditText::Typed(int mode, unsigned char c)
{
    // Ctrl+C, Backspace, Tab, Enter and Ctrl+V also arrive as characters. They must get past the
    // set, or copying, deleting and pasting by key would stop working.
    if (c == 3 || c == 8 || c == 9 || c == 13 || c == 22)
        return c;
    if (c >= 'a' && c <= 'z')
        c = (unsigned char)(c - 'a' + 'A');
    // The Cyrillic letters that look like Latin capitals (Windows-1251), both cases.
    static const char kFrom[] = "АВСЕНКМОРТХУ";
    // Matched with kFrom by position, so both need the same length and order, and kFrom must be
    // stored with one Windows-1251 byte a letter.
    static const char kTo[] = "ABCEHKMOPTXY";
    // Small Cyrillic letters lie 0x20 above their capitals: 0xE0 becomes 0xC0, which the table
    // turns into the Latin A.
    unsigned char upper = c >= 0xE0 ? (unsigned char)(c - 0x20) : c;
    if (c >= 0xC0)
        for (int i = 0; kFrom[i]; ++i)
            if ((unsigned char)kFrom[i] == upper) {
                c = (unsigned char)kTo[i];
                break;
            }
    const char* set = mode ? kSet1 : kSet0;
    // A Cyrillic letter without a Latin twin was left as it is, so it is missing from the set and
    // gives 0.
    return c && strchr(set, c) ? c : 0;
}

// One character outside the set refuses the whole text, so "ab12" fails although typing it would
// give "AB12". A null or empty text passes.
bool BoxEditText::Allowed(int mode, const char* text)
{
    const char* set = mode ? kSet1 : kSet0;
    for (const char* p = text; p && *p; ++p)
        if (!strchr(set, *p))
            return false;
    return true;
}

LRESULT BoxEditText::WndProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CHAR: {
        // The converted character replaces wParam, so the base class inserts the capital; a
        // refused one never reaches it.
        unsigned char c = Typed(mode, (unsigned char)wParam);
        if (!c)
            return 0;
        wParam = c;
        break;
    }
    case WM_SETTEXT:
        // Refusing leaves the old content in the box. An empty text is let through, so that the
        // box can still be cleared.
        if (lParam && *(const char*)lParam && !Allowed(mode, (const char*)lParam))
            return FALSE;
        break;
    case WM_PASTE: {
        if (!OpenClipboard(m_hWnd))
            return 0;
        // The handle belongs to the clipboard: it is locked to look at the text and unlocked
        // again, but not freed.
        HANDLE h = GetClipboardData(CF_TEXT);
        const char* text = h ? (const char*)GlobalLock(h) : 0;
        bool ok = text && Allowed(mode, text);
        if (text)
            GlobalUnlock(h);
        // Closed before the message goes on to the base class, since an edit control opens the
        // clipboard itself to paste.
        CloseClipboard();
        if (!ok)
            return 0;
        break;
    }
    case WM_KEYDOWN:
        // The parent gets the key first; if it answers with anything but 0, the box doesn't see
        // the key.
        if ((GetWindowLongA(m_hWnd, GWL_STYLE) & 0x10000) && GetParent(m_hWnd) &&
            SendMessageA(GetParent(m_hWnd), message, wParam, lParam))
            return 0;
        break;
    default:
        break;
    }
    return KEditText::WndProc(message, wParam, lParam);
}

// --- add and edit

DlgAddEditMachinery::DlgAddEditMachinery() : edit(0), deviceCount(0), sink(0)
{
    memset(&record, 0, sizeof record);
}

void DlgAddEditMachinery::ReadAllDev()
{
    // Until a complete answer is in, the list is a single zeroed record with a count of 0, and
    // every early return leaves it so.
    devices.assign(ONDRELDEV_SIZE, 0);
    deviceCount = 0;
    std::vector<BYTE> room((size_t)ONDRELDEV_SIZE * 11, 0);
    PluginMsg m = MakePluginMsg(PM_GETALLONDRELDEV, (UINT_PTR)room.data(), 10);
    int n = SendPluginsMessage(m);
    if (n <= 0)
        return;
    // Ten is a first guess. An answer of 25 leads to a second request with room for 26 records,
    // the last staying zero; an answer of 4 is asked again as well, for exactly 4.
    if (n != 10) {
        room.assign((size_t)ONDRELDEV_SIZE * (n + 1), 0);
        m = MakePluginMsg(PM_GETALLONDRELDEV, (UINT_PTR)room.data(), (UINT32)n);
        // If the number changed between the two requests, the list stays empty rather than half
        // filled.
        if (SendPluginsMessage(m) != n)
            return;
    }
    devices.swap(room);
    deviceCount = n;
}

void DlgAddEditMachinery::OnInit()
{
    HWND type = GetDlgItem(m_hWnd, IDC_TYPE);
    int item = (int)SendMessageA(type, CB_ADDSTRING, 0, (LPARAM) "Бензовоз");
    SendMessageA(type, CB_SETITEMDATA, item, 1);
    SendMessageA(type, CB_SETCURSEL, item, 0);
    // Attached before any text is set, so the filter also applies to the values put in below.
    m_unique.Attach(GetDlgItem(m_hWnd, IDC_UNIQUE));
    m_plate.Attach(GetDlgItem(m_hWnd, IDC_PLATE));
    Limit(m_hWnd, IDC_UNIQUE, 20);
    Limit(m_hWnd, IDC_NAME, 128);
    Limit(m_hWnd, IDC_INVENTORY, 20);
    Limit(m_hWnd, IDC_PLATE, 20);
    // Must come before the combos are filled: their item data points into devices, which therefore
    // may not be resized while the dialog is open.
    ReadAllDev();
    HWND names = GetDlgItem(m_hWnd, IDC_DEVNAME), numbers = GetDlgItem(m_hWnd, IDC_DEVNUMBER);
    for (int i = 0; i < deviceCount; ++i) {
        const OndrelDev* d = (const OndrelDev*)(devices.data() + (size_t)i * ONDRELDEV_SIZE);
        // Devices numbered 1000000 or higher are offered in neither combo.
        if (d->number >= 1000000)
            continue;
        char name[sizeof d->name + 1], number[16];
        memcpy(name, d->name, sizeof d->name);
        name[sizeof d->name] = 0;
        snprintf(number, sizeof number, "%lu", (unsigned long)d->number);
        // The returned index is used because a sorting combo may place the entry elsewhere. The
        // same pointer goes into both combos, and Select pairs the entries by it.
        int a = (int)SendMessageA(names, CB_ADDSTRING, 0, (LPARAM)name);
        SendMessageA(names, CB_SETITEMDATA, a, (LPARAM)d);
        int b = (int)SendMessageA(numbers, CB_ADDSTRING, 0, (LPARAM)number);
        SendMessageA(numbers, CB_SETITEMDATA, b, (LPARAM)d);
    }
    // For adding, the fields stay empty and the caption stays as in the template.
    if (!edit)
        return;
    SetDlgItemTextA(m_hWnd, IDC_UNIQUE, FieldText(record.name, sizeof record.name).c_str());
    SetDlgItemTextA(m_hWnd, IDC_PLATE, FieldText(record.plate, sizeof record.plate).c_str());
    SetNumber(m_hWnd, IDC_INVENTORY, record.inventory);
    SetDlgItemTextA(m_hWnd, IDC_NAME, FieldText(record.text, sizeof record.text).c_str());
    if (record.number) {
        char number[16];
        snprintf(number, sizeof number, "%lu", (unsigned long)record.number);
        SendMessageA(numbers, CB_SELECTSTRING, (WPARAM)-1, (LPARAM)number);
        SendMessageA(names, CB_SELECTSTRING, (WPARAM)-1, (LPARAM)FieldText(record.device, sizeof record.device).c_str());
    }
    SetWindowTextA(m_hWnd, "Редактирование параметров техники");
    SetDlgItemTextA(m_hWnd, IDOK, "Сохранить");
}

// Brings the second combo to the device chosen in the first. Entries are compared by device
// pointer, as the positions may differ when names and numbers sort differently. CB_SETCURSEL sends
// no CBN_SELCHANGE, so the two combos don't set each other off in turn.
void DlgAddEditMachinery::Select(int from, int to)
{
    HWND a = GetDlgItem(m_hWnd, from), b = GetDlgItem(m_hWnd, to);
    int sel = (int)SendMessageA(a, CB_GETCURSEL, 0, 0);
    if (sel < 0)
        return;
    LPARAM data = SendMessageA(a, CB_GETITEMDATA, sel, 0);
    int n = (int)SendMessageA(b, CB_GETCOUNT, 0, 0);
    for (int i = 0; i < n; ++i)
        if (SendMessageA(b, CB_GETITEMDATA, i, 0) == data) {
            SendMessageA(b, CB_SETCURSEL, i, 0);
            return;
        }
}

void DlgAddEditMachinery::OnUniqueLeft()
{
    std::string text = ItemText(m_hWnd, IDC_UNIQUE, 40);
    char back[16];
    snprintf(back, sizeof back, "%lu", StrToUInt(text.c_str()));
    // A text that is a plain number is taken as the inventory number, any other as the plate.
    // "123" survives the trip through a number unchanged; "A12" and "007" can't, because a printed
    // number has no letters or leading zeros.
    int target = text == back ? IDC_INVENTORY : IDC_PLATE;
    // Only an empty box is filled, so nothing the user entered is lost.
    if (ItemText(m_hWnd, target, 40).empty())
        SetDlgItemTextA(m_hWnd, target, text.c_str());
}

void DlgAddEditMachinery::OnCommand(unsigned short id, unsigned short code, HWND control)
{
    if (id == IDC_DEVNAME && code == CBN_SELCHANGE)
        Select(IDC_DEVNAME, IDC_DEVNUMBER);
    else if (id == IDC_DEVNUMBER && code == CBN_SELCHANGE)
        Select(IDC_DEVNUMBER, IDC_DEVNAME);
    else if (id == IDC_UNIQUE && code == EN_KILLFOCUS)
        OnUniqueLeft();
    else
        KDialog::OnCommand(id, code, control);
}

LRESULT DlgAddEditMachinery::DlgCallBack(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The parent gets WM_DESTROY while its controls still exist. The boxes let go of them here, so
    // that the same dialog object can be opened again.
    if (message == WM_DESTROY) {
        m_unique.Detach();
        m_plate.Detach();
    }
    return KDialog::DlgCallBack(hwnd, message, wParam, lParam);
}

void DlgAddEditMachinery::OnOk()
{
    char oldName[sizeof record.name + 1];
    CopyText(oldName, sizeof oldName, FieldText(record.name, sizeof record.name).c_str());
    // The changes go into a copy, so that declining the question below leaves record as it was.
    MachineryRecord r = record;
    CopyText(r.text, sizeof r.text, ItemText(m_hWnd, IDC_NAME, 256).c_str());
    std::string unique = ItemText(m_hWnd, IDC_UNIQUE, 40);
    // Clears the old bytes first, so that no tail of a longer name remains behind a shorter one.
    memset(r.name, 0, sizeof r.name);
    CopyText(r.name, sizeof r.name, unique.c_str());
    memset(r.device, 0, sizeof r.device);
    CopyText(r.device, 39, ItemText(m_hWnd, IDC_DEVNAME, 40).c_str());
    r.number = StrToUInt(ItemText(m_hWnd, IDC_DEVNUMBER, 20).c_str());
    r.inventory = StrToUInt(ItemText(m_hWnd, IDC_INVENTORY, 20).c_str());
    memset(r.plate, 0, sizeof r.plate);
    CopyText(r.plate, sizeof r.plate, ItemText(m_hWnd, IDC_PLATE, 40).c_str());
    r.mounting = 1;
    if (edit && !(record.id == 1 && unique == oldName)) {
        if (MessageBoxA(m_hWnd, "Желаете изменить уникальное имя техники?", "Внимание!", MB_YESNO | MB_ICONQUESTION) !=
            IDYES) {
            // Any answer but yes puts the old name back and keeps the dialog open, with nothing
            // sent.
            SetDlgItemTextA(m_hWnd, IDC_UNIQUE, oldName);
            return;
        }
    }
    record = r;
    Send(sink, edit ? ShortEditRequest(oldName, r) : AddRequest(r));
    // Prevents a second request while the first is under way. The dialog doesn't close itself
    // here; the reply decides.
    EnableWindow(GetDlgItem(m_hWnd, IDOK), FALSE);
}

// --- tanker parameters

void DlgTankerParams::ShowOrder()
{
    // Bit 0 stands for refuelling and bit 1 for loading, and a set bit puts the end before the
    // start. With the value 2, refuelling shows start first and loading end first.
    SetDlgItemTextA(m_hWnd, IDC_P_REFUELORDER,
                    record.orderFlags & 1 ? "конец заправки,затем начало" : "начало заправки,затем конец");
    SetDlgItemTextA(m_hWnd, IDC_P_LOADORDER,
                    record.orderFlags & 2 ? "конец закачки,затем начало" : "начало закачки,затем конец");
}

void DlgTankerParams::OnInit()
{
    // Kept as the state to compare with in OnOk, and as the source of the old id and name.
    m_opened = record;
    // Without the right to edit the values can be read, but there is no OK button to press.
    if (!mayEdit)
        DestroyWindow(GetDlgItem(m_hWnd, IDOK));
    SetDlgItemTextA(m_hWnd, IDC_UNIQUE, FieldText(record.name, sizeof record.name).c_str());
    SetDlgItemTextA(m_hWnd, IDC_P_NAME, FieldText(record.text, sizeof record.text).c_str());
    SetNumber(m_hWnd, IDC_P_INVENTORY, record.inventory);
    SetDlgItemTextA(m_hWnd, IDC_PLATE, FieldText(record.plate, sizeof record.plate).c_str());
    const struct { int id; INT16 v; int limit; } numbers[] = {
        {IDC_P_REFUELLITRES, record.refuelLitres, 3}, {IDC_P_REFUELMINUTES, record.refuelMinutes, 3},
        {IDC_P_REFUELGAP, record.refuelGap, 3},       {IDC_P_LOADLITRES, record.loadLitres, 3},
        {IDC_P_LOADMINUTES, record.loadMinutes, 3},   {IDC_P_LOADGAP, record.loadGap, 3},
    };
    for (const auto& n : numbers) {
        // The cast to WORD keeps a negative value within 16 bits: -1 shows as 65535, not as
        // 4294967295.
        SetNumber(m_hWnd, n.id, (unsigned long)(WORD)n.v);
        // The limit holds for typing only, so a longer stored number is still shown in full.
        Limit(m_hWnd, n.id, n.limit);
    }
    Limit(m_hWnd, IDC_P_SPEED, 4);
    char text[32];
    snprintf(text, sizeof text, "%.1f", record.minFuelling);
    SetDlgItemTextA(m_hWnd, IDC_P_MINFUEL, text);
    snprintf(text, sizeof text, "%u", (unsigned)record.speedMax);
    SetDlgItemTextA(m_hWnd, IDC_P_SPEED, text);
    ShowOrder();
}

void DlgTankerParams::OnCommand(unsigned short id, unsigned short code, HWND control)
{
    if (id == IDC_P_REFUELSWAP || id == IDC_P_LOADSWAP) {
        // Flips the bit in record at once, without waiting for OK. Two presses cancel out, and
        // OnOk then sees no change.
        record.orderFlags ^= id == IDC_P_REFUELSWAP ? 1 : 2;
        ShowOrder();
        return;
    }
    KDialog::OnCommand(id, code, control);
}

void DlgTankerParams::OnOk()
{
    // Must name the same controls and fields as the table in OnInit, or a value would be shown
    // from one field and saved to another.
    const struct { int id; INT16* v; } numbers[] = {
        {IDC_P_REFUELLITRES, &record.refuelLitres}, {IDC_P_REFUELMINUTES, &record.refuelMinutes},
        {IDC_P_REFUELGAP, &record.refuelGap},       {IDC_P_LOADLITRES, &record.loadLitres},
        {IDC_P_LOADMINUTES, &record.loadMinutes},   {IDC_P_LOADGAP, &record.loadGap},
    };
    for (const auto& n : numbers)
        *n.v = (INT16)StrToUInt(ItemText(m_hWnd, n.id, 8).c_str());
    record.minFuelling = (float)atof(ItemText(m_hWnd, IDC_P_MINFUEL, 32).c_str());
    record.speedMax = (WORD)StrToUInt(ItemText(m_hWnd, IDC_P_SPEED, 8).c_str());
    // Ends the dialog, so the controls are read before this line.
    KDialog::OnOk();
    // Nothing changed, or no right: nothing goes out.
    if (!mayEdit || memcmp(&record, &m_opened, sizeof record) == 0)
        return;
    // The id and name from opening tell the server which machine is meant, and record carries the
    // new values. sent becomes true only when the sink reports something other than 0.
    sent = Send(sink, FullEditRequest(m_opened.id, FieldText(m_opened.name, sizeof m_opened.name).c_str(), record)) != 0;
}

// --- installation and removal acts

bool DlgMounting::IsFuture(const SYSTEMTIME& p, const SYSTEMTIME& n)
{
    // Ordered from year to second, so the first difference decides: 10:05:00 is later than
    // 10:04:59. Equal times don't count as future, and milliseconds are left out.
    const WORD a[6] = {p.wYear, p.wMonth, p.wDay, p.wHour, p.wMinute, p.wSecond};
    const WORD b[6] = {n.wYear, n.wMonth, n.wDay, n.wHour, n.wMinute, n.wSecond};
    for (int i = 0; i < 6; ++i)
        if (a[i] != b[i])
            return a[i] > b[i];
    return false;
}

void DlgMounting::SetPicker(const SYSTEMTIME& local)
{
    // The message takes a pointer that isn't const, so it gets a copy.
    SYSTEMTIME t = local;
    SendDlgItemMessageA(m_hWnd, IDC_A_TIME, DTM_SETSYSTEMTIME, GDT_VALID, (LPARAM)&t);
}

void DlgMounting::OnInit()
{
    SetDlgItemTextA(m_hWnd, IDC_A_UNIQUE, FieldText(machinery.name, sizeof machinery.name).c_str());
    SetNumber(m_hWnd, IDC_A_INVENTORY, machinery.inventory);
    SetDlgItemTextA(m_hWnd, IDC_A_PLATE, FieldText(machinery.plate, sizeof machinery.plate).c_str());
    SetDlgItemTextA(m_hWnd, IDC_A_DEVNAME, FieldText(deviceName, sizeof deviceName).c_str());
    SetNumber(m_hWnd, IDC_A_DEVNUMBER, deviceNumber);
    SetNumber(m_hWnd, IDC_A_NUMBER, actNumber);
    Limit(m_hWnd, IDC_A_NUMBER, 10);
    SendDlgItemMessageA(m_hWnd, IDC_A_TIME, DTM_SETFORMATA, 0, (LPARAM) "dd-MMM-yy HH:mm");
}

void DlgMounting::OnOk()
{
    SYSTEMTIME picked = {}, now;
    SendDlgItemMessageA(m_hWnd, IDC_A_TIME, DTM_GETSYSTEMTIME, 0, (LPARAM)&picked);
    GetLocalTime(&now);
    // Both times are local here, so the comparison must come before the conversion to UTC.
    if (IsFuture(picked, now)) {
        MessageBoxA(m_hWnd, "Некорректное время!", "Ошибка добавления в базу", MB_OK | MB_ICONERROR);
        // Sets the picker to the present and leaves the dialog open for another try.
        SetPicker(now);
        return;
    }
    // Starts as the local time, which is what goes out if the conversion fails. With a zone three
    // hours ahead of UTC, 12:00 is sent as 09:00.
    SYSTEMTIME utc = picked;
    TIME_ZONE_INFORMATION z = zone;
    TzSpecificLocalTimeToSystemTime(&z, &picked, &utc);
    actNumber = StrToUInt(ItemText(m_hWnd, IDC_A_NUMBER, 16).c_str());
    deviceNumber = StrToUInt(ItemText(m_hWnd, IDC_A_DEVNUMBER, 16).c_str());
    // The last argument caps the text: 23 characters for the device name, 62 for the place and 15
    // for the SIM.
    std::string name = ItemText(m_hWnd, IDC_A_DEVNAME, 23);
    std::string place = ItemText(m_hWnd, IDC_A_PLACE, 62);
    std::string sim = ItemText(m_hWnd, IDC_A_SIM, 15);
    Send(sink, ActRequest(flags & 1, machinery, name.c_str(), deviceNumber, utc, actNumber, place.c_str(), sim.c_str()));
    // Stays disabled until the reply: OnActResult in the window enables it after a refusal or
    // closes the dialog after success.
    EnableWindow(GetDlgItem(m_hWnd, IDOK), FALSE);
}

}  // namespace equipreg
