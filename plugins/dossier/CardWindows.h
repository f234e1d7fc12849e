// The windows of the card plug-in around its card dialog: the card window CardObjMainWnd (a
// docked window with the device list and the save button) and the card viewer DlgShowCard (a
// separate window for one device that views, edits and saves its card and writes and reads card
// files). Both run on the host's window thread; cards reach them there (TakeCard) as copies.
#pragma once

#include <windows.h>

#include <string>

#include "DlgCardObj.h"
#include "OndDevices.h"
#include "OptionPage.h"

// The plug-in's two options (section "prmcard" of its settings file).
struct ParamCard {
    BYTE pos;             // dock position of the card window: 1 left, 2 centre, 3 right, 4 bottom
    BYTE viewOnSelect;    // 1: selecting an object in the current objects list opens the viewer
};

// The plug-in's page "Карточка объекта" of the host's settings dialog, and the two options'
// reading and writing.
class DlgOpti : public plugkit::OptionPage {
public:
    using plugkit::OptionPage::OptionPage;
    static void LoadParam(ParamCard* p, const char* ini);
    static void SaveParam(const ParamCard& p, const char* ini);
};

class Printer;
struct ExportJob;
// Where tests put a stand-in context in place of the print dialog; false ends the printing.
typedef bool (*CardPrinterSetup)(Printer& printer);
void SetCardPrinterSetup(CardPrinterSetup setup);
// The host's print scale (message 350), 1 without one.
float HostPrintScale();
// Prints the card under the title at the scale: its general data, people and inputs.
bool PrintCard(DlgCardObj& card, HWND owner, const char* title, float scale);
// The spreadsheet job of the card shown (rows) and its output file; and the job sent.
bool BuildCardExport(DlgCardObj& card, ExportJob* job, char* outputFile, size_t size);
bool ExportCard(DlgCardObj& card);

// Saves a card dialog's card to the server: the card record, and the picture write only when a
// picture was chosen or deleted. False when nothing was sent (no record).
bool SendCard(DlgCardObj& card);

class CardObjMainWnd : public KDialog {
public:
    explicit CardObjMainWnd(OndDevices* devices) : reselect(0), dock(1), m_devices(devices) {}
    void OnInit() override;
    void OnSize(int type, SIZE size) override;
    void OnCommand(unsigned short id, unsigned short code, HWND control) override;
    void OnOk() override;
    void OnCancel() override {}
    LRESULT PreDlgCallBack(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) override;

    // The device list: emptied (the selected id remembered), a device added, one selected again
    // (-1: the remembered one; the first when it is gone) and its card requested.
    void BeginRefill();
    void AddDevice(const OndrelDev& device);
    void Select(int id);
    void RequestCard(int id);
    // Selects the device of a name and number when the list holds it.
    void SelectDevice(const char* name, UINT32 number);
    int SelectedId();
    // A card: shown only when it is the selected device's.
    bool TakeCard(const char* name, UINT32 number, const void* body, size_t length);
    // The save button: asks, then sends the card and asks the server for it again.
    void Save();

    DlgCardObj card;
    int reselect;
    BYTE dock;

private:
    OndDevices* m_devices;
};

class DlgShowCard : public KDialog {
public:
    DlgShowCard() : opening(1), editing(false), m_heldNumber(0) {}
    void OnInit() override;
    void OnSize(int type, SIZE size) override;
    void OnCommand(unsigned short id, unsigned short code, HWND control) override;
    // "Закрыть" (or "Отмена" while editing) and the caption's close button: the viewer goes,
    // nothing is saved.
    void OnOk() override { DestroyWindow(m_hWnd); }
    void OnCancel() override { DestroyWindow(m_hWnd); }

    // 1 viewing, 0 editing.
    void SetReadOnly(bool flag);
    // A card: shown at once while viewing; held back while editing, shown when editing ends.
    void TakeCard(const char* name, UINT32 number, const void* body, size_t length);
    // "Изменить" (with right 4) and "Сохранить" (asks first, with right 4 again).
    bool StartEditing();
    void FinishEditing();
    // The card file of the card shown; false when the file cannot be written.
    bool SaveCardFile(const char* path);
    // Loads a card file into the card shown; a file of another device asks first. False when
    // nothing was loaded.
    bool LoadCardFile(const char* path);

    BYTE opening;
    DlgCardObj card;
    bool editing;

private:
    void ShowHeld();
    // The edit button becomes `to` with its text, the close button gets its text; the card
    // follows the editing flag.
    void SwitchMode(int from, int to, const char* text, const char* closeText);
    std::string m_held, m_heldName;
    UINT32 m_heldNumber;
};
