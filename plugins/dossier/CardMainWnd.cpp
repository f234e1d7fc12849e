// The card window: the card dialog above the device list and the save button.
#include "CardWindows.h"

#include <stdio.h>
#include <string.h>

#include "CardModule.h"
#include "HostCalls.h"
#include "Settings.h"
#include "ZorbHelpers.h"
#include "dossierres.h"

#ifndef KWM_GETDOCKPLACE
#define KWM_GETDOCKPLACE 10036
#endif
#define KWM_PRINTSELF 10038

void DlgOpti::LoadParam(ParamCard* p, const char* ini)
{
    // Without the entry the position is 3; the number is cut to a byte. For the flag below any
    // number but 0 means on.
    p->pos = (BYTE)GetPrivateProfileIntA("prmcard", "pos", 3, ini);
    p->viewOnSelect = GetPrivateProfileIntA("prmcard", "viewclkonline", 0, ini) != 0;
}

void DlgOpti::SaveParam(const ParamCard& p, const char* ini)
{
    plugkit::WriteNumber(ini, "prmcard", "pos", p.pos);
    plugkit::WriteNumber(ini, "prmcard", "viewclkonline", p.viewOnSelect);
}

// Gathers the card's record first and stops before anything is sent when that fails or is empty.
// The picture follows as a second message, only when GetImg hands one over, so a card saved
// without a new picture sends just its texts.
bool SendCard(DlgCardObj& card)
{
    std::string record, picture;
    if (!card.GetCardObject(&record) || record.empty())
        return false;
    WriteCardObject(&record[0], (int)record.size());
    if (card.GetImg(&picture)) {
        // The message carries a pointer into the local string, which must stay unchanged until the
        // send returns.
        PluginMsg msg = MakePluginMsg(PM_SENDCMDWAIT, (UINT_PTR)picture.data(), (UINT32)picture.size());
        CopyText(msg.name, sizeof msg.name, card.general.devName);
        msg.number = card.general.devNumber;
        msg.flags = 50;
        SendPluginsMessage(msg);
    }
    return true;
}

void CardObjMainWnd::OnInit()
{
    char caption[256];
    CardText(IDS_CARD_TITLE, caption, sizeof caption);
    SetWindowTextA(m_hWnd, caption);
    // Both flags are set before CreateDlg, so they are in place while the dialog is being created.
    card.viewLayout = 0;
    card.readOnly = 0;
    if (card.CreateDlg(CardInstance(), m_hWnd, IDD_CARD_DIALOG)) {
        ShowWindow(card.m_hWnd, SW_SHOW);
        EnableWindow(card.m_hWnd, TRUE);
    }
}

void CardObjMainWnd::OnSize(int type, SIZE size)
{
    (void)type;
    HWND list = GetDlgItem(m_hWnd, IDC_WND_DEVICES), save = GetDlgItem(m_hWnd, IDOK);
    RECT l = {0, 0, 0, 0}, b = {0, 0, 0, 0};
    if (!list || !save)
        return;
    GetWindowRect(list, &l);
    GetWindowRect(save, &b);
    // The index -1 asks for the height of the selection field, not of a list entry. A field of 16
    // gives lh 24, and in a client height of 400 the bottom strip then starts at 371.
    int lh = (int)SendMessageA(list, CB_GETITEMHEIGHT, (WPARAM)-1, 0) + 8;
    int top = size.cy - lh - 5;
    if (card.m_hWnd)
        MoveWindow(card.m_hWnd, 0, 0, size.cx, top > 0 ? top : 0, TRUE);
    int lw = l.right - l.left, bw = b.right - b.left, bh = b.bottom - b.top;
    // The height of 200 includes the opened list, as a drop-down combo box counts it in its own
    // height.
    SetWindowPos(list, 0, 3, top + 2, lw, 200, SWP_NOZORDER);
    MoveWindow(save, 3 + lw + 12, top + 2, bw, bh, TRUE);
    HWND excel = GetDlgItem(m_hWnd, IDC_WND_EXCEL), print = GetDlgItem(m_hWnd, IDC_WND_PRINT);
    // These two are placed from the right edge: with a width of 600 and buttons 75 wide, the
    // export button starts at 522 and the print button at 444.
    if (excel)
        MoveWindow(excel, size.cx - bw - 3, top + 2, bw, bh, TRUE);
    if (print)
        MoveWindow(print, size.cx - 2 * bw - 6, top + 2, bw, bh, TRUE);
}

