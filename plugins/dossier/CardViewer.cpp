// The card viewer: one device's card, read-only until "Изменить", saved with "Сохранить", and
// written to and read from card files.
#include "CardWindows.h"

#include <commdlg.h>
#include <stdio.h>
#include <string.h>

#include "CardModule.h"
#include "HostCalls.h"
#include "ZorbHelpers.h"
#include "dossierres.h"
#include "kfiledlg.h"

namespace {

const int kValueControls[] = {IDC_CARD_NUMBER, IDC_CARD_CONTRACT, IDC_CARD_PHONE1, IDC_CARD_PHONE2,
                              IDC_CARD_OBJNAME, IDC_CARD_ADDRESS, IDC_CARD_OBJTYPE, IDC_CARD_PICTURE};
const int kEditButtons[] = {IDC_VIEW_PRINT, IDC_VIEW_TOFILE, IDC_VIEW_FROMFILE};
// The literal is split after the escape because the "a" that follows is a hex digit and would be
// read as part of it. The list must end in two NULs; the second is the literal's own terminator.
char kFilter[] = "\xD1" "ardObj (*.ocd)\0*.ocd\0AllFiles (*.*)\0*.*\0";

void Show(HWND w, int id, bool on)
{
    HWND c = GetDlgItem(w, id);
    if (c)
        ShowWindow(c, on ? SW_SHOW : SW_HIDE);
}

bool RightOrSay(HWND owner)
{
    if (CardRightGranted())
        return true;
    MessageBoxA(owner, "Недостаточно прав,обратитесь к администратору", "Ошибка", MB_OK | MB_ICONERROR);
    return false;
}

}  // namespace

void DlgShowCard::OnInit()
{
    // These flags are set before CreateDlg because the card's OnInit reads readOnly and viewLayout
    // while it builds the pages. Layout 0 picks the edit form, which SetReadOnly can then lock and
    // unlock in place.
    card.people.readOnly = opening;
    card.readOnly = opening;
    card.viewLayout = 0;
    editing = false;
    card.CreateDlg(CardInstance(), m_hWnd, IDD_CARD_DIALOG);
    SetReadOnly(true);
    RECT r;
    GetClientRect(m_hWnd, &r);
    if (card.m_hWnd) {
        // The bottom 30 pixels are left free for the viewer's own buttons; OnSize keeps the same
        // strip.
        MoveWindow(card.m_hWnd, 0, 0, r.right, r.bottom - 30, TRUE);
        ShowWindow(card.m_hWnd, SW_SHOW);
        EnableWindow(card.m_hWnd, TRUE);
    }
}

void DlgShowCard::OnSize(int type, SIZE size)
{
    (void)type;
    HWND close = GetDlgItem(m_hWnd, IDOK);
    RECT b;
    if (close && GetWindowRect(close, &b))
        MoveWindow(close, size.cx - (b.right - b.left) - 3, size.cy - (b.bottom - b.top) - 3, b.right - b.left,
                   b.bottom - b.top, TRUE);
    // In a window lower than 30 pixels the height is held at 0 instead of going negative.
    if (card.m_hWnd)
        MoveWindow(card.m_hWnd, 0, 0, size.cx, size.cy > 30 ? size.cy - 30 : 0, TRUE);
}

void DlgShowCard::SetReadOnly(bool flag)
{
    HWND g = card.general.m_hWnd;
    for (int id : kValueControls) {
        HWND c = g ? GetDlgItem(g, id) : 0;
        if (c)
            SendMessageA(c, EM_SETREADONLY, flag ? TRUE : FALSE, 0);
    }
    card.people.SetMenuReadOnly(flag);
    card.readOnly = flag ? 1 : 0;
    card.general.pictureReadOnly = card.readOnly;
    // The print and file buttons are shown only while editing.
    for (int id : kEditButtons)
        Show(m_hWnd, id, !flag);
    // The picture field's text decides the three picture buttons. While editing, an empty field
    // shows only the create button, and a filled one shows delete and show. While viewing, a
    // filled field leaves just the show button.
    char picture[CARD_TEXT_SIZE] = "";
    if (g)
        GetDlgItemTextA(g, IDC_CARD_PICTURE, picture, sizeof picture);
    bool has = picture[0] != 0;
    Show(g, IDC_CARD_CREATE, !flag && !has);
    Show(g, IDC_CARD_DELETE, !flag && has);
    Show(g, IDC_CARD_SHOW, has);
}

void DlgShowCard::TakeCard(const char* name, UINT32 number, const void* body, size_t length)
{
    if (!m_hWnd)
        return;
    if (editing) {
        // The operator's edits are never replaced: the card waits until editing ends.
        m_heldName = name ? name : "";
        // There is one slot: a later card overwrites one already waiting, so the newest is shown
        // when editing ends.
        m_heldNumber = number;
        m_held.assign((const char*)body, body ? length : 0);
        return;
    }
    char key[CARD_KEY_SIZE];
    MakeCardKey(key, name, number);
    // The key goes first, because SetCardObject refuses a card whose key differs from the
    // dialog's.
    card.SetCardKey(key);
    card.SetCardObject(name, number, body, length);
    if (card.m_hWnd)
        EnableWindow(card.m_hWnd, TRUE);
    // Runs after the card is filled in, since the picture buttons depend on the picture name it
    // brought.
    SetReadOnly(true);
}

