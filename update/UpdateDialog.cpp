/*
 * Runs an update from a dialog driven by two timers: one counts down to the update, the other to
 * the restart. m_updating marks which half the dialog is in and decides what the button does and
 * which id it is looked up by. RunUpdate asks the main program to close and waits for it before
 * InstallRelease moves files, then starts the second countdown; Restart launches the program and
 * ends the dialog.
 */
#include "UpdateDialog.h"

#include <shellapi.h>
#include <stdio.h>
#include <string.h>

#include "UpdateSteps.h"
#include "updatecheck.h"

namespace {

const UINT_PTR kStartTimer = 1;
const UINT_PTR kRestartTimer = 2;

}  // namespace

UpdateDialog::UpdateDialog(HINSTANCE module, HWND main, DWORD waitLimit)
    : m_module(module), m_main(main), m_countdown(30), m_waitLimit(waitLimit), m_updating(false)
{
    char path[MAX_PATH] = "";
    GetModuleFileNameA(module, path, sizeof path);
    char* slash = strrchr(path, '\\');
    if (slash)
        *slash = 0;
    strcpy(m_folder, path);
}

void UpdateDialog::OnInit()
{
    SendDlgItemMessageA(m_hWnd, IDC_UPDATE_ICON, STM_SETICON, (WPARAM)LoadIconA(0, (LPCSTR)IDI_INFORMATION), 0);
    SetTimer(m_hWnd, kStartTimer, 1000, 0);
}

void UpdateDialog::ShowCountdown()
{
    char text[32];
    snprintf(text, sizeof text, "через %d сек.", m_countdown);
    HWND button = GetDlgItem(m_hWnd, m_updating ? IDC_UPDATE_RESTART : IDOK);
    SetWindowTextA(button, text);
    --m_countdown;
}

LRESULT UpdateDialog::PreDlgCallBack(HWND, UINT message, WPARAM wParam, LPARAM)
{
    if (message != WM_TIMER)
        return 0;
    OnTimer(wParam);
    return 1;
}

void UpdateDialog::OnTimer(UINT_PTR timer)
{
    if (timer == kStartTimer && !m_updating) {
        // Thirty ticks show 30 down to 1, and the next tick, finding 0, starts the update.
        if (m_countdown <= 0) {
            RunUpdate();
            return;
        }
        ShowCountdown();
    } else if (timer == kRestartTimer) {
        if (m_countdown <= 0) {
            Restart();
            return;
        }
        ShowCountdown();
    }
}

// "OK" starts the update; once the result is shown, Enter restarts as the restart button does.
void UpdateDialog::OnOk()
{
    if (!m_updating)
        RunUpdate();
    else
        Restart();
}

void UpdateDialog::OnCommand(unsigned short id, unsigned short code, HWND control)
{
    if (id == IDC_UPDATE_RESTART && m_updating) {
        Restart();
        return;
    }
    KDialog::OnCommand(id, code, control);
}

void UpdateDialog::WaitForMainProgram()
{
    DWORD pid = 0;
    // The process is looked up and opened before WM_CLOSE goes out, because afterwards the window
    // may no longer exist to lead to it. This process itself is left out: it would be waiting for
    // its own end.
    if (m_main && IsWindow(m_main))
        GetWindowThreadProcessId(m_main, &pid);
    HANDLE process = pid && pid != GetCurrentProcessId() ? OpenProcess(SYNCHRONIZE, FALSE, pid) : 0;
    LRESULT answer = m_main ? SendMessageA(m_main, WM_CLOSE, 0, 0) : 0;
    // The answer to WM_CLOSE says nothing about whether the program went: its process does.
    bool gone = true;
    if (process) {
        gone = WaitForSingleObject(process, m_waitLimit) == WAIT_OBJECT_0;
        CloseHandle(process);
    }
    // Only a notice: the update goes on once the box is closed.
    if (answer != 0 || !gone)
        MessageBoxA(m_hWnd, "Закройте Tolvaran", "", MB_OK);
}

void UpdateDialog::RunUpdate()
{
    KillTimer(m_hWnd, kStartTimer);
    if (m_updating)
        return;
    // Set before anything that pumps messages, so a start timer tick still queued cannot begin a
    // second update.
    m_updating = true;
    WaitForMainProgram();
    SetWindowLongPtrA(GetDlgItem(m_hWnd, IDOK), GWLP_ID, IDC_UPDATE_RESTART);
    HWND self = m_hWnd;
    // Agrees each time, so MoveAside's limit ends the tries: at most three boxes for a file, each
    // giving the user time to free it. Error 32 shows as 20 and 32.
    MoveRetry retry = [self](DWORD error, const std::string& from, const std::string& to, int) {
        char text[1200];
        snprintf(text, sizeof text, "%lX\n%lu\n%s\n%s", error, error, from.c_str(), to.c_str());
        MessageBoxA(self, text, "while (!MoveFile(oldfile,lastfile))", MB_OK);
        return true;
    };
    InUse inUse = [self](const std::string& path) { MessageBoxA(self, path.c_str(), "No close", MB_OK); };
    InstallResult r = InstallRelease(m_folder, retry, inUse);
    SetDlgItemTextA(m_hWnd, IDC_UPDATE_TEXT,
                    r.ok ? "Обновление завершено.\nЗагрузить программу?" : "Ошибка обновления.\nЗагрузить программу?");
    m_countdown = 30;
    SetTimer(m_hWnd, kRestartTimer, 1000, 0);
}

void UpdateDialog::Restart()
{
    KillTimer(m_hWnd, kRestartTimer);
    char program[MAX_PATH + 16];
    snprintf(program, sizeof program, "%s\\Tolvaran.exe", m_folder);
    char parameters[32];
    // A handle of 500 is passed as hw 500, the form ReadMainWindow parses.
    snprintf(parameters, sizeof parameters, "hw %d ", (int)(INT_PTR)m_main);
    StartUpdateProgram(program, parameters, m_main && IsWindow(m_main) ? m_main : 0, m_folder);
    EndDialog(m_hWnd, IDOK);
}
