/*
 * Builds the card's pages inside a tab strip, spreads a card body over them and collects their
 * fields into records again. A body is let in only when the key made from its device name and
 * number equals the dialog's key, so SetCardKey has to come before SetCardObject. From there
 * ReadBody parses the body and passes texts, people, device and picture name to the pages. The way
 * back is GetCardObject for the texts and people and GetImg for the picture, which travels in a
 * record of its own. The flags readOnly and viewLayout are read while the dialog is created and
 * must be set by then.
 */
#include "DlgCardObj.h"

#include <stdio.h>
#include <string.h>

#include "CardModule.h"
#include "ZorbHelpers.h"
#include "dossierres.h"
#include "peers.h"

namespace {

// The order is that of the texts in a card body: entry i belongs to text[i] both in ShowTexts and
// in GetCardObject. Reordering it alone would put texts into the wrong fields.
const int kTexts[CARD_BODY_TEXTS] = {IDC_CARD_CONTRACT, IDC_CARD_PHONE1, IDC_CARD_PHONE2,
                                     IDC_CARD_OBJNAME,  IDC_CARD_ADDRESS, IDC_CARD_OBJTYPE};
const char* const kTitles[3] = {"Общие", "Ответственные", "Дополнительные характеристики"};
const int kReadOnlyControls[] = {IDC_CARD_NUMBER, IDC_CARD_CONTRACT, IDC_CARD_PHONE1, IDC_CARD_PHONE2,
                                 IDC_CARD_OBJNAME, IDC_CARD_ADDRESS, IDC_CARD_OBJTYPE, IDC_CARD_PICTURE};

void ItemText(HWND page, int id, char* out, int size)
{
    // A control that the page's layout lacks gives an empty text.
    out[0] = 0;
    if (GetDlgItem(page, id))
        GetDlgItemTextA(page, id, out, size);
}

}  // namespace

DlgCardObj::DlgCardObj() : readOnly(0), viewLayout(0), shown(0)
{
    key[0] = 0;
    memset(printColumns, 0, sizeof printColumns);
    for (int i = 0; i < 2; ++i) {
        printColumns[i].number = i;
        printColumns[i].column = -1;
    }
}

void DlgCardObj::OnInit()
{
    tabs.Attach(GetDlgItem(m_hWnd, IDC_CARD_TABS));
    general.pictureReadOnly = readOnly;
    HINSTANCE inst = CardInstance();
    // The pages are children of the strip, so it has to be attached before they are created.
    HWND strip = tabs.m_hWnd;
    general.CreateDlg(inst, strip, viewLayout ? IDD_CARD_VIEW : IDD_CARD_EDIT);
    people.CreateDlg(inst, strip, IDD_CARD_MANS);
    inputs.CreateDlg(inst, strip, IDD_CARD_INPUTS);
    HWND pages[3] = {general.m_hWnd, people.m_hWnd, inputs.m_hWnd};
    // A page that could not be created gets no tab. The page's handle is stored with its tab, and
    // SelectPage gets the page back from there.
    for (int i = 0; i < 3; ++i)
        if (pages[i]) {
            SetWindowTextA(pages[i], kTitles[i]);
            tabs.AddItem((char*)kTitles[i], pages[i], 0);
        }
    // Until a card comes, the edit layout shows the buttons of a card without a picture.
    if (!viewLayout)
        general.ShowPictureButtons("", readOnly != 0);
    if (readOnly) {
        for (int id : kReadOnlyControls)
            SendDlgItemMessageA(general.m_hWnd, id, EM_SETREADONLY, TRUE, 0);
        ShowWindow(GetDlgItem(general.m_hWnd, IDC_CARD_DELETE), SW_HIDE);
    }
    RECT r;
    GetClientRect(m_hWnd, &r);
    MoveWindow(strip, 0, 0, r.right, r.bottom, TRUE);
    // Comes after the strip has its size, because PlacePage measures the strip.
    SelectPage(0);
}

void DlgCardObj::PlacePage(HWND page)
{
    if (!page || !tabs.m_hWnd)
        return;
    RECT r;
    GetClientRect(tabs.m_hWnd, &r);
    RECT area = r;
    // Only the top of the adjusted area is used, to keep clear of the tabs. With a client area of
    // 400 by 300 and tabs down to 24, the page goes to 2, 26 and is 396 wide and 272 high.
    TabCtrl_AdjustRect(tabs.m_hWnd, FALSE, &area);
    MoveWindow(page, 2, area.top + 2, r.right - 4, r.bottom - area.top - 4, TRUE);
}

void DlgCardObj::SelectPage(int index)
{
    HWND page = tabs.m_hWnd ? (HWND)tabs.GetParamItem(index) : 0;
    if (!page)
        return;
    PlacePage(page);
    ShowWindow(page, SW_SHOW);
    // The old page is hidden after the new one is shown, and not at all when the same page is
    // selected again.
    if (shown && shown != page)
        ShowWindow(shown, SW_HIDE);
    shown = page;
    char title[128];
    GetWindowTextA(page, title, sizeof title);
    SetWindowTextA(m_hWnd, title);
    tabs.SelectItemParam((LONG_PTR)page);
}

