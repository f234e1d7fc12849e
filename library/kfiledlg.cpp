// The open and save file dialogs that remember their folder, type, extension and place.
#include "kfiledlg.h"

#include "ReserveMemory.h"
#include "ZorbHelpers.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

// Hook dialogs open at the moment, each with its object.
struct HookPair {
    HWND hwnd;
    KOpenSaveFile* object;
};
// Heap array that AddHook grows by one entry at a time. RemoveHook frees it with the last entry,
// so it is null whenever the count is zero.
HookPair* s_hooks = nullptr;
int s_hookCount = 0;

void AddHook(HWND hwnd, KOpenSaveFile* object)
{
    // The result goes into a second pointer, so a failed realloc keeps the old entries. The new
    // dialog then has no entry, and _kosfcallback answers 0 to its messages.
    HookPair* grown = (HookPair*)realloc(s_hooks, sizeof(HookPair) * (s_hookCount + 1));
    if (!grown)
        return;
    s_hooks = grown;
    s_hooks[s_hookCount].hwnd = hwnd;
    s_hooks[s_hookCount].object = object;
    s_hookCount++;
}

void RemoveHook(HWND hwnd)
{
    for (int i = 0; i < s_hookCount; i++)
        if (s_hooks[i].hwnd == hwnd) {
            // The last entry fills the gap, so the order of entries is not kept.
            s_hooks[i] = s_hooks[s_hookCount - 1];
            s_hookCount--;
            break;
        }
    if (!s_hookCount) {
        free(s_hooks);
        s_hooks = nullptr;
    }
}

// The menu last reported by WM_MENUSELECT to a wrapped window of a file dialog.
HMENU s_lastm = nullptr;

}  // namespace

// Writes the text after the last dot of the file name, or an empty string. The search starts
// behind the last separator, so "C:\a.b\notes" gives "" and "C:\a.b\notes.tar.gz" gives "gz". With
// size 0 nothing is written, not even the terminator.
void KOSFExtensionOf(const char* path, char* out, unsigned size)
{
    if (!size)
        return;
    out[0] = 0;
    if (!path)
        return;
    const char* name = path;
    for (const char* p = path; *p; p++)
        if (*p == '\\' || *p == '/' || *p == ':')
            name = p + 1;
    const char* dot = strrchr(name, '.');
    // A leading dot names a file, not an extension.
    if (!dot || dot == name)
        return;
    CopyText(out, size, dot + 1);
}

// ---- the wrapper of the dialog's windows ------------------------------------------------

LRESULT KOSFKListFiles::WndProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITMENUPOPUP:
    case WM_ENTERMENULOOP:
    case WM_EXITMENULOOP:
        return 1;
    case WM_MENUSELECT:
        // A high word of 0xFFFF reports that the menu has closed, so the menu named by the
        // previous message is destroyed. The handle is then replaced by lParam, which is null on
        // closing, so it is not destroyed twice.
        if (HIWORD(wParam) == 0xFFFF && s_lastm && IsMenu(s_lastm))
            DestroyMenu(s_lastm);
        s_lastm = (HMENU)lParam;
        return 0;
    }
    return KWndCtrl::WndProc(message, wParam, lParam);
}

void KOSFKListFiles::OnCommand(unsigned short, unsigned short, HWND) {}

// ---- the dialog object --------------------------------------------------------------------

KOpenSaveFile::KOpenSaveFile()
{
    m_szIni[0] = m_szSection[0] = m_szDir[0] = m_szExt[0] = m_szTitle[0] = 0;
    m_Wrappers.Init(sizeof(KOSFKListFiles*), 5, 1);
}

// The wrappers go before the list, because the list holds just pointers to them and Free would
// lose them.
KOpenSaveFile::~KOpenSaveFile()
{
    ReleaseWrappers();
    m_Wrappers.Free();
}

int KOpenSaveFile::OpenLoadFileName(OPENFILENAMEA* ofn, char* file, unsigned long size,
                                    char* filter, char* iniFile, char* section)
{
    return Run(ofn, file, size, filter, iniFile, section, false);
}

int KOpenSaveFile::OpenSaveFileName(OPENFILENAMEA* ofn, char* file, unsigned long size,
                                    char* filter, char* iniFile, char* section)
{
    return Run(ofn, file, size, filter, iniFile, section, true);
}

