// The content of the history window: a tree of devices, their years, months and days (and, in
// the block view, the blocks in which a day's data reached the server), built lazily. A node not
// asked for yet carries one child "загрузка данных"; opening it asks for what it holds, and the
// answer replaces that child. During a download the dialog shows the wait window with its
// progress and Cancel, and an information pane tells why a download ended without a route.
//
// What opening and double-clicking ask for goes through the virtual requests: the history
// window (the dialog's parent) by default, with the window messages below. The event history
// plug-in derives its day tree from this dialog and answers the requests itself; the tree
// helpers (GetRootItem, FindItem, InsertItem) are static for it as well.
//
// Threads: the dialog and its tree are the window thread's; answers reach it as window messages.
#pragma once

#include <winsock2.h>
#include <windows.h>
#include <commctrl.h>

#include "MsgWnd.h"
#include "kdialog.h"
#include "kwnd.h"
#include "packedtime.h"
#include "plugin.h"
#include "records.h"

#define DLGHISTORY_DIALOG 500
#define DLGHISTORY_TREE 1000
#define DLGHISTORY_WAIT 800

// Requests of the tree to the history window (wParam the device record).
enum {
    WM_HISTORY_ADDDEVICE = 21024,    // wParam the record: a root node unless it has one
    WM_HISTORY_OPENDEVICE = 21524,   // the year list
    WM_HISTORY_OPENMONTH = 21526,    // lParam HistoryMonth: the month's day block
    WM_HISTORY_READDAY = 21527,      // lParam SYSTEMTIME: the whole day downloaded
    WM_HISTORY_BREAK = 21528,        // the wait window's Cancel
    WM_HISTORY_OPENDAY = 21530,      // lParam SYSTEMTIME: the day's blocks
    WM_HISTORY_READPERIOD = 21531,   // lParam two SYSTEMTIME (start, end, local): downloaded
};

// Item data of the tree's nodes other than the device nodes (those carry their record).
enum {
    HISTNODE_PLACEHOLDER = 0,   // "загрузка данных" under a day in the block view
    HISTNODE_YEAR = 1,
    HISTNODE_MONTH = 2,         // also every "загрузка данных" under a device, year or month
    HISTNODE_DAY = 3,
    HISTNODE_BLOCK = 4,
    HISTNODE_LAST = 4,
};

struct HistoryMonth {
    WORD year;
    WORD month;
};

extern const char* const HISTORY_LOADING_TEXT;   // "загрузка данных"

// A pane that shows one text centred, word-wrapped, on white.
class InfoMsg : public KWnd {
public:
    InfoMsg() : m_text(0) {}
    void SetText(const char* text) { m_text = text; }
    const char* Text() const { return m_text; }
    void OnPaint() override;

private:
    void Draw(HDC dc);
    const char* m_text;
};

class DlgHistory : public KDialog {
public:
    DlgHistory();
    ~DlgHistory() override;

    // Creates the dialog (resource 500 of instance) as a child of parent; 1 when made.
    int Make(HINSTANCE instance, HWND parent);
    HWND Window() const { return m_hWnd; }
    HWND Tree() const;

    void AddDevice(OndrelDev* record);
    // AddDevice unless a root node has this record; the name leaves the machinery link out.
    void AddDeviceOnce(OndrelDev* record);
    void DeleteAll();
    void SetSortMode(int mode);
    int SortMode() const { return m_sort; }
    void SetViewMode(int mode) { m_view = (BYTE)(mode == 1 ? 1 : 0); }
    int ViewMode() const { return m_view; }
    void SetTimeZone(const TIME_ZONE_INFORMATION& zone);
    void ShowYears(OndrelDev* record);
    void ShowDayBlocks(OndrelDev* record, const PastviewDay& day);
    // Clears the drop highlight of every root node.
    void ClearHighlight();
    // The root node of the record, or null.
    HTREEITEM FindDevice(const OndrelDev* record);
    // Highlights the device's root node and scrolls it to the top (a machinery-linked node by its
    // number alone).
    void SelectDevice(const char* name, unsigned long number);
    // Relabels the machinery-linked nodes from the register's entries (MachineryRecord,
    // contract/records.h).
    void RelabelMachinery(const BYTE* entries, unsigned long count);
    // The register's entry for a machinery-linked record, asked with message 827; false for a
    // record without a link or when no plug-in answers.
    static bool AskMachinery(const OndrelDev& record, MachineryRecord* entry);

    void ShowWaitWindow(const char* text, float percent);
    void HideWaitWindow();
    MsgWnd* WaitWindow() { return m_wait; }
    // The information pane over the lower part of the dialog with the text (kept by the
    // caller); null hides it.
    void ShowInfo(const char* text);
    const char* InfoText() const { return m_info && m_info->m_hWnd && IsWindowVisible(m_info->m_hWnd) ? m_info->Text() : 0; }

    // The open and double-click actions on a node (the notifications call them).
    bool OpenNode(HTREEITEM item);
    void ChooseNode(HTREEITEM item);

    // The display name: "%s_%06lu", the user name when set, the machinery link text when set
    // and withMachinery.
    static void DisplayName(const OndrelDev& record, bool withMachinery, char* out, size_t size);
    // The top-level ancestor's item data (the device record), or null.
    static OndrelDev* GetRootItem(HWND tree, HTREEITEM item);
    // The first child of parent (null: the root) whose text is text, or with prefix = 1 begins
    // with it; null when none.
    static HTREEITEM FindItem(HWND tree, HTREEITEM parent, const char* text, int prefix);
    // At the end of parent's children (a year before the first greater sibling year); images
    // only when not negative.
    static HTREEITEM InsertItem(HWND tree, const char* text, int image, int selectedImage, LPARAM data,
                                HTREEITEM parent);
    static int ItemText(HWND tree, HTREEITEM item, char* out, int size);
    static int SetItemText(HWND tree, HTREEITEM item, const char* text);
    static LPARAM ItemData(HWND tree, HTREEITEM item);
    // Parses a block node's text "c <start> по <end>" into start and end; the date parts a time
    // does not carry come from day (year, month, day set). False for another text.
    static bool ParseBlockText(const char* text, const SYSTEMTIME& day, SYSTEMTIME* start, SYSTEMTIME* end);

protected:
    // The requests; 0 when the request could not be sent (the node then stays closed).
    virtual LRESULT Request(UINT message, OndrelDev* record, const void* arg);

    void OnInit() override;
    void OnSize(int type, SIZE size) override;
    LRESULT OnNotify(int id, NMHDR* header) override;
    void OnCommand(unsigned short id, unsigned short code, HWND control) override;

    // The date a day node stands for (its text, its month and year ancestors).
    bool DayOf(HTREEITEM dayItem, SYSTEMTIME* date);
    void DayText(int day, PackedTime first, PackedTime last, char* out, size_t size);
    void BlockTime(PackedTime t, int day, char* out, size_t size);
    void RemovePlaceholder(HTREEITEM parent);
    void InsertDevice(OndrelDev* record, bool withMachinery);
    HTREEITEM Placeholder(HTREEITEM parent, LPARAM data);
    void LayOut();

    InfoMsg* m_info;
    HCURSOR m_waitCursor;
    MsgWnd* m_wait;
    BYTE m_sort;
    BYTE m_view;
    TimeFun m_time;
    HINSTANCE m_instance;
};
