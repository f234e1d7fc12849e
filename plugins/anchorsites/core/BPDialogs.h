// The base point plug-in's dialogs:
//   DlgSelectDevice, "Список объектов" (109): one vehicle out of every device the history
//     plug-in holds (message 204), in a sortable list.
//   DlgEditParamDevice, "Мобильный объект" (110): the planned arrival and the allowed stay of
//     the chosen vehicle at a base point.
//   DlfParamObject, "Параметры объекта" (104): a base point's name, kind, allowed sensors and
//     stay, and its tasks (the vehicles expected there), edited in the caller's record.
// Every list keeps its column layout in a section of the plug-in's settings file.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "kdialog.h"
#include "klistview.h"
#include "packedtime.h"
#include "plugin.h"
#include "records.h"

#define IDD_PARAM_OBJECT 104
#define IDD_SELECT_DEVICE 109
#define IDD_EDIT_DEVICE 110

#define IDC_BP_NAME 1003
#define IDC_BP_TASKS 1004
#define IDC_BP_KIND 1005
#define IDC_BP_SENSOR1 1006   // to 1013 for sensor 8
#define IDC_BP_STAY 1014
#define IDC_BP_ADD 1015
#define IDC_BP_CHANGE 1016
#define IDC_BP_DELETE 1017
#define IDC_SD_LIST 1001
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

// A device's name as the lists show it: its user name, or "name_number" (the number in at least
// six digits) when it has none, at most 24 characters.
std::string DeviceUserText(const OndrelDev& d);

// A dialog around one list: the list sorts by a clicked header and draws its own rows.
class ListDialog : public KDialog {
public:
    LRESULT OnNotify(int id, NMHDR* header) override;
    void OnDrawItem(unsigned short id, unsigned short high, DRAWITEMSTRUCT* item) override;
    KListView list;
};

class DlgSelectDevice : public ListDialog {
public:
    explicit DlgSelectDevice(const char* ini = "");
    void OnInit() override;
    void OnOk() override;
    // Asks the history plug-in for every device record (for 10, then again for as many as it
    // has when that is another number). Answers the number of records.
    int Fetch();
    // After OK: the chosen record (null before).
    const OndrelDev* Chosen() const;
    int Result() const { return m_result; }
    int Count() const { return (int)m_devices.size(); }
    // The number of requests Fetch sent (tests).
    int Requests() const { return m_requests; }

private:
    std::vector<OndrelDev> m_devices;
    std::string m_ini;
    KStList m_columns[3];
    int m_result;
    int m_requests;
};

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
