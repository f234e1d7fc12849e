// Start-up of the main program: the start-up password's question (its stored form is in
// startkeys.h), the password dialog, the instance slots and the message loop.
#pragma once

#include <windows.h>

#include "kdialog.h"
#include "passworddlgres.h"

class MainFram;

// The one main frame; null before WinMain makes it and again after it is gone.
extern MainFram* g_MFrame;
extern HINSTANCE g_hInstance;

// Exit code for the start-up password step: -2 = go on (no password or the right one);
// 1 = cancelled, wrong or unreadable (the caller returns it).
int RunStartPasswordGate(HINSTANCE instance);

// The password dialog (template IDD_PASSWORD).
class DlgInputPass : public KDialog {
public:
    DlgInputPass();
    ~DlgInputPass() override;
    void OnInit() override;
    void OnOk() override;
    void OnCancel() override;
    LRESULT DlgCallBack(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) override;
    using KDialog::DoModal;
    char m_Caption[256];  // replaces caption and label when not empty
    char m_Text[256];     // what was entered; cleared by the destructor
};

// Instance slots: one named kernel object per number 0 to 4, held for the life of the process.
#define INSTANCE_SLOTS 5
// Takes the first free slot: its number, or -1 when every slot is taken.
int AcquireInstanceSlot();
void ReleaseInstanceSlot();
// The name of a slot's object ("Local\Tolvaran.Instance.<n>").
void InstanceSlotName(int n, char* out, int size);

// True for the command line that ends a crashed process's replacement at once.
bool IsCrashArgument(const char* cmdLine);

// The frame's first rectangle: the middle half of the desktop.
RECT DefaultFrameRect();

// The message loop; the quit message's parameter.
int RunMessageLoop(HACCEL accel);

// WinMain's whole start-up and end; the program's exit code.
int TolvaranMain(HINSTANCE instance, const char* cmdLine, int show);
