// The machinery dialogs: add or edit a machine and choose its device (102 "Техника"), the fuel
// tanker's accounting parameters (104 "Параметры бензовоза"), and the act of installing a
// device on a machine (103) or of removing it (5); and BoxEditText, the edit box of the unique
// name and the plate that upper-cases and filters what is typed.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "kdialog.h"
#include "kedit.h"
#include "records.h"

namespace equipreg {

enum {
    IDD_MACHINERY = 102,
    IDD_MOUNT = 103,
    IDD_TANKERPARAMS = 104,
    IDD_UNMOUNT = 5,
    IDC_UNIQUE = 1001,
    IDC_NAME = 1002,
    IDC_TYPE = 1003,
    IDC_DEVNAME = 1006,
    IDC_DEVNUMBER = 1007,
    IDC_INVENTORY = 1017,
    IDC_PLATE = 1025,
    // the parameters dialog
    IDC_P_NAME = 1002,
    IDC_P_INVENTORY = 1003,
    IDC_P_REFUELLITRES = 1020,
    IDC_P_REFUELMINUTES = 1021,
    IDC_P_REFUELGAP = 1022,
    IDC_P_REFUELORDER = 1023,
    IDC_P_REFUELSWAP = 1024,
    IDC_P_LOADORDER = 1026,
    IDC_P_LOADSWAP = 1027,
    IDC_P_LOADLITRES = 1028,
    IDC_P_LOADMINUTES = 1029,
    IDC_P_LOADGAP = 1030,
    IDC_P_MINFUEL = 1031,
    IDC_P_SPEED = 1032,
    // the acts
    IDC_A_NUMBER = 1008,
    IDC_A_TIME = 1009,
    IDC_A_PLACE = 1010,
    IDC_A_UNIQUE = 1001,
    IDC_A_DEVNAME = 1015,
    IDC_A_DEVNUMBER = 1016,
    IDC_A_INVENTORY = 1017,
    IDC_A_PLATE = 1025,
    IDC_A_SIM = 1018,
};

// Mode 0: "A".."Z", digits and "_"; mode 1 also "!@#%_:()<>+-=".
class BoxEditText : public KEditText {
public:
    explicit BoxEditText(int mode = 0) : mode(mode) {}
    LRESULT WndProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    // The typed character as it goes in (a-z upper-cased, the Cyrillic look-alikes as their Latin
    // capitals, control keys unchanged), 0 when refused.
    static unsigned char Typed(int mode, unsigned char c);
    // A whole text set or pasted: every character in the set (no conversion).
    static bool Allowed(int mode, const char* text);
    int mode;
};

// Everything the dialogs send goes through this (the history plug-in in the plug-in, a recorder
// in tests).
typedef int (*RequestSink)(const std::string& block);

class DlgAddEditMachinery : public KDialog {
public:
    DlgAddEditMachinery();
    void OnInit() override;
    void OnOk() override;
    void OnCommand(unsigned short id, unsigned short code, HWND control) override;
    LRESULT DlgCallBack(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) override;
    // Message 204 twice: the device records (the last one zeroed) and their count.
    void ReadAllDev();
    // The reply came: OK pressable again.
    void EnableOk() { if (m_hWnd) EnableWindow(GetDlgItem(m_hWnd, IDOK), TRUE); }
    // The server took the change: the dialog ends with OK.
    void OnOkClose() { KDialog::OnOk(); }

    int edit;                  // 0 add, 1 edit
    MachineryRecord record;    // the edited record, zero when adding
    std::vector<BYTE> devices; // OndrelDev records
    int deviceCount;
    RequestSink sink;

private:
    void Select(int from, int to);
    void OnUniqueLeft();
    BoxEditText m_unique{0}, m_plate{1};
};

class DlgTankerParams : public KDialog {
public:
    void OnInit() override;
    void OnOk() override;
    void OnCommand(unsigned short id, unsigned short code, HWND control) override;
    MachineryRecord record = {};
    RequestSink sink = 0;
    bool mayEdit = false;
    bool sent = false;   // the full edit went out

private:
    void ShowOrder();
    MachineryRecord m_opened = {};
};

class DlgMounting : public KDialog {
public:
    void OnInit() override;
    void OnOk() override;
    // The picker's text for a time that is not later than now; the act request otherwise.
    static bool IsFuture(const SYSTEMTIME& picked, const SYSTEMTIME& now);
    void SetPicker(const SYSTEMTIME& local);
    void EnableOk() { if (m_hWnd) EnableWindow(GetDlgItem(m_hWnd, IDOK), TRUE); }
    void OnOkClose() { KDialog::OnOk(); }

    UINT32 actNumber = 1;
    UINT32 flags = 0;          // bit 0: removal
    MachineryRecord machinery = {};
    char deviceName[40] = "";
    UINT32 deviceNumber = 0;
    TIME_ZONE_INFORMATION zone = {};
    RequestSink sink = 0;
};

}  // namespace equipreg