void CardObjMainWnd::OnCommand(unsigned short id, unsigned short code, HWND control)
{
    (void)control;
    char caption[256];
    GetWindowTextA(m_hWnd, caption, sizeof caption);
    if (id == IDC_WND_PRINT)
        PrintCard(card, m_hWnd, caption, (float)(int)HostPrintScale());   // the window prints at whole scales
    else if (id == IDC_WND_EXCEL)
        ExportCard(card);
    else if (id == IDC_WND_DEVICES && code == CBN_SELCHANGE) {
        RequestCard(SelectedId());
        // The card stays disabled until TakeCard accepts a reply for the selected device, so the
        // old card cannot be edited under the new selection.
        if (card.m_hWnd)
            EnableWindow(card.m_hWnd, FALSE);
    }
}

void CardObjMainWnd::OnOk()
{
    Save();
}

LRESULT CardObjMainWnd::PreDlgCallBack(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == KWM_GETDOCKPLACE) {
        // A dialog procedure returns only whether it handled the message; the answer itself goes
        // through DWLP_MSGRESULT.
        SetWindowLongPtrA(hwnd, DWLP_MSGRESULT, dock);
        return 1;
    }
    if (message == KWM_PRINTSELF) {
        char caption[256];
        GetWindowTextA(hwnd, caption, sizeof caption);
        PrintCard(card, hwnd, caption, (float)(int)wParam);
        SetWindowLongPtrA(hwnd, DWLP_MSGRESULT, 1);
        return 1;
    }
    if (message == KWM_GETTABIMAGE && wParam) {
        char folder[MAX_PATH];
        GetModuleDir(folder, CardInstance());
        // The sender's buffer must hold MAX_PATH characters.
        snprintf((char*)wParam, MAX_PATH, "%s%s", folder, "\\imgs\\cardobj.bmp");
        SetWindowLongPtrA(hwnd, DWLP_MSGRESULT, 1);
        return 1;
    }
    return KDialog::PreDlgCallBack(hwnd, message, wParam, lParam);
}

// Gives 0 when there is no window, no list or no selection, so callers treat id 0 as no device.
int CardObjMainWnd::SelectedId()
{
    HWND list = m_hWnd ? GetDlgItem(m_hWnd, IDC_WND_DEVICES) : 0;
    int at = list ? (int)SendMessageA(list, CB_GETCURSEL, 0, 0) : CB_ERR;
    return at == CB_ERR ? 0 : (int)SendMessageA(list, CB_GETITEMDATA, at, 0);
}

void CardObjMainWnd::BeginRefill()
{
    if (!m_hWnd)
        return;
    // Must run before the list is emptied. With nothing selected the earlier value stays, so two
    // refills in a row do not lose the device that Select(-1) brings back.
    reselect = SelectedId() ? SelectedId() : reselect;
    SendDlgItemMessageA(m_hWnd, IDC_WND_DEVICES, CB_RESETCONTENT, 0, 0);
}

// The entry shows the user's own name for the device, or a key made of its name and number when
// that is empty. The fields are measured with strnlen, as a full one may have no terminator.
void CardObjMainWnd::AddDevice(const OndrelDev& device)
{
    if (!m_hWnd)
        return;
    char text[CARD_TEXT_SIZE];
    size_t user = strnlen(device.username, sizeof device.username);
    if (user) {
        memcpy(text, device.username, user);
        text[user] = 0;
    } else {
        char name[sizeof device.name + 1];
        size_t n = strnlen(device.name, sizeof device.name);
        memcpy(name, device.name, n);
        name[n] = 0;
        MakeCardKey(text, name, device.number);
    }
    // The returned index is used for the id, since a sorted list may place the entry anywhere.
    int at = (int)SendDlgItemMessageA(m_hWnd, IDC_WND_DEVICES, CB_ADDSTRING, 0, (LPARAM)text);
    if (at >= 0)
        SendDlgItemMessageA(m_hWnd, IDC_WND_DEVICES, CB_SETITEMDATA, at, device.id);
}

