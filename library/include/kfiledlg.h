// KOpenSaveFile: the system's open and save dialogs (Explorer style) with a hook of their own.
// Per caller-chosen INI file and section it remembers the file type, the folder, the extension
// and the dialog's rectangle, and restores them next time. While the dialog is open every child
// window is wrapped by KOSFKListFiles, which keeps the shell's popup menus from being
// initialised by their owners.
//
// INI keys: "typefile" filter index, "initdir" folder of the last file, "defext" its extension,
// "winpos" the dialog's screen rectangle as a profile struct.
#pragma once

#include <windows.h>
#include <commdlg.h>

#include "KMultiStruct.h"
#include "kwndctrl.h"

class ZORB_API KOSFKListFiles : public KWndCtrl {
public:
    LRESULT WndProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnCommand(unsigned short code, unsigned short id, HWND control);
};

// The file dialog's view command, sent once the dialog is up.
#define KOSF_VIEWCMD 40964

class ZORB_API KOpenSaveFile : public KWndCtrl {
public:
    KOpenSaveFile();
    ~KOpenSaveFile() override;

    // The open dialog: GetOpenFileName's result; 0 at once for a null ofn or buffer.
    int OpenLoadFileName(OPENFILENAMEA* ofn, char* file, unsigned long size, char* filter,
                         char* iniFile, char* section);
    // The save dialog, same rules.
    int OpenSaveFileName(OPENFILENAMEA* ofn, char* file, unsigned long size, char* filter,
                         char* iniFile, char* section);
    char* GetCurDir() { return m_szDir; }

    virtual LRESULT KOSFCallBack(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT WndProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnCreate() override;
    void OnDestroy() override;
    void OnSize(int type, SIZE size) override;

    // Wrappers of the dialog's windows made for the running dialog.
    unsigned long WrapperCount() { return m_Wrappers.GetCount(); }

    char m_szIni[260];
    char m_szSection[64];
    KMultiStruct m_Wrappers;  // KOSFKListFiles*
    char m_szDir[260];
    char m_szExt[64];
    char m_szTitle[MAX_PATH];  // file-title buffer of the running dialog

protected:
    void LoadParam(OPENFILENAMEA* ofn);
    void SaveParam(OPENFILENAMEA* ofn);
    int KOSFEnumWindowsProc(HWND hwnd);
    void OnCommand(unsigned short code, unsigned short id, HWND control);
    static UINT_PTR CALLBACK _kosfcallback(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    static BOOL CALLBACK _KOSFEnumWindowsProc(HWND hwnd, LPARAM object);

private:
    int Run(OPENFILENAMEA* ofn, char* file, unsigned long size, char* filter, char* iniFile,
            char* section, bool save);
    bool HasPlace() const { return m_szIni[0] && m_szSection[0]; }
    void ReleaseWrappers();
};

// The text "defext" keeps for a chosen path: what follows the last dot of its file name part
// (out is empty when the file name has no extension).
ZORB_API void KOSFExtensionOf(const char* path, char* out, unsigned size);
