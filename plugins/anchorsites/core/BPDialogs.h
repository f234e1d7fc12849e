// The base point plug-in's dialogs (the vehicle choice DlgSelectDevice, "Список объектов"
// (109), is the plug-in kit's, DlgSelectDevice.h):
//   DlgEditParamDevice, "Мобильный объект" (110): the planned arrival and the allowed stay of
//     the chosen vehicle at a base point.
//   DlfParamObject, "Параметры объекта" (104): a base point's name, kind, allowed sensors and
//     stay, and its tasks (the vehicles expected there), edited in the caller's record.
// Every list keeps its column layout in a section of the plug-in's settings file.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "DlgSelectDevice.h"
#include "kdialog.h"
#include "klistview.h"
#include "packedtime.h"
#include "plugin.h"
#include "records.h"

#define IDD_PARAM_OBJECT 104
#define IDD_EDIT_DEVICE 110

#define IDC_BP_NAME 1003
#define IDC_BP_TASKS 1004
#define IDC_BP_KIND 1005
#define IDC_BP_SENSOR1 1006   // to 1013 for sensor 8
#define IDC_BP_STAY 1014
#define IDC_BP_ADD 1015
#define IDC_BP_CHANGE 1016
#define IDC_BP_DELETE 1017
#define IDC_ED_STAY 1002
#define IDC_ED_NAME 1003
#define IDC_ED_NUMBER 1004
#define IDC_ED_USER 1005
#define IDC_ED_ARRIVAL 1014

// The kinds in the order the drop-down shows them, with their display names.
struct BasePointKindName {
    int kind;
    const char* text;
};
extern const BasePointKindName kBasePointKinds[6];

class DlgEditParamDevice : public KDialog {
public:
    explicit DlgEditParamDevice(const OndrelDev* device = 0);
    void OnInit() override;
    void OnOk() override;
    // The edits back: the arrival from the picker, the stay as minutes x 60 seconds.
    void ReadBack();
    OndrelDev device;
    SYSTEMTIME arrival;   // local time
    int staySeconds;
};

class DlfParamObject : public ListDialog {
public:
    DlfParamObject(BasePointRecord* record, const TIME_ZONE_INFORMATION& zone, const char* ini = "");
    void OnInit() override;
    void OnOk() override;
    void OnCommand(unsigned short id, unsigned short code, HWND control) override;
    // "Добавить": the device choice and the arrival dialog, then a row.
    void AddByDialogs();
    // A task row for the device with its planned arrival (local) and stay.
    void AddTaskRow(const OndrelDev& device, const SYSTEMTIME& arrival, int stayMinutes);
    // "Удалить": every selected row.
    void DeleteSelected();
    // The controls into the record.
    void ReadBack();

private:
    void ShowTask(const BasePointTask& t);
    BasePointRecord* m_record;
    TimeFun m_time;
    std::string m_ini;
    KStList m_columns[5];
};
