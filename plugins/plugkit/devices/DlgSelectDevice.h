// The vehicle choice "Список объектов" (dialog 109, list 1001, "Выбрать" and "Отмена"): one
// device out of every device record the history plug-in holds (message 204), in a list that
// sorts by a clicked header and keeps its column layout in a section of the caller's settings
// file. The base point plug-in chooses the vehicle of a task with it; a plug-in that shows it
// includes devices/DlgSelectDevice.rc in its resources. Also the list helpers of dialogs built
// the same way: a dialog around one sortable owner-drawn list.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "kdialog.h"
#include "klistview.h"
#include "plugin.h"

#define IDD_SELECT_DEVICE 109
#define IDC_SD_LIST 1001

// A device's name as the lists show it: its user name, or "name_number" (the number in at least
// six digits) when it has none, at most 24 characters.
std::string DeviceUserText(const OndrelDev& d);

// The list's column descriptors: number i, no control column yet, title and sort kind.
void ListColumns(KStList* out, const char* const* titles, const int* types, int n);
// Attaches the dialog's list control id with full-row selection and sub-item images and its
// columns from the section of ini; false when the dialog has no such control.
bool AttachList(KListView& list, HWND dlg, int id, const std::string& ini, const char* section, KStList* columns,
                int n);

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
