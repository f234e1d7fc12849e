// The history plug-in's window "История маршрутов", which the host docks into a panel: it holds
// the device tree (DlgHistory), turns the tree's requests into the history client's requests,
// takes the client's answers (window messages from its reader thread, handled here on the window
// thread) and runs the small progress thread that shows "Загрузка\n\r<n>%" in the tree's wait
// window during a download.
//
// The progress thread never waits for the window: it posts its percentages, and the window drops
// the ones that come after the wait ended. A request that could not be sent, a download broken
// off by the operator and a link that closed while a block was arriving each end the wait with a
// text in the tree's information pane; nothing of such a download reaches the host.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include "DlgHistory.h"
#include "DlgOptiHistory.h"
#include "KThread.h"
#include "TCPastview.h"
#include "kwnd.h"

enum {
    WM_HISTORY_PROGRESS = 1025,     // wParam text (0: formatted here from lParam), lParam percent
    WM_HISTORY_INFOTEXT = 21540,    // answers the information pane's text while it shows, else 0
    WM_HISTORY_WAITWINDOW = 21541,  // answers the wait window while it shows, else 0
    // New server parameters (wParam the options, PackOptions): the tree is emptied, unless a
    // device list of the new link came first (its sent message overtakes this posted one),
    // which then stays.
    WM_HISTORY_RESET = 21542,
};

extern const char* const HISTORY_NOTSENT_TEXT;
extern const char* const HISTORY_CANCELLED_TEXT;
extern const char* const HISTORY_CUT_TEXT;

class HistoryMainWnd : public KWnd, public KSThread {
public:
    HistoryMainWnd();
    ~HistoryMainWnd() override;
    HistoryMainWnd(const HistoryMainWnd&) = delete;
    HistoryMainWnd& operator=(const HistoryMainWnd&) = delete;

    // The window as a child of main (200 by 200, hidden), its tree inside; 1 when made.
    int Make(HINSTANCE instance, HWND main);
    void SetClient(TCPastview* client) { m_client = client; }
    void SetTimeZone(const TIME_ZONE_INFORMATION& zone);
    void SetPosition(int position) { m_position = (BYTE)position; }
    void SetSortMode(int mode);
    void SetViewMode(int mode) { m_dialog.SetViewMode(mode); }
    DlgHistory& Dialog() { return m_dialog; }
    // The position, sort mode and view mode in one word for WM_HISTORY_RESET.
    static WPARAM PackOptions(const HistoryOptions& o)
    {
        return (WPARAM)o.position | ((WPARAM)o.sort << 8) | ((WPARAM)o.view << 16);
    }

    // Fills the tree from the table: a machinery-linked record only when no earlier one has its
    // number; then sorted.
    void FillTree(OndDevices* table);
    void EmptyTree();
    // Highlights the device's root node and scrolls it to the top (messages 706, 711).
    void SelectDevice(const char* name, unsigned long number);
    // Relabels the machinery-linked nodes from the register's entries (428 bytes each).
    void RelabelMachinery(const BYTE* entries, unsigned long count);
    // The wait is shown (a request went out and no answer ended it yet).
    bool Waiting() const { return m_waiting; }

    unsigned long Thread(long kind) override;
    LRESULT WndProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    int OnCreate(CREATESTRUCTA* cs) override;
    void OnSize(int type, SIZE size) override;
    void OnDestroy() override;

private:
    void StartWait();
    void StopWait();
    // After a request: the send's result, and the wait ended with a text when it failed.
    LRESULT Sent(int result);
    LRESULT OnRequest(UINT message, OndrelDev* record, LPARAM arg);
    LRESULT OnAnswer(UINT message, WPARAM wParam, LPARAM lParam);
    void Reset(WPARAM packed);
    void TabImage(char* out);
    void Progress(const char* text, int percent);

    TIME_ZONE_INFORMATION m_zone;
    DlgHistory m_dialog;
    TCPastview* volatile m_client;
    KThread m_progress;
    BYTE m_position;
    BYTE m_sort;
    HINSTANCE m_instance;
    bool m_waiting;
    HANDLE m_stop;          // set to end the progress thread's wait at once
};
