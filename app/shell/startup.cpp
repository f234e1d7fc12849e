/*
 * Takes the program from WinMain's arguments to its exit code. TolvaranMain installs the crash
 * filter and the logs, makes the frame object, asks for the start-up password, claims an instance
 * slot, creates the frame's window and runs the message loop. Once the frame object exists, each
 * way out goes through one clean-up step. The password dialog hands its text to the gate in a
 * member buffer that is wiped after use. The instance slot is a process-wide handle, so it is
 * taken once and released at the end.
 */
#include "startup.h"

#include <string.h>

#include "ReserveMemory.h"
#include "crash.h"
#include "drtext.h"
#include "mainfram.h"
#include "startkeys.h"
#include "textdraw.h"

MainFram* g_MFrame = nullptr;
HINSTANCE g_hInstance = nullptr;

int RunStartPasswordGate(HINSTANCE instance)
{
    unsigned char value[256];
    DWORD size = sizeof value;
    // The buffer also sets the longest acceptable value: more than 256 bytes makes the read fail
    // and ends the start with the message below. On success size holds the value's real length,
    // which the check needs to tell the two stored forms apart.
    Reestr::ReadResult r = Reestr::ReadValue(HKEY_LOCAL_MACHINE, STARTPASS_KEY, STARTPASS_VALUE, value, &size);
    if (r == Reestr::kNotFound)
        return -2;
    if (r != Reestr::kRead) {
        // A password that cannot be read must not let the program start without it.
        MessageBoxA(nullptr, "Не удалось прочитать пароль запуска программы.", "Ошибка", MB_ICONERROR);
        return 1;
    }
    DlgInputPass dlg;
    int answer = dlg.DoModal(instance, nullptr, IDD_PASSWORD);
    if (answer != 1) {
        SecureZeroMemory(dlg.m_Text, sizeof dlg.m_Text);
        return 1;
    }
    StartPassCheck c = CheckStartPassword(value, size, dlg.m_Text);
    // This has to come before the entered text is wiped. The result is not looked at: if the user
    // may not write to HKEY_LOCAL_MACHINE, the start goes on, the plain text stays, and the next
    // correct entry tries again.
    if (c == kPassPlainMatch)
        StoreStartPassword(dlg.m_Text);  // the text itself is replaced by its one-way form
    SecureZeroMemory(dlg.m_Text, sizeof dlg.m_Text);
    SecureZeroMemory(value, sizeof value);
    if (c == kPassMismatch) {
        MessageBoxA(nullptr, "Неверный пароль", "Ошибка", MB_ICONERROR);
        return 1;
    }
    return -2;
}

// ---- DlgInputPass --------------------------------------------------------------------------------

DlgInputPass::DlgInputPass()
{
    m_Caption[0] = 0;
    m_Text[0] = 0;
}

DlgInputPass::~DlgInputPass() { SecureZeroMemory(m_Text, sizeof m_Text); }

void DlgInputPass::OnInit()
{
    // The start-up gate leaves m_Caption empty and so shows the template's own texts.
    if (m_Caption[0]) {
        SetWindowTextA(m_hWnd, m_Caption);
        SetDlgItemTextA(m_hWnd, IDC_PASSWORD_LABEL, m_Caption);
    }
    KDialog::OnInit();
    // 255 characters plus the terminator fill m_Text exactly, and the old stored form has the same
    // limit.
    SendDlgItemMessageA(m_hWnd, IDC_PASSWORD_TEXT, EM_LIMITTEXT, 255, 0);
    SetForegroundWindow(m_hWnd);
    SetFocus(GetDlgItem(m_hWnd, IDC_PASSWORD_TEXT));
}

void DlgInputPass::OnOk()
{
    // The text is copied out of the control before the base class handles OK, because the gate
    // reads m_Text only after DoModal has returned.
    GetDlgItemTextA(m_hWnd, IDC_PASSWORD_TEXT, m_Text, 256);
    m_Text[255] = 0;
    KDialog::OnOk();
}

void DlgInputPass::OnCancel() { KDialog::OnCancel(); }

LRESULT DlgInputPass::DlgCallBack(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return KDialog::DlgCallBack(hwnd, message, wParam, lParam);
}

// ---- Instance slots ------------------------------------------------------------------------------

static HANDLE s_Slot = nullptr;

void InstanceSlotName(int n, char* out, int size)
{
    char name[64];
    wsprintfA(name, "Local\\Tolvaran.Instance.%d", n);
    lstrcpynA(out, name, size);
}

// The mutex is never waited on or owned; that its name exists is what marks the slot as taken.
// Windows closes the handle when a process ends, so a crashed instance frees its slot too. A
// second call in the same process gets -1 while the first slot is held.
int AcquireInstanceSlot()
{
    if (s_Slot)
        return -1;
    for (int n = 0; n < INSTANCE_SLOTS; ++n) {
        char name[64];
        InstanceSlotName(n, name, sizeof name);
        HANDLE h = CreateMutexA(nullptr, FALSE, name);
        if (!h)
            continue;
        // GetLastError must be read directly after CreateMutexA, which also returns a valid handle
        // when the object already exists. That handle has to be closed, or this process would keep
        // the other instance's slot name alive after that instance ends.
        if (GetLastError() == ERROR_ALREADY_EXISTS) {
            CloseHandle(h);
            continue;
        }
        s_Slot = h;
        return n;
    }
    return -1;
}