LRESULT DlgCardObj::OnNotify(int id, NMHDR* header)
{
    if (id == IDC_CARD_TABS && header && header->code == TCN_SELCHANGE)
        SelectPage(TabCtrl_GetCurSel(tabs.m_hWnd));
    return 0;
}

void DlgCardObj::OnSize(int type, SIZE size)
{
    (void)type;
    if (!tabs.m_hWnd)
        return;
    MoveWindow(tabs.m_hWnd, 0, 0, size.cx, size.cy, TRUE);
    PlacePage(shown);
    // The people page follows the size even while hidden; another hidden page is placed when
    // SelectPage shows it.
    if (people.m_hWnd != shown)
        PlacePage(people.m_hWnd);
}

void DlgCardObj::OnDrawItem(unsigned short id, unsigned short high, DRAWITEMSTRUCT* item)
{
    (void)id;
    (void)high;
    // An owner-drawn list sends its draw requests to its parent, this dialog, so they are passed
    // back to the list to paint itself.
    if (item && printList.m_hWnd && item->hwndItem == printList.m_hWnd)
        SendMessageA(printList.m_hWnd, KWM_DRAWITEM, (WPARAM)item, 0);
}

LRESULT DlgCardObj::PreDlgCallBack(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == CM_SETCARDKEY) {
        // The message carries the address of the text, which must still be valid when the message
        // is handled.
        SetCardKey((const char*)wParam);
        return 1;
    }
    return KDialog::PreDlgCallBack(hwnd, message, wParam, lParam);
}

void DlgCardObj::SetCardKey(const char* text)
{
    CopyText(key, sizeof key, text);
}

bool DlgCardObj::SetCardObject(const char* deviceName, UINT32 deviceNumber, const void* body, size_t length)
{
    char cardKey[CARD_KEY_SIZE];
    MakeCardKey(cardKey, deviceName, deviceNumber);
    // Checked before anything is touched, so a card of another device leaves the pages as they
    // were.
    if (strcmp(cardKey, key) != 0)
        return false;
    // The texts are emptied first because a body may end early and only the texts it holds are
    // written; the former card's values would otherwise remain. The same goes for the people.
    for (int id : kReadOnlyControls)
        if (id != IDC_CARD_PICTURE && GetDlgItem(general.m_hWnd, id))
            SetDlgItemTextA(general.m_hWnd, id, "");
    people.Clear();
    general.SetDevice(deviceName, deviceNumber);
    // An empty body is accepted too: the device is set, its texts and people stay blank, and the
    // result is true.
    if (length && body)
        ReadBody((const BYTE*)body, length);
    return true;
}

void DlgCardObj::ReadBody(const BYTE* body, size_t length)
{
    CardRead* card = new (std::nothrow) CardRead;
    if (!card)
        return;
    ReadCardBody(body, length, card);
    ShowTexts(*card);
    if (!card->people.empty() && people.list.m_hWnd) {
        KListView::FillScope fill(&people.list);
        for (const CardPerson& p : card->people)
            people.AddPerson(p);
    }
    if (card->hasDevice)
        inputs.SetDevice(card->device);
    if (card->hasPicture) {
        general.TakePictureName(card->picture);
        general.ShowPictureButtons(card->picture, readOnly != 0);
    }
    delete card;
}

void DlgCardObj::ShowTexts(const CardRead& card)
{
    // Without an object number, or with the mark for a card without texts, the fields stay as
    // SetCardObject emptied them.
    if (!card.hasNumber || card.objectNumber == CARD_NO_TEXTS)
        return;
    HWND page = general.m_hWnd;
    char number[16];
    snprintf(number, sizeof number, "%d", (int)card.objectNumber);
    SetDlgItemTextA(page, IDC_CARD_NUMBER, number);
    // Only the texts actually read are set: a body cut after two of them fills the contract and
    // the first phone.
    for (int i = 0; i < card.texts; ++i)
        if (GetDlgItem(page, kTexts[i]))
            SetDlgItemTextA(page, kTexts[i], card.text[i]);
    // The view layout shows both phones in the first phone's field, replacing what the loop put
    // there: "12-34" and "56-78" become "12-34 56-78".
    if (general.ViewLayout()) {
        char both[2 * CARD_TEXT_SIZE + 2];
        snprintf(both, sizeof both, "%s %s", card.text[CARD_PHONE1], card.text[CARD_PHONE2]);
        SetDlgItemTextA(page, IDC_CARD_PHONE1, both);
    }
}

