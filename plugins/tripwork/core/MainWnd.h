// The task plug-in's window, "Задания": one tool bar over two views. The task view lists the
// task templates the server keeps ("Добавить", "Удалить", "Назначить"); the trips view is a tab
// per analysed track with the trips the analysis found there, each matched against the
// templates ("Задания" goes back to the task view).
//
// Window messages: 1025 (wParam: TripRecord) a trip to show, 1026 the trips view closed, 1064 the
// task list changed (refill), 10036 the dock place, 10041 the tab image path. Everything here
// runs on the window's thread; the reader thread of the link posts 1064, the analysis workers
// send 1025 and wait.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <string>
#include <vector>

#include "TCTripwork.h"
#include "PlugMainWnd.h"
#include "TaskDialogs.h"
#include "TripAnalysis.h"
#include "kdialog.h"
#include "klistview.h"
#include "kwnd.h"

#define TASKS_WM_CLOSETRIPS 1026
#define TASKS_WM_CHANGED 1064
#define TASKS_WM_DOCKPLACE PLUGWND_DOCKPLACE
#define TASKS_WM_TABIMAGE PLUGWND_TABIMAGE
#define IDT_TASKS 101
#define IDT_DELETE 114
#define IDT_TRIPS 118
#define IDT_ASSIGN 123
#define IDT_ADD 1002
#define IDT_TASKLIST 1010

extern const char kNoTaskChosen[];   // "Нет выбранного задания"
extern const char kCannotDelete[];   // "Невозможно удалить задание."

// Matches a trip against the templates (in list order, the first that fits): the loading and
// the unloading time, local to zone, lie strictly inside the shift, and the places are the
// template's point A and point B by name. The matching template's name goes into the trip.
bool MatchTrip(const std::vector<TaskRecord>& tasks, TripRecord* trip, const TIME_ZONE_INFORMATION& zone);

// The list of the task templates.
class ListZadanie : public KListView {
public:
    ListZadanie();
    bool Make(HINSTANCE instance, HWND parent, RECT rect, const char* ini);

protected:
    ListZadanie(const char* const* titles, const char* section);
    KStList m_columns[5];
    const char* m_section;
};

// One track's trips.
class ListHodki : public ListZadanie {
public:
    ListHodki();
};

// The trips view: a tab per track.
class DlgMain : public KDialog {
public:
    void SetIni(const std::string& ini) { m_ini = ini; }
    ~DlgMain() override;
    void AddHod(const TripRecord& r);
    void DeleteRoute(AdvMarshrut* track);
    void ClearRoute(AdvMarshrut* track);
    void OnSize(int type, SIZE size) override;
    LRESULT OnNotify(int id, NMHDR* header) override;
    void OnDestroy() override;
    // The trip list of a track, or null.
    ListHodki* ListOf(AdvMarshrut* track);
    int Tabs() const { return (int)m_entries.size(); }

private:
    struct Entry {
        ListHodki* list;
        AdvMarshrut* track;
    };
    void Place(ListHodki* list);
    void ShowSelected(bool show);
    std::vector<Entry> m_entries;
    std::string m_ini;
};

class MainWnd : public plugkit::PlugMainWnd {
public:
    MainWnd();
    ~MainWnd() override;

    // folder: the plug-in library's folder (images, "kctrl.ini").
    void SetFolder(HMODULE module, const char* folder);

    LRESULT WndProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    int OnCreate(CREATESTRUCTA* cs) override;
    void OnCommand(unsigned short notifyCode, unsigned short id, HWND control) override;
    void OnSize(int type, SIZE size) override;
    void OnDestroy() override;

    void RefillTasks();
    void ShowTrip(TripRecord* r);
    void AddTask();
    void DeleteSelected();
    void Assign();
    // The tool bar and the view of the tasks (false) or of the trips (true).
    void ShowTripsView(bool trips);
    bool TripsShown() const { return m_tripsShown; }
    // A track handed over by the host: its list is cleared and its analysis started.
    void Analyse(AdvMarshrut* track);
    void DeleteRoute(AdvMarshrut* track);

    TCTripwork link;
    DlgMain trips;
    ListZadanie tasks;
    ThreadAnalizMar analysis;
    TIME_ZONE_INFORMATION zone;

private:
    void SetButtons(bool trips);
    void Layout();
    bool FetchDevices(std::vector<OndrelDev>* out);
    std::string m_ini;
    HMODULE m_module;
    bool m_tripsShown;
};