void ReleaseInstanceSlot()
{
    if (s_Slot)
        CloseHandle(s_Slot);
    s_Slot = nullptr;
}

// ---- WinMain's parts ---------------------------------------------------------------------------

bool IsCrashArgument(const char* cmdLine) { return cmdLine && strcmp(cmdLine, "crash") == 0; }

RECT DefaultFrameRect()
{
    RECT d = {0, 0, 0, 0};
    GetClientRect(GetDesktopWindow(), &d);
    int w = d.right - d.left, h = d.bottom - d.top;
    // Leaves a quarter of the desktop free on each side: 1920 by 1080 gives left 480, top 270,
    // right 1440, bottom 810.
    RECT r = {w / 4, h / 4, w - w / 4, h - h / 4};
    return r;
}

int RunMessageLoop(HACCEL accel)
{
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
        // Looked up again for every message, since handling the previous one may have changed the
        // frame or its window.
        HWND frame = g_MFrame ? g_MFrame->m_hWnd : nullptr;
        if (msg.message == WM_SYSKEYUP && msg.wParam == VK_MENU && g_MFrame) {
            HWND bar = g_MFrame->GetMenuBarWnd();
            if (bar) {
                if (GetFocus() == bar) {
                    MessageBeep(0);
                    SendMessageA(bar, WM_SETFOCUS, 0, 0);
                } else {
                    SetFocus(bar);
                }
            }
        }
        // The accelerator is first translated for the window the message belongs to, and a
        // translated key is not dispatched further. For the keys A and S the branch below repeats
        // the translation for the frame when the focus is elsewhere, so the frame gets the command
        // as well.
        if (!accel || !msg.hwnd || !TranslateAcceleratorA(msg.hwnd, accel, &msg)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        } else if (msg.message == WM_KEYDOWN && (msg.wParam == 0x41 || msg.wParam == 0x53) && frame &&
                   GetFocus() != frame) {
            // Opening a map is the frame's command wherever the focus is.
            TranslateAcceleratorA(frame, accel, &msg);
        }
    }
    return (int)msg.wParam;
}

int TolvaranMain(HINSTANCE instance, const char* cmdLine, int)
{
    g_hInstance = instance;
    // Leaves before the filter, the logs or the frame exist, so there is nothing to undo.
    if (IsCrashArgument(cmdLine))
        return -1;
    LPTOP_LEVEL_EXCEPTION_FILTER old = SetUnhandledExceptionFilter(CrashFilter);

    if (TextDrawLib::Load("glyphkit.dll") && TSetFont) {
        // The map labels go through the renderer as well.
        MapTextRenderer r = {TSetFont, TTextDraw};
        BindMapTextRenderer(&r);
    }
    char dir[MAX_PATH], logs[MAX_PATH];
    ProgramDir(dir);
    // The 5 covers "logs" and the terminator. No separator is added, so dir has to end in a
    // backslash for this to name a subfolder. When the path is too long, the log folder is left
    // unset.
    if (lstrlenA(dir) + 5 < MAX_PATH) {
        wsprintfA(logs, "%slogs", dir);
        SetLogDir(logs);
    }
    ModuleLogsInit(15000000, "tolva_mem.log", 600000, "tolva_dgi.log", 100000);
    CrashLoadSettings(dir);

    g_MFrame = TrackNew<MainFram>(__FILE__, __LINE__, "WinMain", "g_MFrame", "MainFram");
    if (!g_MFrame) {
        if (g_ResMem && g_ResMem->IsLog())
            g_ResMem->WriteWarningOutOfMemory();
        SetUnhandledExceptionFilter(old);
        return -1;
    }
    // The frame goes first and the previous exception filter comes back last, so a fault during
    // the clean-up still reaches CrashFilter. Releasing the slot does nothing when the start ended
    // before one was taken.
    auto finish = [&](int code) {
        TrackDelete(g_MFrame, __FILE__, __LINE__, "WinMain", "g_MFrame");
        ModuleLogsFree();
        ReleaseInstanceSlot();
        SetUnhandledExceptionFilter(old);
        return code;
    };

    // Asked before a slot is claimed, so an instance waiting at the password question does not use
    // up one of the five.
    int gate = RunStartPasswordGate(instance);
    if (gate != -2)
        return finish(gate);

    HACCEL accel = LoadAcceleratorsA(instance, MAKEINTRESOURCEA(109));

    int number = AcquireInstanceSlot();
    // With all slots taken, a further instance ends quietly with exit code 0.
    if (number < 0)
        return finish(0);

    RECT rect = DefaultFrameRect();
    if (!g_MFrame->Create(instance, nullptr, WS_OVERLAPPEDWINDOW, rect, (unsigned)number, 109))
        return finish(1);
    SetForegroundWindow(g_MFrame->m_hWnd);
    int code = RunMessageLoop(accel);
    return finish(code);
}
