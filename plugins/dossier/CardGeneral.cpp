// The general page of the card dialog: the card's numbers and texts, the picture field with its
// buttons, the picture requests over the history connection and the picture replies.
#include "CardPages.h"

#include <commdlg.h>
#include <stdio.h>
#include <string.h>

#include "CardModule.h"
#include "HostCalls.h"
#include "ReserveMemory.h"
#include "ZorbHelpers.h"
#include "dossierres.h"

namespace {

// The controls OnInit sets in bold; those the current layout lacks are skipped.
const int kValueControls[] = {IDC_CARD_NUMBER, IDC_CARD_CONTRACT, IDC_CARD_PHONE1, IDC_CARD_PHONE2,
                              IDC_CARD_OBJNAME, IDC_CARD_ADDRESS, IDC_CARD_OBJTYPE, IDC_CARD_PICTURE};
const int kTileLabels[] = {IDC_CARD_LEMPTY, IDC_CARD_LNUMBER, IDC_CARD_LOBJNAME, IDC_CARD_LADDRESS,
                           IDC_CARD_LPHONES, IDC_CARD_LOBJTYPE, IDC_CARD_L1023, IDC_CARD_L1024};
const int kStretched[] = {IDC_CARD_OBJNAME, IDC_CARD_ADDRESS, IDC_CARD_OBJTYPE, IDC_CARD_PICTURE};
// Takes the place of the picture's name: the delete button only marks the picture, and nothing is
// sent at that moment.
const char kDeleteNote[] = "Для удаления карты с сервера,сохраните изменения.";

void Show(HWND page, int id, bool on)
{
    HWND c = GetDlgItem(page, id);
    if (c)
        ShowWindow(c, on ? SW_SHOW : SW_HIDE);
}

// Keeps the control's top and size and puts its right edge 2 pixels inside the page. On a page 400
// wide, a button 80 wide starts at 318.
void MoveToRight(HWND page, int id, int width)
{
    HWND c = GetDlgItem(page, id);
    RECT r;
    if (!c || !GetWindowRect(c, &r))
        return;
    // The window rectangle is in screen coordinates, while MoveWindow expects those of the parent.
    MapWindowPoints(0, page, (POINT*)&r, 2);
    MoveWindow(c, width - 2 - (r.right - r.left), r.top, r.right - r.left, r.bottom - r.top, TRUE);
}

}  // namespace

DlgObj::DlgObj() : pending(0), pictureReadOnly(0), devNumber(0), state(PICTURE_UNCHANGED), bold(0)
{
    devName[0] = 0;
    chosen[0] = 0;
    pictureName[0] = 0;
}

DlgObj::~DlgObj()
{
    ReleaseTiles();
    if (bold)
        DeleteObject(bold);
}

// The page owns the tiles. Each is detached from its label before it is deleted, and the emptied
// vector lets OnInit, OnDestroy and the destructor all call this without a second delete.
void DlgObj::ReleaseTiles()
{
    for (KStaticText* t : tiles) {
        t->Detach();
        delete t;
    }
    tiles.clear();
}

void DlgObj::OnInit()
{
    LOGFONTA lf;
    HFONT base = (HFONT)SendMessageA(m_hWnd, WM_GETFONT, 0, 0);
    if (base && GetObjectA(base, sizeof lf, &lf)) {
        // Starts from the page's own font and changes the weight alone, so face and size still
        // match the other controls.
        lf.lfWeight = 800;
        // OnInit can run again on the same object; the earlier font is freed before its handle is
        // overwritten.
        if (bold)
            DeleteObject(bold);
        bold = CreateFontIndirectA(&lf);
    }
    for (int id : kValueControls)
        if (GetDlgItem(m_hWnd, id) && bold)
            SendDlgItemMessageA(m_hWnd, id, WM_SETFONT, (WPARAM)bold, FALSE);
    ReleaseTiles();
    if (!ViewLayout())
        return;
    for (int id : kTileLabels) {
        HWND label = GetDlgItem(m_hWnd, id);
        if (!label)
            continue;
        KStaticText* tile = new KStaticText;
        // Only attached tiles enter the vector, so ReleaseTiles never detaches one that failed to
        // attach.
        if (tile->Attach(label))
            tiles.push_back(tile);
        else
            delete tile;
    }
}

void DlgObj::OnDestroy()
{
    // Done ahead of the base class's own handling of the destroy.
    ReleaseTiles();
    KDialog::OnDestroy();
}

