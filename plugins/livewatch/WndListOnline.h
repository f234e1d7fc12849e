// The online objects list: one row per device of the online table that passes the chosen group,
// with its state icon, cells, row colour, sorting and the context menu's device commands. The
// rows hold copies of the records taken under the table's lock, so drawing, sorting and the
// commands never read a record the reader thread may be rewriting or freeing; a device's row is
// found through a hash of (name, number), never by walking the list.
#pragma once

#include <winsock2.h>
#include <windows.h>
#include <commctrl.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "DeviceOndrel.h"
#include "klistview.h"
#include "ktabctrl.h"
#include "kwnd.h"
#include "lwgroups.h"
#include "plugin.h"

#define LWL_COLUMNS 12
#define LWL_LIST_ID 1000
#define LWL_TABS_ID 100
#define LWL_MSG_ACTIVATE 2134

// Context menu and tab menu commands.
enum {
    LWL_CMD_CARD = 168, LWL_CMD_PROPS = 146, LWL_CMD_REALTIME = 147, LWL_CMD_GROUPS = 149,
    LWL_CMD_ADDGROUP = 150, LWL_CMD_EDITGROUP = 152, LWL_CMD_DELGROUP = 153, LWL_CMD_GUARD = 163,
    LWL_CMD_TECH = 164, LWL_CMD_HISTORY = 340, LWL_CMD_VIEW = 136, LWL_CMD_PROP3 = 32777,
    LWL_CMD_PROP7 = 32779, LWL_CMD_SMALL = 567, LWL_CMD_TABLE = 568, LWL_CMD_LARGE = 569,
    LWL_CMD_LIST = 570,
};

struct ListRow {
    LastTo rec;          // copy; chain cleared
    int index;           // row in the control
    std::string cells[LWL_COLUMNS];
};

class ListOnline : public KListView {
public:
    ListOnline();
    ~ListOnline() override;
    int CreateList(HINSTANCE instance, HWND parent, RECT rect, const char* onlineIni);
    void OnCreate() override;
    void OnCommand(unsigned short code, unsigned short id, HWND control) override;
    void SaveViewStyle();
    void SetColorIcon(COLORREF colour, int state);

    int m_view;
    HIMAGELIST m_large, m_small;
    int m_arrow1, m_arrow2;
    KMenu m_viewMenu, m_groupMenu;
    COLORREF m_colors[6];
    char m_onlineIni[MAX_PATH];

private:
    void BuildImages();
};

class WndListOnline : public KWnd {
public:
    WndListOnline();
    ~WndListOnline() override;

    // Folder of the settings files (with a trailing backslash) before the window is created.
    void SetFolder(const char* folder);
    // How commands leave the window (the host's broker; tests put their own).
    typedef int (*SendFn)(PluginMsg msg, void* trailing);
    void SetSender(SendFn fn) { m_send = fn; }
    // Whether the logged-in user has right n (the server checks again).
    typedef bool (*RightFn)(int n);
    void SetRightCheck(RightFn fn) { m_right = fn; }
    // A modal step the commands ask for (question, duration, group dialog); tests answer it.
    typedef int (*AskFn)(HWND owner, const char* text, const char* caption, UINT type);
    void SetAsk(AskFn fn) { m_ask = fn; }
    // The group dialog; answers true with the edited record unless cancelled.
    typedef bool (*GroupDialogFn)(HWND owner, GroupRec& record);
    void SetGroupDialog(GroupDialogFn fn) { m_groupDialog = fn; }
    typedef bool (*DurationFn)(HWND owner, unsigned long& seconds);
    void SetDurationDialog(DurationFn fn) { m_duration = fn; }
    // Called after each row a fill writes (tests: a notice arriving mid-fill).
    void SetRowObserver(void (*fn)(void*), void* arg) { m_rowObserver = fn; m_rowObserverArg = arg; }

    int OnCreate(CREATESTRUCTA* cs) override;
    void OnSize(int type, SIZE size) override;
    LRESULT OnNotify(int id, NMHDR* nmh) override;
    void OnCommand(unsigned short code, unsigned short id, HWND control) override;
    LRESULT WndProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    int SetDevices(DeviceOndrel* table, const TIME_ZONE_INFORMATION* tz, int force);
    void ClearList();
    void SelectDevice(const char* name, int number, bool byRequest);
    void UpdateDeviceIcon(const LastTo& record);
    void SetColorIcon(COLORREF colour, int state) { m_list.SetColorIcon(colour, state); }
    void DrawStateIcon(HDC dc, int index);
    // Sorting by a column key (1..12, sign = direction).
    void Sort();
    void ColumnClick(int column);
    // Search: selects the first row whose device name or user matches the pattern; its row or -1.
    int Find(const char* pattern);

    void ReadGroops();
    bool SaveGroops();
    void AddGroupTab(const GroupRec& g, int index);
    void ChooseTab(int tab);

    // Read-back for tests and the module window.
    ListRow* RowOf(const char* name, int number);
    int RowCount();
    ListRow* RowAt(int index);
    const GroupRec& CurrentGroup() const { return m_group; }
    std::vector<GroupRec>& Groups() { return m_groups; }
    int SortKey() const { return m_sortKey; }
    int Shown() const { return m_shown; }
    unsigned long Fills() const { return m_fillCount; }
    ListOnline& List() { return m_list; }
    TabCtrl& Tabs() { return m_tabs; }
    void SetRightClickTab(int tab) { m_rclickTab = tab; }
    ListRow* Selected();

    static int GetStateIcon(const LastTo* r);
    static int CompareDevices(const LastTo* a, const LastTo* b, int key);
    static const char* const kHeaders[LWL_COLUMNS];

private:
    static int CALLBACK SortProc(LPARAM a, LPARAM b, LPARAM self);
    int FillOnce(DeviceOndrel* table, int force);
    void WriteCells(ListRow& row, bool* sortCellChanged);
    void Renumber();
    void DeleteRow(ListRow* row);
    void DeviceCommand(unsigned short id);
    int Send(PluginMsg m);
    static std::string Key(const char* name, int number);

    ListOnline m_list;
    TabCtrl m_tabs;
    std::vector<GroupRec> m_groups;
    GroupRec m_group;
    int m_sortKey;
    DeviceOndrel* m_table;
    TIME_ZONE_INFORMATION m_tz;
    int m_shown;
    int m_arrowCol;
    int m_rclickTab;
    LastTo m_selected;
    int m_columns[LWL_COLUMNS];
    KStList m_desc[LWL_COLUMNS];
    std::unordered_map<std::string, ListRow*> m_rows;
    std::vector<LastTo> m_scratch;
    const class TimeFun* m_clock = nullptr;   // the fill's clock while it writes cells
    bool m_filling;
    bool m_pending;
    int m_pendingForce;
    unsigned long m_fillCount;
    char m_folder[MAX_PATH];
    char m_groupsIni[MAX_PATH];
    char m_paramIni[MAX_PATH];
    char m_onlineIni[MAX_PATH];
    SendFn m_send;
    RightFn m_right;
    AskFn m_ask;
    GroupDialogFn m_groupDialog;
    DurationFn m_duration;
    void (*m_rowObserver)(void*);
    void* m_rowObserverArg;
};
