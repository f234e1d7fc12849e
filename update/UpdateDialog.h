// The update program's one dialog "Автоматическое обновление" (template 101): it counts down
// 30 seconds on its OK button, then (or on OK) asks the main program to close, waits for its
// process to end, installs the release and shows the result; a second countdown on the same
// button restarts the main program.
#pragma once

#include <windows.h>

#include "kdialog.h"

#define IDD_UPDATE 101
#define IDC_UPDATE_ICON 1001
#define IDC_UPDATE_TEXT 1002
#define IDC_UPDATE_RESTART 1003
#define UPDATE_TITLE "Автоматическое обновление"

class UpdateDialog : public KDialog {
public:
    UpdateDialog(HINSTANCE module, HWND main, DWORD waitLimit);
    // The program folder: the update program's own folder.
    const char* Folder() const { return m_folder; }
    int Countdown() const { return m_countdown; }

protected:
    void OnInit() override;
    void OnOk() override;
    void OnCommand(unsigned short id, unsigned short code, HWND control) override;
    LRESULT PreDlgCallBack(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void OnTimer(UINT_PTR timer);
    void RunUpdate();
    void WaitForMainProgram();
    void Restart();
    void ShowCountdown();

    HINSTANCE m_module;
    HWND m_main;
    int m_countdown;
    DWORD m_waitLimit;
    bool m_updating;
    char m_folder[MAX_PATH];
};