// Stretched fields keep their left edge, top and height and run to 2 pixels from the right edge,
// but never get narrower than 10. With a left edge at 100, a page width of 300 gives 198 and one
// of 90 gives 10.
void DlgObj::OnSize(int type, SIZE size)
{
    (void)type;
    for (int id : kStretched) {
        HWND c = GetDlgItem(m_hWnd, id);
        RECT r;
        if (!c || !GetWindowRect(c, &r))
            continue;
        MapWindowPoints(0, m_hWnd, (POINT*)&r, 2);
        int w = size.cx - 2 - r.left;
        MoveWindow(c, r.left, r.top, w > 10 ? w : 10, r.bottom - r.top, TRUE);
    }
    MoveToRight(m_hWnd, IDC_CARD_REQUEST, size.cx);
    MoveToRight(m_hWnd, IDC_CARD_DELETE, size.cx);
}

void DlgObj::OnSetCursor(HWND window, unsigned short hitTest, unsigned short mouseMessage)
{
    HWND link = GetDlgItem(m_hWnd, IDC_CARD_SHOW);
    if (ViewLayout() && window == link && IsWindowEnabled(link)) {
        SetCursor(LoadCursor(0, IDC_HAND));
        // A dialog procedure passes a message's result through DWLP_MSGRESULT; TRUE tells Windows
        // the cursor is set, so it is not changed back.
        SetWindowLongPtrA(m_hWnd, DWLP_MSGRESULT, TRUE);
        return;
    }
    KDialog::OnSetCursor(window, hitTest, mouseMessage);
}

HBRUSH DlgObj::OnCtrColorStatic(HDC hdc, HWND control)
{
    HBRUSH brush = KDialog::OnCtrColorStatic(hdc, control);
    // The view layout's "Карта объекта..." reads as a link while it can be followed.
    if (ViewLayout() && control == GetDlgItem(m_hWnd, IDC_CARD_SHOW) && IsWindowEnabled(control)) {
        SetTextColor(hdc, RGB(0, 0, 204));
        // Without a brush from the base class the colours set here need one to go with them, so
        // text and background both use the dialog's face colour.
        if (!brush) {
            SetBkColor(hdc, GetSysColor(COLOR_BTNFACE));
            brush = GetSysColorBrush(COLOR_BTNFACE);
        }
    }
    return brush;
}

void DlgObj::SendPictureRequest()
{
    // Set before the send, because OnImageReply drops any reply that comes while nothing is
    // pending, even one that arrives during the call.
    pending = 1;
    char command[96];
    snprintf(command, sizeof command, "get_imgobj %s_%d;", devName, (int)devNumber);
    // The length counts the ending zero too. For device "A" with number 7 the command is
    // "get_imgobj A_7;".
    PluginMsg msg = MakePluginMsg(PM_SENDCMDHIST, (UINT_PTR)command, (UINT32)strlen(command) + 1);
    SendPluginsMessage(msg);
}

void DlgObj::OnCommand(unsigned short id, unsigned short code, HWND control)
{
    (void)code;
    (void)control;
    switch (id) {
    case IDC_CARD_REQUEST:
    case IDC_CARD_SHOW:
        SendPictureRequest();
        break;
    case IDC_CARD_CREATE:
        // Clearing the flag first lets the shared path below pass its read-only test.
        pictureReadOnly = 0;
        // fall through: as "Изменить"
    case IDC_CARD_CHOOSE:
        if (pictureReadOnly)
            break;
        ChooseImage();
        // Also true when the user cancels the file box after an earlier choice; that file is then
        // simply loaded again.
        if (state == PICTURE_CHOSEN && image.SetImageFile(chosen) && image.m_hWnd)
            InvalidateRect(image.m_hWnd, 0, TRUE);
        break;
    case IDC_CARD_DELETE:
        chosen[0] = 0;
        state = PICTURE_DELETED;
        SetDlgItemTextA(m_hWnd, IDC_CARD_PICTURE, kDeleteNote);
        break;
    }
}

