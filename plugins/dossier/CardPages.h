// The pages of the card dialog: the general page DlgObj (numbers, telephones, name, address,
// type, the picture), the people page DldMainMans with its list ListMans and the person dialog
// DlgAddMam, the inputs page DlgDatchZon, and the picture window DlgShowImage that the general
// page opens modally.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "CardForms.h"
#include "StaticTile.h"
#include "kdialog.h"
#include "klistview.h"

// Posted to the general page with a PictureReply* (the page deletes it).
#define WM_CARD_PICTURE (WM_APP + 53)

// One person in the dialog of the people list (five texts in the person order).
class DlgAddMam : public KDialog {
public:
    DlgAddMam() { memset(&person, 0, sizeof person); }
    void OnInit() override;
    void OnOk() override;
    CardPerson person;
};

class ListMans : public KListView {
public:
    ListMans() : readOnly(0) {}
    void OnCreate() override;
    void OnCommand(unsigned short code, unsigned short id, HWND control) override;
    // Without the read-only flag: "Добавить", "Изменить", "Удалить" first in the menu.
    void SetCommands(bool on);
    // The five cells of a row by their headers (empty for a row that does not exist).
    void GetPerson(int row, CardPerson* out);
    void PutPerson(int row, const CardPerson& person);
    int AddPerson(const CardPerson& person);
    void DeleteSelected();
    BYTE readOnly;   // the page's copy, consulted when the list is attached
};

// A page that is one list filling it (the people and the inputs pages).
class CardListPage : public KDialog {
public:
    void OnSize(int type, SIZE size) override;
    void OnDrawItem(unsigned short id, unsigned short high, DRAWITEMSTRUCT* item) override;

protected:
    virtual KListView& List() = 0;
    static void ClearColumns(KStList* columns, int count);
    // Attaches the page's list control with full-row selection and the columns of the texts of
    // `ids`, their layout kept in the settings file's section; false without the control.
    bool AttachList(const char* section, KStList* columns, const UINT* ids, const int* widths, int count);
};

class DldMainMans : public CardListPage {
public:
    DldMainMans();
    void OnInit() override;
    void SetMenuReadOnly(bool flag);
    void GetPerson(int index, CardPerson* out) { list.GetPerson(index, out); }
    void AddPerson(const CardPerson& person) { list.AddPerson(person); }
    int Count() { return list.m_hWnd ? list.GetCountItems() : 0; }
    void Clear();

    BYTE readOnly;   // set by the owner before the page is created
    ListMans list;
    KStList columns[5];

protected:
    KListView& List() override { return list; }
};

class DlgDatchZon : public CardListPage {
public:
    DlgDatchZon();
    void OnInit() override;
    // Keeps a copy of the record and shows its twelve inputs with their events.
    void SetDevice(const OndrelDev& device);

    OndrelDev device;   // the last record shown
    KListView list;
    KStList columns[3];

protected:
    KListView& List() override { return list; }
};

class DlgShowImage : public KDialog {
public:
    DlgShowImage() : readOnly(0), m_image(0) { name[0] = 0; m_size.cx = m_size.cy = 0; }
    ~DlgShowImage() override;
    // A copy of the picture bytes and the name; decoded when the window opens.
    void SetImage(const char* pictureName, const BYTE* bytes, size_t count);
    // Decodes a file; false (the window unchanged) when it is no picture.
    bool SetImageFile(const char* path);
    void OnInit() override;
    void OnSize(int type, SIZE size) override;
    void OnCommand(unsigned short id, unsigned short code, HWND control) override;
    LRESULT PreDlgCallBack(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) override;
    bool HasImage() const { return m_image != 0; }
    SIZE ImageSize() const { return m_size; }

    BYTE readOnly;
    char name[CARD_PICTURE_NAME];
    std::string bytes;

private:
    void Drop();
    // Window size for the image: at least 300 x 200, at most the desktop; centred.
    void FitWindow(bool maximizeWhenLarger);
    HBITMAP m_image;
    SIZE m_size;
};

// Where the chosen picture of a card stands: a save sends a picture write only when chosen or
// deleted, so saving the texts of a card never touches its picture on the server.
enum PictureState { PICTURE_UNCHANGED, PICTURE_CHOSEN, PICTURE_DELETED };

struct PictureReply {
    std::string name;
    UINT32 number;
    std::string record;
};

class DlgObj : public KDialog {
public:
    DlgObj();
    ~DlgObj() override;
    void OnInit() override;
    void OnSize(int type, SIZE size) override;
    void OnCommand(unsigned short id, unsigned short code, HWND control) override;
    void OnSetCursor(HWND window, unsigned short hitTest, unsigned short mouseMessage) override;
    HBRUSH OnCtrColorStatic(HDC hdc, HWND control) override;
    LRESULT PreDlgCallBack(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnDestroy() override;

    // A picture reply from any thread: the bytes are copied, the page handles them on its own.
    void OnImageReply(const char* deviceName, UINT32 deviceNumber, const void* record, size_t length);
    // The chooser, then TakeImageFile with the chosen file.
    void ChooseImage();
    // A file that loads as a picture becomes the chosen picture; false when it does not.
    bool TakeImageFile(const char* path);
    // The picture buttons for a picture name, by the page's layout and the card's read-only flag.
    void ShowPictureButtons(const char* pictureName, bool cardReadOnly);
    // A new card's device: a picture chosen for another device is forgotten.
    void SetDevice(const char* deviceName, UINT32 deviceNumber);
    void TakePictureName(const char* pictureName);
    void SendPictureRequest();
    bool ViewLayout() const { return m_nDlgID == 111; }

    BYTE pending;
    BYTE pictureReadOnly;
    char devName[43];
    UINT32 devNumber;
    char chosen[MAX_PATH];
    PictureState state;
    char pictureName[CARD_TEXT_SIZE];   // the server's name of the card's picture (both layouts)
    HFONT bold;
    DlgShowImage image;
    std::vector<KStaticText*> tiles;

private:
    void HandleReply(PictureReply* reply);
    void ReleaseTiles();
};

// Starts the platform's image codec once for the module; false when it is missing.
bool CardCodecStart();
// Decodes a picture (a JPEG file's bytes, or any format the codec reads) into a DIB section.
HBITMAP DecodeCardImage(const BYTE* bytes, size_t count, SIZE* size);
HBITMAP LoadCardImageFile(const char* path, SIZE* size);
