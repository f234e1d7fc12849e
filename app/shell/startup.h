// Start-up of the main program: the registry helper, the start-up password (its one-way form is
// shared with the general settings page that sets it), the password dialog, the instance slots
// and the message loop.
#pragma once

#include <windows.h>

#include "kdialog.h"
#include "passworddlgres.h"

class MainFram;

// The one main frame; null before WinMain makes it and again after it is gone.
extern MainFram* g_MFrame;
extern HINSTANCE g_hInstance;

// Registry access of the program. A null root means HKEY_CURRENT_USER.
class Reestr {
public:
    enum ReadResult { kRead = 0, kNotFound = 1, kFailed = 2 };
    virtual ~Reestr() {}
    // Opens the key for reading only. *size gives the buffer's capacity and receives the length.
    static ReadResult ReadValue(HKEY root, const char* subKey, const char* name, void* buffer, DWORD* size);
    static bool Read(HKEY root, const char* subKey, const char* name, void* buffer, DWORD* size)
    {
        return ReadValue(root, subKey, name, buffer, size) == kRead;
    }
    // Stores the bytes as a REG_NONE value, creating the key when needed.
    static bool Write(HKEY root, const char* subKey, const char* name, const void* data, DWORD size);
    static bool Delete(HKEY root, const char* subKey);
};

// Where the start-up password lives.
#define STARTPASS_KEY "SOFTWARE\\Tolvaran"
#define STARTPASS_VALUE "pass"

// The one-way form of the start-up password: "PBK2", iterations (little-endian 32 bits), a
// random 16-byte salt and the PBKDF2-HMAC-SHA256 digest of 32 bytes. 56 bytes in all.
#define STARTPASS_MAGIC "PBK2"
#define STARTPASS_SALT 16
#define STARTPASS_DIGEST 32
#define STARTPASS_HASHSIZE (4 + 4 + STARTPASS_SALT + STARTPASS_DIGEST)
#define STARTPASS_ITERATIONS 60000

// PBKDF2 with HMAC-SHA256 through the platform's crypto functions; false when they fail.
bool Pbkdf2Sha256(const void* password, DWORD passwordLen, const void* salt, DWORD saltLen,
                  DWORD iterations, unsigned char* out, DWORD outLen);
// The stored form of a password text (out: STARTPASS_HASHSIZE bytes); false when the platform
// gives no random salt or no hash.
bool MakeStartPasswordValue(const char* text, unsigned char* out);
// Writes the one-way form under HKEY_LOCAL_MACHINE; an empty text removes the password.
bool StoreStartPassword(const char* text);

enum StartPassCheck {
    kPassMatch = 0,      // the entered text is the password
    kPassMismatch = 1,   // it is not
    kPassPlainMatch = 2, // it is, and the value was still the text itself: store the hash now
};
// Checks an entered text against a stored value of `length` bytes.
StartPassCheck CheckStartPassword(const unsigned char* value, DWORD length, const char* entered);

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
