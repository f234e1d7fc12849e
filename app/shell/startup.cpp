#include "startup.h"

#include <string.h>

#include <bcrypt.h>

#include "ReserveMemory.h"
#include "crash.h"
#include "drtext.h"
#include "mainfram.h"
#include "textdraw.h"

MainFram* g_MFrame = nullptr;
HINSTANCE g_hInstance = nullptr;

// ---- Reestr ----------------------------------------------------------------------------------

Reestr::ReadResult Reestr::ReadValue(HKEY root, const char* subKey, const char* name, void* buffer, DWORD* size)
{
    HKEY key = nullptr;
    LONG r = RegOpenKeyExA(root ? root : HKEY_CURRENT_USER, subKey, 0, KEY_QUERY_VALUE, &key);
    if (r == ERROR_FILE_NOT_FOUND || r == ERROR_PATH_NOT_FOUND)
        return kNotFound;
    if (r != ERROR_SUCCESS)
        return kFailed;
    DWORD type = 0;
    r = RegQueryValueExA(key, name, nullptr, &type, (BYTE*)buffer, size);
    RegCloseKey(key);
    if (r == ERROR_FILE_NOT_FOUND)
        return kNotFound;
    return r == ERROR_SUCCESS ? kRead : kFailed;
}

bool Reestr::Write(HKEY root, const char* subKey, const char* name, const void* data, DWORD size)
{
    HKEY key = nullptr;
    if (RegCreateKeyExA(root ? root : HKEY_CURRENT_USER, subKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_READ | KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return false;
    LONG r = RegSetValueExA(key, name, 0, REG_NONE, (const BYTE*)data, size);
    RegCloseKey(key);
    return r == ERROR_SUCCESS;
}

bool Reestr::Delete(HKEY root, const char* subKey)
{
    return RegDeleteKeyA(root ? root : HKEY_CURRENT_USER, subKey) == ERROR_SUCCESS;
}

// ---- The start-up password ---------------------------------------------------------------------

namespace {

bool HmacSha256(BCRYPT_ALG_HANDLE alg, const void* key, DWORD keyLen, const void* a, DWORD aLen, const void* b,
                DWORD bLen, unsigned char* out)
{
    BCRYPT_HASH_HANDLE h = nullptr;
    if (BCryptCreateHash(alg, &h, nullptr, 0, (PUCHAR)key, keyLen, 0) < 0)
        return false;
    bool ok = BCryptHashData(h, (PUCHAR)a, aLen, 0) >= 0 && (!bLen || BCryptHashData(h, (PUCHAR)b, bLen, 0) >= 0) &&
              BCryptFinishHash(h, out, 32, 0) >= 0;
    BCryptDestroyHash(h);
    return ok;
}

// PBKDF2 written out over the platform's HMAC, for a platform whose key derivation is missing.
bool Pbkdf2Fallback(BCRYPT_ALG_HANDLE alg, const void* pw, DWORD pwLen, const void* salt, DWORD saltLen,
                    DWORD iterations, unsigned char* out, DWORD outLen)
{
    for (DWORD block = 1, done = 0; done < outLen; ++block) {
        unsigned char be[4] = {(unsigned char)(block >> 24), (unsigned char)(block >> 16),
                               (unsigned char)(block >> 8), (unsigned char)block};
        unsigned char u[32], t[32];
        if (!HmacSha256(alg, pw, pwLen, salt, saltLen, be, 4, u))
            return false;
        memcpy(t, u, 32);
        for (DWORD i = 1; i < iterations; ++i) {
            if (!HmacSha256(alg, pw, pwLen, u, 32, nullptr, 0, u))
                return false;
            for (int k = 0; k < 32; ++k)
                t[k] ^= u[k];
        }
        DWORD n = outLen - done < 32 ? outLen - done : 32;
        memcpy(out + done, t, n);
        done += n;
    }
    return true;
}

bool SameBytes(const unsigned char* a, const unsigned char* b, DWORD n)
{
    unsigned char diff = 0;
    for (DWORD i = 0; i < n; ++i)
        diff |= (unsigned char)(a[i] ^ b[i]);
    return diff == 0;
}

}  // namespace

bool Pbkdf2Sha256(const void* password, DWORD passwordLen, const void* salt, DWORD saltLen, DWORD iterations,
                  unsigned char* out, DWORD outLen)
{
    if (!iterations || !out || !outLen)
        return false;
    BCRYPT_ALG_HANDLE alg = nullptr;
    if (BCryptOpenAlgorithmProvider(&alg, BCRYPT_SHA256_ALGORITHM, nullptr, BCRYPT_ALG_HANDLE_HMAC_FLAG) < 0)
        return false;
    // The platform derives with an empty key badly on some versions: an empty password is
    // hashed by the written-out form, which gives the same bytes.
    bool ok = passwordLen > 0 && BCryptDeriveKeyPBKDF2(alg, (PUCHAR)password, passwordLen, (PUCHAR)salt, saltLen,
                                                       iterations, out, outLen, 0) >= 0;
    if (!ok)
        ok = Pbkdf2Fallback(alg, password, passwordLen, salt, saltLen, iterations, out, outLen);
    BCryptCloseAlgorithmProvider(alg, 0);
    return ok;
}

bool MakeStartPasswordValue(const char* text, unsigned char* out)
{
    memcpy(out, STARTPASS_MAGIC, 4);
    DWORD it = STARTPASS_ITERATIONS;
    out[4] = (unsigned char)it;
    out[5] = (unsigned char)(it >> 8);
    out[6] = (unsigned char)(it >> 16);
    out[7] = (unsigned char)(it >> 24);
    unsigned char* salt = out + 8;
    if (BCryptGenRandom(nullptr, salt, STARTPASS_SALT, BCRYPT_USE_SYSTEM_PREFERRED_RNG) < 0)
        return false;
    return Pbkdf2Sha256(text, (DWORD)strlen(text), salt, STARTPASS_SALT, it, out + 8 + STARTPASS_SALT,
                        STARTPASS_DIGEST);
}

bool StoreStartPassword(const char* text)
{
    if (!text || !text[0]) {
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, STARTPASS_KEY, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS)
            return true;
        LONG r = RegDeleteValueA(key, STARTPASS_VALUE);
        RegCloseKey(key);
        return r == ERROR_SUCCESS || r == ERROR_FILE_NOT_FOUND;
    }
    unsigned char value[STARTPASS_HASHSIZE];
    if (!MakeStartPasswordValue(text, value))
        return false;
    return Reestr::Write(HKEY_LOCAL_MACHINE, STARTPASS_KEY, STARTPASS_VALUE, value, sizeof value);
}

StartPassCheck CheckStartPassword(const unsigned char* value, DWORD length, const char* entered)
{
    if (length == STARTPASS_HASHSIZE && memcmp(value, STARTPASS_MAGIC, 4) == 0) {
        DWORD it = (DWORD)value[4] | (DWORD)value[5] << 8 | (DWORD)value[6] << 16 | (DWORD)value[7] << 24;
        unsigned char digest[STARTPASS_DIGEST];
        if (!it || it > 10000000 ||
            !Pbkdf2Sha256(entered, (DWORD)strlen(entered), value + 8, STARTPASS_SALT, it, digest, sizeof digest))
            return kPassMismatch;
        return SameBytes(digest, value + 8 + STARTPASS_SALT, STARTPASS_DIGEST) ? kPassMatch : kPassMismatch;
    }
    // The old form: the text itself, zero-terminated, of at most 255 characters.
    char stored[256];
    DWORD n = 0;
    while (n < length && n < 255 && value[n])
        ++n;
    memcpy(stored, value, n);
    stored[n] = 0;
    return strcmp(stored, entered) == 0 ? kPassPlainMatch : kPassMismatch;
}

int RunStartPasswordGate(HINSTANCE instance)
{
    unsigned char value[256];
    DWORD size = sizeof value;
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
    if (m_Caption[0]) {
        SetWindowTextA(m_hWnd, m_Caption);
        SetDlgItemTextA(m_hWnd, IDC_PASSWORD_LABEL, m_Caption);
    }
    KDialog::OnInit();
    SendDlgItemMessageA(m_hWnd, IDC_PASSWORD_TEXT, EM_LIMITTEXT, 255, 0);
    SetForegroundWindow(m_hWnd);
    SetFocus(GetDlgItem(m_hWnd, IDC_PASSWORD_TEXT));
}

void DlgInputPass::OnOk()
{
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
    RECT r = {w / 4, h / 4, w - w / 4, h - h / 4};
    return r;
}

int RunMessageLoop(HACCEL accel)
{
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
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
    auto finish = [&](int code) {
        TrackDelete(g_MFrame, __FILE__, __LINE__, "WinMain", "g_MFrame");
        ModuleLogsFree();
        ReleaseInstanceSlot();
        SetUnhandledExceptionFilter(old);
        return code;
    };

    int gate = RunStartPasswordGate(instance);
    if (gate != -2)
        return finish(gate);

    HACCEL accel = LoadAcceleratorsA(instance, MAKEINTRESOURCEA(109));

    int number = AcquireInstanceSlot();
    if (number < 0)
        return finish(0);

    RECT rect = DefaultFrameRect();
    if (!g_MFrame->Create(instance, nullptr, WS_OVERLAPPEDWINDOW, rect, (unsigned)number, 109))
        return finish(1);
    SetForegroundWindow(g_MFrame->m_hWnd);
    int code = RunMessageLoop(accel);
    return finish(code);
}
