// The online plug-in's module window: the host places it in its frame. It takes the online
// client's notices (10125 to 10130), shows the wait window during the address pass, carries out
// the selection of a device, and arms the host's lost-connection timer for the reader and the
// session's reconnect threads (which never touch the main window's timers themselves).
#pragma once

#include <winsock2.h>
#include <windows.h>

#include "MsgWnd.h"
#include "TCPClient.h"
#include "WndListOnline.h"
#include "kwnd.h"

// Private messages of the module window (posted by other threads).
enum {
    LW_SELECTDEVICE = 2134,       // lParam / wParam: LastTo* of the device (on the window's thread)
    LW_ARMLOSTTIMER = WM_APP + 0x41,   // arm timer 233 of the main window (30 s)
    LW_KILLLOSTTIMER = WM_APP + 0x42,  // kill it
    LW_SHOWREFUSED = WM_APP + 0x43,    // the login was refused: the message box
};

#define LW_LOSTTIMER 233
#define LW_LOSTTIMER_MS 30000

class MainWnd : public KWnd {
public:
    MainWnd();
    ~MainWnd() override;

    void SetClient(TCPClient* client) { m_client = client; }
    void SetMainWindow(HWND main) { m_main = main; }
    void SetTimeZone(const TIME_ZONE_INFORMATION& tz) { m_tz = tz; }
    BYTE DoubleClickAction() const { return m_options[1]; }
    void SetDoubleClickAction(BYTE action) { m_options[1] = action; }
    void SetPosition(BYTE pos) { m_options[0] = pos; }
    MsgWnd* WaitWindow() { return m_wait.m_hWnd ? &m_wait : 0; }
    unsigned long Fills() const { return m_fills; }
    unsigned long Empties() const { return m_empties; }

    // Refresh of the state colours (the list keeps its colours from the flag library).
    void RefreshColours();
    void FillList(int empty);
    void EmptyList();
    // 1: the pass is cancelled (no wait window and a progress other than 0).
    LRESULT AddressProgress(int percent, const char* text);
    void SelectDevice(const char* name, int number);

    LRESULT WndProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    int OnCreate(CREATESTRUCTA* cs) override;
    void OnCommand(unsigned short notifyCode, unsigned short id, HWND control) override;
    void OnSize(int type, SIZE size) override;
    void OnTimer(UINT_PTR id, void* procedure) override;
    void OnPaint() override;

    COLORREF m_colours[14];
    // The list of current objects that fills the window.
    WndListOnline& List() { return m_list; }
    void SetRightCheck(WndListOnline::RightFn fn) { m_list.SetRightCheck(fn); }

private:
    void CloseWait();
    // WndProc's handlers by message group.
    LRESULT FrameMessage(UINT message, WPARAM wParam);
    LRESULT OnlineMessage(UINT message, WPARAM wParam, LPARAM lParam);
    void LinkMessage(UINT message);

    BYTE m_options[2];
    MsgWnd m_wait;
    TCPClient* m_client;
    HWND m_main;
    TIME_ZONE_INFORMATION m_tz;
    int m_frameKind;
    HWND m_frame;
    unsigned long m_fills;
    unsigned long m_empties;
    unsigned long m_shown;
    WndListOnline m_list;
};
