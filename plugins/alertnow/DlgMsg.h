// The alarm window (dialog 102): one entry per alarmed device, one device shown at a time with
// its header, its alarms, the operator's past actions, its object card and the possible actions;
// the other alarmed devices as tabs at the bottom. Everything here runs on the window's thread:
// the intake hands it copies of the events there, and the online plug-in's header refresh and
// arming history answers, which come on its reader thread, are posted to it as copies.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <deque>
#include <string>
#include <vector>

#include "ActionDialogs.h"
#include "AlarmPanes.h"
#include "EventIntake.h"
#include "ListEvent.h"
#include "PCETab.h"
#include "kdialog.h"
#include "klistview.h"
#include "packedtime.h"
#include "records.h"

#define IDD_ALARM 102
#define ALARM_TIMER_HISTORY 10
#define ALARM_MAX_COPIES 30000
#define DMSG_CREATEINFODLG 2011
#define DMSG_DESTROYINFODLG 2012
#define DMSG_HEADER (WM_APP + 61)   // wParam = device number: its header is refreshed
#define DMSG_HISTORY (WM_APP + 62)  // wParam = a new[]'d copy of the answer, lParam = its length

// One alarmed device, 852 bytes.
#pragma pack(push, 1)
struct AlarmDevice {
    UINT32 serial;     // the item data of the device's tab
    UINT32 count;      // alarms received for the device
    INT32 devNumber;
    char teams[ALARM_TEAMS][ALARM_TEAMLEN];  // response teams out for the device; "" free
    char devName[40];
};
#pragma pack(pop)
static_assert(sizeof(AlarmDevice) == 852, "alarm device entry");

class DlgMsg : public KDialog, public AlarmWindow {
public:
    // programFolder: the main program's folder (the actions file, the pictures); pluginFolder:
    // the plug-ins' folder (the card library, the settings files).
    DlgMsg(CurEventIntake& intake, const char* programFolder, const char* pluginFolder);
    ~DlgMsg() override;

    // AlarmWindow
    bool Exists() override { return m_hWnd != 0 && IsWindow(m_hWnd); }
    void Create(HWND mainWindow) override;
    void AddAlarmEvent(const CurEventRecord& r, BYTE kind) override;
    void Show() override;
    bool SoundSilenced(int devNumber) override;
    void SoundStarted(int devNumber) override;

    // Any thread: the online plug-in's PM_ADDEVENT and PM_ADDEVENTBLOCK.
    void PostHeaderRefresh(int devNumber);
    void PostHistory(const void* block, UINT32 length);

    // 1 when a new device entry was made.
    int AddAlarm(const CurEventRecord& r, BYTE kind);
    bool HasDeviceAlarm(const char* devName, int devNumber);

    // What the operator does (the buttons' commands).
    void Execute();
    void CancelCurrent();
    void CancelAll();
    void Previous();
    void Next();
    void SelectTab(int tab);
    // The actions file read again.
    void ReloadActions() { FillActions(); }

    // For the tests: what the window shows.
    int DeviceCount() const { return (int)m_devices.size(); }
    int Current() const { return m_current; }
    const AlarmDevice* Device(int index) const;
    size_t CopyCount() const { return m_copies.size(); }
    std::string History() const { return m_history; }
    HWND CardWindow() const { return m_card; }
    PCETab& TabStrip() { return m_tabStrip; }
    bool HasLinkPicture() const { return m_linkPicture != 0; }
    ListEvent& Alarms() { return m_alarmList; }
    ListEvent& ActionLog() { return m_actionLog; }
    ListEvent& Actions() { return m_actionList; }
    const char* ActionsFile() const { return m_actionsFile.c_str(); }
    // The control with id `id`, wherever it sits (the window itself or one of its panes).
    HWND Item(int id) const;
    // Splitter 1090 + i.
    SplDlgMsg& Splitter(int i) { return m_split[i]; }
    // The splitters' shares kept in the settings.
    void SaveShares();

protected:
    LRESULT DlgCallBack(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnOk() override {}
    void OnCancel() override { CancelCurrent(); }
    void OnDestroy() override;
    void OnDrawItem(unsigned short id, unsigned short high, DRAWITEMSTRUCT* item) override;
    void OnInit() override;
    LRESULT OnNotify(int id, NMHDR* header) override;
    void OnSize(int type, SIZE size) override;
    void OnCommand(unsigned short id, unsigned short code, HWND control) override;

private:
    int IndexOf(int devNumber) const;
    AlarmDevice* CurrentDevice();
    const CurEventRecord* NewestCopy(int devNumber) const;
    void SelectDevice(const CurEventRecord& r, BYTE kind);
    void ShowCaption(const char* user);
    void RebuildTabs();
    void ShowHeader(const AlarmDevice& d);
    bool OnlineState(const char* devName, int devNumber, LastTo* out);
    void RequestHistory();
    void ShowHistory(const BYTE* block, UINT32 length);
    void PutEventRow(const CurEventRecord& r, BYTE kind, bool refresh);
    void RefreshAlarmRows();
    static int CALLBACK CompareRows(LPARAM a, LPARAM b, LPARAM context);
    void ShowCurrent();
    void ClearShown();
    void StopSound();
    void MakePanes();
    void MakeCard();
    void FillActions();
    void LayOut(int w, int h);
    void SavePlacement();
    void RemoveDevice(int index);
    std::string SelectedAction();
    void Arm(AlarmDevice& d);
    void OtherAction(AlarmDevice& d, const std::string& action);
    bool SendLogged(const char* command, const char* devName, int devNumber, bool alsoShow);
    void Refused();

    CurEventIntake& m_intake;
    std::string m_programFolder, m_pluginFolder, m_paramIni, m_curEventIni, m_actionsFile;
    // Copies of the alarm events, newest first, with the kind each came with.
    struct Copy {
        CurEventRecord r;
        BYTE kind;
    };
    std::deque<Copy> m_copies;
    std::vector<AlarmDevice> m_devices;
    std::vector<UINT32> m_tabOrder;  // serials, the most recently alarmed first
    UINT32 m_serial;
    int m_current;  // device number shown, -1 none
    char m_currentUser[128];
    std::string m_history;
    bool m_sounding;
    ListEvent m_alarmList, m_actionLog, m_actionList;
    PCETab m_tabStrip;
    // 1090 rows: alarms, 1091, the action log; 1091 side by side: the card, 1092; 1092 rows:
    // the possible actions, the button "Выполнить".
    SplDlgMsg m_split[3];
    AlarmTile m_tiles[4];         // "Тревоги", "Журнал действий", "Карточка объекта", "Возможные действия"
    SplitTileWnd m_labels[2];     // 1024 "Состояние", 1025 "Постановка/Снятие"
    std::vector<HWND> m_inPanes;  // the window's own controls moved into the panes, the splitters
    HWND m_tabs, m_card;
    HMODULE m_cardLib;
    HFONT m_listFont, m_tabFont;
    HDC m_iconDc;
    HBITMAP m_iconBitmap, m_iconOld;
    HBITMAP m_linkPicture;  // "gprsno.png", the mark of a lost link (control 1031)
    SIZE m_linkPictureSize;
    HWND m_parent;
    TimeFun m_tf;
};