// Runs one dialog from start to end and returns its result: 0 for a null argument, a cancel or a
// failure. It takes over the hook and lCustData of ofn, but keeps the caller's other flags. When a
// profile place is set, ofn is left pointing into this object's buffers, so it must not be used
// after the object is gone.
int KOpenSaveFile::Run(OPENFILENAMEA* ofn, char* file, unsigned long size, char* filter,
                       char* iniFile, char* section, bool save)
{
    if (!ofn || !file)
        return 0;
    CopyText(m_szIni, sizeof m_szIni, iniFile);
    CopyText(m_szSection, sizeof m_szSection, section);
    ofn->lStructSize = sizeof(OPENFILENAMEA);
    ofn->lpstrFile = file;
    ofn->nMaxFile = size;
    ofn->lpstrFilter = filter;
    ofn->Flags |= OFN_ENABLEHOOK;
    ofn->lpfnHook = (LPOFNHOOKPROC)_kosfcallback;
    ofn->lCustData = (LPARAM)this;
    LoadParam(ofn);
    int r = save ? GetSaveFileNameA(ofn) : GetOpenFileNameA(ofn);
    if (r)
        SaveParam(ofn);
    // The dialog window is gone; the object may serve the next one.
    Detach();
    // An empty list is also what makes WndProc wrap the windows of the next dialog.
    ReleaseWrappers();
    return r;
}

// The stored folder and extension replace the caller's even when the profile has none, since the
// pointers are set either way. The filter index changes just when a value is stored.
void KOpenSaveFile::LoadParam(OPENFILENAMEA* ofn)
{
    if (!HasPlace())
        return;
    char value[32];
    if (GetPrivateProfileStringA(m_szSection, "typefile", "", value, sizeof value, m_szIni) > 0 &&
        value[0])
        ofn->nFilterIndex = strtoul(value, nullptr, 10);
    GetPrivateProfileStringA(m_szSection, "initdir", "", m_szDir, sizeof m_szDir, m_szIni);
    ofn->lpstrInitialDir = m_szDir;
    GetPrivateProfileStringA(m_szSection, "defext", "", m_szExt, sizeof m_szExt, m_szIni);
    ofn->lpstrDefExt = m_szExt;
    // The file title gets a buffer of its own, of its own size, unless the caller gave one.
    if (!ofn->lpstrFileTitle) {
        m_szTitle[0] = 0;
        ofn->lpstrFileTitle = m_szTitle;
        ofn->nMaxFileTitle = sizeof m_szTitle;
    }
}

// Called after an accepted dialog. "C:\docs\work\a.txt" stores "C:\docs\work" as initdir and "txt"
// as defext; a name without an extension keeps the defext stored before.
void KOpenSaveFile::SaveParam(OPENFILENAMEA* ofn)
{
    if (!HasPlace() || !ofn->lpstrFile)
        return;
    char value[32];
    snprintf(value, sizeof value, "%lu", (unsigned long)ofn->nFilterIndex);
    WritePrivateProfileStringA(m_szSection, "typefile", value, m_szIni);
    char dir[MAX_PATH + 1];
    CopyText(dir, sizeof dir, ofn->lpstrFile);
    char* slash = strrchr(dir, '\\');
    if (slash)
        *slash = 0;
    else
        dir[0] = 0;
    CopyText(m_szDir, sizeof m_szDir, dir);
    WritePrivateProfileStringA(m_szSection, "initdir", m_szDir, m_szIni);
    char ext[64];
    KOSFExtensionOf(ofn->lpstrFile, ext, sizeof ext);
    if (ext[0])
        WritePrivateProfileStringA(m_szSection, "defext", ext, m_szIni);
}

UINT_PTR CALLBACK KOpenSaveFile::_kosfcallback(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // WM_INITDIALOG is the message that carries the OPENFILENAMEA, and with it the object. Later
    // messages bring just the window handle, so the pair is recorded here for the lookup below.
    if (message == WM_INITDIALOG && lParam) {
        KOpenSaveFile* object = (KOpenSaveFile*)((OPENFILENAMEA*)lParam)->lCustData;
        if (object)
            AddHook(hwnd, object);
    }
    LRESULT r = 0;
    for (int i = 0; i < s_hookCount; i++)
        if (s_hooks[i].hwnd == hwnd) {
            r = s_hooks[i].object->KOSFCallBack(hwnd, message, wParam, lParam);
            break;
        }
    // The entry goes after the dispatch, so the object still receives WM_DESTROY.
    if (message == WM_DESTROY)
        RemoveHook(hwnd);
    return (UINT_PTR)r;
}