bool DlgCardObj::GetCardObject(std::string* out)
{
    CardTexts* card = new (std::nothrow) CardTexts;
    if (!card) {
        out->clear();
        return false;
    }
    HWND page = general.m_hWnd;
    ItemText(page, IDC_CARD_NUMBER, card->number, sizeof card->number);
    for (int i = 0; i < CARD_BODY_TEXTS; ++i)
        ItemText(page, kTexts[i], card->text[i], CARD_TEXT_SIZE);
    bool ok = true;
    // Growing the list of people can throw; the exception is caught so that it does not escape
    // into the window code, and the caller gets an empty record and false.
    try {
        int n = people.Count();
        // Rows past CARD_PEOPLE are left out, as the record has room for that many and no more.
        for (int row = 0; row < n && row < CARD_PEOPLE; ++row) {
            card->people.emplace_back();
            people.GetPerson(row, &card->people.back());
        }
        ok = WriteCardRecord(general.devName, general.devNumber, *card, out);
    } catch (...) {
        out->clear();
        ok = false;
    }
    delete card;
    return ok;
}

bool DlgCardObj::GetImg(std::string* out)
{
    out->clear();
    // A deletion is sent as a picture record with an empty name and no bytes.
    if (general.state == PICTURE_DELETED)
        return BuildPictureRecord("", 0, 0, out);
    if (general.state != PICTURE_CHOSEN)
        return false;
    HANDLE f = CreateFileA(general.chosen, GENERIC_READ, FILE_SHARE_READ, 0, OPEN_EXISTING, 0, 0);
    // A file that fails to open is given the failed size as well, so one test below covers both
    // cases.
    DWORD size = f == INVALID_HANDLE_VALUE ? INVALID_FILE_SIZE : GetFileSize(f, 0);
    std::string bytes;
    bool ok = size != INVALID_FILE_SIZE;
    if (ok) {
        try {
            bytes.resize(size);
            DWORD got = 0;
            // An empty file needs no read. A read that returns fewer bytes than the size counts as
            // a failure, so no partial picture is built.
            ok = !size || (ReadFile(f, &bytes[0], size, &got, 0) && got == size);
        } catch (...) {
            ok = false;
        }
    }
    if (f != INVALID_HANDLE_VALUE)
        CloseHandle(f);
    if (!ok) {
        // The name is taken off the page when the file could not be read, as no picture record
        // goes with it.
        SetDlgItemTextA(general.m_hWnd, IDC_CARD_PICTURE, "");
        return false;
    }
    char name[CARD_PICTURE_NAME];
    ItemText(general.m_hWnd, IDC_CARD_PICTURE, name, sizeof name);
    return BuildPictureRecord(name, bytes.data(), (UINT32)bytes.size(), out);
}

void DlgCardObj::OnImageReply(const char* deviceName, UINT32 deviceNumber, const void* record, size_t length)
{
    general.OnImageReply(deviceName, deviceNumber, record, length);
}

HWND DlgCardObj::GethWndListMain()
{
    if (!m_hWnd)
        return 0;
    // The list is created on the first call and kept; later calls only refill it. It has no
    // visible style, so it stays hidden.
    if (!printList.m_hWnd) {
        RECT r = {0, 0, 200, 200};
        DWORD style = WS_CHILD | LVS_REPORT | LVS_OWNERDRAWFIXED;
        if (!printList.Create(CardInstance(), m_hWnd, style, r, WC_LISTVIEWA))
            return 0;
        CardText(IDS_INPUT_NAME, printColumns[0].text, sizeof printColumns[0].text);
        CardText(IDS_PRINT_VALUE, printColumns[1].text, sizeof printColumns[1].text);
        printList.Init((char*)"listrp.ini", (char*)"ListPrint", printColumns, 2);
    }
    HWND page = general.m_hWnd;
    struct Row {
        int label, value;
    };
    const Row rows[4] = {{IDC_CARD_LNUMBER, IDC_CARD_NUMBER},
                         {IDC_CARD_LOBJNAME, IDC_CARD_OBJNAME},
                         {IDC_CARD_LADDRESS, IDC_CARD_ADDRESS},
                         {IDC_CARD_LOBJTYPE, IDC_CARD_OBJTYPE}};
    KListView::FillScope fill(&printList);
    SendMessageA(printList.m_hWnd, LVM_DELETEALLITEMS, 0, 0);
    // The buffers cut each label and value to 39 characters for the printed list.
    char label[40], value[40];
    int n = 0;
    for (const Row& row : rows) {
        ItemText(page, row.label, label, sizeof label);
        ItemText(page, row.value, value, sizeof value);
        int at = printList.InsertItem(n++, label, printColumns[0].text, 0);
        printList.SetItemText(at, printColumns[1].text, value);
    }
    // The joined buffer fits the longest case: 39 + 2 + 39 characters and the NUL make 81 of its
    // 84 bytes. The comma is put in only when both phones are there, so a single phone is printed
    // bare.
    char phone1[40], phone2[40], phones[84];
    ItemText(page, IDC_CARD_PHONE1, phone1, sizeof phone1);
    ItemText(page, IDC_CARD_PHONE2, phone2, sizeof phone2);
    snprintf(phones, sizeof phones, "%s%s%s", phone1, phone1[0] && phone2[0] ? ", " : "", phone2);
    int at = printList.InsertItem(n, (char*)"Телефоны", printColumns[0].text, 0);
    printList.SetItemText(at, printColumns[1].text, phones);
    return printList.m_hWnd;
}
