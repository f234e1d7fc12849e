// The sensors of a device (dialog 171 "Датчики": names, kinds, which are on and excluded, their
// events, the analog coefficients and combinations, the fuel meter and the fuel approximation,
// with the "*.fst" files) and its service messages (dialog 186). Both work on a copy of the
// device record that the device page hands in and takes back after OK; both show their rows in
// a report list and open the sensor event editor for a row.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <functional>
#include <string>

#include "kdialog.h"
#include "klistview.h"
#include "kwndctrl.h"
#include "plugin.h"
#include "sensordlgsres.h"
#include "textlist.h"

// An in-place edit of the sensor lists: hides itself when it loses the focus, and the list then
// takes its text into the cell last hit.
class EditText : public KWndCtrl {
public:
    LRESULT WndProc(UINT message, WPARAM wParam, LPARAM lParam) override;
};

// Posted to the list by its edit when it hid itself.
#define XM_EDITDONE (WM_APP + 0x131)

// The twelve sensors of a device: type, name, event names, kind; the check mark is the "on" bit,
// the row's image the "excluded" bit.
class ListParamDatch : public KListView {
public:
    ListParamDatch();
    ~ListParamDatch() override;
    // A report list with full-row selection (and check boxes), columns from the settings file.
    int CreateList(HINSTANCE instance, HWND parent, RECT rect, bool checkBoxes);
    // Shows the record; refreshOnly keeps the rows, their check marks and images.
    void Fill(OndrelDev* device, bool refreshOnly);
    virtual void Store(OndrelDev* device);
    // Opens the sensor event editor for a row; after its OK the record's event block, and the
    // sensor's name and kind, hold what was chosen. False when cancelled or refused.
    virtual bool EditRow(int row);
    void ToggleExcluded(int row);

    bool RowChecked(int row);
    void SetRowChecked(int row, bool on);
    int RowImage(int row);
    void SetRowImage(int row, int image);
    void SetIniPath(const char* path);

    LRESULT WndProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnRButtonUp(int keys, POINT point) override;

    OndrelDev* m_pDev;
    EditText m_Edit;
    HIMAGELIST m_hLarge, m_hSmall;
    int m_nHitRow, m_nHitCol;

protected:
    virtual int Columns() const { return 4; }
    virtual int RowCount() const { return 12; }
    // One row's cells from the record (its check mark too unless refreshOnly).
    virtual void FillRow(int row, const OndrelDev& device, bool refreshOnly);
    virtual const char* Section() const { return "curlist"; }
    // Index of the row in the event block (sensor or service message), -1 for none.
    virtual int ItemOfRow(int row) { return row >= 0 && row < 12 ? row : -1; }
    void SetCell(int row, const char* column, const char* text);
    std::string Cell(int row, const char* column);
    // The event names of item `index` of a block, joined by ",".
    static std::string EventNames(const BYTE* block, int index);
    // Runs the editor on item `index` of the block (EVENTBLOCK_SIZE bytes) and rebuilds the
    // block with what it gives; name and kind in and out. False when cancelled or refused.
    bool RunEditor(BYTE* block, int index, char* name, int nameSize, BYTE* kind, bool serviceMode);
    void ClickAt(POINT client);
    // WndProc's handlers: the mouse buttons, the popup's commands.
    bool ButtonMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* answer);
    bool MenuCommand(unsigned short id);

    KStList m_Cols[4];
    char m_szIni[MAX_PATH];
    bool m_bWanted;  // the popup's command runs a full fill, a cell click a refresh
};

// The device's service messages: name and event names; the check mark is the message's "on" bit.
class ListWorkMsg : public ListParamDatch {
public:
    void Store(OndrelDev* device) override;
    bool EditRow(int row) override;
    int Rows() const;

protected:
    int Columns() const override { return 2; }
    int RowCount() const override { return Rows(); }
    void FillRow(int row, const OndrelDev& device, bool refreshOnly) override;
    const char* Section() const override { return "lworkmsg"; }
    int ItemOfRow(int row) override { return row >= 0 && row < Rows() ? row : -1; }
};

// The flags of the common file dialog for a sensor settings file: saving asks before replacing
// a file but never demands that it exist; loading takes only an existing file.
DWORD SensorFileDialogFlags(bool save);

// What the two dialogs share: the copy of the device record, the report list of its rows placed
// over the names group, drawn by the list itself, stored back on OK and its column widths kept
// when the dialog goes.
class SensorListDlg : public KDialog {
public:
    void SetDevice(const OndrelDev* device);
    using KDialog::DoModal;

    OndrelDev m_Dev;  // the record copy; after OK the result

protected:
    explicit SensorListDlg(ListParamDatch* list);
    // Makes the list over the names group, on top of the other controls.
    void PlaceList(bool checkBoxes);
    // The list's rows into the record, then the dialog ends.
    void OnOk() override;
    void OnDrawItem(unsigned short id, unsigned short high, DRAWITEMSTRUCT* item) override;
    void OnDestroy() override;

private:
    ListParamDatch* m_pList;  // the derived dialog's own list
};

class DlgParamDatch : public SensorListDlg {
public:
    DlgParamDatch();
    ~DlgParamDatch() override;
    // The settings file that keeps the folder of the sensor files (default: the program's).
    void SetIniPath(const char* path);
    // Sends a command text to the server and puts its answer into the buffer; 0 when it was not
    // sent. Called on a worker thread while the dialog waits.
    std::function<int(char* text, int size)> m_SendCommand;

    TextList m_Names, m_Coefs, m_Approx;
    ListParamDatch m_List;

protected:
    void OnInit() override;
    void OnOk() override;
    void OnCommand(unsigned short id, unsigned short code, HWND control) override;

    // Asks for the file to save to (save) or load from; `path` holds the starting folder on
    // entry and the chosen file after true.
    virtual bool AskPath(bool save, char* path, int size);
    // Asks from which date the server recomputes the statistics; true for "Да".
    virtual bool AskRecomputeDate(SYSTEMTIME* date);

private:
    // Asks for a sensor file from the folder last used (kept in the settings file), which the
    // chosen file's folder then becomes; false when the user gave none.
    bool AskSensorFile(bool save, char* path, int size);
    void Save();
    void Load();
    void Recompute();
    // The typed values into their fields; false (the user told, nothing changed) for a value out
    // of its range.
    bool TakeValues(bool* recompute);
    void MakeTextList(TextList& list, int group, int id);
    void FuelBox(int id);

    char m_szIni[MAX_PATH];
};

class DlgWorkMsg : public SensorListDlg {
public:
    DlgWorkMsg();

    ListWorkMsg m_List;

protected:
    void OnInit() override;
};
