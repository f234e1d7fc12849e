// The event history window "История событий": the tree of devices, years, months and days (the
// history plug-in's tree dialog as a variant: its requests go to this window and start the wait
// timers), the wait window while the server answers, and the day view, a modal dialog with the
// day's events as plain texts or as a table drawn with the event attributes.
//
// Threads: everything here is the window thread's. The client's reader sends the tree's changes
// (2063, 21025, 21026, 21528) and posts a day's events (WM_EVENTLOG_DAY with a copy the window
// frees), on which the window runs the day view.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <string>
#include <vector>

#include "DlgHistory.h"
#include "EventDay.h"
#include "TCPEvents.h"
#include "kdialog.h"
#include "klistview.h"
#include "kwnd.h"

// Requests and answers of the window besides the client's.
enum {
    WM_EVENTLOG_GETFORMAT = 21534,
    WM_EVENTLOG_SETFORMAT = 21535,    // wParam the new flag (written to the settings)
    WM_EVENTLOG_WAITWINDOW = 21547,   // answers the wait window, else 0
};

#define EVENTLOG_TIMER_TICK 750
#define EVENTLOG_TIMER_WAIT 751
#define EVENTLOG_CMD_FORMAT 103
#define EVENTLOG_DAYVIEW_DIALOG 103
#define EVENTLOG_DAYVIEW_LIST 1003
#define EVENTLOG_DAYVIEW_TABLE 1004

extern const char* const EVENTLOG_TITLE;          // "История событий"
extern const char* const EVENTLOG_WAIT_TEXT;      // "Ожидание"
extern const char* const EVENTLOG_NOID_TEXT;      // the note on a node without a server id

// The history tree as the event history uses it.
class EventTree : public DlgHistory {
public:
    EventTree() : m_progress(0) {}
    // Ends the wait: the timers stop, the wait window goes, the tree is enabled.
    void StopWait();
    float Progress() const { return m_progress; }

protected:
    LRESULT Request(UINT message, OndrelDev* record, const void* arg) override;
    LRESULT PreDlgCallBack(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) override;
    LRESULT OnNotify(int id, NMHDR* header) override;
    void OnCommand(unsigned short id, unsigned short code, HWND control) override;

private:
    void OnTimerTick(UINT_PTR id);
    void FormatMenu();
    float m_progress;
};

// The table of the record layout.
class HWndListEvents : public KListView {
public:
    HWndListEvents();
    void Fill(const std::vector<EventDayRow>& rows);
    void DrawRow(DRAWITEMSTRUCT* dis);
    const EventDayRow* Row(int key) const;
    void SetAttrFile(const char* file) { m_attrFile = file ? file : ""; }
    KStList m_columns[6];

private:
    std::vector<EventDayRow> m_rows;
    std::string m_attrFile;
};

class DlgViewEventDay : public KDialog {
public:
    // data is copied; listIni: the settings file the table's columns are kept in.
    DlgViewEventDay(const EventDayData& data, const TIME_ZONE_INFORMATION& zone, const char* listIni,
                    const char* attrFile);
    HWndListEvents& Table() { return m_table; }
    const std::vector<std::string>& Texts() const { return m_texts; }

protected:
    void OnInit() override;
    void OnSize(int type, SIZE size) override;
    void OnDrawItem(unsigned short id, unsigned short high, DRAWITEMSTRUCT* item) override;

private:
    void LayOut();
    std::string m_data;
    int m_layout;
    TIME_ZONE_INFORMATION m_zone;
    std::vector<std::string> m_texts;
    HWndListEvents m_table;
    std::string m_ini;
};

class HEventMainWnd : public KWnd {
public:
    HEventMainWnd();
    ~HEventMainWnd() override;
    HEventMainWnd(const HEventMainWnd&) = delete;
    HEventMainWnd& operator=(const HEventMainWnd&) = delete;

    void SetClient(TCPEvents* client) { m_client = client; }
    // settings: the plug-in's settings file; attrFile: the event attributes (null: the program's).
    void SetFiles(const char* settings, const char* attrFile);
    void SetTimeZone(const TIME_ZONE_INFORMATION& zone);
    // The window (a child of main, 200 by 200, hidden) with its tree; 1 when made.
    int Make(HINSTANCE instance, HWND main);
    EventTree& Tree() { return m_dialog; }

    void FillTree(OndDevices* table);
    void EmptyTree();
    void SelectDevice(const char* name, unsigned long number) { m_dialog.SelectDevice(name, number); }
    void RelabelMachinery(const BYTE* entries, unsigned long count) { m_dialog.RelabelMachinery(entries, count); }
    // The format flag of the settings file (1 when it has none).
    static unsigned long ReadFormat(const char* settings);

    LRESULT WndProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    int OnCreate(CREATESTRUCTA* cs) override;
    void OnSize(int type, SIZE size) override;

private:
    LRESULT OnRequest(UINT message, OndrelDev* record, LPARAM arg);
    void ShowDay(EventDayData* data);
    void SetFormat(unsigned long format);

    EventTree m_dialog;
    TCPEvents* volatile m_client;
    TIME_ZONE_INFORMATION m_zone;
    HINSTANCE m_instance;
    char m_settings[MAX_PATH];
    char m_attrFile[MAX_PATH];
};
