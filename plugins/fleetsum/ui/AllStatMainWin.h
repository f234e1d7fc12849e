// The fleet statistics window: two faces in the same place, the search face (the device list
// under a tool bar with the period) and the result face (the result list with the total cells
// under it and a tool bar of its own). The operator selects devices, picks a period and presses
// "Найти"; the records the server sends fill the result face; a double click on a result row
// downloads that device's track of that day through the history plug-in, with the wait window
// over the lists meanwhile.
//
// Threads: every table walk and every row runs on the window's thread. Records arriving on
// another thread (Receive*) are copied into the window's inbox and taken out on its thread; the
// download progress is posted to it by value.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <string>
#include <vector>

#include "DataTimeCtrl.h"
#include "FleetStat.h"
#include "MsgWnd.h"
#include "PlugMainWnd.h"
#include "StatLists.h"
#include "plugin.h"

namespace fleetsum {

enum {
    CMD_CLOSE_WAIT = 800,
    CMD_REFRESH = 108,
    CMD_SELECT_ALL = 109,
    CMD_FROM = 110,
    CMD_SEARCH = 111,
    CMD_TO = 112,
    CMD_SHOW_RESULT = 115,
    CMD_BACK = 125,
    CMD_CLEAR = 133,
    CMD_SUM = 173,
    CMD_RECALC = 207,
    IDC_SEARCH_BAR = 100,
    IDC_RESULT_BAR = 1003,
};

// Window messages of the window itself.
enum {
    WM_FS_PROGRESS = 5024,   // wParam: percentage 0-100, lParam: kind 16 or 61
    WM_FS_INBOX = 5025,      // records wait in the inbox
    WM_FS_REDRAW = 5026,     // the result rows changed: the list is redrawn once
};

// Positions of the window (the first option byte); the host asks with message 10036.
enum { POS_LEFT = 1, POS_CENTRE = 2, POS_RIGHT = 3, POS_BOTTOM = 4 };

class AllStatMainWin : public plugkit::PlugMainWnd {
public:
    AllStatMainWin();
    ~AllStatMainWin() override;

    // The window as a child of parent that clips its children, at (0, 0), 200 x 200; its handle,
    // 0 when it could not be made. folder: the plug-in's folder (images, settings file).
    HWND Make(HINSTANCE instance, HWND parent, const char* folder);
    void SetTimeZone(const TIME_ZONE_INFORMATION& zone) { m_time.zone = zone; }
    // The two option bytes (position, repeated selection), kept by the plug-in.
    void SetOptions(BYTE* options);
    // Binds the device table and fills the device list; none unbinds it and empties the list.
    void SetDeviceTable(DeviceTable* table);

    // From any thread: a device entry (message 401) or a result record (message 402) for the
    // device table given; the record is copied. Without the window it is taken at once.
    void ReceiveDevice(DeviceTable* table, const InfoAllStat* rec);
    void ReceiveResult(DeviceTable* table, const AllStatResult* rec);
    // From any thread: message 301, the progress of a track download.
    void ReceiveProgress(const PluginProgress* progress);

    // The window's thread.
    void AddResult(const AllStatResult* rec);
    void UpdateDeviceRow(const InfoAllStat& entry, bool alwaysNew);
    void SelectDevice(const char* name, INT32 number);
    void UpdateTotals();
    void ShowWait();
    void Search();
    void Refresh();
    void SetSumMode(bool on);
    void SwitchFaces();
    void Properties();
    // After the properties dialog: the change request when the copy differs from the entry.
    bool SendCodeChange(const InfoAllStat& stored, const InfoAllStat& changed);
    // Takes what waits in the inbox (done by the window's message; tests and benchmarks may call it).
    void DrainInbox();

    LRESULT WndProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    int OnCreate(CREATESTRUCTA* cs) override;
    void OnCommand(unsigned short notifyCode, unsigned short id, HWND control) override;
    LRESULT OnNotify(int id, NMHDR* header) override;
    void OnSize(int type, SIZE size) override;
    void OnTimer(UINT_PTR id, void* procedure) override;
    void OnDestroy() override;

    MsgWnd wait;
    ASListView devices;
    RSListView results;
    plugkit::ToolBarMain resultBar;
    DataTimeCtrl from, to;
    ResultTable table;
    KWndCtrl cells[RESULT_COLUMNS];
    BYTE sum;

    HWND ListOnShow() const { return m_listOnShow; }
    DWORD WaitOpened() const { return m_waitTick; }
    DeviceTable* BoundTable() const { return m_devices; }

private:
    struct Arrival {
        DeviceTable* table;
        bool device;
        union {
            InfoAllStat entry;
            AllStatResult result;
        };
    };
    void Queue(DeviceTable* t, bool device, const void* rec, size_t size);
    void Queue(const Arrival& a);
    void Take(Arrival& a);
    bool MakeBars(HINSTANCE instance);
    HWND MakePicker(HINSTANCE instance, unsigned id, DataTimeCtrl& wrapper);
    void EnableAll(bool on);
    void PlaceCells(int width, int height);
    void EmptyCells();
    void ScheduleRedraw();
    void OnActivateResult(int item);
    void OnProgressShown(int percent, int kind);
    void SelectAllDevices(bool on);
    void Clear();
    void Relist();

    DWORD m_waitTick;
    TimeFun m_time;
    DeviceTable* m_devices;
    int m_topRow;
    int m_lastSelected;
    HWND m_listOnShow;
    HWND m_barOnShow;
    BYTE* m_options;
    BYTE m_position;
    bool m_redrawPending;
    std::string m_ini;
    CRITICAL_SECTION m_inboxLock;
    std::vector<Arrival> m_inbox;
    bool m_inboxPosted;
};

}  // namespace fleetsum