void CardObjMainWnd::Select(int id)
{
    if (!m_hWnd)
        return;
    if (id == -1)
        id = reselect;
    HWND list = GetDlgItem(m_hWnd, IDC_WND_DEVICES);
    // An id that is not listed falls back to the first entry. With ids 7, 9 and 12, asking for 9
    // gives index 1 and asking for 40 gives 0; an empty list gives -1, which clears the selection
    // and requests nothing.
    int n = (int)SendMessageA(list, CB_GETCOUNT, 0, 0), at = n > 0 ? 0 : -1;
    for (int i = 0; i < n; ++i)
        if ((int)SendMessageA(list, CB_GETITEMDATA, i, 0) == id)
            at = i;
    SendMessageA(list, CB_SETCURSEL, at, 0);
    if (at < 0)
        return;
    // CB_SETCURSEL does not raise CBN_SELCHANGE, so the request and the disabling done in
    // OnCommand are repeated here.
    RequestCard(SelectedId());
    if (card.m_hWnd)
        EnableWindow(card.m_hWnd, FALSE);
}

void CardObjMainWnd::RequestCard(int id)
{
    if (!m_devices || !id)
        return;
    char name[sizeof(((OndrelDev*)0)->name) + 1] = "";
    UINT32 number = 0;
    // The record is used only under the lock: its name and number are copied out, and afterwards
    // the pointer serves only as a test for null.
    m_devices->Lock();
    OndrelDev* d = m_devices->FindId(id);
    if (d) {
        size_t n = strnlen(d->name, sizeof d->name);
        memcpy(name, d->name, n);
        name[n] = 0;
        number = d->number;
    }
    m_devices->Unlock();
    if (!d)
        return;
    char key[CARD_KEY_SIZE];
    MakeCardKey(key, name, number);
    card.SetCardKey(key);
    GetCardObject(name, (int)number);
}

void CardObjMainWnd::SelectDevice(const char* name, UINT32 number)
{
    if (!m_hWnd || !m_devices || !name)
        return;
    m_devices->Lock();
    OndrelDev* d = m_devices->Find(name, number);
    int id = d ? d->id : 0;
    m_devices->Unlock();
    HWND list = GetDlgItem(m_hWnd, IDC_WND_DEVICES);
    int n = (int)SendMessageA(list, CB_GETCOUNT, 0, 0);
    // The entry is looked up before Select is called, because Select would take the first entry
    // for an id it cannot find. An unknown device has id 0 and skips the loop, leaving the
    // selection as it is.
    for (int i = 0; id && i < n; ++i)
        if ((int)SendMessageA(list, CB_GETITEMDATA, i, 0) == id) {
            Select(id);
            return;
        }
}

bool CardObjMainWnd::TakeCard(const char* name, UINT32 number, const void* body, size_t length)
{
    if (!m_hWnd || !m_devices)
        return false;
    int id = SelectedId();
    m_devices->Lock();
    OndrelDev* d = m_devices->FindId(id);
    // A reply counts only for the device selected now. If the user has moved from device A to B, a
    // late reply for A is refused and the card stays disabled until B's arrives.
    bool same = d && d->number == number && strncmp(d->name, name, sizeof d->name) == 0;
    m_devices->Unlock();
    if (!same)
        return false;
    char key[CARD_KEY_SIZE];
    MakeCardKey(key, name, number);
    card.SetCardKey(key);
    bool shown = card.SetCardObject(name, number, body, length);
    // The card is enabled again even if the body could not be shown; the return value tells the
    // two cases apart.
    if (card.m_hWnd)
        EnableWindow(card.m_hWnd, TRUE);
    return shown;
}

void CardObjMainWnd::Save()
{
    // The checks run in order: a card must have a device, then the right must be granted, and only
    // then is the user asked to confirm.
    if (!m_hWnd || !card.general.devName[0])
        return;
    if (!CardRightGranted()) {
        MessageBoxA(m_hWnd, "Недостаточно прав,обратитесь к администратору", "Ошибка", MB_OK | MB_ICONERROR);
        return;
    }
    if (MessageBoxA(m_hWnd, "Сохранить карточку объекта?", "Внимание!", MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;
    if (!SendCard(card))
        return;
    GetCardObject(card.general.devName, (int)card.general.devNumber);
}