LRESULT KOpenSaveFile::KOSFCallBack(HWND hwnd, UINT message, WPARAM, LPARAM)
{
    if (message == WM_INITDIALOG) {
        // The hook gets a child window of the file dialog; the dialog itself is the parent, and
        // that is what this object attaches to.
        HWND dialog = GetParent(hwnd);
        if (dialog)
            Attach(dialog);
    }
    return 0;
}

void KOpenSaveFile::OnCreate()
{
    if (m_hWnd)
        PostMessageA(m_hWnd, WM_COMMAND, KOSF_VIEWCMD, 0);
}

void KOpenSaveFile::OnSize(int, SIZE) {}

void KOpenSaveFile::OnCommand(unsigned short, unsigned short, HWND) {}

LRESULT KOpenSaveFile::WndProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // An empty wrapper list marks the first showing. The view command is sent, not posted, so it
    // has been handled before the child windows are enumerated and wrapped.
    if (message == WM_SHOWWINDOW && m_Wrappers.GetCount() == 0 && m_hWnd) {
        HWND dialog = m_hWnd;
        SendMessageA(dialog, WM_COMMAND, KOSF_VIEWCMD, 0);
        EnumChildWindows(dialog, _KOSFEnumWindowsProc, (LPARAM)this);
        // The stored rectangle is used just when it has a positive size: 100, 80, 700, 530 places
        // the dialog at 100, 80 with 600 by 450 pixels.
        RECT rc;
        if (HasPlace() &&
            GetPrivateProfileStructA(m_szSection, "winpos", &rc, sizeof rc, m_szIni) &&
            rc.right > rc.left && rc.bottom > rc.top)
            MoveWindow(dialog, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top, TRUE);
    }
    return KWndCtrl::WndProc(message, wParam, lParam);
}

BOOL CALLBACK KOpenSaveFile::_KOSFEnumWindowsProc(HWND hwnd, LPARAM object)
{
    return ((KOpenSaveFile*)object)->KOSFEnumWindowsProc(hwnd);
}

// Wraps one window of the dialog. It returns 1 even on failure, so that the enumeration goes on
// with the next window.
int KOpenSaveFile::KOSFEnumWindowsProc(HWND hwnd)
{
    KOSFKListFiles* wrapper;
    NEW_OBJ(wrapper, KOSFKListFiles);
    if (!wrapper)
        return 1;
    if (!wrapper->Attach(hwnd)) {
        DEL_OBJ(wrapper);
        return 1;
    }
    // The list owns the wrapper once it is added. If that fails, it must be detached and deleted
    // here, as ReleaseWrappers would not find it.
    if (!m_Wrappers.AddStruct(&wrapper)) {
        wrapper->Detach();
        DEL_OBJ(wrapper);
    }
    return 1;
}

// Detaches each wrapper from its window before deleting it, then empties the list. A repeated
// call, as from OnDestroy and then Run, finds nothing left to do.
void KOpenSaveFile::ReleaseWrappers()
{
    for (unsigned long i = 0; i < m_Wrappers.GetCount(); i++) {
        KOSFKListFiles** slot = (KOSFKListFiles**)m_Wrappers.GetStruct(i);
        if (slot && *slot) {
            (*slot)->Detach();
            DEL_OBJ(*slot);
        }
    }
    m_Wrappers.DeleteAllStruct();
}

void KOpenSaveFile::OnDestroy()
{
    HWND dialog = m_hWnd;
    ReleaseWrappers();
    if (dialog && HasPlace()) {
        RECT rc;
        // The position is read here, while the window still exists, and before the base class
        // handles the destruction.
        if (GetWindowRect(dialog, &rc))
            WritePrivateProfileStructA(m_szSection, "winpos", &rc, sizeof rc, m_szIni);
    }
    KWndCtrl::OnDestroy();
}
