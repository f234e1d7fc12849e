// The route search bar of the main frame's rebar: an object list, start and end date-time
// pickers and one toolbar button that asks the main frame to read the chosen object's recorded
// route for the span. While the route loads, the list and the pickers give way to a progress
// bar and a status text. The span, the start, the object and the list's view mode are kept in
// the program's settings file, section "PSearch".
//
// Talking with the main frame:
// * the frame creates the bar with CreateDlg(instance, its rebar, IDD_SEARCHMAR) and adds it as a
//   band; SetDevices fills the list, SetDevices(nullptr, 0) empties it, SelectDevice picks one;
// * the bar sends XM_SEARCHMAR_REQUEST and XM_SEARCHMAR_VIEWCHANGED up the parent chain
//   (SendMessageToParents), the frame answers them;
// * the frame posts XM_SEARCHMAR_PROGRESS and WM_COMMAND CMD_SEARCHMAR_DONE back (posted, never
//   sent from another thread).
#pragma once

#include <windows.h>

#include "kcombo.h"
#include "kdatetime.h"
#include "kdialog.h"
#include "ktoolbar.h"
#include "packedtime.h"
#include "plugin.h"
#include "progbar.h"
#include "searchbarres.h"

// Commands of the bar.
#define CMD_SEARCHMAR_REQUEST 214  // the toolbar button "Запрос маршрута с сервера"
#define CMD_SEARCHMAR_DONE 800     // from the frame (notification 2): the route is complete

// Messages between the bar and the main frame.
// Sent up from the rebar: wParam = device id, lParam = SYSTEMTIME[2] {start, end} (local time);
// the frame starts reading the device's points for the span, answers non-zero when a read began.
#define XM_SEARCHMAR_REQUEST 5529
// Sent up from the object list, wParam 0, lParam 0: the view mode changed; the frame answers by
// calling SetDevices again.
#define XM_SEARCHMAR_VIEWCHANGED 5530
// Posted by the frame for a plug-in's progress report: wParam = percent done (at most 99 while
// the source data load), lParam = the report's kind BY VALUE: 16 loading source data, 61
// correction. Never a pointer: the report is gone by the time the posted message is handled.
#define XM_SEARCHMAR_PROGRESS 5024

// Kinds of XM_SEARCHMAR_PROGRESS.
#define SEARCHMAR_KIND_SOURCE 16
#define SEARCHMAR_KIND_CORRECTION 61

// Timer of the waiting display: the bar runs round while no report has come.
#define SEARCHMAR_TIMER_WAIT 1
#define SEARCHMAR_WAIT_STEP_MS 100

// View modes of the object list.
#define SEARCHMAR_VIEW_NAME 1  // "<name>_<number with six digits>"
#define SEARCHMAR_VIEW_USER 2  // the operator's name for the device, when it has one

// The end picker. While auto-change is on, a new start moves the end so that the span stays;
// its right-click menu switches auto-change (command 1 to the picker).
class DataTimeCtrl : public KTimeDateCtrl {
public:
    DataTimeCtrl();
    LRESULT WndProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnRButtonDown(int keys, POINT point) override;
    // Command 1 of the menu toggles auto-change; other ids are left alone.
    void OnCheck(unsigned short notify, unsigned short id);

    int autoChange;  // 1 after construction
};

// The object list. Its right-click menu (commands 1 and 2 to the list) picks the view mode;
// a new mode is announced with XM_SEARCHMAR_VIEWCHANGED so the owner fills the list again.
class ComboToolDlgSearchMar : public KComboBox {
public:
    ComboToolDlgSearchMar();
    LRESULT WndProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnRButtonDown(int keys, POINT point) override;
    // Selects the first item whose data is `data`; no change when there is none.
    void SelectItemData(long data);
    void OnCommandView(unsigned short notify, unsigned short id);

    int viewMode;  // SEARCHMAR_VIEW_NAME after construction
};

// The bar's one-button toolbar, drawn by the library.
class ToolBarPlugin : public KToolBar {
public:
    ToolBarPlugin();
    void OnCreate() override;
    // The folder (trailing backslash) whose sys\Plugins\imgs holds the button's picture.
    void SetProgramDir(const char* dir);
    // Makes the toolbar under parent with the request button; 1 when made.
    int CreateBar(HINSTANCE instance, HWND parent);

private:
    char m_ProgDir[MAX_PATH];
};

class ToolDlgSearchMar : public KDialog {
public:
    ToolDlgSearchMar();
    ~ToolDlgSearchMar() override;

    // Where the settings file and the pictures are: the folder laid out like the program (with
    // a trailing backslash). Call before CreateDlg; by default the folder of the module given to
    // CreateDlg, the settings file named by its string 103.
    void SetProgramDir(const char* dir);
    const char* GetIniPath() const { return m_IniPath; }

    // Registers the date controls of the common controls, then makes the modeless bar.
    int CreateDlg(HINSTANCE module, HWND parent, unsigned id) override;
    // Fills the list from count records of ONDRELDEV_SIZE bytes; a null array empties it.
    void SetDevices(const OndrelDev* records, int count);
    // Selects the item of that device id; no change when the list has none.
    void SelectDevice(int deviceId);

    // True while a request is shown (waiting or loading).
    bool IsRequestShown() const;

    // The controls, in this order after the base; public for the frame's tests.
    DateOffset m_Span;                 // end - start; {1, 0, 0, 0, 0, 0} after construction
    DataTimeCtrl m_EndTime;
    KTimeDateCtrl m_StartTime;
    ComboToolDlgSearchMar m_Devices;
    ProgBar m_Progress;
    ToolBarPlugin m_ToolBar;
    HBRUSH m_hBkBrush;                 // owned

protected:
    LRESULT DlgCallBack(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnInit() override;
    void OnCommand(unsigned short id, unsigned short code, HWND control) override;
    LRESULT OnNotify(int id, NMHDR* header) override;
    // The bar lives in the frame's rebar: Enter and Esc must not close it.
    void OnOk() override;
    void OnCancel() override;

private:
    void ReadStartAndSpan();
    void WriteDates();
    void WriteText(UINT keyId, const char* value);
    void WriteDevice();
    void Request();
    void EndRequest();
    void OnProgress(WPARAM percent, LPARAM kind);
    void OnWaitTick();
    void OnStartChanged(NMDATETIMECHANGE* change);
    bool OnEndChanged(NMDATETIMECHANGE* change);
    void ShowDateError();
    void SetBackBrush(COLORREF colour);
    void PaintBackground(HDC dc);
    bool GetPicker(HWND picker, SYSTEMTIME* out) const;
    const char* Text(UINT id, char* out, int size) const;

    char m_ProgDir[MAX_PATH];
    char m_IniPath[MAX_PATH];
    HWND m_hStatus;  // the status text of the template
    COLORREF m_crBack;
    int m_nWaitPos;  // the waiting display's position, 0 to 100
};