void DlgObj::ChooseImage()
{
    // Checked here as well, because HandleReply calls this directly when the server has no
    // picture.
    if (pictureReadOnly)
        return;
    char file[512] = "", folder[MAX_PATH] = "";
    GetPrivateProfileStringA("Main", "dirloadimg", "", folder, sizeof folder, CardIniFile());
    OPENFILENAMEA ofn;
    memset(&ofn, 0, sizeof ofn);
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = m_hWnd;
    // The list of filters must end with two zeros: the one written here and the one the literal
    // adds.
    ofn.lpstrFilter = "FileImage (*.jpg)\0*.jpg\0";
    ofn.lpstrFile = file;
    ofn.nMaxFile = sizeof file;
    ofn.lpstrInitialDir = folder[0] ? folder : 0;
    ofn.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;
    if (GetOpenFileNameA(&ofn))
        TakeImageFile(file);
}

// Loads the picture once just to learn whether it can be read. The choice is stored only after
// that succeeds, so a bad file leaves the earlier state as it was.
bool DlgObj::TakeImageFile(const char* path)
{
    if (pictureReadOnly || !path || strlen(path) >= sizeof chosen)
        return false;
    SIZE size;
    HBITMAP probe = LoadCardImageFile(path, &size);
    if (!probe)
        return false;
    DeleteObject(probe);
    CopyText(chosen, sizeof chosen, path);
    state = PICTURE_CHOSEN;
    SetDlgItemTextA(m_hWnd, IDC_CARD_PICTURE, chosen);
    return true;
}

void DlgObj::SetDevice(const char* deviceName, UINT32 deviceNumber)
{
    // A choice or deletion belongs to one card: another name or number drops it, while setting the
    // same device again keeps it.
    if (strcmp(devName, deviceName ? deviceName : "") != 0 || devNumber != deviceNumber) {
        chosen[0] = 0;
        state = PICTURE_UNCHANGED;
    }
    CopyText(devName, sizeof devName, deviceName);
    devNumber = deviceNumber;
}

void DlgObj::TakePictureName(const char* name)
{
    // The server's picture replaces whatever was chosen or deleted for the card shown.
    chosen[0] = 0;
    state = PICTURE_UNCHANGED;
    CopyText(pictureName, sizeof pictureName, name);
    SetDlgItemTextA(m_hWnd, IDC_CARD_PICTURE, pictureName);
}

void DlgObj::ShowPictureButtons(const char* name, bool cardReadOnly)
{
    bool has = name && *name;
    HWND showButton = GetDlgItem(m_hWnd, IDC_CARD_SHOW);
    Show(m_hWnd, IDC_CARD_DELETE, has && !cardReadOnly);
    Show(m_hWnd, IDC_CARD_CREATE, !has && !cardReadOnly);
    if (has)
        Show(m_hWnd, IDC_CARD_SHOW, true);
    else if (ViewLayout() && showButton) {
        EnableWindow(showButton, FALSE);
        ShowWindow(showButton, SW_SHOW);
    } else
        Show(m_hWnd, IDC_CARD_SHOW, false);
}

void DlgObj::OnImageReply(const char* deviceName, UINT32 deviceNumber, const void* record, size_t length)
{
    if (!pending || !length || !record)
        return;
    PictureReply* reply = 0;
    try {
        reply = new PictureReply;
        reply->name = deviceName ? deviceName : "";
        reply->number = deviceNumber;
        reply->record.assign((const char*)record, length);
    } catch (...) {
        delete reply;
        pending = 0;
        return;
    }
    if (!m_hWnd || !PostMessageA(m_hWnd, WM_CARD_PICTURE, 0, (LPARAM)reply)) {
        pending = 0;
        delete reply;
    }
}

void DlgObj::HandleReply(PictureReply* reply)
{
    if (!pending)
        return;
    pending = 0;
    if (reply->number != devNumber || reply->name != devName || !m_hWnd)
        return;
    PictureView view;
    if (!ReadPictureRecord((const BYTE*)reply->record.data(), reply->record.size(), &view)) {
        char line[128];
        snprintf(line, sizeof line, "picture reply of %s_%u refused: its size runs past its bytes", devName,
                 (unsigned)devNumber);
        AppendLogLine("cardobj_mem.log", "", line, false);
        return;
    }
    if (!view.size) {
        ChooseImage();
        return;
    }
    image.SetImage(view.name, view.bytes, view.size);
    image.readOnly = pictureReadOnly;
    image.DoModal(CardInstance(), m_hWnd, IDD_CARD_IMAGE);
}

LRESULT DlgObj::PreDlgCallBack(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_CARD_PICTURE) {
        PictureReply* reply = (PictureReply*)lParam;
        if (reply)
            HandleReply(reply);
        delete reply;
        return 1;
    }
    return KDialog::PreDlgCallBack(hwnd, message, wParam, lParam);
}
