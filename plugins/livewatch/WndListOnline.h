// The online objects list: one row per device of the online table that passes the chosen group,
// with its state icon, cells, row colour, sorting and the context menu's device commands. The
// rows hold copies of the records taken under the table's lock, so drawing, sorting and the
// commands never read a record the reader thread may be rewriting or freeing; a device's row is
// found through a hash of (name, number), never by walking the list.
//
// The control holds no rows of its own (owner data): it asks for the texts and icon of the rows
// it paints. A position update only rewrites its row's record and marks it; once per tick the
// marked rows that are on screen are repainted and, when the sort column moved, the order is
// made again, so ten thousand vehicles reporting every second cost a copy each, not a repaint
// and a sort each.
#pragma once

#include <winsock2.h>
#include <windows.h>
#include <commctrl.h>

#include <string.h>
#include <time.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "DeviceOndrel.h"
#include "klistview.h"
#include "ktabctrl.h"
#include "kwnd.h"
#include "lwgroups.h"
#include "packedtime.h"
#include "plugin.h"

#define LWL_COLUMNS 12
#define LWL_LIST_ID 1000
#define LWL_TABS_ID 100
#define LWL_MSG_ACTIVATE 2134
#define LWL_TICK_TIMER 77
#define LWL_TICK_MS 250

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
    bool dirty;          // rewritten since the last tick's repaint
    size_t tablePos;     // where the fill last met its record in the table (a hint)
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
    // The state images: an icon filled with the colour, wholly opaque, and the same with the
    // cross of a broken link over it.
    static HICON MakeIcon(COLORREF colour, int w, int h);
    static HICON MakeIconBreakChanel(COLORREF colour, int w, int h);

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
    // A modal step the commands ask for (question, duration, group dialog); tests may answer
    // it. Without one the question is a message box, the group dialog DlgParamGroop and the
    // duration DlgTimeTech, from the templates of the module the window was made in.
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
    // The sort arrow of a header column: the image, or none for -1 (no column below 0).
    void HeaderArrow(int column, int image);
    // Search: selects the first row whose device name or user matches the pattern; its row or -1.
    int Find(const char* pattern);
    // What the tick timer does with the fills since the last tick: the order made again when
    // the sort column moved, else the rewritten rows on screen invalidated (each its own rect).
    void Tick();
    bool TickArmed() const { return m_tickArmed; }
    bool OrderStale() const { return m_orderStale; }
    // The text of descriptor column (0..11) of a row, as the control is given it.
    void CellText(const ListRow& row, int column, char* text, size_t size) const;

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
    // A device as the rows are keyed: its name as far as the list shows it, and its number.
    struct DeviceKey {
        char name[LASTTO_NAMELEN];  // zero-padded
        INT32 number;
        DeviceKey(const char* n, int num);
        bool operator==(const DeviceKey& o) const
        {
            return number == o.number && memcmp(name, o.name, sizeof name) == 0;
        }
    };
    struct DeviceKeyHash {
        size_t operator()(const DeviceKey& k) const;
    };

    // What one fill carries from record to record.
    struct FillPass {
        time_t now;
        int key;        // the sort key
        bool ordered;   // the key is a column
        int force;      // every passing record is copied, changed or not
        bool observe;   // a row observer is set
        int counted = 0;
        bool rewritten = false;
        std::vector<ListRow*> gone;  // rows of devices that no longer pass
    };
    // The selected rows with the positions they had, to follow them through a new order.
    struct Marked {
        ListRow* row;
        int was;
    };
    int FillOnce(DeviceOndrel* table, int force);
    void TakeChanges(FillPass& pass, DeviceOndrel* table);
    void TakeRecord(FillPass& pass, LastTo* r, unsigned long i);
    int ApplyStructure(const std::vector<ListRow*>& gone, bool* reselect);
    int AddNewRows(bool* reselect);
    void DropRows(const std::vector<ListRow*>& gone);
    void ShowCount(int counted);
    void Reorder();
    std::vector<Marked> TakeSelection(ListRow** focused);
    void RestoreSelection(const std::vector<Marked>& rows, ListRow* focused);
    void ClearRows();
    void Place(ListRow* row, size_t pos);
    void Unplace(ListRow* row);
    void ArmTick();
    void SetStateIcon(ListRow& row);
    int ColumnOfSubItem(int subItem) const;
    void GetDispInfo(LVITEMA& item);
    LRESULT FindItem(const NMLVFINDITEMA& find);
    void ActivateRow(int item);
    void GetDispInfoWide(LVITEMW& item);
    LRESULT FindItemWide(const NMLVFINDITEMW& find);
    LRESULT ListNotify(NMHDR* nmh);
    void TabsNotify(NMHDR* nmh);
    void DeviceCommand(unsigned short id);
    void ModeCommand(unsigned short id, const LastTo& r, const char* name);
    void TechCommand(LastTo r);
    int Ask(const char* text, UINT type);
    static PluginMsg Named(UINT32 msgId, const char* name, INT32 number);
    void AddGroup();
    bool ClickedTabText(char* text, int size);
    void EditClickedGroup();
    void DeleteClickedGroup();
    bool EditGroup(GroupRec& g);
    bool AskDuration(unsigned long& seconds);
    int Send(PluginMsg m);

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
    KStList m_desc[LWL_COLUMNS];
    std::unordered_map<DeviceKey, ListRow*, DeviceKeyHash> m_rows;
    std::vector<ListRow*> m_order;           // the rows as the control shows them
    std::vector<LastTo> m_scratch;           // records of devices that have no row yet
    std::vector<size_t> m_scratchPos;        // and where they are in the table
    // The row last met at each position of the table: a record still at its place finds its
    // row by one comparison; any other goes through the hash.
    std::vector<ListRow*> m_byPosition;
    std::vector<ListRow*> m_touched;         // rows a fill rewrote (for the row observer)
    std::vector<std::pair<UINT64, ListRow*>> m_sortKeys;
    TimeFun m_textClock;                     // the clock and zone of the cells' times
    bool m_orderStale;                       // the sort column of some row changed since the sort
    int m_focusWas;                          // position of the focused row before a new order
    bool m_tickArmed;
    bool m_filling;
    bool m_pending;
    bool m_clearPending;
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
