/*
 * Fills an owner-drawn list with the device records and turns the selected row back into a record.
 * OnInit fetches the records first, then attaches the list and adds a row for each. A row's item
 * parameter is the record's index in m_devices, so OnOk finds the right record even after a header
 * click has reordered the rows. ListDialog only passes header clicks and draw requests on to the
 * list object.
 */
#include "DlgSelectDevice.h"

#include <commctrl.h>
#include <stdio.h>
#include <string.h>

#include "AllDevices.h"
#include "ReserveMemory.h"
#include "ZorbHelpers.h"
#include "records.h"

namespace {

const char* const kDeviceTitles[3] = {"Имя", "Номер", "Имя пользователя"};
const int kDeviceTypes[3] = {0, KLV_TYPE_INT, 0};

}  // namespace

void ListColumns(KStList* out, const char* const* titles, const int* types, int n)
{
    memset(out, 0, sizeof(KStList) * n);
    for (int i = 0; i < n; ++i) {
        out[i].number = i;
        out[i].column = -1;
        CopyText(out[i].text, sizeof out[i].text, titles[i]);
        out[i].type = types[i];
    }
}

bool AttachList(KListView& list, HWND dlg, int id, const std::string& ini, const char* section, KStList* columns,
                int n)
{
    HWND control = GetDlgItem(dlg, id);
    if (!control || !list.Attach(control))
        return false;
    SendMessageA(control, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT | LVS_EX_SUBITEMIMAGES,
                 LVS_EX_FULLROWSELECT | LVS_EX_SUBITEMIMAGES);
    list.Init((char*)ini.c_str(), (char*)section, columns, n);
    return true;
}

std::string DeviceUserText(const OndrelDev& d)
{
    char text[BASEPOINT_NAMEEDIT + 1];
    // The user name counts only when it is not empty and ends inside its field. Otherwise the text
    // is built: name "truck" with number 42 gives "truck_000042".
    if (d.username[0] && memchr(d.username, 0, sizeof d.username)) {
        CopyText(text, sizeof text, d.username);
    } else {
        // One byte longer than the field, so a name that fills it without a terminator still ends.
        char name[sizeof d.name + 1];
        memcpy(name, d.name, sizeof d.name);
        name[sizeof d.name] = 0;
        snprintf(text, sizeof text, "%s_%06lu", name, (unsigned long)d.number);
    }
    return text;
}

// ---- ListDialog, DlgSelectDevice -------------------------------------------------------------------------

DlgSelectDevice::DlgSelectDevice(const char* ini) : m_ini(ini ? ini : ""), m_result(-1), m_requests(0)
{
    ListColumns(m_columns, kDeviceTitles, kDeviceTypes, 3);
}

int DlgSelectDevice::Fetch()
{
    // The list takes the records of the last ask, however many its answer names.
    AllDevices all = AskAllDevices();
    m_requests = all.asks;
    if (all.noMemory)
        WriteDatedLog("device choice: no memory for the device records", 1);
    // The records held before go into the local answer and are freed with it on return, so a
    // pointer taken from Chosen does not outlive the next Fetch.
    m_devices.swap(all.records);
    return (int)m_devices.size();
}

void DlgSelectDevice::OnInit()
{
    Fetch();
    if (!AttachList(list, m_hWnd, IDC_SD_LIST, m_ini, "as_alldevices", m_columns, 3))
        return;
    KListView::FillScope fill(&list);
    for (size_t i = 0; i < m_devices.size(); ++i) {
        OndrelDev& d = m_devices[i];
        // The list takes the name as a C string. d is a reference, so the kept record is
        // terminated too.
        d.name[sizeof d.name - 1] = 0;
        char number[16];
        snprintf(number, sizeof number, "%d", (int)d.number);
        // The row that InsertItem answers addresses the other two cells; i itself is stored as the
        // item parameter.
        int row = list.InsertItem((int)i, d.name, (char*)kDeviceTitles[0], (LPARAM)i);
        list.SetItemText(row, (char*)kDeviceTitles[1], number);
        list.SetItemText(row, (char*)kDeviceTitles[2], (char*)DeviceUserText(d).c_str());
    }
}

LRESULT ListDialog::OnNotify(int id, NMHDR* header)
{
    if (header && header->hwndFrom == list.m_hWnd && header->code == LVN_COLUMNCLICK) {
        list.SetSort(((NMLISTVIEW*)header)->iSubItem);
        return 0;
    }
    return KDialog::OnNotify(id, header);
}

void ListDialog::OnDrawItem(unsigned short id, unsigned short high, DRAWITEMSTRUCT* item)
{
    if (item && item->hwndItem == list.m_hWnd)
        SendMessageA(list.m_hWnd, KWM_DRAWITEM, (WPARAM)item, 0);
    else
        KDialog::OnDrawItem(id, high, item);
}

void DlgSelectDevice::OnOk()
{
    int n = list.GetCountItems();
    int chosen = -1;
    // The loop runs on after a hit, so with several selected rows the lowest one on the screen
    // wins.
    for (int row = 0; row < n; ++row) {
        if (!(SendMessageA(list.m_hWnd, LVM_GETITEMSTATE, row, LVIS_SELECTED) & LVIS_SELECTED))
            continue;
        LPARAM index = list.GetItemParam(row);
        // A parameter outside the records leaves the dialog open with no result set.
        if (index < 0 || index >= (LPARAM)m_devices.size())
            return;
        chosen = (int)index;
    }
    // With nothing selected OK does nothing and the dialog stays open.
    if (chosen < 0)
        return;
    m_result = chosen;
    m_nRetValue = 1;
    EndDialog(m_hWnd, 1);
}

const OndrelDev* DlgSelectDevice::Chosen() const
{
    return m_result >= 0 && m_result < (int)m_devices.size() ? &m_devices[m_result] : 0;
}