void DlgShowCard::ShowHeld()
{
    // An empty held name means that no card is waiting.
    if (m_heldName.empty())
        return;
    // The held card is moved to locals and the slot emptied first, because TakeCard may write the
    // same members.
    std::string name = m_heldName, body = m_held;
    m_heldName.clear();
    m_held.clear();
    TakeCard(name.c_str(), m_heldNumber, body.data(), body.size());
}

void DlgShowCard::SwitchMode(int from, int to, const char* text, const char* closeText)
{
    HWND button = GetDlgItem(m_hWnd, from);
    // The same button gets the other command's id, so its next click reaches the other case of
    // OnCommand. The callers change the editing flag before this call, as the last step locks or
    // unlocks the card by it.
    SetWindowLongPtrA(button, GWLP_ID, to);
    SetWindowTextA(button, text);
    SetDlgItemTextA(m_hWnd, IDOK, closeText);
    SetReadOnly(!editing);
}

bool DlgShowCard::StartEditing()
{
    if (editing || !RightOrSay(m_hWnd))
        return false;
    editing = true;
    SwitchMode(IDC_VIEW_EDIT, IDC_VIEW_SAVE, "Сохранить", "Отмена");
    return true;
}

void DlgShowCard::FinishEditing()
{
    if (!editing)
        return;
    // The right is checked again here, as it may have changed since editing began. Without it, or
    // on "No", nothing is sent, but editing still ends.
    if (RightOrSay(m_hWnd) &&
        MessageBoxA(m_hWnd, "Сохранить карточку объекта?", "Внимание!", MB_YESNO | MB_ICONQUESTION) == IDYES)
        SendCard(card);
    // Cleared before ShowHeld; with the flag still set TakeCard would only put the card back in
    // the slot.
    editing = false;
    SwitchMode(IDC_VIEW_SAVE, IDC_VIEW_EDIT, "Изменить", "Закрыть");
    ShowHeld();
}

bool DlgShowCard::SaveCardFile(const char* path)
{
    std::string record, picture;
    card.GetCardObject(&record);
    // The picture stays empty when none was chosen or deleted, and the file then holds a picture
    // length of 0.
    card.GetImg(&picture);
    return WriteCardFile(path, record, picture);
}

bool DlgShowCard::LoadCardFile(const char* path)
{
    std::string record;
    if (!ReadCardFile(path, &record))
        return false;
    char name[64];
    UINT32 number = 0;
    size_t at = 0;
    if (!ReadCardHeader((const BYTE*)record.data(), record.size(), name, sizeof name, &number, &at))
        return false;
    const DlgObj& g = card.general;
    if (number != g.devNumber || strcmp(name, g.devName) != 0) {
        char key[CARD_KEY_SIZE], text[160];
        MakeCardKey(key, name, number);
        snprintf(text, sizeof text, "Карточка в файле относится к другому объекту (%s). Загрузить её?", key);
        if (MessageBoxA(m_hWnd, text, "Внимание!", MB_YESNO | MB_ICONQUESTION) != IDYES)
            return false;
    }
    // Copied because SetCardObject hands the name to the general page's SetDevice, which would
    // otherwise be given a pointer into that page's own member.
    std::string deviceName = g.devName;
    // The body is loaded under the shown device's name and number, not the file's, so a file of
    // another device that was agreed to fills this device's card. The header is skipped by its
    // length.
    return card.SetCardObject(deviceName.c_str(), g.devNumber, record.data() + at, record.size() - at);
}

void DlgShowCard::OnCommand(unsigned short id, unsigned short code, HWND control)
{
    (void)code;
    (void)control;
    char file[512] = "";
    OPENFILENAMEA ofn;
    memset(&ofn, 0, sizeof ofn);
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = m_hWnd;
    KOpenSaveFile chooser;
    switch (id) {
    case IDC_VIEW_EDIT:
        StartEditing();
        break;
    case IDC_VIEW_SAVE:
        FinishEditing();
        break;
    case IDC_VIEW_PRINT: {
        char caption[256];
        GetWindowTextA(m_hWnd, caption, sizeof caption);
        PrintCard(card, m_hWnd, caption, HostPrintScale());   // the viewer keeps the host's scale
        break;
    }
    case IDC_VIEW_TOFILE:
        // The suggested name is the bare device number: device 42 gives "42.ocd".
        snprintf(file, sizeof file, "%lu.ocd", (unsigned long)card.general.devNumber);
        if (chooser.OpenSaveFileName(&ofn, file, sizeof file, kFilter, (char*)CardIniFile(), (char*)"cardfile"))
            SaveCardFile(file);
        break;
    case IDC_VIEW_FROMFILE:
        if (chooser.OpenLoadFileName(&ofn, file, sizeof file, kFilter, (char*)CardIniFile(), (char*)"cardfile"))
            LoadCardFile(file);
        break;
    }
}
